/*
 * Builds the vendor command blocks the controller takes and sends them through the transport. Each
 * command starts from its fixed bytes in the command table and gets its address, length or mode
 * written in. Before any send, the block and data length are checked against that command's row; a
 * mismatch throws std::invalid_argument. Flash reads, writes and erases with a transferred count
 * are reported to the transport's flash listener, and every flash status read reports the state it
 * found. Reads made through ReadIn or CmdFlashRead succeed only when every asked byte arrives.
 */
#include "device/commands.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "device/bytes.h"
#include "device/cdb.h"
#include "device/command_codes.h"
#include "device/rom_sequences.h"
#include "device/vendor_commands.h"

namespace qfw {
namespace {

using namespace codes;

using enum VendorCommand;

// The command's CDB, its fixed bytes from the command table.
Cdb CdbOf(VendorCommand command) { return FixedBytes(command); }

// A data length the command does not take is a programming error.
const Cdb& Checked(VendorCommand command, const Cdb& cdb, std::size_t length) {
  // A length below the row's least fails first, with that least shown in hex, such as "length >=
  // 0x10".
  const VendorCommandRow& row = RowOf(command);
  if (length < row.minLength) {
    std::array<char, 24> least{};
    std::snprintf(least.data(), least.size(), "0x%02zX", row.minLength);
    throw std::invalid_argument(std::string(row.name) + ": length >= " + least.data());
  }
  if (!MatchesPattern(row, cdb) || !LengthFits(row, cdb, length)) {
    throw std::invalid_argument(std::string(row.name) + ": a data length of " + std::to_string(length) +
                                " is not one the command takes");
  }
  // Returning the block lets the check and the send share one expression.
  return cdb;
}

// FF 04 sub A2 A1 A0.
Cdb FlashAddressCdb(VendorCommand command, std::uint32_t address) {
  Cdb cdb = CdbOf(command);
  // Bytes 3-5 take the low 24 bits of the address, most significant first: 0x012345 gives 01 23
  // 45.
  PutBe24(std::span(cdb).subspan<3, 3>(), address);
  return cdb;
}

// DF flags 00 L1 L0 ... function.
Cdb BlockCdb(VendorCommand command, std::size_t length) {
  Cdb cdb = CdbOf(command);
  // Bytes 3-4 take the data length most significant first: 512 gives 02 00.
  PutBe16(std::span(cdb).subspan<3, 2>(), static_cast<std::uint32_t>(length));
  return cdb;
}

TransferResult SendIn(Transport& t, const std::string& path, VendorCommand command, const Cdb& cdb,
                      std::span<std::uint8_t> data = {}) {
  // The check runs before the transport is called, so a bad length throws before anything reaches
  // the device.
  return t.SendCommandIn(path, Checked(command, cdb, data.size()), data);
}

TransferResult SendOut(Transport& t, const std::string& path, VendorCommand command, const Cdb& cdb,
                       std::span<const std::uint8_t> data = {}) {
  return t.SendCommandOut(path, Checked(command, cdb, data.size()), data);
}

bool In(Transport& t, const std::string& path, VendorCommand command, const Cdb& cdb,
        std::span<std::uint8_t> data = {}) {
  return SendIn(t, path, command, cdb, data).ok;
}

// A memory read counts only when every asked byte came back: a device that
// completes the command without data (a plain disk answering CHECK
// CONDITION) would otherwise "read" the zeros the buffer started with.
bool Whole(const TransferResult& result, std::size_t asked) {
  return result.ok && result.transferred.value_or(0) >= asked;
}

bool ReadIn(Transport& t, const std::string& path, VendorCommand command, const Cdb& cdb,
            std::span<std::uint8_t> data) {
  return Whole(SendIn(t, path, command, cdb, data), data.size());
}

bool Out(Transport& t, const std::string& path, VendorCommand command, std::span<const std::uint8_t> data = {}) {
  return SendOut(t, path, command, CdbOf(command), data).ok;
}

constexpr std::uint32_t kFlashAddressMask = 0xFFFFFF;
constexpr std::uint8_t kFlashBusyBit = 0x01;

// Tells whoever listens to the transport what a flash command did, once it
// reached the device.
TransferResult Told(Transport& t, const std::string& path, const TransferResult& result, FlashActivity activity,
                    std::uint32_t address = 0, std::size_t length = 0) {
  // A result without a transferred count is not reported. The address is masked to the 24 bits the
  // blocks carry, and the length goes through RequestedLength.
  if (result.transferred) {
    t.FlashNews().OnFlashCommand(path, {.activity = activity,
                                        .address = address & kFlashAddressMask,
                                        .length = static_cast<std::uint32_t>(RequestedLength(length)),
                                        .completed = result.ok});
  }
  return result;
}

// What a status read found: a read that went through without bringing a
// status byte back counts as busy, as the ready wait counts it.
FlashState StateOf(const TransferResult& result, std::uint8_t status) {
  if (!result.ok) return FlashState::NoAnswer;
  const bool answered = result.transferred.value_or(0) != 0;
  // A failed transfer is NoAnswer; with a byte returned, status 0x03 is Busy and 0x02 is Ready.
  return answered && (status & kFlashBusyBit) == 0 ? FlashState::Ready : FlashState::Busy;
}

}  // namespace

bool CmdRomStatus(Transport& t, const std::string& path) {
  std::uint8_t status = 0;
  // A failed read gives true, as a status of exactly 0x01 does; any other byte read gives false.
  if (!In(t, path, RomStatus, CdbOf(RomStatus), std::span(&status, 1))) {
    return true;
  }
  return status == 0x01;
}

bool CmdRomExecute(Transport& t, const std::string& path) { return Out(t, path, RomExecute); }

bool CmdRomProgram(Transport& t, const std::string& path, std::span<const std::uint8_t> data, int romType) {
  Cdb cdb = CdbOf(RomProgram);
  const auto sequence = RomProgramSequence(romType);
  // The ROM type's program sequence fills the block from byte 3 on.
  std::copy(sequence.begin(), sequence.end(), cdb.begin() + 3);
  return SendOut(t, path, RomProgram, cdb, data).ok;
}

bool CmdRomRead(Transport& t, const std::string& path, std::uint32_t romAddress, std::span<std::uint8_t> buffer) {
  Cdb cdb = CdbOf(RomRead);
  // The ROM address goes into bytes 3-6 least significant first: 0x00012345 gives 45 23 01 00.
  PutLe32(std::span(cdb).subspan<3, 4>(), romAddress);
  return ReadIn(t, path, RomRead, cdb, buffer);
}

bool CmdRomLoadSequence(Transport& t, const std::string& path, int romType) {
  const auto sequence = RomEraseSequence(romType);
  // The erase sequence travels as the command's data, not in the block.
  return Out(t, path, RomLoadSequence, sequence);
}

bool CmdSwitchInternalRom(Transport& t, const std::string& path) { return Out(t, path, SwitchInternalRom); }

bool CmdFlashRead(Transport& t, const std::string& path, std::uint32_t address, std::span<std::uint8_t> buffer) {
  const TransferResult result = SendIn(t, path, FlashRead, FlashAddressCdb(FlashRead, address), buffer);
  // The read is reported whatever came back, but succeeds only when the whole buffer arrived.
  Told(t, path, result, FlashActivity::Read, address, buffer.size());
  return Whole(result, buffer.size());
}

bool CmdFlashWrite(Transport& t, const std::string& path, std::uint32_t address,
                   std::span<const std::uint8_t> data) {
  return Told(t, path, SendOut(t, path, FlashWrite, FlashAddressCdb(FlashWrite, address), data),
              FlashActivity::Write, address, data.size())
      .ok;
}

bool CmdFlashStatus(Transport& t, const std::string& path, std::uint8_t& status) {
  const TransferResult result = SendIn(t, path, FlashStatus, CdbOf(FlashStatus), std::span(&status, 1));
  // The return value says only whether the transfer worked; whether the flash is busy is left in
  // status and in the report.
  t.FlashNews().OnFlashState(path, StateOf(result, status));
  return result.ok;
}

bool CmdFlashChipErase(Transport& t, const std::string& path) {
  return Told(t, path, SendOut(t, path, FlashChipErase, CdbOf(FlashChipErase)), FlashActivity::Erase).ok;
}

bool CmdFlashSectorErase(Transport& t, const std::string& path, std::uint32_t address) {
  return Told(t, path, SendOut(t, path, FlashSectorErase, FlashAddressCdb(FlashSectorErase, address)),
              FlashActivity::Erase, address)
      .ok;
}

bool CmdSpiReadId3(Transport& t, const std::string& path, std::span<std::uint8_t, 3> buffer, std::uint8_t opcode,
                   bool flag) {
  Cdb cdb = CdbOf(SpiReadId3);
  // Byte 4 carries the SPI opcode; byte 5 is 0x03 when flag is set, else 0.
  cdb[4] = opcode;
  cdb[5] = flag ? 0x03 : 0x00;
  return In(t, path, SpiReadId3, cdb, buffer);
}

bool CmdSpiCommand(Transport& t, const std::string& path, std::uint8_t opcode) {
  Cdb cdb = CdbOf(SpiCommand);
  // The opcode goes in byte 5; the command carries no data.
  cdb[5] = opcode;
  return In(t, path, SpiCommand, cdb);
}

bool CmdSpiResponse(Transport& t, const std::string& path, std::span<std::uint8_t> buffer) {
  return In(t, path, SpiResponse, CdbOf(SpiResponse), buffer);
}

bool CmdReadFlashKind(Transport& t, const std::string& path, std::span<std::uint8_t, 4> buffer) {
  return In(t, path, ReadFlashKind, CdbOf(ReadFlashKind), buffer);
}

bool CmdPrepareFlash(Transport& t, const std::string& path) { return Out(t, path, PrepareFlash); }

bool CmdDeviceReset(Transport& t, const std::string& path) { return In(t, path, DeviceReset, CdbOf(DeviceReset)); }

bool CmdReadChipCode(Transport& t, const std::string& path, std::span<std::uint8_t> buffer) {
  return In(t, path, ReadChipCode, CdbOf(ReadChipCode), buffer);
}

bool CmdModeEnter(Transport& t, const std::string& path) { return Out(t, path, ModeEnter); }

bool CmdModeLeave(Transport& t, const std::string& path) { return Out(t, path, ModeLeave); }

TransferResult CmdReadIdentify(Transport& t, const std::string& path, std::span<std::uint8_t, 2> buffer) {
  // The whole result is returned, not only ok, so a caller can tell a completion that brought no
  // bytes back.
  return SendIn(t, path, ReadIdentify, BlockCdb(ReadIdentify, buffer.size()), buffer);
}

bool CmdReadMemory(Transport& t, const std::string& path, std::span<std::uint8_t> buffer, std::uint32_t address) {
  Cdb cdb = BlockCdb(ReadMemory, buffer.size());
  // The address goes into bytes 6-7, its low 16 bits only: 0xFDB0 gives FD B0. Success needs a
  // completed transfer, not every byte.
  PutBe16(std::span(cdb).subspan<6, 2>(), address);
  return In(t, path, ReadMemory, cdb, buffer);
}

TransferResult CmdReadFlashBlock(Transport& t, const std::string& path, std::uint32_t address,
                                 std::span<std::uint8_t> buffer) {
  Cdb cdb = BlockCdb(ReadFlashBlock, buffer.size());
  // The 24-bit flash address goes in bytes 8-10, after the length in bytes 3-4.
  PutBe24(std::span(cdb).subspan<8, 3>(), address);
  return Told(t, path, SendIn(t, path, ReadFlashBlock, cdb, buffer), FlashActivity::Read, address, buffer.size());
}

bool CmdWriteFlashBlock(Transport& t, const std::string& path, std::uint32_t address,
                        std::span<const std::uint8_t> data, std::uint8_t writeMode) {
  Cdb cdb = BlockCdb(WriteFlashBlock, data.size());
  // Byte 1 carries the write mode, masked by kWriteModeMask so no other bits reach the block.
  cdb[1] = static_cast<std::uint8_t>(writeMode & kWriteModeMask);
  PutBe24(std::span(cdb).subspan<8, 3>(), address);
  return Told(t, path, SendOut(t, path, WriteFlashBlock, cdb, data), FlashActivity::Write, address, data.size()).ok;
}

TransferResult CmdReadChipInfo(Transport& t, const std::string& path, std::span<std::uint8_t> buffer) {
  return SendIn(t, path, ReadChipInfo, CdbOf(ReadChipInfo), buffer);
}

bool Inquiry(Transport& t, const std::string& path, std::span<std::uint8_t> buffer) {
  Cdb cdb = CdbOf(VendorCommand::Inquiry);
  // Byte 4 takes the buffer size cut to 8 bits: a 40-byte buffer gives 0x28.
  cdb[4] = static_cast<std::uint8_t>(buffer.size());
  return In(t, path, VendorCommand::Inquiry, cdb, buffer);
}

}  // namespace qfw
