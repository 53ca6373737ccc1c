// The support data every run needs, loaded once at the start of a run from
// the support folder: the element table ("AtomProperties.xen"), the
// space-group symmetry library ("syminfo.lib") and the built-in bond tables.
#pragma once

#include <string_view>

#include "base/errormod.h"

namespace zarn {

/// Loads the support data from `folder` (which ends with a separator; the
/// file names are appended to it). Stops at the first failure and leaves it
/// in `status`; the readers write their own reports.
void load_support_files(std::string_view folder, ERROR_TYPE& status);

}  // namespace zarn
