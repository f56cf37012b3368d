// The details of the selected device: what is read from it and how the
// window shows it.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "app/device_details.h"
#include "device/chip_identification.h"
#include "tests/app/workflow/workflow_fixture.h"
#include "tests/support/temporary_folder.h"

namespace qfw {
namespace {

using Tweak = std::function<void(emu::DeviceConfig&)>;

// Adds a fault to the emulated device so the request with these bytes fails. The chip-information
// read then fails, and the details fall back to what identification alone gives, as the rows
// marked "without chip information" expect.
void FailChipInfo(emu::DeviceConfig& c) { c.faults.failures.push_back({test::Bytes("e0 f4 e7"), 1, 1000}); }

// One row of the table: a device preset, an optional change to its emulated configuration ({} in
// most rows), and every field of DeviceDetails the read must produce for it.
struct DetailsCase {
  const char* what;
  const char* preset;
  Tweak tweak;
  ChipId chipId;
  DetailsPanel panel;
  bool nvram;
  // Three meanings, by row: nullopt where the details carry no AMIC model, -1 where the flash was
  // examined and not recognised as AMIC, and otherwise the model the read derived (1 in the AMIC
  // row).
  std::optional<int> amic;
  const char* flashText;
  const char* versionText;
  const char* statusText;
};

// Compared verbatim with the status text, so its wording must match the workflow's string exactly.
constexpr const char* kNotSupported = "The chip not support Firmware Update!";

class DeviceDetailsTest : public test::WorkflowTest {
 protected:
  // Reads one device through a Context built from the fixture's transport and host. With no file
  // the firmware-file check is skipped, which is why each row expects FileCheck::NotChecked.
  DeviceDetails Read(const std::string& path, const std::optional<std::string>& file = std::nullopt) {
    return ReadDeviceDetails(Context{transport_, host_}, path, file);
  }
};

// Each row gets its own path (/dev/sg0, /dev/sg1, ...), so one row's tweak never reaches another
// row's emulated device.
TEST_F(DeviceDetailsTest, ByFamilyAndChipInformation) {
  const DetailsCase cases[] = {
      {"family 13", "QRS642", {}, 0x000D, DetailsPanel::NotSupported, false, std::nullopt, "", "Ver 67.01.00",
       kNotSupported},
      {"16 bytes of chip information", "QRS642",
       [](emu::DeviceConfig& c) { c.chipInfo->longVersion = {1, 2, 3}; }, 0x000D, DetailsPanel::NotSupported, false,
       std::nullopt, "", "Ver 1.02.03", kNotSupported},
      {"12 bytes: the short form", "QRS642",
       [](emu::DeviceConfig& c) {
         // Only 12 bytes of chip information arrive, so the short two-part version is used: {2, 5}
         // shows as "Ver 2.05".
         c.chipInfo->transferred = 12;
         c.chipInfo->shortVersion = {2, 5};
       },
       0x000D, DetailsPanel::NotSupported, false, std::nullopt, "", "Ver 2.05", kNotSupported},
      {"13 bytes: unfilled bytes show as zero", "QRS642",
       [](emu::DeviceConfig& c) {
         // 13 bytes are more than the short form but fewer than the long one. Only the first
         // long-version part arrives and the rest read as zero, so {1, 2, 3} shows as "Ver
         // 1.00.00" rather than "Ver 1.02.03".
         c.chipInfo->transferred = 13;
         c.chipInfo->longVersion = {1, 2, 3};
       },
       0x000D, DetailsPanel::NotSupported, false, std::nullopt, "", "Ver 1.00.00", kNotSupported},
      {"family 13 without chip information", "QRS642", FailChipInfo, 0x000D, DetailsPanel::NotSupported, false,
       std::nullopt, "", "01.00", kNotSupported},
      {"family 4 without chip information", "QR40614", FailChipInfo, 0x0104, DetailsPanel::SerialFlash, false, -1,
       "Unknown", "02.00", ""},
      {"nothing identified, no chip information", "usb-stick", FailChipInfo, 0x0000, DetailsPanel::NotSupported,
       false, std::nullopt, "", "00.00", kNotSupported},
      {"chip information without its magic", "QRS642", [](emu::DeviceConfig& c) { c.chipInfo->magic = {0, 0}; },
       0x000D, DetailsPanel::NotSupported, false, std::nullopt, "", "", "Not Quorell Chip!!"},
      {"family 6", "QRB621", {}, 0x0106, DetailsPanel::SerialFlash, true, -1, "Unknown", "Ver 2.01.00", ""},
      {"family 11 keeps its flash unasked", "QRB631", {}, 0x010B, DetailsPanel::NotSupported, false, std::nullopt, "",
       "Ver 3.01.00", kNotSupported},
      {"family 1 with an AMIC flash", "QR40611",
       [](emu::DeviceConfig& c) { c.flash.answers[0x9F] = {0x7F, 0x37, 0x20, 0x12}; }, 0x0101,
       DetailsPanel::SerialFlash, false, 1, "AMIC", "Ver 1.01.00", ""},
      {"flash kind reported by the controller", "QR40613", [](emu::DeviceConfig& c) { c.flash.reportedKind = 6; },
       0x0003, DetailsPanel::SerialFlash, false, -1, "WINBOND", "Ver 1.01.00", ""},
      {"flash kind beyond the vendor names", "QR40613", [](emu::DeviceConfig& c) { c.flash.reportedKind = 12; },
       0x0003, DetailsPanel::SerialFlash, false, -1, "Unknown", "Ver 1.01.00", ""},
      {"family 2", "QR40612", {}, 0x0002, DetailsPanel::A1Chip, false, std::nullopt, "", "Ver 1.01.00", ""},
      {"family 7 without its magic", "QRB622", [](emu::DeviceConfig& c) { c.chipInfo->magic = {0xF4, 0x00}; }, 0x0007,
       DetailsPanel::SerialFlash, false, -1, "Unknown", "", "Not Quorell Chip!!"},
  };
  int index = 0;
  for (const DetailsCase& c : cases) {
    const std::string path = "/dev/sg" + std::to_string(index++);
    AddDevice(path, c.preset, c.tweak);
    const DeviceDetails details = Read(path);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(details.chipId, c.chipId);
    // The table holds no names: the expected name is whatever ChipName gives for the family of the
    // expected id. Changing the name table therefore needs no change here.
    EXPECT_EQ(details.chipName, ChipName(ChipFamilyOf(c.chipId)));
    EXPECT_EQ(details.panel, c.panel);
    EXPECT_EQ(details.showNvram, c.nvram);
    EXPECT_EQ(details.amicModel, c.amic);
    EXPECT_EQ(details.flashText, c.flashText);
    EXPECT_EQ(details.versionText, c.versionText);
    EXPECT_EQ(details.statusText, c.statusText);
    EXPECT_EQ(details.fileCheck, FileCheck::NotChecked);
  }
}

// The AMIC answer decides whether the request ff 04 23 goes out. It is never sent to the AMIC
// device (model 5), and sent once to the plain preset, whose model stays -1.
TEST_F(DeviceDetailsTest, AmicFlashIsNotAskedForItsKind) {
  AddDevice("/dev/sg1", "QR40611", [](emu::DeviceConfig& c) { c.flash.answers[0x9F] = {0x7F, 0x37, 0x20, 0x10}; });
  AddDevice("/dev/sg2", "QR40611");
  EXPECT_EQ(Read("/dev/sg1").amicModel, 5);
  EXPECT_EQ(Read("/dev/sg2").amicModel, -1);
  EXPECT_EQ(CountSent("/dev/sg1", "ff 04 23"), 0u);
  EXPECT_EQ(CountSent("/dev/sg2", "ff 04 23"), 1u);
}

// The window's side: a device that a scan would not list is put in the
// table as the developer panel would find it.
class DetailsDisplayTest : public test::WorkflowTest {
 protected:
  // Puts one device into the workflow's table and the list without a scan: row 0 holds the path,
  // the count is 1, and the single item is selected in an enabled list. UpdateBtnCheck then reads
  // this path's details.
  void Select(const std::string& path) {
    workflow_.State().DeviceTable[0].Path = path;
    workflow_.State().PathCount = 1;
    view_.ClearDeviceList();
    view_.AppendDeviceListItem("device");
    view_.SelectDeviceListItem(0);
    view_.SetEnabled(Control::DeviceList, true);
  }
  // Replaces firmware.bin in the temporary folder with these bytes. The stream is a temporary, so
  // it is flushed and closed at the end of the statement, before the path is returned.
  std::string WriteFile(const test::ByteVector& bytes) {
    const std::string file = folder_.File("firmware.bin");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  test::TemporaryFolder folder_;
};

TEST_F(DetailsDisplayTest, SerialFlashFamilyThenAnUpdatedFamily) {
  AddDevice("/dev/sg1", "QRB621");
  AddDevice("/dev/sg2", "QRS642");
  Select("/dev/sg1");
  // Reads the selected device's details and applies them to the window's controls and to the
  // workflow state.
  workflow_.UpdateBtnCheck();
  EXPECT_EQ(workflow_.State().CurrentChipId, 0x0106);
  EXPECT_EQ(workflow_.State().AmicModel, -1);
  EXPECT_TRUE(view_[Control::NVRAMCheck].visible);
  EXPECT_TRUE(view_[Control::SFlashTypeLable].visible);
  EXPECT_EQ(view_[Control::SFlashTypeLable].text, "Unknown");
  EXPECT_FALSE(view_[Control::A1ChipCheck].visible);
  EXPECT_EQ(view_[Control::ChipLabelEdit].text, "QRB621 Series");
  EXPECT_EQ(view_[Control::StatusEdit].text, "");

  // Switching to a not-supported family must undo what the serial-flash family turned on: the
  // NVRAM option, the flash label and its text.
  Select("/dev/sg2");
  workflow_.UpdateBtnCheck();
  EXPECT_EQ(workflow_.State().CurrentChipId, 0x000D);
  EXPECT_EQ(workflow_.State().AmicModel, -1) << "kept: only the serial-flash families detect it";
  EXPECT_FALSE(view_[Control::NVRAMCheck].visible);
  EXPECT_FALSE(view_[Control::SFlashTypeLable].visible);
  EXPECT_EQ(view_[Control::SFlashTypeLable].text, "") << "cleared";
  EXPECT_EQ(view_[Control::StatusEdit].text, "The chip not support Firmware Update!");
  EXPECT_EQ(view_[Control::FwVerLableEdit].text, "Ver 67.01.00");
}

TEST_F(DetailsDisplayTest, FamilyWithTheA1Option) {
  AddDevice("/dev/sg1", "QR40612");
  Select("/dev/sg1");
  view_.SetEnabled(Control::A1ChipCheck, false);
  workflow_.UpdateBtnCheck();
  EXPECT_TRUE(view_[Control::A1ChipCheck].visible);
  EXPECT_TRUE(view_[Control::A1ChipCheck].enabled);
  EXPECT_FALSE(view_[Control::SFlashTypeLable].visible);
}

TEST_F(DetailsDisplayTest, NoSelectionChangesNothingButTheNvramOption) {
  AddDevice("/dev/sg1", "QRB621");
  Select("/dev/sg1");
  workflow_.UpdateBtnCheck();
  view_.SelectDeviceListItem(-1);
  driver_.sent.clear();
  workflow_.UpdateBtnCheck();
  EXPECT_FALSE(view_[Control::NVRAMCheck].visible);
  EXPECT_EQ(workflow_.State().CurrentChipId, 0x0106);
  EXPECT_TRUE(driver_.sent.empty());
}

TEST_F(DetailsDisplayTest, FirmwareFileCheck) {
  // A QRS641 image: a bridge without one is not listed, nor its details shown.
  fake_.resources.Add("QRS641", "FW1802", std::vector<std::uint8_t>(0x9000, 0x11));
  AddDevice("/dev/sg1", "QRS641");
  // A ten-byte file that this QRS641 accepts (Update becomes enabled); the same bytes are rejected
  // for the QRB621 in the last test.
  const std::string fits = WriteFile({0x55, 0xAA, 0xAA, 0x55, '6', '4', '1', '7', 0, 0});
  // Construction runs the first scan and selects the only device, so the chip id is known before
  // any file is checked.
  workflow_.Construct();
  ASSERT_EQ(workflow_.State().CurrentChipId, 0x000A);

  view_.SetText(Control::FwFilenameEdit, fits);
  workflow_.UpdateBtnCheck();
  EXPECT_TRUE(view_[Control::UpdateBtn].enabled);
  EXPECT_TRUE(messages_.shown.empty());

  // A missing file gives two messages in order, the open error and then the mismatch, and leaves
  // Update disabled.
  view_.SetText(Control::FwFilenameEdit, "/nonexistent/qfw/firmware.bin");
  workflow_.UpdateBtnCheck();
  EXPECT_FALSE(view_[Control::UpdateBtn].enabled);
  ASSERT_EQ(messages_.shown.size(), 2u);
  EXPECT_EQ(messages_.shown[0].text, "Open Firmware File Error!!");
  EXPECT_EQ(messages_.shown[1].text, "The firmware file seems not match this chip!");
  EXPECT_EQ(messages_.shown[1].caption, "Message");
  EXPECT_EQ(messages_.shown[1].icon, MessageIcon::None);

  // No file name, or a disabled device list: no check, the Run button stays.
  messages_.shown.clear();
  // An empty name is not checked at all, so no message appears.
  view_.SetText(Control::FwFilenameEdit, "");
  workflow_.UpdateBtnCheck();
  view_.SetText(Control::FwFilenameEdit, "/nonexistent/qfw/firmware.bin");
  // With the list disabled, even a named file is left unchecked, and Update keeps the disabled
  // state from the failed check.
  view_.SetEnabled(Control::DeviceList, false);
  workflow_.UpdateBtnCheck();
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_FALSE(view_[Control::UpdateBtn].enabled);
}

// A file that does not fit is told as soon as the chip is identified: while
// the message is up, the device has been sent the identification's commands
// and nothing more; the other details are read after it.
TEST_F(DetailsDisplayTest, FileMismatchIsToldRightAfterIdentification) {
  AddDevice("/dev/sg1", "QRB621");
  const std::string otherChips = WriteFile({0x55, 0xAA, 0xAA, 0x55, '6', '4', '1', '7', 0, 0});
  Select("/dev/sg1");
  // Identification alone, run directly, records the commands the device must have received by the
  // time the mismatch message appears.
  IdentifyChip(Context{transport_, host_}, "/dev/sg1");
  // Keeps only each request's command bytes, so two logs can be compared as plain lists.
  const auto cdbs = [](const std::vector<test::SentRequest>& sent) {
    std::vector<std::vector<std::uint8_t>> list;
    for (const test::SentRequest& request : sent) list.push_back(request.cdb);
    return list;
  };
  const auto identification = cdbs(driver_.sent);
  ASSERT_FALSE(identification.empty());

  driver_.sent.clear();
  std::vector<std::vector<std::uint8_t>> sentWhileShown;
  // Takes a snapshot of the log at the moment the message is shown.
  messages_.onShow = [&](const test::ShownMessage&) { sentWhileShown = cdbs(driver_.sent); };
  view_.SetText(Control::FwFilenameEdit, otherChips);
  workflow_.UpdateBtnCheck();

  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text, "The firmware file seems not match this chip!");
  EXPECT_EQ(sentWhileShown, identification);
  EXPECT_GT(driver_.sent.size(), identification.size()) << "the flash and the chip information are read after it";
  EXPECT_FALSE(view_[Control::UpdateBtn].enabled);
  // The flash is still read after the message, so its label is filled in.
  EXPECT_EQ(view_[Control::SFlashTypeLable].text, "Unknown");
}

}  // namespace
}  // namespace qfw
