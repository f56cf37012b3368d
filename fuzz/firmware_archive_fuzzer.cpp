// libFuzzer entry: the reader of downloaded firmware archives.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qfw::fuzz::ReadArchiveBytes({data, size});
  return 0;
}
