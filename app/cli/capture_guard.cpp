#include "app/cli/capture_guard.h"

#include <algorithm>
#include <functional>

#include "device/bytes.h"
#include "device/commands.h"
#include "device/transport.h"

namespace qfw::cli {
namespace {

// Takes the request a builder sends, answers nothing.
class CdbCatcher final : public PassThrough {
 public:
  ScsiResult Execute(const std::string&, const ScsiRequest& request) override {
    direction = request.direction;
    std::ranges::copy_n(request.cdb.begin(), static_cast<std::ptrdiff_t>(std::min(request.cdb.size(), kCdbLength)),
                        cdb.begin());
    return {.opened = true, .completed = true};
  }
  DataDirection direction = DataDirection::In;
  Cdb cdb{};
};

// A reading builder, sent with its first (0) or second (1) set of arguments.
using Sender = std::function<void(Transport&, int variant)>;

struct ReadingCommand {
  std::string_view name;
  Sender send;
};

constexpr std::string_view kPath = "/dev/sg-capture";
// Two data lengths that differ in both bytes of a CDB's length field.
constexpr std::size_t kLength0 = 0x0101;
constexpr std::size_t kLength1 = 0x0202;

// The flash identification's SPI opcodes: they ask the chip for its ids.
constexpr std::array<std::uint8_t, 4> kIdOpcodes{0x9F, 0x90, 0xAB, 0x15};

// A buffer of the first or the second size, by variant.
std::vector<std::uint8_t> Sized(int variant, std::size_t first, std::size_t second) {
  return std::vector<std::uint8_t>(variant != 0 ? second : first);
}

std::uint32_t Address(int variant, std::uint32_t second) { return variant != 0 ? second : 0u; }

std::vector<ReadingCommand> ReadingCommands() {
  const std::string path(kPath);
  std::vector<ReadingCommand> commands{
      {"INQUIRY", [path](Transport& t, int v) { auto b = Sized(v, 36, 255); (void)Inquiry(t, path, b); }},
      {"chip information",
       [path](Transport& t, int v) { auto b = Sized(v, 12, 16); (void)CmdReadChipInfo(t, path, b); }},
      {"chip code", [path](Transport& t, int v) { auto b = Sized(v, 8, 40); (void)CmdReadChipCode(t, path, b); }},
      {"identify", [path](Transport& t, int) { std::array<std::uint8_t, 2> b{}; (void)CmdReadIdentify(t, path, b); }},
      {"controller memory",
       [path](Transport& t, int v) { auto b = Sized(v, kLength0, kLength1); (void)CmdReadMemory(t, path, b, Address(v, 0xFFFF)); }},
      {"flash block read",
       [path](Transport& t, int v) {
         auto b = Sized(v, kLength0, kLength1);
         (void)CmdReadFlashBlock(t, path, Address(v, 0xFFFFFF), b);
       }},
      {"flash read",
       [path](Transport& t, int v) { auto b = Sized(v, 1, 4096); (void)CmdFlashRead(t, path, Address(v, 0xFFFFFF), b); }},
      {"flash status", [path](Transport& t, int) { std::uint8_t s = 0; (void)CmdFlashStatus(t, path, s); }},
      {"flash kind", [path](Transport& t, int) { std::array<std::uint8_t, 4> b{}; (void)CmdReadFlashKind(t, path, b); }},
      {"SPI response", [path](Transport& t, int v) { auto b = Sized(v, 4, 8); (void)CmdSpiResponse(t, path, b); }},
      {"3-byte id 15", [path](Transport& t, int) { std::array<std::uint8_t, 3> b{}; (void)CmdSpiReadId3(t, path, b, 0x15, false); }},
      {"3-byte id AB", [path](Transport& t, int) { std::array<std::uint8_t, 3> b{}; (void)CmdSpiReadId3(t, path, b, 0xAB, true); }},
      {"ROM status", [path](Transport& t, int) { (void)CmdRomStatus(t, path); }},
      {"ROM read",
       [path](Transport& t, int v) { auto b = Sized(v, 1, 4096); (void)CmdRomRead(t, path, Address(v, 0xFFFFFFFF), b); }},
  };
  for (const std::uint8_t opcode : kIdOpcodes) {
    commands.push_back({"SPI id query", [path, opcode](Transport& t, int) { (void)CmdSpiCommand(t, path, opcode); }});
  }
  return commands;
}

ReadingShape ShapeOf(const ReadingCommand& command) {
  std::array<CdbCatcher, 2> catchers;
  for (int variant = 0; variant < 2; ++variant) {
    Transport transport(catchers[static_cast<std::size_t>(variant)]);
    command.send(transport, variant);
  }
  ReadingShape shape{.name = command.name, .direction = catchers[0].direction, .bytes = catchers[0].cdb};
  for (std::size_t i = 0; i < kCdbLength; ++i) shape.fixed[i] = catchers[0].cdb[i] == catchers[1].cdb[i];
  return shape;
}

bool Matches(const ReadingShape& shape, DataDirection direction, std::span<const std::uint8_t> cdb) {
  if (shape.direction != direction || cdb.size() != kCdbLength) return false;
  for (std::size_t i = 0; i < kCdbLength; ++i) {
    if (shape.fixed[i] && cdb[i] != shape.bytes[i]) return false;
  }
  return true;
}

}  // namespace

const std::vector<ReadingShape>& ReadingShapes() {
  static const std::vector<ReadingShape> shapes = [] {
    std::vector<ReadingShape> learnt;
    for (const ReadingCommand& command : ReadingCommands()) learnt.push_back(ShapeOf(command));
    return learnt;
  }();
  return shapes;
}

const ReadingShape* ReadingShapeOf(DataDirection direction, std::span<const std::uint8_t> cdb) {
  const auto& shapes = ReadingShapes();
  const auto it = std::ranges::find_if(shapes, [&](const ReadingShape& shape) { return Matches(shape, direction, cdb); });
  return it == shapes.end() ? nullptr : &*it;
}

ScsiResult CaptureGuard::Execute(const std::string& path, const ScsiRequest& request) {
  if (ReadingShapeOf(request.direction, request.cdb) != nullptr) return inner_.Execute(path, request);
  if (!refused_) {
    refused_ = std::string(request.direction == DataDirection::In ? "in " : "out ") + HexBytes(request.cdb) + " to " + path;
  }
  return {.opened = false,
          .completed = false,
          .error = TransportError::InvalidRequest,
          .detail = "refused: capture sends only requests that identify or read"};
}

}  // namespace qfw::cli
