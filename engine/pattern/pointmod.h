// Growable lists of pattern points (x, y): the readers collect a file's points
// in one, the background estimation keeps its background points in one.
//
// A list is a std::vector<POINT_TYPE>; positions in the interface are 1-based
// (position p is element p - 1).
#pragma once

#include <optional>
#include <vector>

#include "base/point_type.h"

namespace zarn {

using point_list = std::vector<POINT_TYPE>;

/// Number of points.
int point_count(const point_list& list);
/// Nothing when n < 0 or n equals the count; otherwise drops the points and
/// makes room for n new ones (set to (0, 0)).
void allocate_points(point_list& list, int n);
/// Changes the count to n; with keep the first min(n, old count) points stay.
void resize_points(point_list& list, int n, bool keep = true);
void resize_points_keep(point_list& list, int n);
void copy_points(point_list& target, const point_list& source);
/// Appends the point, or inserts it at 1-based position p (1 <= p <= count);
/// a position outside 1..count changes nothing.
void insert_point(point_list& list, const POINT_TYPE& point, std::optional<int> position = std::nullopt);
/// The same for a whole list: the new points take positions p..p+m-1.
void insert_points(point_list& list, const point_list& points, std::optional<int> position = std::nullopt);
/// Removes the point at 1-based position p; a position outside 1..count is ignored.
void delete_point(point_list& list, int position);
/// Keeps the points from the first at or above x_low to the last at or below x_high.
void cut_points_to_x_range(point_list& list, std::optional<float> x_low = std::nullopt,
                           std::optional<float> x_high = std::nullopt);

}  // namespace zarn
