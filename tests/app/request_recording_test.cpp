// Recording and replaying requests: what a recording keeps of each request,
// how a replay answers from it and stops at the first request that is not
// the recorded one, which recordings are refused, and what is replaced for
// privacy.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/recording_file.h"
#include "app/recording_privacy.h"
#include "app/request_recorder.h"
#include "app/request_recording.h"
#include "app/request_replay.h"
#include "device/commands.h"
#include "device/transport.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulated_discovery.h"
#include "emulator/emulated_pass_through.h"
#include "emulator/presets.h"
#include "platform/new_file.h"
#include "tests/support/fake_host.h"
#include "tests/support/temporary_folder.h"

namespace qfw {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads the whole file as bytes, so the checks see exactly what was written.
std::string Slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A few requests of an identification and a flash read, as a program sends
// them; the answers it got, in order.
std::vector<Bytes> Session(PassThrough& driver, const std::string& path = "/dev/sg1") {
  // Sends four requests: INQUIRY for 40 bytes, chip info for 16, a 512-byte flash block at 0xC000,
  // and mode entry. The mode entry gives back no data, so three answers come back while a
  // recording holds four exchanges.
  Transport t(driver);
  std::vector<Bytes> answers;
  Bytes inquiry(40);
  (void)Inquiry(t, path, inquiry);
  answers.push_back(inquiry);
  Bytes info(16);
  (void)CmdReadChipInfo(t, path, info);
  answers.push_back(info);
  Bytes block(512);
  (void)CmdReadFlashBlock(t, path, 0xC000, block);
  answers.push_back(block);
  (void)CmdModeEnter(t, path);
  return answers;
}

class RecordingTest : public testing::Test {
 protected:
  RecordingTest() {
    emu::DeviceConfig config = emu::Preset("QRS642").value();
    config.path = "/dev/sg1";
    config.usbSerial = "QR0001ABC";
    config.flash.contents.assign(0xC100, 0x00);
    // The configuration block keeps the serial number, as text and as a USB
    // string descriptor.
    const std::string serial = "QR0001ABC";
    std::ranges::copy(serial, config.flash.contents.begin() + 0xC010);
    // Each character goes at every second byte from 0xC040. The bytes between them stay 0 from the
    // fill above.
    for (std::size_t i = 0; i < serial.size(); ++i) config.flash.contents[0xC040 + 2 * i] = static_cast<std::uint8_t>(serial[i]);
    bus_.Add(std::move(config));
  }

  // Records a session into the file and reads the recording back.
  Recording RecordSession(bool keepSerials, std::vector<Bytes>* answers = nullptr) {
    {
      // The inner scope ends the recorder and the file before LoadRecording reads them back.
      RecordingFile file(File());
      RequestRecorder recorder(driver_, discovery_, clock_, file, "qfwupdate-cli 0.1", true, keepSerials);
      const auto got = Session(recorder);
      if (answers != nullptr) *answers = got;
      // Finish returns nullopt when nothing went wrong.
      EXPECT_EQ(file.Finish(), std::nullopt);
    }
    return LoadRecording(File());
  }

  // Every recording uses this one name. Because RecordingFile refuses existing files, a test that
  // records twice removes it first.
  fs::path File() const { return folder_ / "run.jsonl"; }

  // A manual clock does not move on its own, so the durations of recorded exchanges come out as
  // zero.
  test::ManualClock clock_;
  emu::EmulatedBus bus_{clock_};
  emu::EmulatedPassThrough driver_{bus_};
  emu::EmulatedDiscovery discovery_{bus_};
  test::TemporaryFolder folder_;
};

TEST_F(RecordingTest, EachRequestIsKeptWithItsAnswer) {
  std::vector<Bytes> answers;
  const Recording recording = RecordSession(true, &answers);
  EXPECT_EQ(recording.header.program, "qfwupdate-cli 0.1");
  ASSERT_EQ(recording.header.devices.size(), 1u);
  EXPECT_EQ(recording.header.devices[0].usbSerial, "QR0001ABC");
  EXPECT_TRUE(recording.header.replaced.empty());
  ASSERT_EQ(recording.exchanges.size(), 4u);
  const RecordedExchange& block = recording.exchanges[2];
  // The CDB of the flash block read is kept byte for byte.
  EXPECT_EQ(block.request.cdb, (Bytes{0xDF, 0x10, 0x00, 0x02, 0x00, 0, 0, 0, 0x00, 0xC0, 0x00, 0xFA}));
  EXPECT_EQ(block.request.length, 512u);
  EXPECT_EQ(block.transferred, 512u);
  EXPECT_EQ(block.data, answers[2]);
  const RecordedExchange& mode = recording.exchanges[3];
  // The mode entry is kept as an Out request that completed, though it returned no data.
  EXPECT_EQ(mode.request.direction, DataDirection::Out);
  EXPECT_TRUE(mode.completed);
}

TEST_F(RecordingTest, AReplayAnswersAsTheRecordingDidInItsTime) {
  std::vector<Bytes> recorded;
  Recording recording = RecordSession(true, &recorded);
  // Only this exchange gets a duration, so replaying the whole session moves the clock by exactly
  // 250 ms.
  recording.exchanges[2].duration = std::chrono::milliseconds(250);
  // The bridge below now holds something else: the answers still come
  // from the recording.
  bus_.Find("/dev/sg1")->Flash().Load(Bytes(0x10000, 0x5A));
  // With a driver given, each replayed request also reaches the emulated bus, but the answers
  // still come from the recording.
  RequestReplay replay(recording, &driver_, clock_);
  const auto before = clock_.Now();
  EXPECT_EQ(Session(replay), recorded);
  EXPECT_EQ(clock_.Now() - before, std::chrono::milliseconds(250));
  EXPECT_EQ(replay.Unanswered(), std::nullopt);
  // 8 entries: the four requests logged while recording plus the four passed through during the
  // replay.
  EXPECT_EQ(bus_.Find("/dev/sg1")->Log().size(), 8u);  // the emulated machine followed the run too
}

// Changes to the program, each made to the recording instead: the replay
// stops at the first request that differs and names both.
TEST_F(RecordingTest, AReplayStopsAtTheFirstRequestThatDiffers) {
  struct Case {
    const char* what;
    void (*change)(Recording&);
    const char* message;
  };
  // Each change makes the program's requests disagree with the recording at one point: an extra
  // fourth request (index 3), byte 9 of the block read's CDB, the INQUIRY length 40 against 36, or
  // the target path. Messages are matched as substrings.
  const Case cases[] = {
      {"one request more", [](Recording& r) { r.exchanges.pop_back(); },
       "request 3 is one more than the recording holds (3): the program sent out ff 04 51 52 55 00 00 00 00 00 00 00 0 to /dev/sg1"},
      {"one byte of a CDB", [](Recording& r) { r.exchanges[2].request.cdb[9] = 0xB0; },
       "request 2 differs from the recording: the program sent in df 10 00 02 00 00 00 00 00 c0 00 fa 512 to /dev/sg1, "
       "the recording has in df 10 00 02 00 00 00 00 00 b0 00 fa 512 to /dev/sg1"},
      {"a length", [](Recording& r) { r.exchanges[0].request.length = 36; },
       "request 0 differs from the recording: the program sent in 12 00 00 00 28 00 00 00 00 00 00 00 40 to /dev/sg1, "
       "the recording has in 12 00 00 00 28 00 00 00 00 00 00 00 36 to /dev/sg1"},
      {"another device", [](Recording& r) { r.exchanges[1].request.path = "/dev/sg2"; }, "the recording has in e0 f4 e7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recording recording = RecordSession(true);
    // Removed so the next case can create the recording file again.
    fs::remove(File());
    c.change(recording);
    std::string heard;
    // No driver, so the replay answers only from the recording. The callback receives the
    // divergence text.
    RequestReplay replay(recording, nullptr, clock_, [&heard](const std::string& what) { heard = what; });
    try {
      Session(replay);
      ADD_FAILURE() << "the replay went on";
    } catch (const ReplayDivergence& divergence) {
      EXPECT_NE(std::string(divergence.what()).find(c.message), std::string::npos) << divergence.what();
      EXPECT_EQ(heard, divergence.what());
    }
    // Nothing after it is answered either.
    Transport t(replay);
    // After a divergence, every later request throws as well.
    EXPECT_THROW((void)CmdModeLeave(t, "/dev/sg1"), ReplayDivergence);
  }
}

TEST_F(RecordingTest, DataSentIsComparedByItsDigest) {
  Recording recording;
  Bytes data(4096, 0x11);
  const Bytes cdb{0xDF, 0x02, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0xFB};
  const ScsiRequest sent{.direction = DataDirection::Out, .cdb = cdb, .dataOut = data};
  // ExchangeOf turns a request, its result and its duration into one recorded exchange.
  recording.exchanges.push_back(ExchangeOf("/dev/sg1", sent, {.opened = true, .completed = true, .transferred = 4096},
                                           std::chrono::milliseconds(0)));
  // After this one-bit change, the same CDB with this data must not pass as the recorded request.
  data[100] ^= 0x01;  // one changed byte of the image
  RequestReplay replay(recording, nullptr, clock_);
  EXPECT_THROW(replay.Execute("/dev/sg1", sent), ReplayDivergence);
}

TEST_F(RecordingTest, AProgramThatSendsLessIsTold) {
  Recording recording = RecordSession(true);
  RequestReplay replay(recording, nullptr, clock_);
  Transport t(replay);
  Bytes inquiry(40);
  (void)Inquiry(t, "/dev/sg1", inquiry);
  const auto unanswered = replay.Unanswered();
  ASSERT_TRUE(unanswered);
  // Only the INQUIRY was sent, so Unanswered reports 1 of the 4 recorded requests.
  EXPECT_NE(unanswered->find("the program sent 1 of the recording's 4 requests"), std::string::npos);
}

TEST_F(RecordingTest, SerialsAreReplacedUnlessKept) {
  std::vector<Bytes> answers;
  const Recording recording = RecordSession(false, &answers);
  // The placeholder keeps the serial's length: nine characters give nine X.
  EXPECT_EQ(recording.header.devices[0].usbSerial, "XXXXXXXXX");
  EXPECT_EQ(recording.header.replaced, (std::vector<std::string>{"usbSerial", "flashSerial", "diskInquiry"}));
  const std::string text = Slurp(File());
  EXPECT_EQ(text.find("QR0001ABC"), std::string::npos);
  // The serial is removed from the hex-written data too, not only from the text fields.
  EXPECT_EQ(text.find("51 52 30 30 30 31"), std::string::npos);  // "QR0001" in hex
  // Only the serial changed: the block is otherwise the one read.
  const Bytes& block = recording.exchanges[2].data;
  // The block was read from 0xC000, so flash offsets 0xC010 and 0xC040 are offsets 0x10 and 0x40
  // here. Only the serial characters changed; the zero bytes between them at 0x41 and onward
  // remain.
  EXPECT_EQ(std::string(block.begin() + 0x10, block.begin() + 0x19), "XXXXXXXXX");
  EXPECT_EQ(block[0x40], 'X');
  EXPECT_EQ(block[0x41], 0);
  Bytes expected = answers[2];
  std::fill_n(expected.begin() + 0x10, 9, 'X');
  for (std::size_t i = 0; i < 9; ++i) expected[0x40 + 2 * i] = 'X';
  EXPECT_EQ(block, expected);
  EXPECT_EQ(recording.exchanges[0].data, answers[0]);  // the bridge's own INQUIRY stays
}

TEST(SerialPrivacyTest, TheDisksIdentityIsReplacedTheBridgesKept) {
  const Bytes cdb{0x12, 0, 0, 0, 60, 0, 0, 0, 0, 0, 0, 0};
  const auto answerOf = [](const std::string& vendor) {
    Bytes answer(60, 0);
    // From byte 8: an 8-byte vendor, a 16-byte product, a 4-byte revision, then a 12-byte serial
    // starting at byte 36.
    const std::string fields = vendor + "Disk Model 1234 " + "1.00" + "SN-123456789";
    std::ranges::copy(fields, answer.begin() + 8);
    return answer;
  };
  SerialPrivacy privacy(false);
  Bytes disk = answerOf("ACME    ");
  privacy.InInquiryAnswer(cdb, disk);
  // The vendor and revision stay; the product becomes "DISK" padded with spaces.
  EXPECT_EQ(std::string(disk.begin() + 8, disk.begin() + 36), "ACME    DISK            1.00");
  // Bytes 40 to 59 of the disk's answer become spaces.
  EXPECT_EQ(std::string(disk.begin() + 40, disk.end()), std::string(20, ' '));
  EXPECT_EQ(privacy.Replaced(), std::vector<std::string>{"diskInquiry"});

  // With the bridge's vendor text, the answer is left as read.
  Bytes bridge = answerOf("Quorell ");
  const Bytes asRead = bridge;
  privacy.InInquiryAnswer(cdb, bridge);
  EXPECT_EQ(bridge, asRead);

  // A privacy object that keeps serials changes nothing and reports nothing replaced.
  SerialPrivacy keeping(true);
  Bytes kept = answerOf("ACME    ");
  keeping.InInquiryAnswer(cdb, kept);
  EXPECT_EQ(kept, answerOf("ACME    "));
  EXPECT_EQ(keeping.UsbSerial("QR0001"), "QR0001");
  EXPECT_TRUE(keeping.Replaced().empty());
}

TEST(SerialPrivacyTest, EachSerialHasItsOwnStablePlaceholder) {
  SerialPrivacy privacy(false);
  EXPECT_EQ(privacy.UsbSerial("AAAA1111"), "XXXXXXXX");
  // A second serial gets its own placeholder, told apart by its last character. The first serial
  // gets the same placeholder again, and an empty serial stays empty.
  EXPECT_EQ(privacy.UsbSerial("BBBB2222"), "XXXXXXX2");
  EXPECT_EQ(privacy.UsbSerial("AAAA1111"), "XXXXXXXX");
  EXPECT_EQ(privacy.UsbSerial(""), "");
  Bytes shortSerial{'A', 'B', 'C'};
  SerialPrivacy shortOnes(false);
  (void)shortOnes.UsbSerial("ABC");
  // A serial of three bytes is known to the object, yet data holding it is not changed.
  shortOnes.InBytes(shortSerial);  // too short to be told from other bytes: left
  EXPECT_EQ(shortSerial, (Bytes{'A', 'B', 'C'}));
}

// Recordings that cannot be used are refused whole, with the reason.
TEST(RecordingFormatTest, DamagedRecordingsAndOtherVersionsAreRefused) {
  const std::string header =
      R"({"format":"qfwupdate-recording","version":1,"program":"p","machine":"real","devices":[],"replaced":[]})";
  const std::string request =
      R"({"index":0,"path":"/dev/sg1","direction":"in","cdb":"ff 04 12 00 00 00 00 00 00 00 00 00","length":1,)"
      R"("opened":true,"completed":true,"error":"none","transferred":1,"data":"00","ms":0})";
  // The unchanged header and request parse into one exchange, so each case below fails only
  // because of its own change.
  EXPECT_EQ(ParseRecording(header + "\n" + request + "\n").exchanges.size(), 1u);
  // Each case pairs damaged text with a substring of the error. For example, "data":"" while
  // transferred is 1 fails because the data does not hold the transferred byte, and "ff 04" fails
  // as a CDB that is not 12 bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"", "the file is empty"},
      {header + "\n" + request, "the last line is incomplete"},
      {R"({"format":"qfwupdate-recording","version":2,"program":"p","devices":[],"replaced":[]})" "\n",
       "format version 2 is not the version 1 this program reads"},
      {R"({"format":"something else","version":1})" "\n", "line 1: not a qfwupdate recording"},
      {header + "\n{\"index\":0,\n", "line 2: not a JSON object"},
      {header + "\n" + std::string(request).replace(request.find("\"index\":0"), 9, "\"index\":1") + "\n",
       "line 2: expected request 0"},
      {header + "\n" + std::string(request).replace(request.find("\"data\":\"00\""), 11, "\"data\":\"\"") + "\n",
       "line 2: data does not hold the transferred bytes"},
      {header + "\n" + std::string(request).replace(request.find("\"none\""), 6, "\"odd\"") + "\n",
       "line 2: unknown error \"odd\""},
      {header + "\n" + std::string(request).replace(request.find("ff 04 12"), 8, "ff 04") + "\n",
       "line 2: cdb does not hold 12 bytes"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(message);
    try {
      (void)ParseRecording(text);
      ADD_FAILURE() << "accepted";
    } catch (const RecordingError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

TEST(RecordingFileTest, ARecordingIsNewAndKeepsEachLineAsItIsWritten) {
  test::TemporaryFolder folder;
  const fs::path file = folder / "run.jsonl";
  RecordingFile recording(file);
  recording.WriteLine("one");
  // The line is in the file as soon as WriteLine returns, before Finish.
  EXPECT_EQ(Slurp(file), "one\n");  // an interrupted run keeps it
  recording.WriteLine("two");
  EXPECT_EQ(recording.Finish(), std::nullopt);
  EXPECT_EQ(Slurp(file), "one\ntwo\n");

  // The link points at a path that does not exist, so only the link itself is there.
  fs::create_symlink(folder / "elsewhere", folder / "link.jsonl");
  for (const fs::path& taken : {file, folder / "link.jsonl"}) {
    try {
      RecordingFile again(taken);
      ADD_FAILURE() << taken << " was taken";
    } catch (const NewFileError& error) {
      EXPECT_EQ(std::string(error.what()), taken.string() + " exists; choose another name");
    }
  }
  // The refused link was not followed, so no file was created at its target.
  EXPECT_FALSE(fs::exists(folder / "elsewhere"));
}

}  // namespace
}  // namespace qfw
