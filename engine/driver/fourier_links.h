// The map code's links to the driver: what it reads of the job (the data
// command's settings, the map grid) and the driver services it calls,
// registered once at the start of every job.
#pragma once

namespace zarn {

/// Registers the map code's job and stage hooks that the driver fills and
/// the map code's symmetry follow-up of the space-group interpreter.
void register_map_code_links();

}  // namespace zarn
