#pragma once
// The terminal program's restore as the fault sweep drives it: a saved flash
// of another firmware back into a QRS642, keeping the device's own
// configuration block, or with --whole the file's.

#include <memory>

#include "tests/reliability/swept_path.h"

namespace qfw::test {

std::unique_ptr<SweptPath> RestoreKeepingConfigPath();
std::unique_ptr<SweptPath> RestoreWholePath();

}  // namespace qfw::test
