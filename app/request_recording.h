#pragma once
// The recording of a run (--record): one JSON object per line. The first
// line says what the file is (format, version, the program, the devices
// discovery showed and which identifying fields were replaced); every line
// after it is one request that reached a device, with its answer and the
// time it took. The format is described in docs/recording.md.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device/pass_through.h"

namespace qfw {

inline constexpr std::string_view kRecordingFormat = "qfwupdate-recording";
inline constexpr int kRecordingVersion = 1;

// A recording that cannot be used, with the line it stopped at.
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RecordedDevice {
  std::string path;
  std::string interfaceClass;  // "disk" or "cdrom"
  std::string usbPort;
  std::string usbSerial;
};

struct RecordingHeader {
  std::string program;  // "qfwupdate-cli 0.1"
  bool emulated = false;  // made on an emulated machine, not on real devices
  std::vector<RecordedDevice> devices;
  std::vector<std::string> replaced;  // the fields replaced by placeholders
};

// What the program sent: enough to tell two requests apart.
struct RecordedRequest {
  std::string path;
  DataDirection direction = DataDirection::In;
  std::vector<std::uint8_t> cdb;
  std::size_t length = 0;
  std::optional<std::uint64_t> outDigest;  // data-out requests with data: FNV-1a of the bytes

  bool operator==(const RecordedRequest&) const = default;
};

// One request and what came back.
struct RecordedExchange {
  RecordedRequest request;
  bool opened = false;
  bool completed = false;
  TransportError error = TransportError::None;
  std::uint32_t transferred = 0;
  std::vector<std::uint8_t> data;           // data-in: the bytes that came back
  std::optional<std::uint8_t> status;       // the SCSI status, when the driver told one
  std::vector<std::uint8_t> sense;          // the sense bytes, when there were any
  std::string detail;                       // the driver's words about the answer
  std::chrono::milliseconds duration{0};
};

struct Recording {
  RecordingHeader header;
  std::vector<RecordedExchange> exchanges;
};

// Two hex digits a byte, without spaces: a 64 KiB answer in 128 KiB.
std::string CompactHex(std::span<const std::uint8_t> bytes);

// The 64-bit FNV-1a digest the recording keeps of data sent to a device
// (never the data itself: it may be a firmware image).
std::uint64_t OutDigest(std::span<const std::uint8_t> bytes);

// What the program sends now, in the recording's terms.
RecordedRequest DescribeRequest(const std::string& path, const ScsiRequest& request);
// "out df 02 00 10 00 00 00 00 00 00 00 fb 4096 to /dev/sg1"
std::string RequestText(const RecordedRequest& request);

// One exchange as it happened (the data as it came back).
RecordedExchange ExchangeOf(const std::string& path, const ScsiRequest& request, const ScsiResult& result,
                            std::chrono::milliseconds duration);
// The result a replay hands back for it.
ScsiResult ResultOf(const RecordedExchange& exchange);

std::string HeaderLine(const RecordingHeader& header);
std::string ExchangeLine(const RecordedExchange& exchange, std::size_t index);

// Reads a whole recording; throws RecordingError on anything it cannot
// use: another format or version, a damaged or incomplete line.
Recording ParseRecording(std::string_view text);
Recording LoadRecording(const std::string& path);

}  // namespace qfw
