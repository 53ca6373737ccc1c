// The comparison of the current structure with the reference model of the
// job's first crystal phase, as the trial runs make it.
#pragma once

namespace zarn {

/// Compares the current atoms with phase 1's reference model over the current
/// reflection list (phase comparison for the origin and hand, matching within
/// the distance limit, RMSD) and reports on the listing as report_mode asks.
/// The results stay in the comparison module; without a reference model (or
/// without current atoms) the last results stand.
void compare_current_with_reference(int report_mode);

}  // namespace zarn
