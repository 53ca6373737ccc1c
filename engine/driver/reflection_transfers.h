// The job's 2θ range taken from the loaded pattern. The transfers between a
// phase's reflection list and the working reflection arrays live with the
// arrays (store/riflessi.h).
#pragma once

namespace zarn {

/// pattern_2theta_min / max := the corrected 2θ of point 1 and of point
/// pattern_point_count of data set 1. Without data set 1, or with a point
/// count outside 1..its points, the limits are left unchanged.
void set_pattern_2theta_limits();

}  // namespace zarn
