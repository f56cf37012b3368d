#pragma once
// Turns an operating-system error number into the transport's error kind and
// a line a person can read. Nothing above the platform layer sees errno.

#include <string>
#include <string_view>

#include "device/pass_through.h"

namespace qfw {

TransportError TransportErrorFromErrno(int error);

// "<what>: Permission denied (errno 13)"
std::string ErrnoDetail(std::string_view what, int error);

// Why a file could not be made or written, in words for the user: "the disk
// is full", "permission denied", "no such file or folder".
std::string FileErrorReason(int error);

}  // namespace qfw
