// The driver's side of the direct-methods commands: the services the
// invariants and phase commands call back (directive lines, listing banner,
// run-information rows, progress, the generated-command queue, the data
// command's settings), registered at every job start, and the pemvo command.
#pragma once

namespace zarn {

/// Registers the hooks of reciprocal/dm_links.h.
void register_direct_methods_links();

/// The pemvo command: the phasing half of the phase command, then the
/// Patterson driver (status -1 when it is not available).
void run_pemvo(int& status);

}  // namespace zarn
