// The SG_IO driver's use of open/ioctl/close and its errno handling, over a
// fake of the three system calls.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "device/transport.h"
#include "platform/sg_pass_through.h"
#include "tests/support/fake_sg_system_calls.h"
#include "tests/support/scripted_pass_through.h"

namespace qfw {
namespace {

using namespace std::chrono_literals;

// The descriptor that the fake's open returns; the closed lists are compared against it.
constexpr int kFd = test::FakeSgSystemCalls::kFd;
const std::string kPath = "/dev/sg3";
// A 12-byte CDB parsed from hex text, used as the command in every request.
const auto kCdb = test::Bytes("ff 04 12 00 00 00 00 00 00 00 00 00");

using test::FakeSgSystemCalls;

// Keeps only the access mode, O_NONBLOCK and O_EXCL, so other open flags the driver adds do not
// affect the comparisons.
int ModeFlags(int flags) { return flags & (O_ACCMODE | O_NONBLOCK | O_EXCL); }

ScsiRequest InRequest(std::span<std::uint8_t> data) {
  // The 20-second timeout shows up in the header as 20000 ms.
  return ScsiRequest{.direction = DataDirection::In, .cdb = kCdb, .dataIn = data, .timeout = 20s};
}

ScsiRequest OutRequest(std::span<const std::uint8_t> data) {
  return ScsiRequest{.direction = DataDirection::Out, .cdb = kCdb, .dataOut = data, .timeout = 10s};
}

// Each Execute opens and closes the device once. Only the data-out request adds O_EXCL.
TEST(SgPassThrough, DataInOpensSharedAndDataOutExclusive) {
  FakeSgSystemCalls calls;
  SgPassThrough driver(calls);
  std::array<std::uint8_t, 8> data{};

  driver.Execute(kPath, InRequest(data));
  driver.Execute(kPath, OutRequest(data));

  ASSERT_EQ(calls.openFlags.size(), 2u);
  EXPECT_EQ(ModeFlags(calls.openFlags[0]), O_RDWR | O_NONBLOCK);
  EXPECT_EQ(ModeFlags(calls.openFlags[1]), O_RDWR | O_NONBLOCK | O_EXCL);
  EXPECT_EQ(calls.openPaths, (std::vector<std::string>{kPath, kPath}));
  EXPECT_EQ(calls.closed, (std::vector<int>{kFd, kFd}));
}

TEST(SgPassThrough, CompletedReadFillsCallerBufferAndReportsResidue) {
  FakeSgSystemCalls calls;
  // The fake fills all but the last 3 bytes and reports a residue of 3, so 16 - 3 = 13 bytes count
  // as transferred.
  calls.answer = [](sg_io_hdr_t& header) {
    auto* bytes = static_cast<std::uint8_t*>(header.dxferp);
    std::fill_n(bytes, header.dxfer_len - 3, 0xA5);
    header.resid = 3;
  };
  SgPassThrough driver(calls);
  std::vector<std::uint8_t> data(16);

  const ScsiResult result = driver.Execute(kPath, InRequest(data));

  EXPECT_TRUE(result.opened);
  EXPECT_TRUE(result.completed);
  EXPECT_EQ(result.error, TransportError::None);
  EXPECT_EQ(result.transferred, 13u);
  // data[12] is the last byte filled and data[13] is the first byte not filled, so the caller's
  // own vector got exactly 13 bytes.
  EXPECT_EQ(data[12], 0xA5);
  EXPECT_EQ(data[13], 0x00);
  ASSERT_EQ(calls.ioctls.size(), 1u);
  EXPECT_EQ(calls.ioctls[0].fd, kFd);
  EXPECT_EQ(calls.ioctls[0].cdb, kCdb);
  EXPECT_EQ(calls.ioctls[0].direction, SG_DXFER_FROM_DEV);
  // 20 s in the request becomes 20000 ms in the header.
  EXPECT_EQ(calls.ioctls[0].timeout, 20000u);
  EXPECT_EQ(calls.closed.size(), 1u);
}

struct OpenErrorCase {
  const char* name;
  int error;
  TransportError expected;
};

// gtest prints the case's name in failure messages instead of its raw bytes.
void PrintTo(const OpenErrorCase& c, std::ostream* out) { *out << c.name; }

class SgPassThroughOpenError : public testing::TestWithParam<OpenErrorCase> {};

// A failed open gives no descriptor, so there must be no ioctl and nothing to close.
TEST_P(SgPassThroughOpenError, ReportsUnopenedWithMappedErrorAndNothingToClose) {
  const OpenErrorCase& c = GetParam();
  FakeSgSystemCalls calls;
  calls.openError = c.error;
  SgPassThrough driver(calls);
  std::array<std::uint8_t, 8> data{};

  const ScsiResult result = driver.Execute(kPath, OutRequest(data));

  EXPECT_FALSE(result.opened);
  EXPECT_FALSE(result.completed);
  EXPECT_EQ(result.error, c.expected);
  EXPECT_EQ(result.transferred, 0u);
  EXPECT_TRUE(calls.ioctls.empty());
  EXPECT_TRUE(calls.closed.empty());
}

// Both EACCES and EPERM map to AccessDenied, three errno values map to NoDevice, and EMFILE falls
// to Io. The case name becomes each test's suffix.
INSTANTIATE_TEST_SUITE_P(Errno, SgPassThroughOpenError,
                         testing::Values(OpenErrorCase{"EACCES", EACCES, TransportError::AccessDenied},
                                         OpenErrorCase{"EPERM", EPERM, TransportError::AccessDenied},
                                         OpenErrorCase{"ENOENT", ENOENT, TransportError::NoDevice},
                                         OpenErrorCase{"ENODEV", ENODEV, TransportError::NoDevice},
                                         OpenErrorCase{"ENXIO", ENXIO, TransportError::NoDevice},
                                         OpenErrorCase{"EBUSY", EBUSY, TransportError::Busy},
                                         OpenErrorCase{"EINVAL", EINVAL, TransportError::InvalidRequest},
                                         OpenErrorCase{"EMFILE", EMFILE, TransportError::Io}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SgPassThrough, OpenFailureDetailNamesPathAndErrno) {
  FakeSgSystemCalls calls;
  calls.openError = EACCES;
  SgPassThrough driver(calls);
  // The detail names the path, the errno text and its number. InRequest({}) passes no data.
  EXPECT_EQ(driver.Execute(kPath, InRequest({})).detail, "open /dev/sg3: Permission denied (errno 13)");
}

struct IoctlErrorCase {
  const char* name;
  int error;
  TransportError expected;
};

void PrintTo(const IoctlErrorCase& c, std::ostream* out) { *out << c.name; }

class SgPassThroughIoctlError : public testing::TestWithParam<IoctlErrorCase> {};

// After a successful open, a failing ioctl still closes the descriptor exactly once and reports
// nothing transferred.
TEST_P(SgPassThroughIoctlError, ReportsOpenedNotCompletedAndStillCloses) {
  const IoctlErrorCase& c = GetParam();
  FakeSgSystemCalls calls;
  calls.ioctlError = c.error;
  SgPassThrough driver(calls);
  std::vector<std::uint8_t> data(16);

  const ScsiResult result = driver.Execute(kPath, InRequest(data));

  EXPECT_TRUE(result.opened);
  EXPECT_FALSE(result.completed);
  EXPECT_EQ(result.error, c.expected);
  EXPECT_EQ(result.transferred, 0u);
  EXPECT_EQ(calls.closed, std::vector<int>{kFd});
}

// The table shows EINTR mapped to Io, like any other errno it does not list.
INSTANTIATE_TEST_SUITE_P(Errno, SgPassThroughIoctlError,
                         testing::Values(
                             // Unplugged after the open.
                             IoctlErrorCase{"ENODEV", ENODEV, TransportError::NoDevice},
                             // A transfer too large for the sg driver.
                             IoctlErrorCase{"EINVAL", EINVAL, TransportError::InvalidRequest},
                             IoctlErrorCase{"ETIMEDOUT", ETIMEDOUT, TransportError::Timeout},
                             IoctlErrorCase{"EINTR", EINTR, TransportError::Io}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SgPassThrough, IoctlFailureDetailNamesErrno) {
  FakeSgSystemCalls calls;
  calls.ioctlError = ENODEV;
  SgPassThrough driver(calls);
  // Unlike the open detail, the SG_IO detail carries no path.
  EXPECT_EQ(driver.Execute(kPath, InRequest({})).detail, "SG_IO: No such device (errno 19)");
}

TEST(SgPassThrough, HostStatusFailsTheRequestAndStillCloses) {
  FakeSgSystemCalls calls;
  calls.answer = [](sg_io_hdr_t& header) {
    // The ioctl itself succeeds here. Only the header's host_status marks the failure, and the
    // residue equal to the full length means nothing was transferred.
    header.host_status = 0x07;
    header.resid = static_cast<int>(header.dxfer_len);
  };
  SgPassThrough driver(calls);
  std::vector<std::uint8_t> data(16);

  const ScsiResult result = driver.Execute(kPath, InRequest(data));

  EXPECT_TRUE(result.opened);
  EXPECT_FALSE(result.completed);
  EXPECT_EQ(result.error, TransportError::HostError);
  EXPECT_EQ(result.detail, "SG_IO: host_status 0x07 (DID_ERROR) driver_status 0x00");
  EXPECT_EQ(calls.closed.size(), 1u);
}

TEST(SgPassThrough, SenseCapturedForDetailOnly) {
  FakeSgSystemCalls calls;
  calls.answer = [](sg_io_hdr_t& header) {
    // An ASSERT inside the lambda returns only from the lambda, so a short sense buffer stops the
    // fake from writing past it.
    ASSERT_GE(header.mx_sb_len, 3);
    header.sbp[0] = 0x70;
    header.sbp[1] = 0x00;
    header.sbp[2] = 0x05;
    header.sb_len_wr = 3;
    header.status = 0x02;
    header.driver_status = 0x08;
  };
  SgPassThrough driver(calls);

  // A SCSI status of 0x02 with sense still counts as completed; the sense bytes appear only in the
  // detail text.
  const ScsiResult result = driver.Execute(kPath, InRequest({}));

  EXPECT_TRUE(result.completed);
  EXPECT_EQ(result.detail, "SG_IO: SCSI status 0x02 sense 70 00 05");
}

TEST(SgPassThrough, MalformedCdbIsRefusedWithoutOpening) {
  FakeSgSystemCalls calls;
  SgPassThrough driver(calls);
  // An empty CDB is refused before any open, so the fake records no path.
  const ScsiResult result = driver.Execute(kPath, ScsiRequest{.cdb = {}});
  EXPECT_FALSE(result.opened);
  EXPECT_EQ(result.error, TransportError::InvalidRequest);
  EXPECT_TRUE(calls.openPaths.empty());
}

// The command entry points over the real driver: the short-phase rules reach
// the header unchanged.
TEST(SgPassThrough, TransportShortPhasesReachTheHeader) {
  FakeSgSystemCalls calls;
  calls.answer = [](sg_io_hdr_t& header) {
    if (header.dxfer_direction == SG_DXFER_FROM_DEV) {
      // Only a data-in request gets its first byte set to 0x42.
      static_cast<std::uint8_t*>(header.dxferp)[0] = 0x42;
    }
  };
  SgPassThrough driver(calls);
  Transport transport(driver);
  std::array<std::uint8_t, 1> status{};
  const auto eraseCdb = test::Bytes("ff 04 13 00 00 00 00 00 00 00 00 00");

  // The caller's status buffer holds one byte, yet the header asks for 2, so the transport's own
  // length rule reaches the header; status[0] still receives the 0x42.
  EXPECT_TRUE(transport.SendCommandIn(kPath, kCdb, status));
  // With no data, the command goes out as SG_DXFER_NONE with length 0 and a 100000 ms timeout, and
  // it still opens exclusively like other data-out requests.
  EXPECT_TRUE(transport.SendCommandOut(kPath, eraseCdb, {}));

  EXPECT_EQ(status[0], 0x42);
  ASSERT_EQ(calls.ioctls.size(), 2u);
  EXPECT_EQ(calls.ioctls[0].length, 2u);
  EXPECT_EQ(calls.ioctls[1].direction, SG_DXFER_NONE);
  EXPECT_EQ(calls.ioctls[1].length, 0u);
  EXPECT_EQ(calls.ioctls[1].timeout, 100000u);
  EXPECT_EQ(ModeFlags(calls.openFlags[1]), O_RDWR | O_NONBLOCK | O_EXCL);
}

}  // namespace
}  // namespace qfw
