// SHA-256 against the standard's example messages and lengths around the
// padding boundaries.

#include "app/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qfw {
namespace {

// Copies the text's chars into a byte vector because Sha256Hex takes bytes, not a string.
std::string HexOf(const std::string& text) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return Sha256Hex(bytes);
}

TEST(Sha256Test, StandardVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  // The 56-byte message is too long to also hold the padding and the length in its own 64-byte
  // block, so its digest needs a second block. The 64-byte message fills one block exactly, and
  // the million-byte one runs through many blocks.
  const std::vector<Case> cases{
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: a second padding block
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Only the message's size is streamed on failure, so a failing million-byte case prints a
  // number, not the whole message.
  for (const Case& c : cases) EXPECT_EQ(HexOf(c.message), c.digest) << c.message.size() << " bytes";
}

}  // namespace
}  // namespace qfw
