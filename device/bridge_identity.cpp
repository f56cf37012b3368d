/*
 * Builds the name under which a bridge's lock and record are kept, from its USB port when known
 * and else from the device node's last path part, and formats an identity for messages.
 */
#include "device/bridge_identity.h"

#include <algorithm>
#include <cctype>

#include "device/discovery.h"

namespace qfw {
namespace {

constexpr std::size_t kKeyPartLimit = 64;

std::string Safe(std::string text) {
  // Parts are cut to 64 characters before characters are replaced; a part made only of dots, such
  // as "..", becomes "_..".
  if (text.size() > kKeyPartLimit) text.resize(kKeyPartLimit);
  std::ranges::replace_if(
      text, [](unsigned char c) { return !std::isalnum(c) && c != '.' && c != '-' && c != '_'; }, '_');
  // "." and ".." alone would name folders.
  if (text.find_first_not_of('.') == std::string::npos) text.insert(0, "_");
  return text;
}

}  // namespace

// The default answer is no identity, and a key built from it uses the node name.
std::optional<BridgeIdentity> DeviceDiscovery::IdentityOf(const std::string&) { return std::nullopt; }

std::string BridgeKey(const std::optional<BridgeIdentity>& identity, const std::string& path) {
  if (identity && !identity->port.empty()) return "usb-" + Safe(identity->port);
  const auto slash = path.find_last_of('/');
  return "node-" + Safe(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::string DescribeIdentity(const BridgeIdentity& identity) {
  std::string text = "USB port " + identity.port;
  if (!identity.serial.empty()) text += ", serial " + identity.serial;
  return text;
}

}  // namespace qfw
