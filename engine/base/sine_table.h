// The engine's sine table: 45,000 single-precision values, entry p (1-based)
// = sin(0.01 degrees x (p - 1)); the cosine of the same angle is entry
// p + 9000, so one table serves both for the 36,000 steps of a cycle.
#pragma once

#include <vector>

namespace zarn {

/// The table (built on first use; the initialize command touches it).
const std::vector<float>& sine_table();

/// Sine and cosine of 2 pi u by the table: entry int(0.5 + 36000 frac(u)) + 1,
/// 36001 taken as 1 (frac(u) in [0, 1) also for negative u).
void table_sin_cos(float u, float& s, float& c);

}  // namespace zarn
