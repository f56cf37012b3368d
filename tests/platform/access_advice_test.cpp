// The advice shown when a device node may not be opened.

#include <gtest/gtest.h>

#include <algorithm>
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
// sector of every stick. The terminal's text and the window's box say the
// same.
TEST(AccessAdvice, TheUdevRuleMatchesTheBridgesAlone) {
  for (const std::string& text : {AccessDeniedAdvice("/dev/sg3"), AccessDeniedBoxText("/dev/sg3")}) {
    const auto rules = RuleLines(text);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_NE(rules[0].find("ATTRS{idVendor}==\"3c5a\""), std::string::npos) << rules[0];
    EXPECT_NE(rules[1].find("ATTRS{idVendor}==\"3c5b\""), std::string::npos) << rules[1];
    for (const std::string& rule : rules) {
      EXPECT_NE(rule.find("SUBSYSTEM==\"scsi_generic\""), std::string::npos) << rule;
      EXPECT_EQ(rule.find("block"), std::string::npos) << rule;
    }
  }
}

// A box wraps its text at spaces: whatever the user copies from it stands
// on a line of its own with no space to break at, each line whole.
TEST(AccessAdvice, TheBoxKeepsWhatIsCopiedOnLinesOfItsOwn) {
  const std::string text = AccessDeniedBoxText("/dev/sg3");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::vector<std::string> copied{
      R"(SUBSYSTEM=="scsi_generic",ATTRS{idVendor}=="3c5a",TAG+="uaccess")",
      R"(SUBSYSTEM=="scsi_generic",ATTRS{idVendor}=="3c5b",TAG+="uaccess")",
      "/etc/udev/rules.d/70-qfwupdate.rules",
      "udevadm control --reload",
      "udevadm trigger",
  };
  for (const std::string& line : copied) {
    EXPECT_NE(std::ranges::find(lines, line), lines.end()) << line << " is not a line of its own in\n" << text;
  }
  for (const std::string& rule : RuleLines(text)) EXPECT_EQ(rule.find(' '), std::string::npos) << rule;
  EXPECT_TRUE(text.starts_with("No permission to open /dev/sg3; nothing was sent to it.\n")) << text;
  EXPECT_LT(text.size(), AccessDeniedAdvice("/dev/sg3").size()) << "the box's text is the short one";
}

}  // namespace
}  // namespace qfw
