// Helpers shared by the extraction's units: the working pattern's cells and
// the nearest-point and reflection searches (positions 1-based).
#pragma once

#include <cstdint>
#include <vector>

namespace zarn {

/// Column c of point p of the working pattern (1 2θ, 2 counts, 3 calculated
/// profile, 4-5 the pattern as loaded, 6 work, 7 corrected 2θ).
float& pattern_at(int p, int c);
/// Column c of point p of the background table (1 fitted, 2 kept).
float& background_at(int p, int c);
/// The point whose corrected 2θ (column 7) is nearest to x.
int nearest_point(float x);
/// The reflection whose 2θ is nearest to x (the first on ties).
int nearest_reflection(float x);
/// First reflection at or above x and last at or below y; both 0 when none.
void reflections_in(float x, float y, std::int32_t& first, std::int32_t& last);
/// Appends the n fit points of entry k to the background point list; false
/// (shown as an ERROR) when the list has no room for them.
bool append_background_points(int k, int n);
/// Re-orders the first order.size() reflections of every per-reflection
/// array of the extraction and of the working reflection arrays: position
/// i + 1 receives what stood at order[i] + 1 (order 0-based).
void apply_reflection_order(const std::vector<int>& order);
/// Puts the reflections in ascending 2θ (a stable sort); false when they
/// already were.
bool order_reflections_by_two_theta();

}  // namespace zarn
