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

/// The main window's Space Group List action: phase 1 shows the reflections
/// of the last determination while the front end's list is open; the chosen
/// candidate is installed (with the offer of its standard setting), its
/// reflections are generated and the job goes on after the data command.
/// Closing the list without a choice puts phase 1's reflections back.
extern "C" void choose_space_group_from_list();

}  // namespace zarn
