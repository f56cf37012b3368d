// The emulated bridge's handlers for the rows of the command table (the CDB
// pattern and the data direction are the table's), and what the device must
// support for each. A new command is one more row there, one here and one
// handler.

#include <algorithm>
#include <iterator>

#include "emulator/emulated_bridge.h"

namespace qfw::emu {

const std::vector<EmulatedBridge::Route>& EmulatedBridge::Routes() {
  using enum VendorCommand;
  using B = EmulatedBridge;
  static const std::vector<Route> routes = {
      {Inquiry, Needs::Nothing, &B::Inquiry},
      {ReadChipInfo, Needs::Bridge, &B::ReadChipInfo},
      {ReadIdentify, Needs::Bridge, &B::ReadIdentify},
      {ReadMemory, Needs::Bridge, &B::ReadMemory},
      {ReadFlashBlock, Needs::BlockCommands, &B::ReadFlashBlock},
      {WriteFlashBlock, Needs::BlockCommands, &B::WriteFlashBlock},
      // Parallel ROM.
      {RomStatus, Needs::Rom, &B::RomStatus},
      {RomExecute, Needs::Rom, &B::RomExecute},
      {RomProgram, Needs::Rom, &B::RomProgram},
      {RomRead, Needs::Rom, &B::RomRead},
      {RomLoadSequence, Needs::Rom, &B::RomLoadSequence},
      {SwitchInternalRom, Needs::Rom, &B::SwitchInternalRom},
      // Serial flash.
      {FlashRead, Needs::Bridge, &B::FlashRead},
      {FlashWrite, Needs::Bridge, &B::FlashWrite},
      {FlashStatus, Needs::Bridge, &B::FlashStatus},
      {FlashChipErase, Needs::Bridge, &B::FlashChipErase},
      {FlashSectorErase, Needs::Bridge, &B::FlashSectorErase},
      {SpiReadId3, Needs::Bridge, &B::SpiReadId3},
      {SpiCommand, Needs::Bridge, &B::SpiCommand},
      {SpiResponse, Needs::Bridge, &B::SpiResponse},
      {ReadFlashKind, Needs::Bridge, &B::ReadFlashKind},
      {PrepareFlash, Needs::Bridge, &B::PrepareFlash},
      // Controller control.
      {DeviceReset, Needs::Bridge, &B::DeviceReset},
      {ReadChipCode, Needs::Bridge, &B::ReadChipCode},
      {ModeEnter, Needs::Bridge, &B::ModeEnter},
      {ModeLeave, Needs::Bridge, &B::ModeLeave},
  };
  return routes;
}

std::vector<VendorCommand> EmulatedBridge::RoutedCommands() {
  std::vector<VendorCommand> commands;
  std::ranges::transform(Routes(), std::back_inserter(commands), &Route::command);
  return commands;
}

bool EmulatedBridge::Supports(Needs needs) const {
  switch (needs) {
    case Needs::Nothing: return true;
    case Needs::Bridge: return config_.bridge;
    case Needs::BlockCommands: return config_.bridge && config_.blockCommands;
    case Needs::Rom: return config_.bridge && rom_.has_value();
  }
  return false;
}

}  // namespace qfw::emu
