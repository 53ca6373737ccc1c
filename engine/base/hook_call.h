// Calls through the hooks a lower layer holds for a higher one. The driver's
// start-up registers every hook; a stage that is not in the build is
// registered as a call that ends the step, and an unset hook is an error.
#pragma once

#include <string>

#include "base/engine_stop.h"

namespace zarn {

/// Ends the step with "<what> is not available in this build": the call of a
/// stage or service that this build does not contain.
[[noreturn]] inline void not_available_in_this_build(const std::string& what) {
    engine_stop(what + " is not available in this build");
}

/// A registered hook; an unset one ends the step as a stage not in this build.
template <typename F>
F required_hook(F hook, const char* what) {
    if (!hook) not_available_in_this_build(what);
    return hook;
}

}  // namespace zarn
