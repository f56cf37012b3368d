#pragma once
// What a command works with: the parsed command line, the device side with
// the host services, the terminal, the progress of its stages, and the
// safety settings of the writing commands.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/cli/cli_options.h"
#include "app/cli/console.h"
#include "platform/mount_guard.h"
#include "device/read_reuse.h"
#include "app/image_file.h"
#include "device/block_device_claims.h"
#include "device/context.h"
#include "device/device_events.h"
#include "device/discovery.h"
#include "device/interruption_hold.h"
#include "device/locking_pass_through.h"
#include "device/progress_model.h"
#include "flash/transfer_settings.h"

namespace qfw::cli {

class JsonOutput;

struct CliEnvironment {
  const CliOptions& options;
  Context context;
  DeviceDiscovery& discovery;
  Console& console;
  ProgressModel& stages;  // a job's stages begin and end here; the displays read it
  InterruptionHold& interruptions;  // held from a job's first changing command to its end
  LockingPassThrough& locking;      // every request goes through it
  BlockDeviceClaims& blockDevices;  // whether the kernel holds a block device of a bridge's disk
  TransferSettings settings{};
  MountRoots mountRoots{};
  bool checkMounts = true;                              // off for emulated devices unless a sysfs root was given
  std::optional<std::filesystem::path> stateDirectory;  // update backups by default, records of unfinished updates
  const ImageFile* imageFile = nullptr;                 // --image: the user's image, in context's resources
  bool emulated = false;                                // the devices are emulated ones
  std::string programVersion;                           // for the records of backups
  // Where the re-attach wait hears of devices coming and going (the device
  // stack's events, asked for when the wait begins); nothing: it looks
  // again every kReattachPoll on the context's clock.
  std::function<DeviceEvents&()> deviceEvents;
  ReadReuse* reuse = nullptr;  // reads a job may answer from memory (ReuseScope)
  JsonOutput* json = nullptr;                           // --json: where results and errors go
  std::string told;  // what the job told the user on standard error (PrintError, Tell)
};

// What the job told the user on standard error, without the last line end.
std::string ToldText(const CliEnvironment& env);

}  // namespace qfw::cli
