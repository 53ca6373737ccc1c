// The engine's start-up: every hook through which a lower layer calls a
// higher one is registered here, in one place.
#pragma once

namespace zarn {

/// Registers every hook of the engine: the services the driver and the
/// built stages provide, and, for each hook still unset, a call that ends
/// the step with "<stage> is not available in this build". Idempotent; both
/// engine entries call it at program start and every job start calls it
/// again, so that no hook is ever left null.
void register_engine_hooks();

}  // namespace zarn
