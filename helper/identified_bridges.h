#pragma once
// The bridges the helper has seen, itself and in this session, answer as a
// chip of a family this program updates: an INQUIRY code or a chip
// information record that names such a family, and where the node was
// plugged in (USB port and serial) when it answered. Only to those does the
// helper send a command that reads, changes or resets; the identification
// commands go to any candidate.
//
// A node's identification is forgotten when the node is no candidate any
// more, when its port or serial differ from those it answered with, when
// its USB device has left the bus and come back since (another device may
// stand at the same port with the same serial), and when it is reset (it
// attaches again, perhaps as another node): it is then identified again.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "device/bridge_identity.h"
#include "device/vendor_commands.h"

namespace qfw::helper {

// Where a node sits: its USB port and serial, and which attachment of its
// USB device it is (a token that changes every time the device leaves the
// bus and comes back; nothing when unknown).
struct NodePlace {
  std::optional<BridgeIdentity> identity;
  std::optional<std::string> attachment;

  bool operator==(const NodePlace&) const = default;
};

class IdentifiedBridges {
 public:
  // The answer of an identification command that completed: the node is
  // identified when the answer names a family this program updates and
  // where the node sits is known.
  void Saw(const std::string& path, const VendorCommandRow& row, std::span<const std::uint8_t> answer,
           const NodePlace& where);

  // The identity the node was identified with, when it is identified and
  // still sits where it answered, in the same attachment.
  std::optional<BridgeIdentity> Identified(const std::string& path, const NodePlace& where) const;

  void Forget(const std::string& path) { bridges_.erase(path); }

 private:
  std::map<std::string, NodePlace> bridges_;
};

}  // namespace qfw::helper
