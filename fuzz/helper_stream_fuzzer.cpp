// libFuzzer entry: the helper's session on a client's byte stream.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qfw::fuzz::ServeHelperStream({data, size});
  return 0;
}
