/*
 * Records every request that passes through to the inner pass-through. The constructor writes the
 * header line from what discovery shows, and each Execute times the inner call, turns the request
 * and result into an exchange, replaces serials and disk identity through the one SerialPrivacy,
 * and appends one numbered line. The privacy object can only replace serials it has already been
 * shown, so each path's serial is handed to it before that path's bytes are scrubbed.
 */
#include "app/request_recorder.h"

#include <vector>

#include "app/request_recording.h"

namespace qfw {
namespace {

// The fields a recording replaces wherever they appear, unless kept.
std::vector<std::string> ReplacedFields(bool keepSerials) {
  // With serials kept, the header's replaced list is empty, so a reader of the file knows the
  // values in it are the real ones.
  if (keepSerials) return {};
  return {std::string(kReplacedUsbSerial), std::string(kReplacedFlashSerial), std::string(kReplacedDiskIdentity)};
}

}  // namespace

RequestRecorder::RequestRecorder(PassThrough& inner, DeviceDiscovery& discovery, Clock& clock, RecordingFile& file,
                                 const std::string& program, bool emulated, bool keepSerials)
    : inner_(inner), discovery_(discovery), clock_(clock), file_(file), privacy_(keepSerials) {
  RecordingHeader header{.program = program, .emulated = emulated, .replaced = ReplacedFields(keepSerials)};
  const auto add = [&](const std::vector<std::string>& paths, const char* interfaceClass) {
    for (const std::string& path : paths) {
      const auto identity = discovery_.IdentityOf(path);
      // UsbSerial both returns the text to show and registers the serial, so later InBytes calls
      // catch the same serial inside answer data.
      header.devices.push_back({path, interfaceClass, identity ? identity->port : "",
                                identity ? privacy_.UsbSerial(identity->serial) : ""});
    }
  };
  add(discovery_.FindUsbDiskPaths(), "disk");
  add(discovery_.FindUsbCdromPaths(), "cdrom");
  file_.WriteLine(HeaderLine(header));
}

void RequestRecorder::LearnSerialOf(const std::string& path) {
  const auto identity = discovery_.IdentityOf(path);
  if (identity) (void)privacy_.UsbSerial(identity->serial);
}

ScsiResult RequestRecorder::Execute(const std::string& path, const ScsiRequest& request) {
  // Learning the serial before the exchange covers a device that was not in the header: its serial
  // is replaced in this very answer.
  LearnSerialOf(path);
  const auto start = clock_.Now();
  ScsiResult result = inner_.Execute(path, request);
  const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now() - start);
  RecordedExchange exchange = ExchangeOf(path, request, result, duration);
  if (request.direction == DataDirection::Out && !request.dataOut.empty()) {
    // The data sent is kept as its digest only, taken as the program would
    // send it after reading the recorded (placeholder) answers.
    std::vector<std::uint8_t> sent(request.dataOut.begin(), request.dataOut.end());
    // Scrubbing a copy leaves the bytes the device received untouched. The digest then matches
    // what a replay computes when the program builds its data from the placeholder answers.
    privacy_.InBytes(sent);
    exchange.request.outDigest = OutDigest(sent);
  }
  privacy_.InBytes(exchange.data);
  privacy_.InInquiryAnswer(request.cdb, exchange.data);
  // Indexes start at 0 and rise by one per line, which is what the reader's index check expects.
  file_.WriteLine(ExchangeLine(exchange, next_++));
  return result;
}

}  // namespace qfw
