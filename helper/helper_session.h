#pragma once
// The helper's side of the conversation: the handshake, then one answer per
// request. A request is sent to the device only when its path is a
// candidate of discovery at that moment (looked up again for every request),
// its command is a row of the command table in that row's direction and
// lengths, and, unless the command only identifies, the helper has itself
// identified the node as a bridge this program updates (IdentifiedBridges).
// Anything else is refused, logged, and never reaches a device. Every
// command that changes or resets a bridge is logged with the bridge's port
// and serial.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/block_device_claims.h"
#include "device/debug_output.h"
#include "device/discovery.h"
#include "device/pass_through.h"
#include "helper/helper_protocol.h"
#include "helper/identified_bridges.h"

namespace qfw::helper {

// The check before a write whether the kernel holds a bridge's disk: an
// exclusive open (and close) of the disk and its partitions, which the
// helper makes only for the block devices below a candidate node.
struct BlockDeviceAccess {
  BlockDeviceClaims* claims = nullptr;  // nullptr: probes are refused
  // The disks and partitions (names below /dev) behind a candidate's path.
  std::function<std::vector<std::string>(const std::string& path)> devicesOf;
};

// Which attachment of its USB device the node at a path is: a token that
// changes every time the device leaves the bus and comes back; nothing when
// unknown.
using AttachmentOf = std::function<std::optional<std::string>(const std::string& path)>;

class HelperSession {
 public:
  // device: the driver that carries allowed requests; discovery: the rule
  // that makes a path a candidate and tells where it is plugged in; log:
  // refusals, the changes made, and protocol trouble; attachmentOf: tells
  // a node that left and came back from one that stayed (without it, only
  // the port and serial are compared).
  HelperSession(PassThrough& device, DeviceDiscovery& discovery, DebugOutput& log, BlockDeviceAccess blocks = {},
                AttachmentOf attachmentOf = {})
      : device_(device),
        discovery_(discovery),
        log_(log),
        blocks_(std::move(blocks)),
        attachmentOf_(std::move(attachmentOf)) {}

  struct Reply {
    std::vector<std::uint8_t> frame;  // to send; empty when nothing is due
    bool goOn = true;                 // false: the conversation is over
  };
  // Handles one payload. Throws ProtocolError when it breaks the protocol
  // (a request before the handshake, a message only the helper sends).
  Reply Handle(std::span<const std::uint8_t> payload);

  // Serves one request as the helper does once greeted.
  Answer Serve(const Request& request);
  ProbeAnswer Serve(const ProbeRequest& probe);

 private:
  bool IsCandidate(const std::string& path);
  NodePlace PlaceOf(const std::string& path);
  std::vector<std::string> CandidatePaths();
  bool IsBridgeBlockDevice(const std::string& name);
  Answer Refuse(const Request& request, TransportError error, const std::string& reason);
  void Audit(const Request& request, const VendorCommandRow& row, const BridgeIdentity& bridge,
             const ScsiResult& result);

  PassThrough& device_;
  DeviceDiscovery& discovery_;
  DebugOutput& log_;
  BlockDeviceAccess blocks_;
  AttachmentOf attachmentOf_;
  IdentifiedBridges bridges_;
  bool greeted_ = false;
};

// A byte stream, the helper's standard input and output.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads some bytes; 0 at the end of the stream. Throws on a read error.
  virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
  // Writes all bytes; false when the other end has gone.
  virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
};

// Talks with the client until it closes its end (0) or breaks the protocol,
// or cannot be written to (1; logged).
int ServeStream(HelperSession& session, ByteStream& stream, DebugOutput& log);

}  // namespace qfw::helper
