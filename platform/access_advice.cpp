/*
 * Builds the texts shown when a bridge's device node cannot be opened for lack of permission: a
 * long one for a terminal and a short one for a message box. Both offer the same three ways to get
 * access and take their udev rule lines from the same vendor-id table, so an id added there
 * appears in both texts. The rule lines differ only in layout: indented with a space after each
 * comma for the terminal, and flush without spaces for the box.
 */
#include "platform/access_advice.h"

#include <array>
#include <string_view>

namespace qfw {
namespace {

// The USB vendor ids of the bridges: Quorell's own, and that of the QR40612.
constexpr std::array<std::string_view, 2> kBridgeVendorIds{"3c5a", "3c5b"};

// Each vendor id gives one rule line, indented six spaces so that it lines up under the list item
// of AccessDeniedAdvice that introduces it.
std::string UdevRules() {
  std::string rules;
  for (const std::string_view vendor : kBridgeVendorIds) {
    rules += "      SUBSYSTEM==\"scsi_generic\", ATTRS{idVendor}==\"" + std::string(vendor) + "\", TAG+=\"uaccess\"\n";
  }
  return rules;
}

// One rule line per vendor id; udev takes the keys without a space after
// the commas.
std::string CompactUdevRules() {
  std::string rules;
  for (const std::string_view vendor : kBridgeVendorIds) {
    rules += "SUBSYSTEM==\"scsi_generic\",ATTRS{idVendor}==\"" + std::string(vendor) + "\",TAG+=\"uaccess\"\n";
  }
  return rules;
}

}  // namespace

// The rule lines and the commands stand between blank lines, so that the user can pick them out of
// the box's wrapped text and copy them whole.
std::string AccessDeniedBoxText(const std::string& path) {
  return "No permission to open " + path +
         "; nothing was sent to it.\n\n"
         "Start the program as root, or let it start its helper (it asks for an administrator's password).\n\n"
         "Or let the user at the seat open the bridges: save these lines\n\n" +
         CompactUdevRules() +
         "\nas the file\n\n"
         "/etc/udev/rules.d/70-qfwupdate.rules\n\n"
         "then run as root\n\n"
         "udevadm control --reload\n"
         "udevadm trigger\n\n"
         "and plug the bridge in again. The user can then read and write the bridge's disk directly as well.";
}

std::string AccessDeniedAdvice(const std::string& path) {
  return "No permission to open " + path +
         ". To get access, either:\n"
         "  - let the program start its helper (--helper auto, the default): pkexec asks for an administrator's\n"
         "    password, and the helper then sends the bridge's own commands for this program and nothing else;\n"
         "    it needs the polkit action installed with qfwupdate and an authentication agent (a desktop\n"
         "    session, or pkexec's own prompt on a terminal), or\n"
         "  - run the program as root, for example with sudo (over SSH without an authentication agent), or\n"
         "  - install a udev rule that gives the user at the seat access to the bridges alone, in\n"
         "    /etc/udev/rules.d/70-qfwupdate.rules:\n" +
         UdevRules() +
         "    then run 'sudo udevadm control --reload && sudo udevadm trigger' and re-plug the bridge; it lets\n"
         "    that user read and write the bridge's disk directly as well.";
}

}  // namespace qfw
