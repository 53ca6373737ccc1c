// The space-group determination of the job's cell and pattern: the working
// group of the cell's Laue class, its reflections, their intensities, the
// ranking of the extinction groups (pattern/space_group_determination.h)
// and the installation of the chosen group.
#pragma once

namespace zarn {

/// data_kind 4 powder pattern, 2 reflection list; stop_flag 1 when the user
/// stopped the job or no group could be chosen; status nonzero on failure
/// (a stage this build lacks, a failed extraction, an empty candidate list).
void determine_space_group(int data_kind, int& stop_flag, int& status);

}  // namespace zarn
