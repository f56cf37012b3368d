/*
 * Sends requests through a helper process started by a command whose first element names the
 * launcher, speaking the framed helper protocol over its pipes. Start launches the process once
 * and needs a Welcome with a matching protocol version in answer to a Hello. A failed start is
 * kept in startFailure_ and never retried. Execute checks the limits, starts the helper if needed
 * and exchanges one sequenced Request for one Answer. Any transport failure goes through Broken,
 * which stops the process and sets brokenReason_; after that, every request fails without reaching
 * the helper.
 */
#include "helper/helper_pass_through.h"

#include <algorithm>
#include <stdexcept>
#include <variant>

namespace qfw::helper {
namespace {

// How long Stop and ExitStatus wait for the process to end.
constexpr std::chrono::milliseconds kReapGrace{500};
// pkexec's own exit statuses.
constexpr int kLauncherDismissed = 126;
constexpr int kLauncherNotAuthorized = 127;
// What ReadPayload says when no payload came.
constexpr const char* kTimedOut = "no answer in time";
constexpr const char* kClosed = "the connection closed";

Deadline After(std::chrono::milliseconds duration) { return std::chrono::steady_clock::now() + duration; }

ScsiResult Failed(TransportError error, std::string detail, bool opened) {
  return ScsiResult{.opened = opened, .error = error, .detail = std::move(detail)};
}

// Requests the helper would take as a protocol error are refused here.
std::optional<std::string> LimitProblem(const std::string& path, const ScsiRequest& request) {
  if (path.empty() || path.size() > kMaxPathLength) return "a device path of " + std::to_string(path.size()) + " bytes";
  if (request.cdb.empty() || request.cdb.size() > kMaxCdbLength) {
    return "a CDB of " + std::to_string(request.cdb.size()) + " bytes";
  }
  if (request.DataLength() > kMaxDataLength) return "a data length of " + std::to_string(request.DataLength());
  if (request.timeout.count() < 0 || request.timeout > kMaxTimeout) return "a time-out out of range";
  return std::nullopt;
}

Request ToRequest(std::uint32_t sequence, const std::string& path, const ScsiRequest& scsi) {
  Request request{.sequence = sequence,
                  .direction = scsi.direction,
                  .timeout = scsi.timeout,
                  .path = path,
                  .cdb = {scsi.cdb.begin(), scsi.cdb.end()},
                  .dataLength = static_cast<std::uint32_t>(scsi.DataLength())};
  // Only data-out requests carry bytes; a data-in request sends just dataLength for the helper to
  // fill.
  if (scsi.direction == DataDirection::Out) request.dataOut.assign(scsi.dataOut.begin(), scsi.dataOut.end());
  return request;
}

}  // namespace

std::string LauncherFailureText(int status) {
  switch (status) {
    case kLauncherDismissed:
      return "the authentication was dismissed";
    case kLauncherNotAuthorized:
      return "pkexec could not authorize it (not allowed, or no polkit authentication agent answered, as in an "
             "SSH session without a desktop)";
    default:
      // Any other status, for example 1, reads as "it ended at once (exit status 1)".
      return "it ended at once (exit status " + std::to_string(status) + ")";
  }
}

HelperPassThrough::HelperPassThrough(std::vector<std::string> command, HelperTimes times, int log)
    : command_(std::move(command)), times_(times), log_(log) {}

HelperPassThrough::~HelperPassThrough() = default;

bool HelperPassThrough::Start() {
  // Once started, the helper stays started; a remembered failure or break makes every later call
  // fail without launching again.
  if (process_) return true;
  if (startFailure_ || brokenReason_) return false;
  try {
    process_ = std::make_unique<HelperProcess>(command_, log_);
  } catch (const std::runtime_error& error) {
    startFailure_ = std::string("the helper could not be started: ") + error.what();
    return false;
  }
  const Deadline deadline = After(times_.start);
  std::string problem;
  std::optional<std::vector<std::uint8_t>> payload;
  // The Hello and its answer share one deadline of times_.start. A failed write leaves payload
  // empty, which is handled below like a closed connection.
  if (process_->Write(EncodeFrame(Hello{}), deadline) == IoStatus::Done) payload = ReadPayload(deadline, problem);
  std::optional<Message> message;
  try {
    if (payload) message = DecodePayload(*payload);
  } catch (const ProtocolError& error) {
    problem = error.what();
  }
  const auto* welcome = message ? std::get_if<Welcome>(&*message) : nullptr;
  if (welcome != nullptr && welcome->version == kProtocolVersion) {
    process_->ReleaseLog();
    return true;
  }
  if (welcome != nullptr) {
    problem = "the helper speaks protocol version " + std::to_string(welcome->version) + ", this program " +
              std::to_string(kProtocolVersion) + " (install matching versions)";
  } else if (message) {
    problem = "the helper did not greet";
  } else if (problem.empty() || problem == kClosed) {
    problem = EndedText();
  }
  process_->Stop(kReapGrace);
  // The line is read before the reset, since it comes from the process object.
  const std::string said = process_->FirstLogLine();
  process_.reset();
  startFailure_ = "the helper could not be started: " + problem;
  if (!said.empty()) *startFailure_ += "; " + LauncherName() + " said: " + said;
  return false;
}

std::string HelperPassThrough::LauncherName() const {
  const std::string& launcher = command_.front();
  // npos + 1 wraps to 0, so a launcher without a slash is returned whole, while "/usr/bin/pkexec"
  // gives "pkexec".
  return launcher.substr(launcher.find_last_of('/') + 1);
}

std::string HelperPassThrough::EndedText() {
  // With no process, or no status within the grace period, the text is "it did not answer".
  const auto status = process_ ? process_->ExitStatus(kReapGrace) : std::nullopt;
  return status ? LauncherFailureText(*status) : "it did not answer";
}

ScsiResult HelperPassThrough::Execute(const std::string& path, const ScsiRequest& request) {
  if (brokenReason_) return Failed(TransportError::Io, *brokenReason_, false);
  // These are refused before Start, so an invalid request neither launches the helper nor marks it
  // broken.
  if (const auto problem = LimitProblem(path, request)) {
    return Failed(TransportError::InvalidRequest, "not sent to the helper: " + *problem, false);
  }
  if (!Start()) return Failed(TransportError::AccessDenied, *startFailure_, false);
  // The sequence is pre-incremented, so the first request carries 1, and each answer must match
  // the number just sent.
  return Exchange(ToRequest(++sequence_, path, request), request);
}

ScsiResult HelperPassThrough::Exchange(const Request& request, const ScsiRequest& scsi) {
  // One deadline covers both the write and the read: the request's own timeout plus times_.margin.
  // For example, 20 s with a 5 s margin allows 25 s.
  const Deadline deadline =
      After(std::chrono::duration_cast<std::chrono::milliseconds>(scsi.timeout) + times_.margin);
  std::string problem;
  const IoStatus written = process_->Write(EncodeFrame(request), deadline);
  if (written == IoStatus::TimedOut) {
    return Broken(TransportError::Timeout, "the helper did not take the request in time and was stopped");
  }
  if (written != IoStatus::Done) return Broken(TransportError::Io, "the helper has gone (" + EndedText() + ")");
  const auto payload = ReadPayload(deadline, problem);
  if (!payload && problem == kTimedOut) {
    return Broken(TransportError::Timeout, "the helper did not answer within " +
                                               std::to_string(scsi.timeout.count()) + " s and was stopped");
  }
  if (!payload && problem == kClosed) {
    return Broken(TransportError::Io, "the helper ended in the middle of a request (" + EndedText() + ")");
  }
  if (!payload) return Broken(TransportError::Io, "the helper's answer was broken: " + problem);
  Answer answer;
  try {
    const Message message = DecodePayload(*payload);
    if (!std::holds_alternative<Answer>(message)) {
      return Broken(TransportError::Io, "the helper sent something other than an answer");
    }
    answer = std::get<Answer>(message);
  } catch (const ProtocolError& error) {
    return Broken(TransportError::Io, std::string("the helper's answer was broken: ") + error.what());
  }
  // With a mismatched sequence, later answers could no longer be paired with their requests, so
  // the connection is dropped.
  if (answer.sequence != request.sequence) return Broken(TransportError::Io, "the helper answered another request");
  // This is checked before copying because dataIn is the caller's buffer of fixed size; a shorter
  // answer leaves its tail untouched.
  if (answer.dataIn.size() > scsi.dataIn.size()) {
    return Broken(TransportError::Io, "the helper answered with more data than asked for");
  }
  std::copy(answer.dataIn.begin(), answer.dataIn.end(), scsi.dataIn.begin());
  return ScsiResult{.opened = answer.opened,
                    .completed = answer.completed && !answer.refused,
                    .transferred = answer.transferred,
                    .error = answer.error,
                    .detail = answer.detail};
}

BlockDeviceProbe HelperPassThrough::Probe(const std::string& name) {
  // Probe never starts the helper; without a running process, it only reports why.
  if (!process_) return {.detail = brokenReason_.value_or("the helper does not run")};
  constexpr std::chrono::seconds kProbeTime{10};
  const Deadline deadline = After(kProbeTime + times_.margin);
  const ProbeRequest probe{.sequence = ++sequence_, .name = name};
  std::string problem;
  std::optional<std::vector<std::uint8_t>> payload;
  try {
    if (process_->Write(EncodeFrame(probe), deadline) == IoStatus::Done) payload = ReadPayload(deadline, problem);
    // No payload, another message, a wrong sequence or a decode error all end at Broken below, so
    // an unanswered probe stops the helper.
    const Message message = payload ? DecodePayload(*payload) : Message{};
    if (const auto* answer = std::get_if<ProbeAnswer>(&message); answer && answer->sequence == probe.sequence) {
      return {.use = answer->use, .detail = answer->detail};
    }
  } catch (const ProtocolError& error) {
    problem = error.what();
  }
  Broken(TransportError::Io, "the helper did not tell whether /dev/" + name + " is in use" +
                                 (problem.empty() ? std::string() : " (" + problem + ")"));
  return {.detail = *brokenReason_};
}

std::optional<std::vector<std::uint8_t>> HelperPassThrough::ReadPayload(Deadline deadline, std::string& problem) {
  std::vector<std::uint8_t> bytes;
  for (;;) {
    try {
      // Complete frames already in reader_ are returned before any more is read, so one read that
      // holds two frames serves two calls.
      if (auto payload = reader_.Next()) return payload;
    } catch (const ProtocolError& error) {
      problem = error.what();
      return std::nullopt;
    }
    // bytes is emptied each round, so only new bytes are fed to reader_.
    bytes.clear();
    switch (process_->ReadSome(bytes, deadline)) {
      case IoStatus::Done:
        reader_.Feed(bytes);
        break;
      case IoStatus::TimedOut:
        problem = kTimedOut;
        return std::nullopt;
      case IoStatus::Closed:
        problem = kClosed;
        return std::nullopt;
      case IoStatus::Failed:
        problem = "reading from the helper failed";
        return std::nullopt;
    }
  }
}

ScsiResult HelperPassThrough::Broken(TransportError error, std::string reason) {
  // This dereferences process_, so Broken is called only where a process runs: after Start in
  // Exchange, or past Probe's check.
  process_->Stop(kReapGrace);
  process_.reset();
  // The break is permanent: Execute checks brokenReason_ first and Start refuses to relaunch, so
  // this object never restarts the helper.
  brokenReason_ = reason + "; no further requests go to the helper";
  // The request may have reached the device: it counts as sent, and failed.
  return Failed(error, std::move(reason), true);
}

}  // namespace qfw::helper
