#pragma once
// Reads the terminal program answers from memory: the same read of the same
// device that it made a moment ago, with nothing sent to that device since
// that could change the answer. On a real bridge every request is a round
// trip with an open and a close; the identification reads of a listing and
// a scan, and the whole-flash read of the scan that the backup repeats, are
// made once.
//
// Only while a job holds a ReuseScope, and only:
//   - the identification reads of the command table (INQUIRY, the chip
//     information, the identify word, the chip code), which name the device;
//   - flash block reads, when the flash status read last said ready (a busy
//     chip reads 0xFF) when the read was made and again now.
// Everything is forgotten for a device on any request to it that is not a
// plain read (data-out, the mode commands, the reset, the SPI commands that
// reach the flash chip) or that fails, and block reads too on a status that
// says busy. Status reads always go to
// the device: they are the device's own word that it is ready.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "device/cdb.h"
#include "device/pass_through.h"

namespace qfw {

class ReadReuse final : public PassThrough {
 public:
  explicit ReadReuse(PassThrough& inner) : inner_(inner) {}

  ScsiResult Execute(const std::string& path, const ScsiRequest& request) override;

  // Reads are kept from Start on; Stop forgets them all.
  void Start() { on_ = true; }
  void Stop();
  std::size_t Reused() const { return reused_; }

 private:
  struct KeptRead {
    Cdb cdb{};
    std::vector<std::uint8_t> data;
    ScsiResult result;
  };
  struct DeviceMemory {
    std::vector<KeptRead> reads;
    bool flashReady = false;  // the last status read said ready
  };

  PassThrough& inner_;
  std::map<std::string, DeviceMemory> devices_;
  bool on_ = false;
  std::size_t reused_ = 0;
};

// Keeps reads for a job's stretch where nothing waits between them: from
// construction until Close or the end of the scope. Does nothing without a
// ReadReuse.
class ReuseScope {
 public:
  explicit ReuseScope(ReadReuse* reuse) : reuse_(reuse) {
    if (reuse_) reuse_->Start();
  }
  ~ReuseScope() { Close(); }
  ReuseScope(const ReuseScope&) = delete;
  ReuseScope& operator=(const ReuseScope&) = delete;

  void Close() {
    if (reuse_) reuse_->Stop();
    reuse_ = nullptr;
  }

 private:
  ReadReuse* reuse_;
};

}  // namespace qfw
