#pragma once
// An open sg descriptor, closed exactly once through the driver's system
// calls.

#include "platform/sg_system_calls.h"
#include "platform/unique_fd.h"

namespace qfw {

struct SgClose {
  SgSystemCalls* calls = nullptr;
  void operator()(int fd) const { calls->Close(fd); }
};

using SgDeviceHandle = BasicUniqueFd<SgClose>;

}  // namespace qfw
