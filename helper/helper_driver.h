#pragma once
// A pass-through driver that has to be started before it carries requests:
// the privileged helper.

#include <optional>
#include <string>

#include "device/pass_through.h"

namespace qfw::helper {

class HelperDriver : public PassThrough {
 public:
  // Starts it unless it runs already; false when it could not be started.
  virtual bool Start() = 0;
  virtual bool Running() const = 0;
  // Why it could not be started, in words for the user.
  virtual const std::optional<std::string>& StartFailure() const = 0;
};

}  // namespace qfw::helper
