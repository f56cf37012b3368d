#pragma once
// A pass-through decorator that records every request with its answer and
// its duration (--record): one line per request as it completes, with the
// identifying fields replaced unless the user keeps them.

#include <string>

#include "app/recording_file.h"
#include "app/recording_privacy.h"
#include "device/clock.h"
#include "device/discovery.h"
#include "device/pass_through.h"

namespace qfw {

class RequestRecorder final : public PassThrough {
 public:
  // Writes the recording's first line at once: the devices discovery shows.
  RequestRecorder(PassThrough& inner, DeviceDiscovery& discovery, Clock& clock, RecordingFile& file,
                  const std::string& program, bool emulated, bool keepSerials);
  ScsiResult Execute(const std::string& path, const ScsiRequest& request) override;

 private:
  void LearnSerialOf(const std::string& path);

  PassThrough& inner_;
  DeviceDiscovery& discovery_;
  Clock& clock_;
  RecordingFile& file_;
  SerialPrivacy privacy_;
  std::size_t next_ = 0;
};

}  // namespace qfw
