// Firmware archives given with --image: what is read from them, the checks
// that refuse one before any request reaches a bridge, and the update from
// a signed one.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/instance_ids.h"
#include "tests/app/cli/cli_rig.h"
#include "tests/support/archive_builder.h"

namespace qfw::cli::test {
namespace {

using qfw::test::ArchiveBuilder;
using qfw::test::ArchiveSpec;

constexpr const char* kPath = "/dev/sg1";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool HoldsCodeOf(const Bytes& flash, const Bytes& image) {
  return std::equal(image.begin(), image.begin() + kAlreadyUpdatedCompare13, flash.begin());
}

std::string Guid(const std::string& instanceId) { return NameBasedGuid(instanceId); }

TEST(InstanceIdsTest, GuidsAreVersionFiveUuidsOfTheInstanceIds) {
  // The DNS namespace's example from Python's uuid documentation.
  EXPECT_EQ(NameBasedGuid("python.org"), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  const auto ids = BridgeInstanceIds(0x3C5A, 0x0642, 13);
  ASSERT_EQ(ids.size(), 2U);
  EXPECT_EQ(ids[0].id, "USB\\VID_3C5A&PID_0642");
  EXPECT_EQ(ids[0].guid, "87961c0f-3813-5ebc-a830-e6d6551436a1");
  EXPECT_EQ(ids[1].id, "USB\\VID_3C5A&PID_0642&FAMILY_13");
  EXPECT_EQ(ids[1].guid, "4bbad616-8032-52e5-a818-c89ec505189c");
  EXPECT_EQ(BridgeInstanceIds(0x3C5A, 0x0641, 10)[1].id, "USB\\VID_3C5A&PID_0641&FAMILY_10");
}

class FirmwareArchiveTest : public CliRig {
 protected:
  static void SetUpTestSuite() {
    folder = new qfw::test::TemporaryFolder();
    builder = new ArchiveBuilder(folder->Path());
  }
  static void TearDownTestSuite() {
    delete builder;
    delete folder;
  }
  void SetUp() override { pkiFolder_ = builder->TrustStore().string(); }

  static ArchiveSpec ForThisBridge() {
    return {.payload = EmbeddedImage13(), .provides = {Guid("USB\\VID_3C5A&PID_0642&FAMILY_13")}};
  }
  static std::string Build(const std::string& name, const ArchiveSpec& spec) {
    return builder->Build(name, spec).string();
  }

  JobReport Update(const std::string& archive, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"update", "--yes", "--wait", "0", "--image", archive};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }

  static qfw::test::TemporaryFolder* folder;
  static ArchiveBuilder* builder;
};

qfw::test::TemporaryFolder* FirmwareArchiveTest::folder = nullptr;
ArchiveBuilder* FirmwareArchiveTest::builder = nullptr;

TEST_F(FirmwareArchiveTest, ASignedArchiveForTheBridgeUpdatesItAndNamesItsRelease) {
  AddBridge(kPath, "QRS642", OlderFlash13());
  const std::string archive = Build("good", ForThisBridge());
  const JobReport report = Update(archive);
  ASSERT_EQ(report.code, ExitCode::Success) << Out() << Err();
  EXPECT_TRUE(HoldsCodeOf(FlashOf(kPath), EmbeddedImage13()));
  EXPECT_TRUE(Contains(Out(), archive + ": release 67.01 of QRS642 bridge (com.example.qrs642.firmware): Firmware "
                                        "for the QRS642 bridge; signed by "))
      << Out();
  EXPECT_TRUE(Contains(Out(), "Example Vendor")) << Out();
  EXPECT_TRUE(Contains(Out(), "  Fixes the sleep timer.\n  - Faster TRIM\n  - Quieter fan\n")) << Out();
  EXPECT_FALSE(Contains(Err(), "warning")) << Err();
}

// An OpenPGP signature counts like a certificate's: a key in the trust store
// makes the archive signed, any other key refuses it.
TEST_F(FirmwareArchiveTest, AnOpenPgpSignatureIsCheckedAgainstTheTrustStore) {
  AddBridge(kPath, "QRS642", OlderFlash13());
  ArchiveSpec spec = ForThisBridge();
  spec.gpg = true;
  const std::string trusted = Build("gpg-good", spec);
  ASSERT_EQ(Update(trusted, {"--require-signed"}).code, ExitCode::Success) << Out() << Err();
  EXPECT_TRUE(HoldsCodeOf(FlashOf(kPath), EmbeddedImage13()));
  EXPECT_TRUE(Contains(Out(), "; signed by ")) << Out();  // the key's fingerprint
  EXPECT_FALSE(Contains(Err(), "warning")) << Err();

  spec.signer = "stranger";
  const Bytes before = OlderFlash13();
  AddBridge("/dev/sg2", "QRS642", before);
  const std::string untrusted = Build("gpg-stranger", spec);
  EXPECT_EQ(Update(untrusted, {"--device", "/dev/sg2"}).code, ExitCode::Failure) << Out() << Err();
  EXPECT_TRUE(Contains(Err(), "the archive's signature does not verify: firmware.bin: Could not check signature '"))
      << Err();
  EXPECT_TRUE(Contains(Err(), "as no public key; nothing was written.")) << Err();
  EXPECT_EQ(FlashOf("/dev/sg2"), before);
}

TEST_F(FirmwareArchiveTest, InfoShowsTheInstanceIdsAndTheArchive) {
  AddBridge(kPath, "QRS642", OlderFlash13());
  const std::string archive = Build("info", ForThisBridge());
  ASSERT_EQ(Run({"info", "--device", kPath, "--image", archive}).code, ExitCode::Success) << Err();
  EXPECT_TRUE(Contains(Out(), "USB\\VID_3C5A&PID_0642&FAMILY_13 (GUID 4bbad616-8032-52e5-a818-c89ec505189c)"))
      << Out();
  ASSERT_EQ(Run({"info", "--device", kPath, "--image", archive, "--json"}).code, ExitCode::Success) << Err();
  const auto result = nlohmann::json::parse(Out());
  EXPECT_EQ(result["device"]["instanceIds"][0]["instanceId"], "USB\\VID_3C5A&PID_0642");
  EXPECT_EQ(result["archive"]["version"], "67.01");
  EXPECT_TRUE(result["archive"]["signer"].is_string());
}

struct Refusal {
  std::string name;
  std::function<void(ArchiveSpec&)> change;
  std::string says;
  bool asksTheBridge = false;  // only the archive's match with the bridge needs its answers
};

void FlipPayloadByte(const std::filesystem::path& dir) {
  std::fstream file(dir / "firmware.bin", std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(0x200);
  file.put('\x5A');
}

void RewordMetainfo(const std::filesystem::path& dir) {
  std::ifstream in(dir / "qrs642.metainfo.xml");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text.replace(text.find("sleep timer"), 11, "sleep timers");
  ArchiveBuilder::Write(dir / "qrs642.metainfo.xml", text);
}

TEST_F(FirmwareArchiveTest, EachFaultRefusesTheArchiveWithItsOwnMessageBeforeAnyWrite) {
  const std::vector<Refusal> cases = {
      {"tampered-payload", [](ArchiveSpec& s) { s.tamper = FlipPayloadByte; },
       "the archive's sha256 checksum of firmware.bin does not match its metainfo"},
      {"tampered-metainfo", [](ArchiveSpec& s) { s.tamper = RewordMetainfo; },
       "the archive's sha256 checksum of qrs642.metainfo.xml does not match its catalog"},
      {"untrusted-signer", [](ArchiveSpec& s) { s.signer = "stranger"; },
       "the archive's signature does not verify: firmware.bin is signed by CN=Someone Else,O=Someone Else, which is "
       "not a trusted signer (its certificate is not in "},
      {"forged-signature", [](ArchiveSpec& s) { s.key = "stranger"; },
       "the archive's signature does not verify: firmware.bin: failed to verify data for CN=Example Vendor"},
      {"wrong-device", [](ArchiveSpec& s) { s.provides = {Guid("USB\\VID_1234&PID_5678")}; },
       "is firmware for QRS642 bridge (com.example.qrs642.firmware), the devices " + Guid("USB\\VID_1234&PID_5678") +
           "; not for /dev/sg",
       true},
      {"wrong-family", [](ArchiveSpec& s) { s.provides = {Guid("USB\\VID_3C5A&PID_0642&FAMILY_10")}; },
       "the devices " + Guid("USB\\VID_3C5A&PID_0642&FAMILY_10") + "; not for /dev/sg", true},
      {"no-checksum", [](ArchiveSpec& s) { s.checksum = false; },
       "its metainfo names no sha1 or sha256 checksum of firmware.bin"},
      {"not-an-image", [](ArchiveSpec& s) { s.payload.resize(1000); },
       "(its payload firmware.bin) is not a QRS64"},
  };
  int bridge = 0;
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/dev/sg" + std::to_string(++bridge);
    const Bytes former = OlderFlash13();
    AddBridge(path, "QRS642", former);
    ArchiveSpec spec = ForThisBridge();
    c.change(spec);
    const JobReport report = Update(Build(c.name, spec), {"--device", path});
    EXPECT_EQ(report.code, ExitCode::Failure);
    EXPECT_TRUE(Contains(Err(), c.says)) << Err();
    EXPECT_TRUE(Contains(Err(), "othing was written")) << Err();
    EXPECT_EQ(FlashOf(path), former);
    EXPECT_EQ(Bridge(path).ResetCount(), 0);
    EXPECT_EQ(!Bridge(path).Log().empty(), c.asksTheBridge);
  }
}

TEST_F(FirmwareArchiveTest, ATruncatedOrMalformedArchiveIsRefusedBeforeAnyRequest) {
  AddBridge(kPath, "QRS642", OlderFlash13());
  const std::filesystem::path truncated = builder->Build("truncated", ForThisBridge());
  std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) / 2);
  const std::filesystem::path malformed = folder->Path() / "malformed.cab";
  std::string garbage(64, '\xA5');
  garbage.replace(0, 12, std::string("MSCF\0\0\0\0\x40\0\0\0", 12));  // its size: 64 bytes
  ArchiveBuilder::Write(malformed, garbage);
  const std::filesystem::path header = folder->Path() / "header.cab";
  ArchiveBuilder::Write(header, std::string("MSCF\0\0\0\0", 8));
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {truncated, "is truncated: it holds "},
      {header, "is truncated: it ends within its cabinet header (8 bytes)"},
      {malformed, "is not a cabinet archive this program can read: "},
  };
  for (const auto& [file, says] : cases) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(Update(file.string()).code, ExitCode::Failure);
    EXPECT_TRUE(Contains(Err(), file.string() + " " + says)) << Err();
    EXPECT_TRUE(Contains(Err(), "; nothing was written.")) << Err();
  }
  EXPECT_TRUE(Bridge(kPath).Log().empty());
}

TEST_F(FirmwareArchiveTest, AnUnsignedArchiveUpdatesWithAWarningUnlessSignaturesAreRequired) {
  AddBridge(kPath, "QRS642", OlderFlash13());
  ArchiveSpec spec = ForThisBridge();
  spec.signer.clear();
  const std::string archive = Build("unsigned", spec);

  EXPECT_EQ(Update(archive, {"--require-signed"}).code, ExitCode::Failure);
  EXPECT_TRUE(Contains(Err(), archive + " is not signed by a trusted signer, and --require-signed refuses such an "
                                        "archive; nothing was written."))
      << Err();
  EXPECT_TRUE(Bridge(kPath).Log().empty());

  ASSERT_EQ(Update(archive).code, ExitCode::Success) << Err();
  EXPECT_TRUE(Contains(Err(), "warning: " + archive + " is not signed by a trusted signer")) << Err();
  EXPECT_TRUE(Contains(Out(), "; not signed\n")) << Out();
  EXPECT_TRUE(HoldsCodeOf(FlashOf(kPath), EmbeddedImage13()));
}

}  // namespace
}  // namespace qfw::cli::test
