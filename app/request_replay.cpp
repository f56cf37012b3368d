#include "app/request_replay.h"

#include <algorithm>

#include "device/command_codes.h"

namespace qfw {
namespace {

// How long the machine below may take to catch up with a recorded "ready".
constexpr int kCatchUpPolls = 10000;
constexpr std::chrono::milliseconds kCatchUpPoll{1};
constexpr std::uint8_t kBusyBit = 0x01;

// The flash's and the parallel ROM's status reads: bit 0 says busy.
bool IsStatusRead(std::span<const std::uint8_t> cdb) {
  return cdb.size() > 2 && cdb[0] == codes::kVendorOpcode && cdb[1] == codes::kVendorGroup &&
         (cdb[2] == codes::kFlashStatus || cdb[2] == codes::kRomStatus);
}

bool Busy(std::span<const std::uint8_t> status) { return !status.empty() && (status[0] & kBusyBit) != 0; }

}  // namespace

RequestReplay::RequestReplay(Recording recording, PassThrough* below, Clock& clock,
                             std::function<void(const std::string&)> stop)
    : recording_(std::move(recording)), below_(below), clock_(clock), stop_(std::move(stop)) {}

void RequestReplay::Diverge(const std::string& what) {
  divergence_ = "the replay stopped: " + what;
  if (stop_) stop_(*divergence_);
  throw ReplayDivergence(*divergence_);
}

// The machine below keeps its own time: where the recording says the chip
// was ready, its status is read again until it is ready too, so that it
// takes the commands that follow as the recorded bridge did.
void RequestReplay::Forward(const std::string& path, const ScsiRequest& request, const RecordedExchange& recorded) {
  if (below_ == nullptr) return;
  std::vector<std::uint8_t> answer(request.dataIn.size());
  ScsiRequest copy = request;
  copy.dataIn = answer;
  ScsiResult result = below_->Execute(path, copy);
  if (!IsStatusRead(request.cdb) || recorded.data.empty() || Busy(recorded.data)) return;
  for (int poll = 0; poll < kCatchUpPolls && result.completed && Busy(answer); ++poll) {
    clock_.Sleep(kCatchUpPoll);
    result = below_->Execute(path, copy);
  }
}

ScsiResult RequestReplay::Execute(const std::string& path, const ScsiRequest& request) {
  if (divergence_) throw ReplayDivergence(*divergence_);
  const std::size_t index = next_++;
  const RecordedRequest sent = DescribeRequest(path, request);
  if (index >= recording_.exchanges.size()) {
    Diverge("request " + std::to_string(index) + " is one more than the recording holds (" +
            std::to_string(recording_.exchanges.size()) + "): the program sent " + RequestText(sent));
  }
  const RecordedExchange& recorded = recording_.exchanges[index];
  if (sent != recorded.request) {
    Diverge("request " + std::to_string(index) + " differs from the recording: the program sent " + RequestText(sent) +
            ", the recording has " + RequestText(recorded.request));
  }
  const auto start = clock_.Now();
  Forward(path, request, recorded);
  std::ranges::copy_n(recorded.data.begin(),
                      static_cast<std::ptrdiff_t>(std::min(recorded.data.size(), request.dataIn.size())),
                      request.dataIn.begin());
  const auto spent = clock_.Now() - start;
  if (recorded.duration > spent) {
    clock_.Sleep(std::chrono::duration_cast<std::chrono::milliseconds>(recorded.duration - spent));
  }
  return ResultOf(recorded);
}

std::optional<std::string> RequestReplay::Unanswered() const {
  if (divergence_ || next_ >= recording_.exchanges.size()) return std::nullopt;
  return "the replay stopped: the program sent " + std::to_string(next_) + " of the recording's " +
         std::to_string(recording_.exchanges.size()) + " requests; request " + std::to_string(next_) +
         " would be " + RequestText(recording_.exchanges[next_].request);
}

}  // namespace qfw
