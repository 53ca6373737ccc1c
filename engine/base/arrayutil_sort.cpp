#include "base/arrayutil.h"

#include "base/numlib_sort.h"

namespace zarn {

namespace {

// Rewrites a in the order of the 1-based index permutation idx, reversed when asked.
template <typename T>
void apply_order(std::span<T> a, const std::vector<std::int32_t>& idx, bool descending) {
    std::vector<T> copy(a.begin(), a.end());
    const std::size_t n = a.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = static_cast<std::size_t>(idx[descending ? n - 1 - i : i] - 1);
        a[i] = copy[from];
    }
}

}  // namespace

void sort_ints(std::span<std::int32_t> a, bool descending) {
    std::vector<std::int32_t> idx(a.size());
    indexx_int(std::span<const std::int32_t>(a.data(), a.size()), idx);
    apply_order(a, idx, descending);
}

void sort_reals(std::span<float> a, bool descending) {
    std::vector<std::int32_t> idx(a.size());
    indexx_sp(std::span<const float>(a.data(), a.size()), idx);
    apply_order(a, idx, descending);
}

}  // namespace zarn
