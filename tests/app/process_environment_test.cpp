// Both programs read their environment by one rule: a variable set to an
// empty value counts as unset (an empty QFWUPDATE_LOCK_DIR must not put the
// locks in the current folder).

#include "app/process_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qfw {
namespace {

TEST(ProcessEnvironmentTest, AnEmptyValueCountsAsUnset) {
  struct Case {
    const char* value;  // nullptr: unset
    std::optional<std::string> read;
  };
  const Case cases[] = {{nullptr, std::nullopt}, {"", std::nullopt}, {"/tmp/locks", "/tmp/locks"}};
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      ::unsetenv("QFWUPDATE_LOCK_DIR");
    } else {
      ::setenv("QFWUPDATE_LOCK_DIR", c.value, 1);
    }
    EXPECT_EQ(ReadProcessEnvironment().lockFolder, c.read) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(EnvironmentValue("QFWUPDATE_LOCK_DIR"), c.read);
  }
  ::unsetenv("QFWUPDATE_LOCK_DIR");
}

}  // namespace
}  // namespace qfw
