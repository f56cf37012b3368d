// New files: whatever stands at the name (a file, a link, a folder, a pipe,
// a device node) is refused and left as it is, also when it appears while
// the file is written; no link is followed, not at the name and not at a
// temporary's name; and no failure leaves a temporary behind.

#include "platform/new_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "platform/no_replace_rename.h"
#include "platform/unique_fd.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tiny_tmpfs.h"

namespace qfw {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  // Byte i holds (i * 13 + 7) cut to eight bits, so byte 0 is 7 and byte 20 is 267 - 256 = 11.
  // Because 13 is odd, the values repeat only every 256 bytes, so content that is shifted or cut
  // short by fewer than 256 bytes no longer compares equal.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 7);
  return bytes;
}

// The ofstream is a temporary that is closed at the end of the statement, so the text is on disk
// before the next line reads the name.
void Put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

Bytes Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  // If the file cannot be opened, the stream's buffer yields end of file at once, so the result is
  // empty and nothing is thrown.
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What stands at a name, with what a file holds and where a link leads.
std::string Describe(const fs::path& path) {
  // symlink_status, not status, so a link is described as a link and never followed; a dangling
  // link then still counts as something and not as "nothing".
  const fs::file_status status = fs::symlink_status(path);
  if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path).string();
  if (fs::is_regular_file(status)) {
    const Bytes bytes = Read(path);
    // Putting the contents into the description means any change to a file's contents also changes
    // the text that before-and-after comparisons check.
    return "file holding " + std::string(bytes.begin(), bytes.end());
  }
  if (fs::is_directory(status)) return "folder";
  if (fs::is_fifo(status)) return "pipe";
  if (fs::is_character_file(status)) return "character device";
  // Anything else that exists, such as a socket or a block device, is reported only as
  // "something".
  return fs::exists(status) ? "something" : "nothing";
}

// Every name in the folder, hidden ones (the temporaries) included.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  // directory_iterator does not descend into subfolders and never yields "." or "..", so the set
  // holds just the folder's own entries, kept in sorted order.
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The kinds of thing that may stand at a name. Links lead to a victim file
// outside the folder, whose contents must never change.
struct Occupant {
  // The label that SCOPED_TRACE shows for this occupant.
  const char* what;
  // Makes the occupant at the given name; only the link occupants use the victim.
  std::function<void(const fs::path& at, const fs::path& victim)> plant;
  // Marks the one kind that ReplaceFile may overwrite; the replacing test picks its expected
  // outcome from this flag.
  bool regularFile = false;
};

const std::vector<Occupant>& Occupants() {
  // Built once on first use; only the plain file sets regularFile. The dangling link points at
  // "none" beside the victim, which is never created.
  static const std::vector<Occupant> occupants{
      {"a file", [](const fs::path& at, const fs::path&) { Put(at, "theirs"); }, true},
      {"a link to a file", [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim, at); }},
      {"a link that leads nowhere",
       [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim.parent_path() / "none", at); }},
      {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
      {"a named pipe", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
  };
  return occupants;
}

class NewFileTest : public testing::Test {
 protected:
  // The victim is written after every member is initialised, so the folders already exist when Put
  // runs.
  NewFileTest() { Put(victim_, "precious"); }

  // Always the same name, which ExpectOnlyTheTarget compares against.
  fs::path Target() const { return folder_ / "b.bin"; }
  // The victim is passed so that link occupants lead outside the folder under test.
  void Plant(const Occupant& occupant) { occupant.plant(Target(), victim_); }
  // Only the target's name is in the folder: no temporary was left.
  void ExpectOnlyTheTarget() const { EXPECT_EQ(Names(folder_.Path()), std::set<std::string>{"b.bin"}); }
  void ExpectVictimUntouched() const { EXPECT_EQ(Describe(victim_), "file holding precious"); }

  test::TemporaryFolder folder_;
  test::TemporaryFolder elsewhere_;
  // This member must stay declared after elsewhere_, because it is built from it.
  fs::path victim_ = elsewhere_ / "victim";
};

template <typename Call>
std::string ErrorOf(Call&& call) {
  try {
    call();
  } catch (const NewFileError& error) {
    return error.what();
  }
  return "no error";
}

TEST_F(NewFileTest, ANewNameGetsTheWholeFileAndNothingElse) {
  // 100000 bytes span many 256-byte repeats of the pattern, so both the contents and the length
  // are checked, and the folder must hold no temporary afterwards.
  const Bytes bytes = Pattern(100000);
  WriteNewFile(Target(), bytes);
  EXPECT_EQ(Read(Target()), bytes);
  ExpectOnlyTheTarget();
}

TEST_F(NewFileTest, AnythingAtTheNameIsRefusedAndStaysAsItIs) {
  // Each pass removes its occupant at the end, so the next one plants on an empty name; fs::remove
  // deletes a link itself, not its target, and removes the folder only while it is empty.
  for (const Occupant& occupant : Occupants()) {
    SCOPED_TRACE(occupant.what);
    Plant(occupant);
    const std::string before = Describe(Target());
    const std::string exists = Target().string() + " exists; choose another name";
    // The check alone and the full write must give the same message for every kind of occupant.
    EXPECT_EQ(ErrorOf([&] { CheckNewFileName(Target()); }), exists);
    EXPECT_EQ(ErrorOf([&] { WriteNewFile(Target(), Pattern(10)); }), exists);
    EXPECT_EQ(Describe(Target()), before);
    ExpectVictimUntouched();
    ExpectOnlyTheTarget();
    fs::remove(Target());
  }
}

TEST_F(NewFileTest, ADeviceNodeIsRefusedAndStaysAsItIs) {
  // /dev/null gives a device node without needing rights to make one.
  const fs::path node = "/dev/null";
  ASSERT_EQ(Describe(node), "character device");
  EXPECT_EQ(ErrorOf([&] { CheckNewFileName(node); }), "/dev/null exists; choose another name");
  EXPECT_EQ(ErrorOf([&] { WriteNewFile(node, Pattern(10)); }), "/dev/null exists; choose another name");
  // With ReplaceFile the node is no longer called taken; it is refused as not a regular file, and
  // it stays a character device.
  EXPECT_EQ(ErrorOf([&] { WriteNewFile(node, Pattern(10), AtTheName::ReplaceFile); }),
            "cannot write /dev/null: it is not a regular file");
  EXPECT_EQ(Describe(node), "character device");
}

TEST_F(NewFileTest, ANameThatAppearsWhileTheFileIsWrittenWins) {
  for (const Occupant& occupant : Occupants()) {
    SCOPED_TRACE(occupant.what);
    // Write goes to a temporary, so the target name is still free when the occupant is planted,
    // before Finish.
    NewFileWriter writer(Target());
    ASSERT_TRUE(writer.Write(Pattern(5000)));
    Plant(occupant);
    const std::string before = Describe(Target());
    // Finish must refuse rather than replace what appeared. ExpectOnlyTheTarget then shows that
    // the temporary was also removed.
    EXPECT_EQ(ErrorOf([&] { writer.Finish(); }), Target().string() + " exists; choose another name");
    EXPECT_EQ(Describe(Target()), before);
    ExpectVictimUntouched();
    ExpectOnlyTheTarget();
    fs::remove(Target());
  }
}

TEST_F(NewFileTest, ALinkAtATemporaryNameIsNotFollowed) {
  // The link is planted under the exact name that the naming callback returns first.
  const std::string planted = ".b.bin.planted.part";
  fs::create_symlink(victim_, folder_ / planted);
  int calls = 0;
  // calls counts how often the writer asks for a name, so only the first request gets the planted
  // name and every later one gets the fresh name.
  const TemporaryNaming naming = [&](const std::string&) { return ++calls == 1 ? planted : ".b.bin.fresh.part"; };
  NewFileWriter writer(Target(), AtTheName::Refuse, naming);
  ASSERT_TRUE(writer.Write(Pattern(70000)));
  writer.Finish();
  EXPECT_EQ(Read(Target()), Pattern(70000));
  ExpectVictimUntouched();
  // The planted link still points at the victim, so the writer neither removed it nor wrote
  // through it.
  EXPECT_EQ(Describe(folder_ / planted), "link to " + victim_.string());
  // Only the target and the planted link remain, so the fresh temporary did not stay behind.
  EXPECT_EQ(Names(folder_.Path()), (std::set<std::string>{"b.bin", planted}));
}

TEST_F(NewFileTest, ReplacingTakesThePlaceOfAnEarlierRegularFileOnly) {
  for (const Occupant& occupant : Occupants()) {
    SCOPED_TRACE(occupant.what);
    Plant(occupant);
    const std::string before = Describe(Target());
    const std::string error = ErrorOf([&] { WriteNewFile(Target(), Pattern(300), AtTheName::ReplaceFile); });
    // Only the plain file is overwritten. Every other occupant, a link to a file included, gives
    // the error and is left exactly as described before.
    if (occupant.regularFile) {
      EXPECT_EQ(error, "no error");
      EXPECT_EQ(Read(Target()), Pattern(300));
    } else {
      EXPECT_EQ(error, "cannot write " + Target().string() + ": it is not a regular file");
      EXPECT_EQ(Describe(Target()), before);
    }
    ExpectVictimUntouched();
    ExpectOnlyTheTarget();
    fs::remove(Target());
  }
}

// A write that fails, for a new name and over an earlier file: the error
// says why, no temporary stays, and the name holds what it held.
TEST_F(NewFileTest, AFailedWriteLeavesNoTemporaryAndTheNameAsItWas) {
  // 64 KiB is well above the 4096-byte size limit set below, so the write must fail partway.
  const Bytes bytes = Pattern(64 * 1024);
  // Refuse must run first: the ReplaceFile pass plants "earlier", which is never removed.
  for (const AtTheName atTheName : {AtTheName::Refuse, AtTheName::ReplaceFile}) {
    SCOPED_TRACE(atTheName == AtTheName::Refuse ? "new name" : "replacing");
    if (atTheName == AtTheName::ReplaceFile) Put(Target(), "earlier");
    const std::string before = Describe(Target());
    std::string error;
    {
      // The limit lasts only for the write inside this block, so the next pass's Put runs without
      // it.
      const test::FileSizeLimit limit(4096);
      error = ErrorOf([&] { WriteNewFile(Target(), bytes, atTheName); });
    }
    EXPECT_EQ(error,
              "cannot write " + Target().string() + ": the file is larger than the file system or a limit allows");
    EXPECT_EQ(Describe(Target()), before);
    // After the Refuse pass the folder must be empty. After the replacing pass it holds just the
    // earlier file.
    EXPECT_EQ(Names(folder_.Path()).size(), atTheName == AtTheName::Refuse ? 0u : 1u);
  }
}

TEST_F(NewFileTest, AFullDiskLeavesNoTemporaryAndAnEarlierFileAsItWas) {
  const test::TinyTmpfs disk;
  // The test is skipped rather than failed where no small tmpfs can be mounted.
  if (!disk.Mounted()) GTEST_SKIP() << test::kNoTmpfsReason;
  // The earlier file is made before Fill, because once the disk is full Put could not write it.
  Put(disk.File("earlier.bin"), "earlier");
  disk.Fill();
  for (const auto& [name, atTheName] : {std::pair{"new.bin", AtTheName::Refuse},
                                        std::pair{"earlier.bin", AtTheName::ReplaceFile}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf([&] { WriteNewFile(disk.File(name), Pattern(8192), atTheName); }),
              "cannot write " + disk.File(name) + ": the disk is full");
  }
  EXPECT_EQ(Describe(disk.File("earlier.bin")), "file holding earlier");
  // The filler and the earlier file are the only names left, so neither failed write kept a
  // temporary.
  EXPECT_EQ(Names(disk.Path()), (std::set<std::string>{".filler", "earlier.bin"}));
}

TEST_F(NewFileTest, AFileThatCannotBeMadeSaysWhy) {
  // The parent folder does not exist, so nothing can be created under it.
  const fs::path nowhere = folder_ / "no-such-folder" / "b.bin";
  EXPECT_EQ(ErrorOf([&] { CheckNewFileName(nowhere); }),
            "cannot create " + nowhere.string() + ": no such file or folder");
  EXPECT_EQ(ErrorOf([&] { WriteNewFile(nowhere, Pattern(10)); }),
            "cannot create " + nowhere.string() + ": no such file or folder");
  // Appending an empty path adds a trailing separator, so the name points at the folder itself and
  // gives the "it is a folder" message.
  EXPECT_EQ(ErrorOf([&] { WriteNewFile(folder_.Path() / "", Pattern(10)); }),
            "cannot create " + (folder_.Path() / "").string() + ": it is a folder");
}

TEST_F(NewFileTest, AStopRequestRemovesTheTemporary) {
  NewFileWriter writer(Target());
  ASSERT_TRUE(writer.Write(Pattern(10)));
  // Before Finish the folder holds exactly one name, the temporary, because the target does not
  // exist yet.
  ASSERT_EQ(Names(folder_.Path()).size(), 1u);
  RemoveRegisteredTemporaryFiles();  // what the signal watcher does before it ends the program
  EXPECT_TRUE(Names(folder_.Path()).empty());
}

// Both ways of giving a name without replacing: renameat2 and, where a file
// system lacks that, link and unlink.
TEST_F(NewFileTest, RenamingWithoutReplacingNeverTakesATakenName) {
  // A folder descriptor, because both rename functions take names relative to it.
  const UniqueFd folder(::open(folder_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.Valid());
  using Rename = int (*)(int, const char*, const char*);
  // Both functions share one signature and return an errno value rather than setting errno: EEXIST
  // when the name is taken and 0 on success.
  for (const auto& [way, rename] : {std::pair<const char*, Rename>{"renameat2", RenameWithoutReplacing},
                                    std::pair<const char*, Rename>{"link", LinkWithoutReplacing}}) {
    SCOPED_TRACE(way);
    for (const Occupant& occupant : Occupants()) {
      SCOPED_TRACE(occupant.what);
      // "ours" is rewritten on each pass, and it must still hold "ours" after each refused rename.
      Put(folder_ / "ours", "ours");
      Plant(occupant);
      const std::string before = Describe(Target());
      EXPECT_EQ(rename(folder.Get(), "ours", "b.bin"), EEXIST);
      EXPECT_EQ(Describe(Target()), before);
      EXPECT_EQ(Describe(folder_ / "ours"), "file holding ours");
      ExpectVictimUntouched();
      fs::remove(Target());
    }
    // The inner loop removed its last occupant, so the name is free now and the rename succeeds.
    // ExpectOnlyTheTarget then shows that "ours" no longer stands under its old name.
    EXPECT_EQ(rename(folder.Get(), "ours", "b.bin"), 0);
    EXPECT_EQ(Describe(Target()), "file holding ours");
    ExpectOnlyTheTarget();
    fs::remove(Target());
  }
}

}  // namespace
}  // namespace qfw
