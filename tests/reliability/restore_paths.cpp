/*
 * Drives the terminal program's restore job on an emulated QRS642 for the fault sweep. At
 * construction a RestorePath derives a saved flash from the embedded family-13 image and writes it
 * to a file in a memory-backed temporary folder. Setup puts an older flash on the device. Each Run
 * or RunAgain builds a fresh console, lock table and CLI stack around the machine's hooks, clock
 * and discovery, and runs "restore" with a backup file of its own. Expected is the saved file,
 * with the device's former configuration block put back into it unless the path restores whole.
 */
#include "tests/reliability/restore_paths.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include "app/cli/cli_environment.h"
#include "app/cli/cli_stack.h"
#include "app/cli/jobs.h"
#include "emulator/presets.h"
#include "flash/embedded_image.h"
#include "flash/image_layout.h"
#include "resources/embedded_resources.h"
#include "tests/reliability/expected_images.h"
#include "tests/support/family13_flash.h"
#include "tests/support/memory_locks.h"
#include "tests/support/scripted_block_devices.h"
#include "tests/support/temporary_folder.h"

namespace qfw::test {
namespace {

using namespace std::chrono_literals;

// value() throws when the embedded resources hold no such image.
ByteVector Embedded13() {
  const auto image = EmbeddedResources().Find("QRS642", "FW6701").value();
  return {image.begin(), image.end()};
}

// A whole flash of another firmware than the device holds, with a
// configuration block of its own: what a user restores.
ByteVector SavedFlash(const ByteVector& embedded) {
  ByteVector flash = embedded;
  // Changes bytes 0x200 to 0x21FF so that this firmware differs from the device's; the result is
  // truncated to a byte, so a 0x10 at 0x200 becomes 0x30.
  for (std::size_t i = 0x200; i < 0x2200; ++i) flash[i] = static_cast<std::uint8_t>(flash[i] * 3 + i);
  // The configuration block's first 64 bytes become 0x70 to 0xAF, which tells them apart from the
  // device's own block.
  for (std::size_t i = 0; i < 64; ++i) flash[kConfigOffset13 + i] = static_cast<std::uint8_t>(0x70 + i);
  // The checksum is stored after the edits, so the file passes as a valid image.
  StoreChecksum13(flash);
  // Sized to a whole flash, with zero bytes added at the end.
  flash.resize(kFlashImageSize, 0x00);
  return flash;
}

class RestorePath final : public SweptPath {
 public:
  // The members are initialized in declaration order, saved_, folder_, then file_, so the file
  // name and the bytes are ready when the body writes them.
  explicit RestorePath(bool whole) : whole_(whole), saved_(SavedFlash(Embedded13())) {
    std::ofstream(file_, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved_.data()), static_cast<std::streamsize>(saved_.size()));
  }

  std::string Name() const override { return whole_ ? "restore, whole" : "restore, configuration block kept"; }

  MachineSetup Setup() const override {
    MachineSetup setup{.device = emu::Preset("QRS642").value()};
    setup.device.path = "/dev/sg1";
    setup.device.flash.contents = OldFlash13(Embedded13());
    return setup;
  }

  RunReport Run(SweepMachine& machine) const override { return Restore(machine); }
  RunReport RunAgain(SweepMachine& machine) const override { return Restore(machine); }

  // The file, with the device's own configuration block when it has one
  // (and --whole is not given).
  ByteVector Expected(std::span<const std::uint8_t> before, const emu::EmulatedBridge&) const override {
    ByteVector expected = saved_;
    // The block of the memory before the run, not of the saved file.
    const auto block = before.subspan(kConfigOffset13, kConfigSize13);
    // Without the configuration signature in the device's block, the whole file is expected, even
    // without --whole.
    if (!whole_ && HasConfigSignature(block)) std::ranges::copy(block, expected.begin() + kConfigOffset13);
    return expected;
  }

 private:
  // The job as the terminal program runs it, on the machine's devices.
  RunReport Restore(SweepMachine& machine) const {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    cli::Console console{out, err, in, false, false};
    LockTable table;
    MemoryLocks locks(table, "qfwupdate-cli (pid 1)");
    // Every run takes the device through a lock table of its own, with a 30-second wait.
    LockingPassThrough locking(machine.hooks, machine.discovery, locks, machine.clock, 30s);
    NoInterruptions none;
    ScriptedBlockDevices blockDevices;
    cli::CliStack stack(machine.clock, locking, console, machine.debug, machine.resources);
    // ++runs_ gives each run a fresh backup name: former-1.bin, then former-2.bin. It is atomic
    // and mutable because Restore is const.
    std::vector<std::string> args{"restore", "--yes", "-d", machine.DevicePath(), file_, "--backup",
                                  (folder_ / ("former-" + std::to_string(++runs_) + ".bin")).string()};
    if (whole_) args.emplace_back("--whole");
    const cli::CliOptions options = cli::ParseCliOptions(args);
    cli::CliEnvironment env{.options = options,
                            .context = stack.GetContext(),
                            .discovery = machine.discovery,
                            .console = console,
                            .stages = stack.Stages(),
                            .interruptions = none,
                            .locking = locking,
                            .blockDevices = blockDevices,
                            .checkMounts = false,
                            .stateDirectory = folder_ / "state",
                            .reuse = &stack.Reuse()};
    const cli::JobReport job = cli::RunJob(env);
    RunReport report{.success = job.code == cli::ExitCode::Success, .shown = out.str() + err.str()};
    // A failure counts as shown only when the job wrote something to the error stream.
    report.failureShown = !report.success && !err.str().empty();
    return report;
  }

  bool whole_;
  ByteVector saved_;
  // Hundreds of runs each flush a backup, its record and the update's record.
  TemporaryFolder folder_{MemoryBackedBase()};
  std::string file_ = folder_.File("saved.bin");
  mutable std::atomic<int> runs_{0};
};

}  // namespace

std::unique_ptr<SweptPath> RestoreKeepingConfigPath() { return std::make_unique<RestorePath>(false); }
std::unique_ptr<SweptPath> RestoreWholePath() { return std::make_unique<RestorePath>(true); }

}  // namespace qfw::test
