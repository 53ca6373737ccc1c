// The map code as a whole: the release of every module's state for a new
// job, so that the engine-wide reset reaches them all.
#pragma once

namespace zarn {

/// Releases the state of every module of the map code (transform plans,
/// map grid, symmetry copy, cell block, peak list, scratch streams, options,
/// phase errors, trial figures, procedure) and the map-side state of the
/// density-modification, recycling and MAD stages.
void release_map_code();

}  // namespace zarn
