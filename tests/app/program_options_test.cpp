// The common command line.

#include <gtest/gtest.h>

#include "app/program_options.h"

namespace qfw {
namespace {

TEST(ProgramOptions, ValuesInBothForms) {
  // Options take their value as the next word or after "="; "-v" sets verbose, and words that are
  // not options stay in arguments in order.
  const ProgramOptions o = ParseProgramOptions({"--emulate", "a.json", "--trace=t.txt", "-v", "list"});
  EXPECT_EQ(o.emulate, "a.json");
  EXPECT_EQ(o.trace, "t.txt");
  EXPECT_TRUE(o.verbose);
  EXPECT_EQ(o.arguments, std::vector<std::string>{"list"});
}

TEST(ProgramOptions, TheHelperModeIsAutoUnlessSaid) {
  // With no --helper option, the mode is Auto.
  EXPECT_EQ(ParseProgramOptions({}).helper, helper::HelperMode::Auto);
  EXPECT_EQ(ParseProgramOptions({"--helper", "never"}).helper, helper::HelperMode::Never);
  EXPECT_EQ(ParseProgramOptions({"--helper=always"}).helper, helper::HelperMode::Always);
}

TEST(ProgramOptions, BadLinesAreRefusedWithAMessage) {
  // In order: a missing value, an unknown option, an empty trace path, --helper with no word, and
  // a word --helper does not know; each must throw invalid_argument.
  for (const auto& line : std::vector<std::vector<std::string>>{
           {"--emulate"}, {"--bogus"}, {"--trace", ""}, {"--helper"}, {"--helper", "sometimes"}}) {
    // line[0] names the failing case in the message.
    EXPECT_THROW(ParseProgramOptions(line), std::invalid_argument) << line[0];
  }
}

}  // namespace
}  // namespace qfw
