#include "device/flash_identification.h"

#include <algorithm>
#include <array>
#include <optional>

#include "device/commands.h"

namespace qfw {
namespace {

constexpr std::uint8_t kBusyBit = 0x01;
constexpr std::size_t kIdLength = 4;

enum class Exchange { SpiQuery, ReadId3 };

// How each probe asks the chip, in the order the probes run.
struct ProbeExchange {
  FlashProbe probe;
  Exchange exchange;
  std::uint8_t opcode;
  bool flag;  // for ReadId3
};

constexpr std::array<ProbeExchange, 6> kProbes{{
    {FlashProbe::JedecId, Exchange::SpiQuery, 0x9F, false},
    {FlashProbe::ManufacturerId, Exchange::SpiQuery, 0x90, false},
    {FlashProbe::Signature, Exchange::SpiQuery, 0xAB, false},
    {FlashProbe::ProductId, Exchange::SpiQuery, 0x15, false},
    {FlashProbe::ProductId3, Exchange::ReadId3, 0x15, false},
    {FlashProbe::Signature3, Exchange::ReadId3, 0xAB, true},
}};

bool Holds(const IdAnswer& expected, std::span<const std::uint8_t> answer) {
  const auto holds = [&](const AnswerByte& b) { return answer[b.index] == b.value; };
  return holds(expected.first) && (!expected.twoBytes || holds(expected.second));
}

// The kind whose row lists this answer to the probe.
std::optional<FlashDetection> Match(FlashProbe probe, std::span<const std::uint8_t> answer) {
  for (std::size_t kind = 0; kind < kFlashKinds.size(); ++kind) {
    for (const IdAnswer& expected : kFlashKinds[kind].answers) {
      if (expected.probe == probe && Holds(expected, answer)) {
        return FlashDetection{expected.opcodes, static_cast<FlashKind>(kind)};
      }
    }
  }
  return std::nullopt;
}

bool Ask(Transport& t, const std::string& path, const ProbeExchange& probe,
         std::span<std::uint8_t, kIdLength> answer) {
  if (probe.exchange == Exchange::SpiQuery) {
    return SpiQuery(t, path, probe.opcode, answer);
  }
  return CmdSpiReadId3(t, path, answer.first<3>(), probe.opcode, probe.flag);
}

struct AmicModel {
  std::uint8_t code;
  int model;
};
constexpr std::array<AmicModel, 4> kAmicModels{{{0x12, 1}, {0x11, 3}, {0x20, 4}, {0x10, 5}}};

}  // namespace

bool WaitFlashReady(const Context& context, const std::string& path) {
  const auto busy = [&] {
    std::uint8_t status = kBusyBit;
    return !CmdFlashStatus(context.transport, path, status) || (status & kBusyBit) != 0;
  };
  // A device that has gone away will not become ready: waiting out the
  // whole limit for it would only delay the failure of the next command.
  const auto gone = [&] {
    const ScsiResult& last = context.transport.LastResult();
    return !last.opened && last.error == TransportError::NoDevice;
  };
  bool stillBusy = busy();
  for (int reread = 0; stillBusy && !gone() && reread < kFlashPollLimit; ++reread) {
    context.host.clock.Sleep(kFlashPollInterval);
    stillBusy = busy();
  }
  return !stillBusy;
}

bool SpiQuery(Transport& transport, const std::string& path, std::uint8_t opcode, std::span<std::uint8_t> buffer) {
  return CmdSpiCommand(transport, path, opcode) && CmdSpiResponse(transport, path, buffer);
}

int DetectAmicFlash(Transport& transport, const std::string& path) {
  std::array<std::uint8_t, kIdLength> id{};
  if (!SpiQuery(transport, path, 0x9F, id)) return -1;
  if (id[0] != 0x7F || id[1] != 0x37 || id[2] != 0x20) return -1;
  for (const AmicModel& m : kAmicModels) {
    if (id[3] == m.code) return m.model;
  }
  return -1;
}

bool DetectFlashKind(Transport& transport, const std::string& path, FlashDetection& detection) {
  detection = FlashDetection{};
  for (std::size_t i = 0; i < kProbes.size(); ++i) {
    std::array<std::uint8_t, kIdLength> answer{};
    if (!Ask(transport, path, kProbes[i], answer)) {
      // Without an answer to the JEDEC id nothing more is asked; the flash
      // counts as detected, of unknown kind.
      if (i == 0) return true;
      continue;
    }
    if (const auto found = Match(kProbes[i].probe, answer)) {
      detection = *found;
      return true;
    }
  }
  return false;
}

}  // namespace qfw
