#pragma once
// The helper's log: standard error, which pkexec passes on to the program
// that started it, and the system log.

#include <string>

#include "device/debug_output.h"

namespace qfw::helper {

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
