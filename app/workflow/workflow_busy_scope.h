#pragma once
// The mark of an operation under way, shared by the workflow's handlers.
// Private to app/workflow.

#include <optional>

#include "app/workflow/fw_tool_workflow.h"

namespace qfw {

// Marks an operation under way for as long as the scope lives; a nested
// scope leaves the mark to the outermost one. The outermost scope is also
// the operation's lock session.
class FwToolWorkflow::BusyScope {
 public:
  explicit BusyScope(FwToolWorkflow& workflow) : workflow_(workflow), outer_(!workflow.busy_) {
    workflow_.busy_ = true;
    if (outer_ && workflow_.safety_.locking != nullptr) session_.emplace(*workflow_.safety_.locking);
  }
  ~BusyScope() {
    if (outer_) workflow_.busy_ = false;
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  FwToolWorkflow& workflow_;
  bool outer_;
  std::optional<LockSession> session_;
};

}  // namespace qfw
