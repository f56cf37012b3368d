#include "emulator/bus_follower.h"

#include <vector>

namespace qfw::emu {

ScsiResult BusFollower::Execute(const std::string& path, const ScsiRequest& request) {
  const ScsiResult result = helper_.Execute(path, request);
  if (!result.opened) return result;  // refused, or no device: it reached none
  // The copy's answer bytes go to a scratch buffer, never to the caller.
  std::vector<std::uint8_t> scratch(request.direction == DataDirection::In ? request.dataIn.size() : 0);
  ScsiRequest copy = request;
  if (request.direction == DataDirection::In) copy.dataIn = scratch;
  bus_.Execute(path, copy);
  return result;
}

}  // namespace qfw::emu
