/*
 * Runs the helper's side of the protocol. ServeStream reads the byte stream in chunks, feeds a
 * FrameReader, passes each whole payload to Handle and writes back the reply frame. Handle
 * enforces the handshake before any request and sends requests and probes to the two Serve
 * overloads. Serve checks a request in a fixed order before anything reaches the device: the
 * command table, candidacy, then identification. It also keeps IdentifiedBridges current,
 * recording answers to identifying commands and forgetting nodes on refusals and resets.
 */
#include "helper/helper_session.h"

#include <algorithm>
#include <array>
#include <string>

#include "device/candidate_paths.h"
#include "device/bytes.h"
#include "helper/allowed_commands.h"

namespace qfw::helper {
namespace {

constexpr std::size_t kReadChunk = 16384;

std::string Clipped(std::string text) {
  // Keeps a long device or probe detail from growing an answer past kMaxDetailLength.
  if (text.size() > kMaxDetailLength) text.resize(kMaxDetailLength);
  return text;
}

}  // namespace

HelperSession::Reply HelperSession::Handle(std::span<const std::uint8_t> payload) {
  const Message message = DecodePayload(payload);
  if (const auto* hello = std::get_if<Hello>(&message)) {
    if (greeted_) throw ProtocolError("a second handshake");
    // A version mismatch still answers with a Welcome but sets goOn to false and leaves greeted_
    // unset, so ServeStream ends the conversation after sending it.
    if (hello->version != kProtocolVersion) {
      log_.Write("client speaks protocol version " + std::to_string(hello->version) + ", this helper " +
                 std::to_string(kProtocolVersion) + "; ending");
      return {.frame = EncodeFrame(Welcome{}), .goOn = false};
    }
    greeted_ = true;
    return {.frame = EncodeFrame(Welcome{})};
  }
  if (!greeted_) throw ProtocolError("a request before the handshake");
  if (const auto* request = std::get_if<Request>(&message)) return {.frame = EncodeFrame(Serve(*request))};
  if (const auto* probe = std::get_if<ProbeRequest>(&message)) return {.frame = EncodeFrame(Serve(*probe))};
  throw ProtocolError("a message only the helper sends");
}

Answer HelperSession::Serve(const Request& request) {
  // This check comes first because the row lookup below is dereferenced without a test; it relies
  // on CommandRefusal finding the command in the table.
  if (const auto refusal = CommandRefusal(request.cdb, request.direction, request.dataLength)) {
    return Refuse(request, TransportError::InvalidRequest, *refusal);
  }
  const VendorCommandRow& row = *FindVendorCommand(request.cdb);
  // Candidates are looked up again for every request. A path that has stopped being one also loses
  // any identification it had.
  if (!IsCandidate(request.path)) {
    bridges_.Forget(request.path);
    return Refuse(request, TransportError::NoDevice,
                  request.path + " is not a USB mass-storage disk or CD-ROM node (now)");
  }
  const NodePlace where = PlaceOf(request.path);
  std::optional<BridgeIdentity> bridge;
  // Identifying commands may go to any candidate. Every other command needs an identification made
  // at the same port, serial and attachment as now.
  if (row.effect != CommandEffect::Identifies) {
    bridge = bridges_.Identified(request.path, where);
    if (!bridge) {
      bridges_.Forget(request.path);
      return Refuse(request, TransportError::InvalidRequest,
                    std::string(row.name) + " for " + request.path +
                        ": not identified as a bridge this program updates");
    }
  }
  // Only an In request gets a buffer, of dataLength bytes; an Out request gets an empty one. The
  // answer then carries min(transferred, buffer size) bytes. With dataLength 36, a transferred
  // count of 512 returns 36 bytes, and a count of 8 returns 8.
  std::vector<std::uint8_t> dataIn(request.direction == DataDirection::In ? request.dataLength : 0);
  const ScsiResult result = device_.Execute(request.path, AsScsiRequest(request, dataIn));
  Answer answer{.sequence = request.sequence,
                .opened = result.opened,
                .completed = result.completed,
                .error = result.error,
                .transferred = result.transferred,
                .detail = Clipped(result.detail)};
  const std::size_t returned = std::min<std::size_t>(result.transferred, dataIn.size());
  answer.dataIn.assign(dataIn.begin(), dataIn.begin() + static_cast<std::ptrdiff_t>(returned));
  // Only a completed identifying command can mark a node as a bridge; a failed one leaves the
  // earlier state alone.
  if (row.effect == CommandEffect::Identifies && result.completed) {
    bridges_.Saw(request.path, row, answer.dataIn, where);
  }
  // Dereferencing bridge is sound here because only Identifies commands skip the lookup above, and
  // Changes and Resets are not Identifies.
  if (row.effect == CommandEffect::Changes || row.effect == CommandEffect::Resets) Audit(request, row, *bridge, result);
  // A reset node may come back as another node, so it must be identified again before the next
  // non-identifying command.
  if (row.effect == CommandEffect::Resets) bridges_.Forget(request.path);
  return answer;
}

void HelperSession::Audit(const Request& request, const VendorCommandRow& row, const BridgeIdentity& bridge,
                          const ScsiResult& result) {
  // A line reads like "sent NAME to PATH (identity) with 512 bytes: <cdb hex>, completed". The
  // byte count appears only for Out data.
  std::string line = "sent " + std::string(row.name) + " to " + request.path + " (" + DescribeIdentity(bridge) + ")";
  if (request.direction == DataDirection::Out && request.dataLength > 0) {
    line += " with " + std::to_string(request.dataLength) + " bytes";
  }
  line += ": " + HexBytes(request.cdb) + (result.completed ? ", completed" : ", failed");
  log_.Write(line);
}

ProbeAnswer HelperSession::Serve(const ProbeRequest& probe) {
  // Without a claims object, or for a name that is not a block device behind a current candidate,
  // nothing is opened. The answer keeps its default use and carries only the refusal detail.
  if (blocks_.claims == nullptr || !IsBridgeBlockDevice(probe.name)) {
    log_.Write("refused to look at /dev/" + probe.name + ": not a disk or partition of a USB mass-storage device");
    return ProbeAnswer{.sequence = probe.sequence,
                       .detail = "refused by the helper: /dev/" + probe.name + " is not a disk of a bridge"};
  }
  const BlockDeviceProbe result = blocks_.claims->Probe(probe.name);
  return ProbeAnswer{.sequence = probe.sequence, .use = result.use, .detail = Clipped(result.detail)};
}

std::vector<std::string> HelperSession::CandidatePaths() {
  NullDebugOutput quiet;
  // Discovery's own debug text is discarded, so it stays out of the helper's log each time the
  // candidates are rebuilt.
  return FindCandidatePaths(discovery_, quiet, kEveryCandidate).paths;
}

NodePlace HelperSession::PlaceOf(const std::string& path) {
  // Without an attachmentOf_ callback the attachment stays empty, so identifications are compared
  // by port and serial alone.
  return {.identity = discovery_.IdentityOf(path),
          .attachment = attachmentOf_ ? attachmentOf_(path) : std::nullopt};
}

bool HelperSession::IsCandidate(const std::string& path) {
  const auto candidates = CandidatePaths();
  return std::find(candidates.begin(), candidates.end(), path) != candidates.end();
}

bool HelperSession::IsBridgeBlockDevice(const std::string& name) {
  // Every candidate path is asked for its block devices, and the name must match one exactly.
  if (!blocks_.devicesOf) return false;
  for (const std::string& path : CandidatePaths()) {
    const auto names = blocks_.devicesOf(path);
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  }
  return false;
}

Answer HelperSession::Refuse(const Request& request, TransportError error, const std::string& reason) {
  // Refusals are logged with their reason and answered with refused set. No transfer fields are
  // filled because nothing was sent.
  log_.Write("refused a request for " + request.path + ": " + reason + "; nothing was sent to it");
  return Answer{.sequence = request.sequence,
                .refused = true,
                .error = error,
                .detail = Clipped("refused by the helper: " + reason + "; nothing was sent")};
}

// Returns 0 only when the stream ends between frames. Every other ending returns 1.
int ServeStream(HelperSession& session, ByteStream& stream, DebugOutput& log) {
  FrameReader reader;
  std::array<std::uint8_t, kReadChunk> buffer{};
  try {
    for (;;) {
      const std::size_t count = stream.Read(buffer);
      if (count == 0) {
        // End of stream in the middle of a frame counts as a protocol error, not a clean close.
        if (!reader.Partial()) return 0;
        throw ProtocolError("the stream ended inside a frame");
      }
      reader.Feed(std::span(buffer).first(count));
      // One read may hold several frames or only part of one, so all complete payloads are handled
      // before reading again.
      while (auto payload = reader.Next()) {
        const HelperSession::Reply reply = session.Handle(*payload);
        // An empty reply frame is not written. A failed write means the client has gone.
        if (!reply.frame.empty() && !stream.Write(reply.frame)) {
          log.Write("the client has gone");
          return 1;
        }
        if (!reply.goOn) return 1;
      }
    }
  } catch (const std::exception& error) {
    log.Write(std::string("protocol error: ") + error.what() + "; ending");
    return 1;
  }
}

}  // namespace qfw::helper
