#pragma once
// A firmware archive the program does not use; the message says what is
// wrong with it and that nothing was written.

#include <stdexcept>

namespace qfw {

class ArchiveRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qfw
