// The engine entries of the pattern range and smoothing dialogs. Each takes
// an action code: 0 when the dialog opens (the engine hands back the current
// values and keeps what it needs to undo), previews while the user edits,
// one code for OK and one for cancel.
#pragma once

#include <cstdint>

namespace zarn {

/// Range dialog: 0 open (low and high receive the pattern's 2θ limits), 1
/// apply, 2 OK, 3 cancel (the pattern, data set 1 and the peak list return
/// to their state at opening). low and high in degrees 2θ.
extern "C" void range_dialog_action(std::int32_t action, double* low, double* high);

/// Drops what the range dialog keeps for a cancel (the job reset calls it):
/// a cancel in the next job never brings back this job's pattern.
void pattern_dialogs_release();

/// Smoothing dialog: 0 open (settings receive data set 1's smoothing
/// settings: mode, Savitzky-Golay half-width, window half-width, order), 1
/// and 2 preview, 3 cancel, 4 OK (the smoothed counts replace the counts).
extern "C" void smoothing_dialog_action(std::int32_t action, std::int32_t* settings);

}  // namespace zarn
