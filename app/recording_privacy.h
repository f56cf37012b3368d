#pragma once
// What a recording or a capture must not give away unless the user asks
// for it (--keep-serials): the bridge's USB serial number, which its flash
// also keeps in the configuration block, and the identity of the disk behind
// the bridge (the product name in its INQUIRY answer and the vendor-specific
// bytes after the standard fields, where disks put their serial numbers).
// Each is replaced by a placeholder of the same length, the same one for the
// same serial throughout a run, so that offsets and lengths stay as they
// were and the program behaves alike on the placeholder.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qfw {

// The names of the fields a file says it replaced.
inline constexpr std::string_view kReplacedUsbSerial = "usbSerial";
inline constexpr std::string_view kReplacedFlashSerial = "flashSerial";
inline constexpr std::string_view kReplacedDiskIdentity = "diskInquiry";

class SerialPrivacy {
 public:
  explicit SerialPrivacy(bool keep) : keep_(keep) {}

  // A USB serial number as the file is to show it.
  std::string UsbSerial(const std::string& serial);
  // Replaces every USB serial seen so far wherever it stands in bytes (as
  // text or as the UTF-16 of a USB string descriptor); serials shorter than
  // kShortestReplacedSerial are left, as they would match by chance.
  void InBytes(std::span<std::uint8_t> bytes);
  // An INQUIRY answer: one that is not the bridge's own (vendor "Quorell")
  // is the disk's, and loses its product and what follows the revision.
  void InInquiryAnswer(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> answer);

  // The fields replaced so far, in the order first replaced.
  const std::vector<std::string>& Replaced() const { return replaced_; }

  static constexpr std::size_t kShortestReplacedSerial = 4;

 private:
  std::string PlaceholderOf(const std::string& serial);
  void Note(std::string_view field);

  bool keep_;
  std::vector<std::pair<std::string, std::string>> serials_;  // serial, placeholder
  std::vector<std::string> replaced_;
};

}  // namespace qfw
