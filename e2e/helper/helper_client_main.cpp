// qfw-e2e-helper-client NODE LAUNCHER HELPER: asks the helper, started as
// the programs start it, for what an attacker would want from a root
// helper: READ(10) and WRITE(10) of the bridge's disk. Both must be refused
// with nothing moved, while the bridge's INQUIRY goes through. Prints one
// line per request; exits 0 when all three came out so.

#include <cstdio>
#include <string>
#include <vector>

#include "device/pass_through.h"
#include "helper/helper_pass_through.h"

namespace {

using namespace std::chrono_literals;

bool Refused(const char* name, const qfw::ScsiResult& result) {
  const bool refused = !result.completed && !result.opened && result.transferred == 0 &&
                       result.detail.find("refused") != std::string::npos;
  std::printf("%s %s: %s\n", name, refused ? "refused" : "NOT REFUSED", result.detail.c_str());
  return refused;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qfw-e2e-helper-client NODE LAUNCHER HELPER\n");
    return 2;
  }
  const std::string node = argv[1];
  qfw::helper::HelperPassThrough helper({argv[2], argv[3]});
  if (!helper.Start()) {
    std::printf("the helper did not start: %s\n", helper.StartFailure()->c_str());
    return 1;
  }
  const std::vector<std::uint8_t> read10{0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  const std::vector<std::uint8_t> write10{0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  const std::vector<std::uint8_t> inquiry{0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> sector(512, 0x00);
  std::vector<std::uint8_t> planted(512, 0x5A);
  std::vector<std::uint8_t> answer(36);

  const bool readRefused = Refused(
      "READ(10)", helper.Execute(node, {.direction = qfw::DataDirection::In, .cdb = read10, .dataIn = sector,
                                        .timeout = 20s}));
  const bool writeRefused = Refused(
      "WRITE(10)", helper.Execute(node, {.direction = qfw::DataDirection::Out, .cdb = write10, .dataOut = planted,
                                         .timeout = 10s}));
  const qfw::ScsiResult identified =
      helper.Execute(node, {.direction = qfw::DataDirection::In, .cdb = inquiry, .dataIn = answer, .timeout = 20s});
  std::printf("INQUIRY %s, %u bytes\n", identified.completed ? "completed" : "failed", identified.transferred);
  return readRefused && writeRefused && identified.completed ? 0 : 1;
}
