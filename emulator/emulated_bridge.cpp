/*
 * Builds one emulated bridge from its config and answers each pass-through request as the device
 * would. The constructor loads the serial flash, builds the optional parallel ROM and the
 * controller memory image, then arms the faults from the config. Handle runs the open checks, logs
 * the request, and either injects a failure or dispatches through the route table. After that it
 * advances the vanishing and signal countdowns. Unplug, Plug and VanishAfter change presence and
 * the detach count, which the bus compares between polls to produce its attach and detach events.
 */
#include "emulator/emulated_bridge.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace qfw::emu {
namespace {

// The sum is computed in size_t, so a high address cannot wrap around; bytes that would end past
// the memory throw instead of being cut short. For example, address 0x10 with 4 bytes fills 0x10
// to 0x13.
void Patch(std::vector<std::uint8_t>& memory, std::uint16_t address, const std::vector<std::uint8_t>& bytes) {
  if (address + bytes.size() > memory.size()) {
    throw std::invalid_argument("controller memory bytes run past 0xFFFF");
  }
  std::copy(bytes.begin(), bytes.end(), memory.begin() + address);
}

std::optional<ParallelRom> BuildRom(const DeviceConfig& config, Clock& clock) {
  if (!config.rom) {
    return std::nullopt;
  }
  // The ROM is built in place inside the optional from its type and the shared clock, then its
  // configured contents are loaded.
  std::optional<ParallelRom> rom(std::in_place, config.rom->type, clock);
  rom->Load(config.rom->contents);
  return rom;
}

std::vector<std::uint8_t> BuildMemory(const DeviceConfig& config) {
  std::vector<std::uint8_t> memory(kControllerMemorySize, 0x00);
  // The block-support probe bytes follow blockCommands. They are written before the generic
  // patches, so a config patch at the same address overrides them.
  if (config.blockSupport) {
    const BlockSupportBytes& probe = *config.blockSupport;
    Patch(memory, probe.address, config.blockCommands ? probe.whenOn : probe.whenOff);
  }
  for (const MemoryPatch& patch : config.memory) {
    Patch(memory, patch.address, patch.bytes);
  }
  return memory;
}

}  // namespace

// Every member after config_ reads config_, not the moved-from parameter, so config_ must stay
// declared before flash_, rom_, memory_ and the fault flags.
EmulatedBridge::EmulatedBridge(DeviceConfig config, Clock& clock)
    : config_(std::move(config)),
      clock_(clock),
      flash_(config_.flash.size, config_.flash.Geometry(), clock),
      rom_(BuildRom(config_, clock)),
      memory_(BuildMemory(config_)),
      attached_(config_.attached),
      heldOpen_(config_.faults.heldOpen),
      permissionDenied_(config_.permissionDenied) {
  flash_.Load(config_.flash.contents);
  for (const CommandFailure& failure : config_.faults.failures) {
    FailCommands(failure);
  }
  for (const ByteFlip& flip : config_.faults.flips) {
    FlipOnRead(flip);
  }
  // The ROM's busy fault is dropped silently when the device has no ROM.
  SetStayBusy(config_.faults.stayBusy);
  SetRomStayBusy(config_.faults.romStayBusy);
  // Runs after rom_ is built so that runsFromInternalRom_ starts from the configured chip.
  ResetControllerState();
  // A configured count of zero or less makes the device vanish at once. Only a positive count arms
  // a countdown.
  if (config_.faults.vanishAfter) {
    VanishAfter(*config_.faults.vanishAfter, config_.faults.vanishCounting);
  }
  if (config_.faults.signal) {
    RaiseSignalAfter(*config_.faults.signal);
  }
}

// A device that is attached and not vanished still reads as absent until the clock reaches
// reattachAt_.
bool EmulatedBridge::Present() const { return attached_ && !vanished_ && clock_.Now() >= reattachAt_; }

ScsiResult EmulatedBridge::Handle(const ScsiRequest& request) { return Handle(request, config_.interfaceClass); }

// A request refused by OpenError is neither logged nor counted toward vanishing or the signal
// countdown.
ScsiResult EmulatedBridge::Handle(const ScsiRequest& request, InterfaceClass via) {
  if (const auto error = OpenError(request)) {
    return ScsiResult{.error = *error, .detail = TransportErrorName(*error)};
  }
  LogEntry entry{.time = clock_.Now(), .direction = request.direction, .dataLength = request.DataLength()};
  // Only up to kCdbLength bytes are kept; a shorter CDB leaves the rest of entry.cdb as it was
  // initialized.
  std::copy_n(request.cdb.begin(), std::min(request.cdb.size(), kCdbLength), entry.cdb.begin());
  if (request.direction == DataDirection::Out) {
    entry.dataOut.assign(request.dataOut.begin(), request.dataOut.end());
  }
  ScsiResult result;
  // An injected failure skips the handler, so no device state changes, but it is still logged and
  // counted below.
  if (ShouldFail(request.cdb)) {
    result = ScsiResult{.opened = true, .error = TransportError::Io, .detail = "injected command failure"};
  } else {
    result = Dispatch(request, via);
  }
  entry.completed = result.completed;
  entry.transferred = result.transferred;
  log_.push_back(std::move(entry));
  // The countdown runs after the command was answered, so the command that reaches zero still
  // succeeds and the device is gone only for the next one.
  CountTowardsVanishing(request.cdb);
  // The countdown drops by one per handled command. With afterCommands 2, the signal becomes due
  // after the second command and stays due until TakeDueSignal collects it.
  if (signalFault_ && --signalFault_->afterCommands <= 0) {
    dueSignal_ = signalFault_->signal;
    signalFault_.reset();
  }
  return result;
}

// The checks run in this order: an absent device wins over a denied permission, which wins over
// held open. Held open only refuses exclusive requests.
std::optional<TransportError> EmulatedBridge::OpenError(const ScsiRequest& request) const {
  if (!Present()) {
    return TransportError::NoDevice;
  }
  if (permissionDenied_) {
    return TransportError::AccessDenied;
  }
  if (heldOpen_ && request.Exclusive()) {
    return TransportError::Busy;
  }
  return std::nullopt;
}

ScsiResult EmulatedBridge::Dispatch(const ScsiRequest& request, InterfaceClass via) {
  // Any CDB length other than kCdbLength is refused before matching, so routes always see a full
  // Cdb.
  if (request.cdb.size() != kCdbLength) {
    return Malformed("the CDB must be 12 bytes");
  }
  Cdb cdb{};
  std::copy(request.cdb.begin(), request.cdb.end(), cdb.begin());
  const bool in = request.direction == DataDirection::In;
  // The first route that both matches and is supported wins, so the order of Routes() decides
  // between overlapping patterns.
  for (const Route& route : Routes()) {
    const VendorCommandRow& row = RowOf(route.command);
    if (!Supports(route.needs) || !MatchesPattern(row, cdb)) {
      continue;
    }
    // The direction is checked only when there is a data phase; a zero-length request passes in
    // any direction.
    if (request.DataLength() > 0 && request.direction != row.direction) {
      return ScsiResult{.opened = true, .error = TransportError::DriverError,
                        .detail = "data phase in the wrong direction"};
    }
    // Only the buffer for the request's own direction reaches the handler; the other is an empty
    // span. A request that is not In is treated as data-out here.
    const Exchange exchange{.cdb = cdb,
                            .dataIn = in ? request.dataIn : std::span<std::uint8_t>{},
                            .dataOut = in ? std::span<const std::uint8_t>{} : request.dataOut,
                            .via = via};
    return (this->*route.handler)(exchange);
  }
  // A command without a route completes with nothing transferred and the data untouched.
  return Completed(0);  // CHECK CONDITION: an unknown command
}

// Each armed failure whose prefix matches counts the command, even once another has already
// decided to fail, so every counter stays in step. A failure fires while matches is in [nth,
// nth+count): with nth 2 and count 1, only the second match fails. An empty prefix matches every
// CDB.
bool EmulatedBridge::ShouldFail(std::span<const std::uint8_t> cdb) {
  bool fail = false;
  for (ArmedFailure& armed : failures_) {
    const auto& prefix = armed.failure.prefix;
    if (prefix.size() > cdb.size() || !std::equal(prefix.begin(), prefix.end(), cdb.begin())) {
      continue;
    }
    ++armed.matches;
    fail = fail || (armed.matches >= armed.failure.nth && armed.matches < armed.failure.nth + armed.failure.count);
  }
  return fail;
}

void EmulatedBridge::CountTowardsVanishing(std::span<const std::uint8_t> cdb) {
  // An empty counting prefix counts every command.
  const bool counted = cdb.size() >= vanishCounting_.size() && std::ranges::equal(vanishCounting_, cdb.first(vanishCounting_.size()));
  if (commandsBeforeVanishing_ && counted && --*commandsBeforeVanishing_ <= 0) {
    VanishAfter(0);
  }
}

// Only a ROM configured as an a1Chip starts out running from internal ROM.
void EmulatedBridge::ResetControllerState() {
  inMode_ = false;
  spiAnswer_.reset();
  romSequence_.reset();
  runsFromInternalRom_ = config_.rom && config_.rom->a1Chip;
}

// Flips act on the copy handed out by a read, never on the flash. Addresses wrap at the flash
// size. With size 0x100, a read at 0xF0 and a flip at 0x05, first is (5+256-240)%256 = 21, since
// 0xF0+21 wraps to 0x05. The flip then repeats every size bytes.
void EmulatedBridge::ApplyFlips(std::uint32_t address, std::span<std::uint8_t> data) const {
  const std::uint32_t size = flash_.Size();
  for (const ByteFlip& flip : flips_) {
    const std::size_t first = (flip.address % size + size - address % size) % size;
    for (std::size_t i = first; i < data.size(); i += size) {
      data[i] ^= flip.mask;
    }
  }
}

// Only the change from attached to detached counts as a detach, so a repeated Unplug adds nothing.
void EmulatedBridge::Unplug() {
  if (attached_) {
    attached_ = false;
    ++detachCount_;
  }
}

// A present device is left alone. Otherwise the power cycle clears any vanish and pending
// countdown, ends a reattach wait, and resets controller state. The detach count is unchanged.
void EmulatedBridge::Plug() {
  if (Present()) {
    return;
  }
  attached_ = true;
  vanished_ = false;
  commandsBeforeVanishing_.reset();
  reattachAt_ = clock_.Now();
  ResetControllerState();
}

void EmulatedBridge::RaiseSignalAfter(SignalFault fault) {
  if (fault.afterCommands > 0) signalFault_ = fault;
}

// Returns the due signal and clears it, so each signal is taken once.
int EmulatedBridge::TakeDueSignal() { return std::exchange(dueSignal_, 0); }

void EmulatedBridge::FailCommands(CommandFailure failure) { failures_.push_back({std::move(failure)}); }

void EmulatedBridge::FlipOnRead(ByteFlip flip) { flips_.push_back(flip); }

void EmulatedBridge::SetStayBusy(bool stuck) { flash_.SetStuckBusy(stuck); }

void EmulatedBridge::SetRomStayBusy(bool stuck) {
  if (rom_) {
    rom_->SetStuckBusy(stuck);
  }
}

// A positive count arms the countdown with its filter. Zero or less vanishes now and cancels any
// countdown, counting the detach only if not already vanished.
void EmulatedBridge::VanishAfter(int commands, std::vector<std::uint8_t> counting) {
  if (commands > 0) {
    commandsBeforeVanishing_ = commands;
    vanishCounting_ = std::move(counting);
    return;
  }
  commandsBeforeVanishing_.reset();
  if (!vanished_) {
    vanished_ = true;
    ++detachCount_;
  }
}

// Copies as much as both sides allow: a 36-byte buffer given 8 bytes reports 8 transferred.
ScsiResult EmulatedBridge::Answer(std::span<std::uint8_t> dataIn, std::span<const std::uint8_t> bytes) {
  const std::size_t count = std::min(dataIn.size(), bytes.size());
  std::copy_n(bytes.begin(), count, dataIn.begin());
  return Completed(count);
}

ScsiResult EmulatedBridge::Completed(std::size_t transferred) {
  return ScsiResult{.opened = true, .completed = true, .transferred = static_cast<std::uint32_t>(transferred)};
}

ScsiResult EmulatedBridge::Malformed(std::string detail) {
  return ScsiResult{.opened = true, .error = TransportError::InvalidRequest, .detail = std::move(detail)};
}

}  // namespace qfw::emu
