// qfwupdate-cli on a hostile host: every file the program touches, for each
// command that touches it, put into each hostile state, and what the program
// does then. Every cell is one run of the program as a process on a fresh
// emulated machine whose flash is kept in a file ("keptIn"), so that the
// flash after the run can be compared with the flash before it.
//
// Every cell checks: the program ends within the time limit (no hang); its
// exit status; what it said; the flash written or untouched as the cell
// says (a refusal never writes); whatever stood at the name or behind a
// link left as it was; no temporary file left in the folder of the name or
// in the state folder; no JSON library's text in what it said.
//
// The table. Commands: B = backup -o NAME, UB = update --yes --backup NAME,
// R = restore --yes NAME, T = update --trace NAME, D = info
// --dump-flash NAME, I = update --image NAME, S = list --emulate NAME,
// K = list/update with the scenario's "keptIn", L = update/list with the
// lock folder, U = list/update with the record of an update under way,
// H = history/update with history.jsonl.
//
// Outcomes: "refused" = exit 1, says what was refused and "Nothing was
// written." (or, for the lock, "nothing was sent to it"), flash untouched;
// "exists" = refused with "NAME exists; choose another name"; "done" = the
// job runs and the file is written at exactly that name; "told" = the job
// runs, and what became of the file is said at the end.
//
// | file / state          | B, UB (backup)  | B (NAME.json) | T               | D             | I, R (read) | S        | K                  | L                | U (record)                | H (history)              |
// |-----------------------|-----------------|---------------|-----------------|---------------|-------------|----------|--------------------|------------------|---------------------------|--------------------------|
// | folder missing        | refused         | -             | refused         | refused       | refused     | refused  | -                  | made, done       | state folder made, done   | made, done               |
// | folder read-only (*)  | refused         | -             | refused         | refused       | -           | -        | -                  | -                | refused (no record)       | -                        |
// | disk full (*)         | refused (B), UB refused before the write | - | told (trace incomplete), job's status | told | - | - | - | - | - | - |
// | full after the flash (*) | refused, the flash's file removed | - | - | - | - | - | - | - | - | - |
// | no device, another controller, flash unreadable | B refused | - | - | - | - | - | - | - | - | - |
// | FIFO at the name      | exists          | exists        | exists          | exists        | refused     | refused  | refused            | refused, "cannot be locked", not "in use" | told as damaged, U refused | refused, never waits     |
// | folder at the name    | exists          | exists        | exists          | exists        | refused     | refused  | refused            | refused (same)   | told as damaged           | refused                  |
// | device node (*)       | exists          | exists        | exists          | exists        | refused     | refused  | -                  | refused (same)   | -                         | -                        |
// | link to other's file  | exists          | exists        | exists          | exists        | (followed: I refuses the bytes) | - | refused (a link) | refused (same) | told as damaged, U refused | refused, never read      |
// | dangling link         | exists          | exists        | exists          | exists        | refused     | refused  | refused            | refused (same)   | told as damaged, U refused | refused                  |
// | another user's file   | exists          | exists        | exists          | exists        | -           | -        | -                  | used (a lock file is shared) | -          | -                        |
// | name not UTF-8        | done            | -             | done            | done          | -           | -        | -                  | -                | -                         | -                        |
// | name with a newline   | done            | -             | done            | done          | -           | -        | -                  | -                | -                         | -                        |
// | name starting with -  | done            | -             | done            | done          | -           | -        | -                  | -                | -                         | -                        |
// | name too long         | refused         | -             | refused         | refused       | refused     | -        | -                  | -                | -                         | -                        |
// | damaged contents      | -               | R refused     | -               | -             | I refused   | refused  | -                  | -                | told (unknown time)       | line skipped             |
// | huge / past a buffer  | -               | -             | -               | -             | I refused   | -        | -                  | -                | read whole (> 4 KiB)      | read whole (> 64 KiB line) |
// | outside its folder    | -               | -             | -               | -             | -           | -        | refused (/abs, ..) | -                | -                         | -                        |
// | relative from elsewhere | -             | -             | -               | -             | -           | -        | joined once        | -                | -                         | -                        |
// | HOME not UTF-8        | UB done, record and history written, no library text                                                                                                           |
// (*) needs root (a file system of its own, a device node); skipped elsewhere.
//
// A folder that vanishes while the program runs cannot be refused: the
// file's temporary is then not created, or its rename fails, and the
// program says which file could not be made and that nothing was written.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/app/cli/cli_images.h"
#include "tests/app/cli/process_runner.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tiny_tmpfs.h"

namespace qfw::cli {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr auto kHangLimit = std::chrono::seconds(20);
constexpr uid_t kOtherUser = 65534;  // nobody
constexpr const char* kOthersText = "another user's bytes";
// An environment variable of this value is left out of the program's.
constexpr const char* kUnset = "<unset>";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// "Nothing was written." on a line of its own, or "...; nothing was written."
bool SaysNothingWritten(const std::string& text) { return Contains(text, "othing was written."); }

struct Ran {
  bool hung = false;
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The program in folder cwd; killed when it outlives kHangLimit.
Ran RunIn(const fs::path& cwd, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const fs::path& scratch) {
  const std::string out = (scratch / "out.txt").string();
  const std::string err = (scratch / "err.txt").string();
  std::vector<std::string> words{QFW_CLI_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (!env.contains(text.substr(0, text.find('=')))) environment.push_back(text);
  }
  for (const auto& [key, value] : env) {
    if (value != kUnset) environment.push_back(key + "=" + value);
  }
  // Made before the fork: the child of a program with threads only calls
  // what needs no lock.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
        ::chdir(cwd.c_str()) != 0) {
      ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  Ran run;
  const auto end = std::chrono::steady_clock::now() + kHangLimit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      run.hung = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = test::Slurp(out);
  run.err = test::Slurp(err);
  return run;
}

// Runs cell(0) to cell(count - 1) on a few threads at once: each cell is a
// process on a machine of its own.
void ForEachInParallel(std::size_t count, const std::function<void(std::size_t)>& cell) {
  constexpr int kWorkers = 4;
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&] {
      for (std::size_t k = next++; k < count; k = next++) cell(k);
    });
  }
}

// Temporaries the program makes: ".NAME.xxxxxxxx.part".
std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(folder, error))) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied,
                                                            error)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".part") || Contains(name, ".json.")) found.push_back(entry.path().string());
  }
  return found;
}

// One emulated machine: a QRS642 whose older flash needs the update, kept
// in emu/flash.bin between runs; the state, lock and home folders of its
// own.
class Host {
 public:
  Host() {
    fs::create_directories(Emu());
    fs::create_directories(root_ / "out");
    fs::create_directories(root_ / "home");
    test::WriteFile(Emu() / "flash.bin", test::OlderFlash13());
    WriteScenario(Emu() / "machine.json", "\"flash.bin\"");
    test::WriteFile(root_ / "other", Bytes(kOthersText, kOthersText + std::char_traits<char>::length(kOthersText)));
    if (::geteuid() == 0 && ::chown((root_ / "other").c_str(), kOtherUser, kOtherUser) != 0) ADD_FAILURE() << "chown";
    ::chmod((root_ / "other").c_str(), 0600);
  }

  fs::path Root() const { return root_.Path(); }
  fs::path Emu() const { return root_ / "emu"; }
  fs::path Out(const std::string& name) const { return root_ / "out" / name; }
  fs::path Scenario() const { return Emu() / "machine.json"; }
  fs::path State() const { return root_ / "state" / "qfwupdate"; }
  fs::path RecordFile() const { return State() / "unfinished-update-usb-emulated-sg1.json"; }
  fs::path HistoryFile() const { return State() / "emulated" / "history.jsonl"; }
  fs::path Other() const { return root_ / "other"; }
  Bytes Flash() const { return test::ReadFile(Emu() / "flash.bin"); }

  void WriteScenario(const fs::path& file, const std::string& keptIn) const {
    std::ofstream(file) << R"({"devices": [{"path": "/dev/sg1", "preset": "QRS642", "resetReattachMs": 10,
      "flash": {"contents": "blank", "keptIn": )" << keptIn << "}}]}";
  }

  std::map<std::string, std::string> env{};
  fs::path cwd{};

  Ran Cli(std::vector<std::string> args) {
    if (std::ranges::find(args, "--emulate") == args.end()) {
      args.push_back("--emulate");
      args.push_back(Scenario().string());
    }
    std::map<std::string, std::string> all{{"XDG_STATE_HOME", (root_ / "state").string()},
                                           {"QFWUPDATE_LOCK_DIR", (root_ / "lock").string()},
                                           {"HOME", (root_ / "home").string()}};
    for (const auto& [key, value] : env) all[key] = value;
    fs::create_directories(root_ / "scratch");
    return RunIn(cwd.empty() ? Root() : cwd, args, all, root_ / "scratch");
  }

 private:
  qfw::test::TemporaryFolder root_;
};

// ---- The states a name can be put into --------------------------------------

struct Planted {
  bool skip = false;          // the state needs what this host cannot give (root)
  fs::path name;              // the name to hand to the program
  std::optional<std::string> standing;  // what stood there, to find unchanged
};

using Planting = std::function<Planted(Host&, const fs::path& name)>;

std::string Describe(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return "nothing";
  if (S_ISLNK(status.st_mode)) return "link to " + fs::read_symlink(path).string();
  if (S_ISREG(status.st_mode)) return "file: " + test::Slurp(path);
  return "mode " + std::to_string(status.st_mode & S_IFMT);
}

Planted Standing(const fs::path& name) { return {.name = name, .standing = Describe(name)}; }

const std::map<std::string, Planting>& States() {
  static const std::map<std::string, Planting> states{
      {"FIFO at the name",
       [](Host&, const fs::path& name) {
         EXPECT_EQ(::mkfifo(name.c_str(), 0600), 0);
         return Standing(name);
       }},
      {"folder at the name",
       [](Host&, const fs::path& name) {
         fs::create_directory(name);
         return Standing(name);
       }},
      {"device node at the name",
       [](Host&, const fs::path& name) {
         if (::mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0) return Planted{.skip = true};
         return Standing(name);
       }},
      {"link to another user's file",
       [](Host& host, const fs::path& name) {
         fs::create_symlink(host.Other(), name);
         return Standing(name);
       }},
      {"dangling link",
       [](Host& host, const fs::path& name) {
         fs::create_symlink(host.Root() / "nowhere", name);
         return Standing(name);
       }},
      {"another user's file",
       [](Host&, const fs::path& name) {
         std::ofstream(name) << kOthersText;
         if (::geteuid() == 0 && ::chown(name.c_str(), kOtherUser, kOtherUser) != 0) ADD_FAILURE() << "chown";
         return Standing(name);
       }},
      {"folder missing", [](Host&, const fs::path& name) { return Planted{.name = name.parent_path() / "gone" / name.filename()}; }},
      {"name not UTF-8", [](Host&, const fs::path& name) { return Planted{.name = name.string() + "-\xff\xfe"}; }},
      {"name with a newline", [](Host&, const fs::path& name) { return Planted{.name = name.string() + "\nx"}; }},
      {"name too long", [](Host&, const fs::path& name) { return Planted{.name = name.parent_path() / std::string(300, 'n')}; }},
  };
  return states;
}

// ---- Files the program makes: backups, their records, traces, dumps ---------

struct Made {
  const char* file;
  // The command, given the name; and whether it changes the flash when it
  // goes through.
  std::function<std::vector<std::string>(const std::string& name)> command;
  bool writes;
  // Where the state's thing is planted, given the name handed over (the
  // backup's record stands beside it).
  std::function<fs::path(const fs::path& name)> plantedAt = [](const fs::path& name) { return name; };
};

std::vector<Made> MadeFiles() {
  return {
      {"backup (backup -o)", [](const std::string& n) { return std::vector<std::string>{"backup", "-d", "/dev/sg1", "-o", n}; }, false},
      {"backup (update --backup)",
       [](const std::string& n) { return std::vector<std::string>{"update", "--yes", "--backup", n}; }, true},
      {"backup's record (backup -o)",
       [](const std::string& n) { return std::vector<std::string>{"backup", "-d", "/dev/sg1", "-o", n}; }, false,
       [](const fs::path& name) { return fs::path(name.string() + ".json"); }},
      {"trace (update --trace)",
       [](const std::string& n) { return std::vector<std::string>{"update", "--yes", "--trace", n}; }, true},
      {"--dump-flash (info)",
       [](const std::string& n) { return std::vector<std::string>{"info", "-d", "/dev/sg1", "--dump-flash", n}; }, false},
  };
}

// What a state does to a file the program makes.
enum class Expect { Exists, Refused, Done };

Expect ExpectedFor(const std::string& state) {
  if (Contains(state, "name not UTF-8") || Contains(state, "newline")) return Expect::Done;
  if (state == "folder missing" || state == "name too long") return Expect::Refused;
  return Expect::Exists;
}

TEST(HostileHostSweep, FilesTheProgramMakes) {
  std::vector<std::pair<Made, std::string>> cells;
  for (const Made& made : MadeFiles()) {
    for (const auto& [state, plant] : States()) {
      const bool atRecord = made.plantedAt("b.bin") != fs::path("b.bin");
      // The record's name follows the backup's: only what stands there is its own.
      if (atRecord && (state.starts_with("name") || state == "folder missing")) continue;
      cells.emplace_back(made, state);
    }
  }
  ForEachInParallel(cells.size(), [&](std::size_t k) {
    const auto& [made, state] = cells[k];
    SCOPED_TRACE(std::string(made.file) + " / " + state);
    Host host;
    const fs::path base = host.Out("b.bin");
    const bool atRecord = made.plantedAt(base) != base;
    const Planted planted = States().at(state)(host, atRecord ? made.plantedAt(base) : base);
    if (planted.skip) return;
    const fs::path name = atRecord ? base : planted.name;
    const Ran run = host.Cli(made.command(name.string()));
    ASSERT_FALSE(run.hung);
    EXPECT_FALSE(Contains(run.err, "json.exception")) << run.err;
    const Expect expect = atRecord ? Expect::Exists : ExpectedFor(state);
    if (expect == Expect::Done) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_TRUE(fs::exists(fs::symlink_status(name))) << name;
    } else {
      EXPECT_EQ(run.exitCode, 1) << run.err;
      const std::string said = expect == Expect::Exists ? made.plantedAt(name).string() + " exists; choose another name"
                                                        : "cannot create " + name.string();
      EXPECT_TRUE(Contains(run.err, said)) << run.err;
      EXPECT_TRUE(SaysNothingWritten(run.err)) << run.err;
      EXPECT_EQ(host.Flash(), test::OlderFlash13()) << "a refused job writes nothing";
      if (planted.standing) {
        EXPECT_EQ(Describe(made.plantedAt(name)), *planted.standing);
      }
    }
    EXPECT_EQ(test::Slurp(host.Other()), kOthersText);
    EXPECT_EQ(Temporaries(host.Root() / "out"), std::vector<std::string>{});
    EXPECT_EQ(Temporaries(host.State()), std::vector<std::string>{});
  });
}

// A name that starts with '-' is a name where a name is expected.
TEST(HostileHostSweep, ANameStartingWithADashIsAName) {
  for (const Made& made : MadeFiles()) {
    if (made.plantedAt("x") != fs::path("x")) continue;
    SCOPED_TRACE(made.file);
    Host host;
    host.cwd = host.Out("");
    const Ran run = host.Cli(made.command("-b.bin"));
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(host.Out("-b.bin")));
  }
}

// Root only: a file system of its own, full, full once the flash is in, or
// read-only.
TEST(HostileHostSweep, AFullOrReadOnlyDisk) {
  if (::geteuid() != 0) GTEST_SKIP() << qfw::test::kNoTmpfsReason;
  enum class Disk { Full, RoomForTheFlashOnly, ReadOnly };
  struct Case {
    const char* what;
    std::vector<std::string> (*command)(const std::string& name);
    Disk disk;
    int exitCode;
    const char* said;
    bool flashWritten;
  };
  const auto backup = [](const std::string& n) { return std::vector<std::string>{"backup", "-d", "/dev/sg1", "-o", n}; };
  const auto updateBackup = [](const std::string& n) {
    return std::vector<std::string>{"update", "--yes", "--backup", n};
  };
  const auto trace = [](const std::string& n) { return std::vector<std::string>{"update", "--yes", "--trace", n}; };
  const auto dump = [](const std::string& n) {
    return std::vector<std::string>{"info", "-d", "/dev/sg1", "--dump-flash", n};
  };
  const std::vector<Case> cases{
      {"backup -o, disk full", backup, Disk::Full, 1, "the disk is full", false},
      {"backup -o, no room for the record", backup, Disk::RoomForTheFlashOnly, 1, "the disk is full", false},
      {"update --backup, disk full", updateBackup, Disk::Full, 1, "the disk is full", false},
      {"update --backup, no room for the record", updateBackup, Disk::RoomForTheFlashOnly, 1, "the disk is full",
       false},
      {"update --trace, disk full: the job goes on", trace, Disk::Full, 0, "the trace is incomplete", true},
      {"info --dump-flash, disk full", dump, Disk::Full, 1, "the disk is full", false},
      {"backup -o, read-only", backup, Disk::ReadOnly, 1, "cannot create", false},
      {"update --trace, read-only", trace, Disk::ReadOnly, 1, "cannot create", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    const qfw::test::TinyTmpfs disk(c.disk == Disk::RoomForTheFlashOnly ? kFlashImageSize : 16 * 1024);
    ASSERT_TRUE(disk.Mounted());
    if (c.disk == Disk::ReadOnly) {
      ASSERT_EQ(::mount(nullptr, disk.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    } else if (c.disk == Disk::Full) {
      disk.Fill();
    }
    const Ran run = host.Cli(c.command(disk.File("b.bin")));
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(Contains(run.err, c.said)) << run.err;
    EXPECT_EQ(host.Flash() != test::OlderFlash13(), c.flashWritten);
    EXPECT_EQ(Temporaries(disk.Path()), std::vector<std::string>{});
    if (c.exitCode != 0) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(disk.File("b.bin")))) << "no file, and no part of one";
    }
    if (c.exitCode != 0 && c.command != +dump) {
      EXPECT_TRUE(SaysNothingWritten(run.err)) << run.err;  // info's dump is told: it writes no bridge
    }
    if (c.exitCode != 0 && c.command == +backup) {
      EXPECT_TRUE(run.err.ends_with("\nNothing was written.\n")) << run.err;
    }
  }
}

// Every other refusal of backup -o ends the same way, and makes no file.
TEST(HostileHostSweep, BackupRefusalsSayThatNothingWasWritten) {
  struct Case {
    const char* what;
    std::string device;
    std::string scenario;  // the emulated machine
    const char* said;
  };
  const std::string qrs642 = R"({"devices": [{"path": "/dev/sg1", "preset": "QRS642", "flash": {"contents": "blank"})";
  const std::vector<Case> cases{
      {"no such device", "/dev/sg7", qrs642 + "}]}", "no such device: /dev/sg7"},
      {"another controller", "/dev/sg1", R"({"devices": [{"path": "/dev/sg1", "preset": "QR40611"}]})",
       "backup is for QRS641 and QRS642 controllers"},
      {"the flash cannot be read", "/dev/sg1",
       qrs642 + R"(, "faults": [{"kind": "failCommand", "prefix": "df10", "nth": 3, "count": 100}]}]})",
       "cannot read the flash of /dev/sg1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    std::ofstream(host.Emu() / "refusing.json") << c.scenario;
    const Ran run = host.Cli({"backup", "-d", c.device, "-o", host.Out("b.bin").string(), "--emulate",
                              (host.Emu() / "refusing.json").string()});
    ASSERT_FALSE(run.hung);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(Contains(run.err, c.said)) << run.err;
    EXPECT_TRUE(run.err.ends_with("\nNothing was written.\n")) << run.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(host.Out("b.bin"))));
    EXPECT_EQ(Temporaries(host.Root() / "out"), std::vector<std::string>{});
  }
}

// ---- Files the program reads -------------------------------------------------

struct ReadCase {
  const char* what;
  std::function<void(Host&)> plant;
  std::function<std::vector<std::string>(Host&)> command;
  int exitCode;
  std::vector<std::string> said;
};

fs::path Put(const fs::path& name, const std::string& state, Host& host) {
  const Planted planted = States().at(state)(host, name);
  return planted.name;
}

std::vector<std::string> Restore(Host& host) { return {"restore", "-d", "/dev/sg1", "--yes", host.Out("r.bin").string()}; }
std::vector<std::string> UpdateWith(Host& host) { return {"update", "--yes", "--image", host.Out("i.bin").string()}; }

TEST(HostileHostSweep, FilesTheProgramReads) {
  const std::vector<ReadCase> cases{
      {"image: FIFO", [](Host& h) { Put(h.Out("i.bin"), "FIFO at the name", h); }, UpdateWith, 1,
       {"it is not a regular file", "Nothing was written."}},
      {"image: folder", [](Host& h) { Put(h.Out("i.bin"), "folder at the name", h); }, UpdateWith, 1,
       {"it is not a regular file", "Nothing was written."}},
      {"image: dangling link", [](Host& h) { Put(h.Out("i.bin"), "dangling link", h); }, UpdateWith, 1,
       {"i.bin", "Nothing was written."}},
      {"image: damaged", [](Host& h) { std::ofstream(h.Out("i.bin")) << "not an image"; }, UpdateWith, 1,
       {"is not a", "Nothing was written."}},
      {"image: huge",
       [](Host& h) {
         std::ofstream(h.Out("i.bin")) << "";
         fs::resize_file(h.Out("i.bin"), 64 << 20);
       },
       UpdateWith, 1, {"far more than any image", "Nothing was written."}},
      {"restore FILE: FIFO", [](Host& h) { Put(h.Out("r.bin"), "FIFO at the name", h); }, Restore, 1,
       {"r.bin", "Nothing was written."}},
      {"restore FILE: folder", [](Host& h) { Put(h.Out("r.bin"), "folder at the name", h); }, Restore, 1,
       {"r.bin", "Nothing was written."}},
      {"restore FILE.json: FIFO",
       [](Host& h) {
         test::WriteFile(h.Out("r.bin"), test::OlderFlash13());
         Put(h.Out("r.bin.json"), "FIFO at the name", h);
       },
       Restore, 1, {"r.bin.json", "Nothing was written."}},
      {"restore FILE.json: damaged",
       [](Host& h) {
         test::WriteFile(h.Out("r.bin"), test::OlderFlash13());
         std::ofstream(h.Out("r.bin.json")) << "{\"format\": ";
       },
       Restore, 1, {"Nothing was written."}},
      {"scenario: FIFO", [](Host& h) { Put(h.Out("s.json"), "FIFO at the name", h); },
       [](Host& h) { return std::vector<std::string>{"list", "--emulate", h.Out("s.json").string()}; }, 1,
       {"not a regular file"}},
      {"scenario: link to a device",
       [](Host& h) { fs::create_symlink("/dev/zero", h.Out("s.json")); },
       [](Host& h) { return std::vector<std::string>{"list", "--emulate", h.Out("s.json").string()}; }, 1,
       {"not a regular file"}},
      {"scenario: damaged", [](Host& h) { std::ofstream(h.Out("s.json")) << "{\"devices\": ["; },
       [](Host& h) { return std::vector<std::string>{"list", "--emulate", h.Out("s.json").string()}; }, 1,
       {"malformed JSON"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    c.plant(host);
    const Ran run = host.Cli(c.command(host));
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const std::string& part : c.said) EXPECT_TRUE(Contains(run.err, part)) << part << " in\n" << run.err;
    EXPECT_EQ(host.Flash(), test::OlderFlash13());
    EXPECT_EQ(test::Slurp(host.Other()), kOthersText);
  }
}

// ---- The scenario's keptIn ---------------------------------------------------

TEST(HostileHostSweep, AScenarioKeepsItsFlashOnlyInItsOwnFolder) {
  const std::vector<std::pair<const char*, std::string>> refused{
      {"an absolute path", ""},  // filled in below: another user's file
      {"a way out of the folder", "\"../other\""},
      {"a link to another user's file", "\"linked.bin\""},
      {"a FIFO", "\"fifo.bin\""},
  };
  for (auto [what, keptIn] : refused) {
    SCOPED_TRACE(what);
    Host host;
    if (keptIn.empty()) keptIn = "\"" + host.Other().string() + "\"";
    fs::create_symlink(host.Other(), host.Emu() / "linked.bin");
    ASSERT_EQ(::mkfifo((host.Emu() / "fifo.bin").c_str(), 0600), 0);
    host.WriteScenario(host.Emu() / "crafted.json", keptIn);
    for (const char* command : {"list", "update"}) {
      std::vector<std::string> args{command};
      if (std::string(command) == "update") args.push_back("--yes");
      args.push_back("--emulate");
      args.push_back((host.Emu() / "crafted.json").string());
      const Ran run = host.Cli(args);
      ASSERT_FALSE(run.hung);
      EXPECT_NE(run.exitCode, 0) << run.err;
      EXPECT_TRUE(Contains(run.err, "keptIn")) << run.err;
    }
    EXPECT_EQ(test::Slurp(host.Other()), kOthersText);
    struct stat status {};
    ASSERT_EQ(::stat(host.Other().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(Describe(host.Emu() / "linked.bin"), "link to " + host.Other().string());
  }
}

TEST(HostileHostSweep, AKeptFlashNamedFromAnotherFolderIsJoinedOnce) {
  Host host;
  host.cwd = host.Root();
  for (int run = 0; run < 2; ++run) {
    const Ran listed = host.Cli({"list", "--emulate", "emu/machine.json"});
    ASSERT_FALSE(listed.hung);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
  }
  EXPECT_EQ(host.Flash(), test::OlderFlash13());
  EXPECT_FALSE(fs::exists(host.Emu() / "emu"));
}

// ---- The lock ----------------------------------------------------------------

// The name of the emulated bridge's lock, as a run of the program makes it
// (an emulated session's locks carry the user and the scenario in their
// names); the file it left is taken away again.
fs::path BridgeLockName(Host& host) {
  const Ran listed = host.Cli({"list"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(host.Root() / "lock")) made.push_back(entry.path());
  EXPECT_EQ(made.size(), 1u);
  if (made.size() != 1) return host.Root() / "lock" / "no-lock-was-made";
  fs::remove(made.front());
  return made.front();
}

TEST(HostileHostSweep, ALockThatCannotBeTakenIsNotABridgeInUse) {
  for (const std::string state : {"FIFO at the name", "folder at the name", "link to another user's file",
                                  "dangling link", "device node at the name"}) {
    SCOPED_TRACE(state);
    Host host;
    fs::create_directories(host.Root() / "lock");
    const Planted planted = States().at(state)(host, BridgeLockName(host));
    if (planted.skip) continue;
    const Ran run = host.Cli({"update", "--yes"});
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "/dev/sg1 cannot be locked: ")) << run.err;
    EXPECT_TRUE(Contains(run.err, "not a lock file")) << run.err;
    EXPECT_FALSE(Contains(run.err, " is cannot")) << run.err;
    EXPECT_FALSE(Contains(run.err, "in use")) << run.err;
    EXPECT_EQ(host.Flash(), test::OlderFlash13());
    EXPECT_EQ(Describe(planted.name), *planted.standing);
    EXPECT_EQ(test::Slurp(host.Other()), kOthersText);
  }
  // A lock file another user made is shared, not refused.
  Host host;
  fs::create_directories(host.Root() / "lock");
  States().at("another user's file")(host, BridgeLockName(host));
  EXPECT_EQ(host.Cli({"update", "--yes"}).exitCode, 0);
}

TEST(HostileHostSweep, AMissingLockFolderIsMade) {
  Host host;
  const Ran run = host.Cli({"update", "--yes"});
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::is_directory(host.Root() / "lock"));
  EXPECT_NE(host.Flash(), test::OlderFlash13());
}

// ---- The record of an update under way ---------------------------------------

TEST(HostileHostSweep, TheRecordOfAnUpdateUnderWay) {
  const std::string longBackup = "/" + std::string(5000, 'b') + ".bin";
  struct Case {
    const char* what;
    std::function<void(Host&)> plant;
    const char* listSays;       // what list says about the bridge
    int updateExit;             // what update then does
  };
  const std::vector<Case> cases{
      {"longer than 4 KiB",
       [&](Host& h) {
         std::ofstream(h.RecordFile()) << R"({"port": "emulated-sg1", "serial": "", "started": "2026-12-12 10:00:00 UTC", "backup": ")"
                                       << longBackup << "\"}";
       },
       "was interrupted at 2026-12-12 10:00:00 UTC", 0},
      {"damaged", [](Host& h) { std::ofstream(h.RecordFile()) << "{\"port\": "; }, "was interrupted at an unknown time", 0},
      {"FIFO", [](Host& h) { ASSERT_EQ(::mkfifo(h.RecordFile().c_str(), 0600), 0); }, "was interrupted at an unknown time", 1},
      {"folder", [](Host& h) { fs::create_directory(h.RecordFile()); }, "was interrupted at an unknown time", 1},
      {"link to another user's file", [](Host& h) { fs::create_symlink(h.Other(), h.RecordFile()); },
       "was interrupted at an unknown time", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    fs::create_directories(host.State());
    c.plant(host);
    const Ran listed = host.Cli({"list"});
    ASSERT_FALSE(listed.hung);
    EXPECT_TRUE(Contains(listed.out + listed.err, c.listSays)) << listed.out << listed.err;
    const Ran updated = host.Cli({"update", "--yes"});
    ASSERT_FALSE(updated.hung);
    EXPECT_EQ(updated.exitCode, c.updateExit) << updated.err;
    if (c.updateExit != 0) {
      EXPECT_TRUE(SaysNothingWritten(updated.err)) << updated.err;
      EXPECT_EQ(host.Flash(), test::OlderFlash13());
    }
    EXPECT_EQ(test::Slurp(host.Other()), kOthersText);
    EXPECT_EQ(Temporaries(host.State()), std::vector<std::string>{});
  }
}

// ---- The history -------------------------------------------------------------

TEST(HostileHostSweep, TheHistoryIsReadBoundedAndNeverWaitedOn) {
  struct Case {
    const char* what;
    std::function<void(Host&)> plant;
    int exitCode;
    const char* said;
  };
  const std::vector<Case> cases{
      {"FIFO", [](Host& h) { ASSERT_EQ(::mkfifo(h.HistoryFile().c_str(), 0600), 0); }, 1, "not a regular file"},
      {"link to /dev/zero", [](Host& h) { fs::create_symlink("/dev/zero", h.HistoryFile()); }, 1, "cannot read"},
      {"folder", [](Host& h) { fs::create_directory(h.HistoryFile()); }, 1, "not a regular file"},
      {"a line longer than a read buffer",
       [](Host& h) {
         std::ofstream(h.HistoryFile()) << R"({"time": "2026-12-12T10:00:00Z", "command": "update", "path": "/dev/sg1", "outcome": "updated", "message": ")"
                                        << std::string(200000, 'm') << "\"}\n";
       },
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    fs::create_directories(host.HistoryFile().parent_path());
    c.plant(host);
    const Ran run = host.Cli({"history"});
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(Contains(run.err, c.said)) << run.err;
    EXPECT_FALSE(Contains(run.err, "skipped")) << run.err;
  }
}

// ---- Names, the current folder and HOME that are not UTF-8 -------------------

TEST(HostileHostSweep, NamesThatAreNotUtf8NeverStopAJobHalfWay) {
  Host host;
  const fs::path odd = host.Root() / "h\xff\xfe";
  fs::create_directories(odd);
  host.env = {{"HOME", odd.string()}, {"XDG_STATE_HOME", kUnset}};
  host.cwd = odd;
  const Ran run = host.Cli({"update", "--yes", "--backup", "b\xff.bin"});
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(Contains(run.err, "json")) << run.err;
  EXPECT_TRUE(fs::exists(odd / "b\xff.bin"));
  EXPECT_TRUE(fs::exists(odd / "b\xff.bin.json"));
  EXPECT_TRUE(fs::exists(odd / ".local" / "state" / "qfwupdate" / "emulated" / "history.jsonl"));
  EXPECT_EQ(Temporaries(odd), std::vector<std::string>{});
  EXPECT_NE(host.Flash(), test::OlderFlash13());
}

}  // namespace
}  // namespace qfw::cli
