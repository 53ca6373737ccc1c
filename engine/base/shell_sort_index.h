// Descending in-place sort of single-precision values with the permutation
// applied, shared by the peak list, indexing, trial selection and map peaks.
#pragma once

#include <span>

namespace zarn {

/// Sorts values[0..n-1] into descending order; index[i] receives the 1-based
/// position before sorting of the value that ends at position i + 1. Equal
/// values are never exchanged. For n < 2 index[0] = 1 and the values stay;
/// n <= 0 also writes the "no seminvariants exist" warning to the listing.
/// Returns 1 when n < 2, otherwise n. Both spans must hold max(n, 1) entries.
int shell_sort_index(std::span<int> index, std::span<float> values, int n);

}  // namespace zarn
