/*
 * Writes and reads the line-per-request recording. ExchangeOf and DescribeRequest turn a live
 * request and result into recorded form, HeaderLine and ExchangeLine turn those into JSON lines,
 * and ParseRecording reads them back through LineReader, checking every field and throwing
 * RecordingError with the line number. The writer's and reader's field names and rules mirror each
 * other. A field written only when present is read only when present, and data is always written
 * for data-in requests because the reader demands it.
 */
#include "app/request_recording.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "device/bytes.h"
#include "emulator/hex_text.h"

namespace qfw {
namespace {

using Json = nlohmann::json;
using emu::ParseHexBytes;
using emu::ParseHexNumber;

// ErrorNamed maps a recorded name back by comparing it with TransportErrorName of each entry, so
// an error missing from this list cannot be read back.
constexpr std::array kErrors{TransportError::None,        TransportError::NoDevice,       TransportError::AccessDenied,
                             TransportError::Busy,        TransportError::Timeout,        TransportError::HostError,
                             TransportError::DriverError, TransportError::InvalidRequest, TransportError::Io,
                             TransportError::InUse};

// The file's largest line: a 64 KiB answer in hex and the rest.
constexpr std::size_t kMaxLineLength = 256 * 1024;
// Files over 1 GiB are refused before any of them is read.
constexpr std::uintmax_t kMaxRecordingSize = std::uintmax_t{1} << 30;

// The 17-character buffer holds 16 zero-padded digits plus the terminator. For example, digest
// 0xabc gives "0000000000000abc", the exact 16-digit form the reader requires.
std::string DigestText(std::uint64_t digest) {
  std::array<char, 17> text{};
  std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(digest));
  return text.data();
}

}  // namespace

// Each byte becomes its high then low nibble. For example, byte 0xa7 gives "a7".
std::string CompactHex(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

namespace {

// "SG_IO: SCSI status 0x02 sense 70 00 05 ...": the status and the sense
// bytes the driver's words carry.
void ReadStatusAndSense(const std::string& detail, RecordedExchange& exchange) {
  // Only the two characters after the key are parsed. The status is set only when they parse, so a
  // detail without the key leaves status empty.
  const std::string statusKey = "SCSI status 0x";
  if (const auto at = detail.find(statusKey); at != std::string::npos) {
    if (const auto status = ParseHexNumber(detail.substr(at + statusKey.size(), 2))) {
      exchange.status = static_cast<std::uint8_t>(*status);
    }
  }
  const std::string senseKey = " sense ";
  if (const auto at = detail.find(senseKey); at != std::string::npos) {
    // Everything after " sense " is taken as the sense bytes. When ParseHexBytes rejects it, sense
    // stays empty rather than failing the exchange.
    exchange.sense = ParseHexBytes(detail.substr(at + senseKey.size())).value_or(std::vector<std::uint8_t>{});
  }
}

// Wraps one JSON object with its line number, so every missing or ill-typed field throws a
// RecordingError naming the line.
class LineReader {
 public:
  LineReader(const Json& line, std::size_t number) : line_(line), number_(number) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw RecordingError("line " + std::to_string(number_) + ": " + what);
  }
  const Json& Member(const char* name) const {
    const auto it = line_.find(name);
    if (it == line_.end()) Fail(std::string(name) + " is missing");
    return *it;
  }
  std::string Text(const char* name) const {
    const Json& value = Member(name);
    if (!value.is_string()) Fail(std::string(name) + " is not text");
    return value.get<std::string>();
  }
  // Only non-negative JSON integers pass. A value above max, a negative or a fraction is rejected
  // with the bound in the message.
  std::uint64_t Number(const char* name, std::uint64_t max) const {
    const Json& value = Member(name);
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max) Fail(std::string(name) + " is not a number up to " + std::to_string(max));
    return value.get<std::uint64_t>();
  }
  bool Flag(const char* name) const {
    const Json& value = Member(name);
    if (!value.is_boolean()) Fail(std::string(name) + " is not true or false");
    return value.get<bool>();
  }
  std::vector<std::uint8_t> Hex(const char* name) const {
    const auto bytes = ParseHexBytes(Text(name));
    if (!bytes) Fail(std::string(name) + " is not hex bytes");
    return *bytes;
  }
  bool Has(const char* name) const { return line_.contains(name); }

 private:
  const Json& line_;
  std::size_t number_;
};

// Fail never returns, so falling off the loop with an unknown name always throws.
TransportError ErrorNamed(const std::string& name, const LineReader& line) {
  for (const TransportError error : kErrors) {
    if (name == TransportErrorName(error)) return error;
  }
  line.Fail("unknown error \"" + name + "\"");
}

RecordingHeader ReadHeader(const Json& json) {
  const LineReader line(json, 1);
  // The format is checked before anything else, so any other JSON file gets this one message
  // instead of a missing-field error.
  if (!json.is_object() || !json.contains("format") || json["format"] != std::string(kRecordingFormat)) {
    throw RecordingError("line 1: not a qfwupdate recording");
  }
  // Only the exact version this program writes is accepted. A newer or older file is refused
  // outright.
  const std::uint64_t version = line.Number("version", UINT32_MAX);
  if (version != kRecordingVersion) {
    throw RecordingError("format version " + std::to_string(version) + " is not the version " +
                         std::to_string(kRecordingVersion) + " this program reads");
  }
  // Any machine text other than "emulated" reads as a real machine.
  RecordingHeader header{.program = line.Text("program"), .emulated = line.Text("machine") == "emulated"};
  const Json& devices = line.Member("devices");
  if (!devices.is_array()) line.Fail("devices is not a list");
  for (const Json& device : devices) {
    const LineReader entry(device, 1);
    if (!device.is_object()) line.Fail("a device is not an object");
    header.devices.push_back({entry.Text("path"), entry.Text("class"), entry.Text("usbPort"), entry.Text("usbSerial")});
  }
  const Json& replaced = line.Member("replaced");
  if (!replaced.is_array()) line.Fail("replaced is not a list");
  for (const Json& field : replaced) {
    if (!field.is_string()) line.Fail("replaced holds something other than field names");
    header.replaced.push_back(field.get<std::string>());
  }
  return header;
}

RecordedExchange ReadExchange(const Json& json, std::size_t number, std::size_t index) {
  const LineReader line(json, number);
  if (!json.is_object()) line.Fail("not a JSON object");
  // Each exchange must carry its position among the exchanges, counted from 0, so a dropped or
  // reordered line stops the read.
  if (line.Number("index", UINT32_MAX) != index) line.Fail("expected request " + std::to_string(index));
  RecordedExchange exchange;
  RecordedRequest& request = exchange.request;
  request.path = line.Text("path");
  const std::string direction = line.Text("direction");
  if (direction != "in" && direction != "out") line.Fail("direction is neither in nor out");
  request.direction = direction == "in" ? DataDirection::In : DataDirection::Out;
  request.cdb = line.Hex("cdb");
  // Only 12-byte CDBs are accepted.
  if (request.cdb.size() != 12) line.Fail("cdb does not hold 12 bytes");
  request.length = line.Number("length", UINT32_MAX);
  if (line.Has("outDigest")) {
    const auto digest = line.Text("outDigest");
    // The check matches DigestText's output, which stoull could not guarantee alone: it would
    // accept upper case or fewer digits.
    if (digest.size() != 16 || digest.find_first_not_of("0123456789abcdef") != std::string::npos) {
      line.Fail("outDigest is not 16 hex digits");
    }
    request.outDigest = std::stoull(digest, nullptr, 16);
  }
  exchange.opened = line.Flag("opened");
  exchange.completed = line.Flag("completed");
  exchange.error = ErrorNamed(line.Text("error"), line);
  // Transferred is bounded by the length just read, so a line cannot claim more bytes than were
  // asked for.
  exchange.transferred = static_cast<std::uint32_t>(line.Number("transferred", request.length));
  if (request.direction == DataDirection::In) {
    exchange.data = line.Hex("data");
    // Data-in lines must hold exactly the transferred bytes. Data-out lines carry no data at all.
    if (exchange.data.size() != exchange.transferred) line.Fail("data does not hold the transferred bytes");
  }
  if (line.Has("status")) exchange.status = static_cast<std::uint8_t>(line.Number("status", 0xFF));
  if (line.Has("sense")) exchange.sense = line.Hex("sense");
  if (line.Has("detail")) exchange.detail = line.Text("detail");
  // Durations are capped at 86,400,000 ms, one day.
  exchange.duration = std::chrono::milliseconds(line.Number("ms", 24 * 3600 * 1000));
  return exchange;
}

}  // namespace

// 64-bit FNV-1a: XOR each byte in, then multiply by the prime, wrapping modulo 2^64. An empty span
// returns the starting value unchanged.
std::uint64_t OutDigest(std::span<const std::uint8_t> bytes) {
  std::uint64_t digest = 0xcbf29ce484222325ULL;
  for (const std::uint8_t byte : bytes) {
    digest ^= byte;
    digest *= 0x100000001b3ULL;
  }
  return digest;
}

RecordedRequest DescribeRequest(const std::string& path, const ScsiRequest& request) {
  RecordedRequest described{.path = path,
                            .direction = request.direction,
                            .cdb = {request.cdb.begin(), request.cdb.end()},
                            .length = request.DataLength()};
  // A digest is taken only for data-out requests that carry data. It is part of RecordedRequest's
  // equality, so a replay compares the data sent as well.
  if (request.direction == DataDirection::Out && !request.dataOut.empty()) {
    described.outDigest = OutDigest(request.dataOut);
  }
  return described;
}

// Used in divergence messages; the data digest appears only when the request has one.
std::string RequestText(const RecordedRequest& request) {
  std::string text = request.direction == DataDirection::In ? "in " : "out ";
  text += HexBytes(request.cdb) + " " + std::to_string(request.length);
  if (request.outDigest) text += " (data " + DigestText(*request.outDigest) + ")";
  return text + " to " + request.path;
}

RecordedExchange ExchangeOf(const std::string& path, const ScsiRequest& request, const ScsiResult& result,
                            std::chrono::milliseconds duration) {
  RecordedExchange exchange{.request = DescribeRequest(path, request),
                            .opened = result.opened,
                            .completed = result.completed,
                            .error = result.error,
                            .transferred = result.transferred,
                            .detail = result.detail,
                            .duration = duration};
  if (request.direction == DataDirection::In) {
    // Bytes and count are clamped to the buffer. For example, a result claiming 512 bytes into a
    // 256-byte buffer records 256 bytes and transferred 256, keeping the reader's data-size check
    // true.
    const std::size_t moved = std::min<std::size_t>(result.transferred, request.dataIn.size());
    exchange.data.assign(request.dataIn.begin(), request.dataIn.begin() + static_cast<std::ptrdiff_t>(moved));
    exchange.transferred = static_cast<std::uint32_t>(moved);
  }
  // Status and sense come only from the driver's detail text; a result without them leaves both
  // empty.
  ReadStatusAndSense(result.detail, exchange);
  return exchange;
}

// Status and sense are not passed back separately; the replayed detail still carries them as text.
ScsiResult ResultOf(const RecordedExchange& exchange) {
  return {.opened = exchange.opened,
          .completed = exchange.completed,
          .transferred = exchange.transferred,
          .error = exchange.error,
          .detail = exchange.detail};
}

std::string HeaderLine(const RecordingHeader& header) {
  Json devices = Json::array();
  for (const RecordedDevice& device : header.devices) {
    devices.push_back({{"path", device.path},
                       {"class", device.interfaceClass},
                       {"usbPort", device.usbPort},
                       {"usbSerial", device.usbSerial}});
  }
  // The key names here are the ones ReadHeader looks up.
  return Json{{"format", std::string(kRecordingFormat)},
              {"version", kRecordingVersion},
              {"program", header.program},
              {"machine", header.emulated ? "emulated" : "real"},
              {"devices", devices},
              {"replaced", header.replaced}}
      .dump();
}

std::string ExchangeLine(const RecordedExchange& exchange, std::size_t index) {
  const RecordedRequest& request = exchange.request;
  Json line{{"index", index},
            {"path", request.path},
            {"direction", request.direction == DataDirection::In ? "in" : "out"},
            {"cdb", HexBytes(request.cdb)},
            {"length", request.length}};
  if (request.outDigest) line["outDigest"] = DigestText(*request.outDigest);
  line["opened"] = exchange.opened;
  line["completed"] = exchange.completed;
  line["error"] = TransportErrorName(exchange.error);
  line["transferred"] = exchange.transferred;
  // Written even when empty, since ReadExchange requires data on every data-in line.
  if (request.direction == DataDirection::In) line["data"] = CompactHex(exchange.data);
  // A status of 0 is still written, because only an empty optional is left out. Sense and detail
  // are left out when empty, and the reader then leaves them empty.
  if (exchange.status) line["status"] = *exchange.status;
  if (!exchange.sense.empty()) line["sense"] = HexBytes(exchange.sense);
  if (!exchange.detail.empty()) line["detail"] = exchange.detail;
  line["ms"] = exchange.duration.count();
  return line.dump();
}

Recording ParseRecording(std::string_view text) {
  // Requiring a final newline rejects a cut-off file. It also guarantees every find below locates
  // a newline.
  if (!text.empty() && text.back() != '\n') {
    throw RecordingError("the last line is incomplete (the file was cut off)");
  }
  Recording recording;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Dropping the line and its newline leaves the text empty after the last line, which ends the
    // loop.
    text.remove_prefix(end + 1);
    ++number;
    if (line.size() > kMaxLineLength) throw RecordingError("line " + std::to_string(number) + ": too long");
    Json json;
    try {
      json = Json::parse(line);
    } catch (const Json::exception&) {
      // A blank line also fails here, since an empty string is not JSON.
      throw RecordingError("line " + std::to_string(number) + ": not a JSON object");
    }
    if (number == 1) {
      recording.header = ReadHeader(json);
    } else {
      recording.exchanges.push_back(ReadExchange(json, number, recording.exchanges.size()));
    }
  }
  // Empty text never enters the loop, so no header was read.
  if (number == 0) throw RecordingError("the file is empty");
  return recording;
}

Recording LoadRecording(const std::string& path) {
  std::error_code unknown;
  // The error_code overloads do not throw: a missing path reads as not a regular file.
  if (!std::filesystem::is_regular_file(path, unknown)) throw RecordingError("cannot read " + path + ": not a regular file");
  // On error, file_size returns the largest uintmax_t value, so a size that cannot be read is also
  // refused here.
  if (std::filesystem::file_size(path, unknown) > kMaxRecordingSize) {
    throw RecordingError("cannot read " + path + ": larger than any recording");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RecordingError("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return ParseRecording(text.str());
  } catch (const RecordingError& error) {
    // The path is prefixed so the message names the file as well as the line.
    throw RecordingError(path + ": " + error.what());
  }
}

}  // namespace qfw
