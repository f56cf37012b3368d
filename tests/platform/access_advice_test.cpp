// The advice shown when a device node may not be opened.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/access_advice.h"

namespace qfw {
namespace {

std::vector<std::string> RuleLines(const std::string& text) {
  std::vector<std::string> rules;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find("TAG+=") != std::string::npos) rules.push_back(line);
  }
  return rules;
}

TEST(AccessAdvice, OffersTheHelperAndRootButNoGroup) {
  const std::string text = AccessDeniedAdvice("/dev/sg3");
  EXPECT_NE(text.find("No permission to open /dev/sg3."), std::string::npos);
  EXPECT_NE(text.find("helper"), std::string::npos);
  EXPECT_NE(text.find("pkexec"), std::string::npos);
  EXPECT_NE(text.find("sudo"), std::string::npos);
  EXPECT_EQ(text.find("usermod"), std::string::npos);
  EXPECT_EQ(text.find("group"), std::string::npos);
}

// A rule that matched every USB disk would hand the seat's user every
// sector of every stick.
TEST(AccessAdvice, TheUdevRuleMatchesTheBridgesAlone) {
  const auto rules = RuleLines(AccessDeniedAdvice("/dev/sg3"));
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_NE(rules[0].find("ATTRS{idVendor}==\"3c5a\""), std::string::npos) << rules[0];
  EXPECT_NE(rules[1].find("ATTRS{idVendor}==\"3c5b\""), std::string::npos) << rules[1];
  for (const std::string& rule : rules) {
    EXPECT_NE(rule.find("SUBSYSTEM==\"scsi_generic\""), std::string::npos) << rule;
    EXPECT_EQ(rule.find("block"), std::string::npos) << rule;
  }
}

}  // namespace
}  // namespace qfw
