/*
 * Sends one SCSI request through the Linux sg driver. It checks the request, opens the node,
 * issues SG_IO with a sense buffer and turns the returned header into a ScsiResult. Every failure
 * becomes a result rather than an exception. The descriptor is closed through the same system
 * calls that opened it.
 */
#include "platform/sg_pass_through.h"

#include <fcntl.h>

#include <array>
#include <cstdint>

#include "platform/errno_error.h"
#include "platform/linux_sg_system_calls.h"
#include "platform/sg_device_handle.h"
#include "platform/sg_request_header.h"
#include "platform/sg_result.h"

namespace qfw {
namespace {

// Fixed-format sense data is 18 bytes; descriptor format can be longer.
constexpr std::size_t kSenseBufferSize = 64;

SgSystemCalls& KernelCalls() {
  // One set of kernel-backed calls, made on first use and shared by every SgPassThrough built with
  // the default constructor.
  static LinuxSgSystemCalls calls;
  return calls;
}

ScsiResult Refused(std::string detail) {
  return ScsiResult{.error = TransportError::InvalidRequest, .detail = std::move(detail)};
}

ScsiResult OpenFailed(const std::string& path, int error) {
  return ScsiResult{.error = TransportErrorFromErrno(error), .detail = ErrnoDetail("open " + path, error)};
}

ScsiResult IoctlFailed(int error) {
  // opened is set here: the node did open, and only the request failed.
  return ScsiResult{.opened = true, .error = TransportErrorFromErrno(error), .detail = ErrnoDetail("SG_IO", error)};
}

}  // namespace

SgPassThrough::SgPassThrough() : calls_(KernelCalls()) {}

int SgOpenFlags(const ScsiRequest& request) {
  const int shared = O_RDWR | O_NONBLOCK | O_CLOEXEC;
  // O_EXCL is added only for an exclusive request.
  return request.Exclusive() ? shared | O_EXCL : shared;
}

ScsiResult SgPassThrough::Execute(const std::string& path, const ScsiRequest& request) {
  // A malformed request is refused before any node is opened.
  if (const auto problem = SgRequestProblem(request)) {
    return Refused(*problem);
  }
  const OpenOutcome open = calls_.Open(path, SgOpenFlags(request));
  if (open.fd < 0) {
    return OpenFailed(path, open.error);
  }
  // The handle closes the descriptor on each return below.
  const SgDeviceHandle handle(open.fd, SgClose{&calls_});
  std::array<std::uint8_t, kSenseBufferSize> sense{};
  sg_io_hdr_t header = BuildSgIoHeader(request, sense);
  if (const int error = calls_.SgIo(handle.Get(), header); error != 0) {
    return IoctlFailed(error);
  }
  return InterpretSgIoHeader(header, sense);
}

}  // namespace qfw
