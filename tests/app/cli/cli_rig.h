#pragma once
// The jobs of qfwupdate-cli on an emulated machine in the test's own
// process: virtual time, a terminal that is a pair of string streams, and
// the flash of every emulated device to look at afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli_environment.h"
#include "app/cli/cli_stack.h"
#include "app/cli/job_support.h"
#include "app/cli/jobs.h"
#include "app/cli/json_output.h"
#include "app/archive_texts.h"
#include "app/program_images.h"
#include "emulator/emulated_bus.h"
#include "emulator/emulated_discovery.h"
#include "emulator/emulated_pass_through.h"
#include "emulator/presets.h"
#include "tests/app/cli/cli_images.h"
#include "tests/support/fake_host.h"
#include "tests/support/scripted_block_devices.h"
#include "tests/support/memory_locks.h"

namespace qfw::cli::test {

// Thrown at a request sent after the program ended.
struct ProgramEnded {};

// Stands for the end of the program: once it has ended, no request reaches
// a device any more (a test sets ended where a real program would die).
class EndGate final : public PassThrough {
 public:
  explicit EndGate(PassThrough& inner) : inner_(inner) {}
  ScsiResult Execute(const std::string& path, const ScsiRequest& request) override {
    if (ended) throw ProgramEnded{};
    return inner_.Execute(path, request);
  }
  std::atomic<bool> ended{false};

 private:
  PassThrough& inner_;
};

class CliRig : public testing::Test {
 protected:
  CliRig() { resources_.Add("QRS642", "FW6701", EmbeddedImage13()); }

  // A bridge of the preset at path holding contents (padded with 0xFF).
  emu::EmulatedBridge& AddBridge(const std::string& path, const std::string& preset, Bytes contents = {}) {
    emu::DeviceConfig config = emu::Preset(preset).value();
    config.path = path;
    config.flash.contents = std::move(contents);
    return bus_.Add(std::move(config));
  }
  emu::EmulatedBridge& Bridge(const std::string& path) { return *bus_.Find(path); }
  Bytes FlashOf(const std::string& path) {
    const auto flash = Bridge(path).Flash().Contents();
    return Bytes(flash.begin(), flash.end());
  }

  // Runs the command line's job; its output is in Out() and Err(). As in
  // the program, a refused image file (--image) stops it before the job.
  JobReport Run(const std::vector<std::string>& args) {
    options_ = ParseCliOptions(args);
    out_.str("");
    err_.str("");
    std::optional<ProgramImages> images;
    try {
      images.emplace(resources_, options_.image, ArchiveTrustOf(options_.common.requireSigned, pkiFolder_));
    } catch (const ImageFileRefusal& refusal) {
      err_ << "qfwupdate-cli: " << refusal.what() << '\n';
      return {ExitCode::Failure, ""};
    }
    if (const auto warning = ArchiveWarning(images->File())) err_ << "qfwupdate-cli: " << *warning << '\n';
    // As in the program: under --json standard output carries JSON lines
    // only.
    std::optional<JsonOutput> json;
    if (options_.json) json.emplace(out_);
    std::ostringstream dropped;
    Console console{options_.json ? static_cast<std::ostream&>(dropped) : out_, err_, in_, console_.inputIsTerminal,
                    console_.outputIsTerminal};
    CliStack stack(clock_, locking_, console, debug_, images->Resources(),
                   {.progress = options_.json ? ProgressOutput::Err : ProgressOutput::Out});
    stack.Stages().Listen(ProgressEventsOf(options_.command, json ? &*json : nullptr));
    CliEnvironment env{.options = options_,
                       .context = stack.GetContext(),
                       .discovery = discovery_,
                       .console = console,
                       .stages = stack.Stages(),
                       .interruptions = *interruptions_,
                       .locking = locking_,
                       .blockDevices = blockDevices_,
                       .mountRoots = mountRoots_,
                       .checkMounts = checkMounts_,
                       .stateDirectory = stateDirectory_,
                       .imageFile = images->File(),
                       .reuse = &stack.Reuse(),
                       .json = json ? &*json : nullptr};
    return RunJob(env);
  }

  std::string Out() const { return out_.str(); }
  std::string Err() const { return err_.str(); }

  // The terminal: answers typed in, and whether a person sits there.
  void Type(const std::string& answers) {
    in_.str(answers);
    in_.clear();
    console_.inputIsTerminal = true;
  }

  qfw::test::ManualClock clock_;
  emu::EmulatedBus bus_{clock_};
  emu::EmulatedPassThrough driver_{bus_};
  EndGate gate_{driver_};
  emu::EmulatedDiscovery discovery_{bus_};
  // The machine's bridge locks, shared with the "other programs" of a test.
  qfw::test::LockTable lockTable_;
  qfw::test::MemoryLocks locks_{lockTable_, "qfwupdate-cli (pid 1)"};
  LockingPassThrough locking_{gate_, discovery_, locks_, clock_, std::chrono::seconds(30), LockWaitNotice(console_)};
  NoInterruptions noInterruptions_;
  InterruptionHold* interruptions_ = &noInterruptions_;
  qfw::test::MemoryResourceStore resources_;
  qfw::test::RecordingDebugOutput debug_;
  std::ostringstream out_;
  std::ostringstream err_;
  std::istringstream in_;
  Console console_{out_, err_, in_, false, false};
  CliOptions options_;
  TemporaryFolder folder_{qfw::test::MemoryBackedBase()};  // sweeps flush many backups
  MountRoots mountRoots_{folder_ / "sys", folder_ / "mounts", folder_ / "swaps"};
  qfw::test::ScriptedBlockDevices blockDevices_;  // every device free unless a test says otherwise
  bool checkMounts_ = false;
  std::optional<std::filesystem::path> stateDirectory_ = folder_ / "state";
  // The trust store for firmware archives (never the system's).
  std::optional<std::string> pkiFolder_ = (folder_ / "no-trust-store").string();
};

}  // namespace qfw::cli::test
