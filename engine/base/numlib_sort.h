// Numerical library: index sorts.
//
// indexx_sp / indexx_int return the ascending order of their keys as 1-based
// positions (keys[index[p] - 1] does not decrease with p), by a quicksort with
// a median-of-three pivot that finishes short ranges by straight insertion;
// the order of equal keys is the one this exact procedure produces. sort
// orders single-precision values in place by the same procedure. The
// merge_index family is a stable bottom-up merge sort: equal keys keep the
// order of their positions.
#pragma once

#include <span>

namespace zarn {

/// index receives the ascending order of keys (1-based positions); both
/// arrays must have the same length (tag "indexx_sp").
void indexx_sp(std::span<const float> keys, std::span<int> index);
/// As indexx_sp for integer keys (tag "indexx_int").
void indexx_int(std::span<const int> keys, std::span<int> index);
/// Sorts the values in ascending order, in place.
void sort(std::span<float> keys);

/// Stable ascending order over the first n = min(len(keys), len(index))
/// keys, as 1-based positions in index(1..n); never stops.
void merge_index_sp(std::span<const float> keys, std::span<int> index);
void merge_index_dp(std::span<const double> keys, std::span<int> index);
void merge_index_int(std::span<const int> keys, std::span<int> index);

}  // namespace zarn
