#pragma once
// The helper's log: standard error, which pkexec passes on to the program
// that started it, and the system log. Every line names the user the helper
// works for; a control character (or a backslash) in it is written as \xNN,
// so nothing a program sends can make a line of its own.

#include <string>
#include <string_view>

#include "device/debug_output.h"

namespace qfw::helper {

// The text with control characters and backslashes written as \xNN.
std::string EscapeControls(std::string_view text);

class HelperLog final : public DebugOutput {
 public:
  // caller: who the helper works for, as the log names it ("uid 1000").
  explicit HelperLog(std::string caller);
  ~HelperLog() override;
  HelperLog(const HelperLog&) = delete;
  HelperLog& operator=(const HelperLog&) = delete;

  void Write(std::string_view text) override;

 private:
  std::string caller_;
};

}  // namespace qfw::helper
