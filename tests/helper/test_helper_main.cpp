// qfw-test-helper: the helper's own conversation (the same session code as
// qfwupdate-helper) over an emulated machine instead of SG_IO and sysfs,
// for the tests that start a helper as a process. It can misbehave on
// purpose:
//   --emulate SCENARIO  the machine (required)
//   --exit-at N         ends without an answer when the Nth request arrives
//   --hang-at N         stops answering at the Nth request until it is killed
//   --greet-version V   greets as a helper of protocol version V, then ends

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "emulator/emulated_bus.h"
#include "emulator/emulated_discovery.h"
#include "emulator/emulated_pass_through.h"
#include "emulator/scenario.h"
#include "helper/fd_byte_stream.h"
#include "helper/helper_protocol.h"
#include "helper/helper_session.h"
#include "platform/stderr_debug_output.h"
#include "platform/system_clock.h"
#include "resources/family13_image.h"

namespace {

struct Options {
  std::string scenario;
  std::optional<unsigned> exitAt;
  std::optional<unsigned> hangAt;
  std::optional<unsigned> greetVersion;
};

Options Parse(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const std::string& name = args[i];
    const std::string& value = args[i + 1];
    if (name == "--emulate") {
      options.scenario = value;
    } else if (name == "--exit-at") {
      options.exitAt = static_cast<unsigned>(std::stoul(value));
    } else if (name == "--hang-at") {
      options.hangAt = static_cast<unsigned>(std::stoul(value));
    } else if (name == "--greet-version") {
      options.greetVersion = static_cast<unsigned>(std::stoul(value));
    }
  }
  return options;
}

// The device, failing the way the options say.
class MisbehavingDevice final : public qfw::PassThrough {
 public:
  MisbehavingDevice(qfw::PassThrough& inner, const Options& options) : inner_(inner), options_(options) {}

  qfw::ScsiResult Execute(const std::string& path, const qfw::ScsiRequest& request) override {
    ++count_;
    if (options_.exitAt == count_) std::_Exit(3);
    if (options_.hangAt == count_) {
      for (;;) ::pause();
    }
    return inner_.Execute(path, request);
  }

 private:
  qfw::PassThrough& inner_;
  const Options& options_;
  unsigned count_ = 0;
};

int GreetAs(std::uint16_t version) {
  qfw::helper::FdByteStream stream(STDIN_FILENO, STDOUT_FILENO);
  qfw::helper::FrameReader reader;
  std::vector<std::uint8_t> buffer(64);
  for (;;) {
    const std::size_t count = stream.Read(buffer);
    if (count == 0) return 1;
    reader.Feed(std::span(buffer).first(count));
    if (reader.Next()) break;
  }
  stream.Write(qfw::helper::EncodeFrame(qfw::helper::Welcome{.version = version}));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const Options options = Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (options.greetVersion) return GreetAs(static_cast<std::uint16_t>(*options.greetVersion));
  if (options.scenario.empty()) {
    std::cerr << "qfw-test-helper: --emulate SCENARIO is required\n";
    return 2;
  }
  qfw::SystemClock clock;
  qfw::emu::EmulatedBus bus(clock);
  qfw::emu::Install(qfw::emu::LoadScenario(options.scenario, {.embeddedImage = qfw::Family13ImageCopy}), bus);
  qfw::emu::EmulatedPassThrough emulated(bus);
  qfw::emu::EmulatedDiscovery discovery(bus);
  MisbehavingDevice device(emulated, options);
  qfw::StderrDebugOutput log("qfw-test-helper: ", std::cerr);
  qfw::helper::HelperSession session(device, discovery, log, {},
                                     [&discovery](const std::string& path) { return discovery.AttachmentOf(path); });
  qfw::helper::FdByteStream stream(STDIN_FILENO, STDOUT_FILENO);
  return qfw::helper::ServeStream(session, stream, log);
}
