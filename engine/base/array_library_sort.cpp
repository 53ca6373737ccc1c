// Array library: quicksort, Gauss-Jordan inverse, matrix lines, binned means
// and Gaussian image smoothing.
#include <cmath>
#include <string>
#include <utility>

#include "base/array_library.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "base/library_random.h"

namespace zarn {

namespace {

constexpr int standard_output = fio::console_unit;

// ---- quicksort --------------------------------------------------------------------
//
// `Idx` is either a span of companion integers or std::nullptr_t (no companion).

template <typename T, typename Idx>
void exchange(std::span<T> a, Idx idx, std::int32_t i, std::int32_t j) {
    std::swap(a[static_cast<std::size_t>(i - 1)], a[static_cast<std::size_t>(j - 1)]);
    if constexpr (!std::is_same_v<Idx, std::nullptr_t>)
        std::swap(idx[static_cast<std::size_t>(i - 1)], idx[static_cast<std::size_t>(j - 1)]);
}

template <typename T, typename Idx>
std::int32_t partition_step(std::span<T> a, Idx idx, std::int32_t first, std::int32_t last,
                            std::int32_t pivot) {
    exchange(a, idx, pivot, last);
    const T v = a[static_cast<std::size_t>(last - 1)];
    std::int32_t store = first;
    for (std::int32_t j = first; j <= last - 1; ++j) {
        if (v >= a[static_cast<std::size_t>(j - 1)]) {
            exchange(a, idx, j, store);
            ++store;
        }
    }
    exchange(a, idx, last, store);
    return store;
}

// Sorts a(first..last). The smaller part is sorted by recursion and the larger
// one by iteration, so the depth stays logarithmic even for many equal
// values; the parts are disjoint, so the result is the same as sorting the
// lower part first.
template <typename T, typename Idx>
void sort_range(std::span<T> a, Idx idx, std::int32_t first, std::int32_t last) {
    while (first < last) {
        const std::int32_t pivot = first + (last - first) / 2;
        const std::int32_t store = partition_step(a, idx, first, last, pivot);
        if (store - first < last - store) {
            sort_range(a, idx, first, store - 1);
            first = store + 1;
        } else {
            sort_range(a, idx, store + 1, last);
            last = store - 1;
        }
    }
}

template <typename T>
void check_sorted_impl(std::span<const T> a) {
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        if (a[i] > a[i + 1]) engine_stop("Incorrectly sorted array");
}

// ---- Gauss-Jordan ----------------------------------------------------------------------

struct col_major {
    std::span<double> v;
    std::size_t n;
    double& operator()(std::size_t i, std::size_t j) const { return v[(i - 1) + n * (j - 1)]; }
};

}  // namespace

void quicksort(std::span<float> a) {
    sort_range(a, nullptr, 1, static_cast<std::int32_t>(a.size()));
}
void quicksort(std::span<double> a) {
    sort_range(a, nullptr, 1, static_cast<std::int32_t>(a.size()));
}
void quicksort_index(std::span<float> a, std::span<std::int32_t> idx) {
    sort_range(a, idx, 1, static_cast<std::int32_t>(a.size()));
}
void quicksort_index(std::span<double> a, std::span<std::int32_t> idx) {
    sort_range(a, idx, 1, static_cast<std::int32_t>(a.size()));
}
void quicksort_range(std::span<float> a, std::int32_t first, std::int32_t last) {
    sort_range(a, nullptr, first, last);
}
void quicksort_range(std::span<double> a, std::int32_t first, std::int32_t last) {
    sort_range(a, nullptr, first, last);
}
void quicksort_index_range(std::span<float> a, std::span<std::int32_t> idx, std::int32_t first,
                           std::int32_t last) {
    sort_range(a, idx, first, last);
}
void quicksort_index_range(std::span<double> a, std::span<std::int32_t> idx, std::int32_t first,
                           std::int32_t last) {
    sort_range(a, idx, first, last);
}
void partition(std::span<float> a, std::int32_t first, std::int32_t last, std::int32_t pivot,
               std::int32_t& store) {
    store = partition_step(a, nullptr, first, last, pivot);
}
void partition(std::span<double> a, std::int32_t first, std::int32_t last, std::int32_t pivot,
               std::int32_t& store) {
    store = partition_step(a, nullptr, first, last, pivot);
}
void partition_with_index(std::span<float> a, std::span<std::int32_t> idx, std::int32_t first,
                          std::int32_t last, std::int32_t pivot, std::int32_t& store) {
    store = partition_step(a, idx, first, last, pivot);
}
void partition_with_index(std::span<double> a, std::span<std::int32_t> idx, std::int32_t first,
                          std::int32_t last, std::int32_t pivot, std::int32_t& store) {
    store = partition_step(a, idx, first, last, pivot);
}
void swap(std::span<float> a, std::int32_t i, std::int32_t j) {
    exchange(a, nullptr, i, j);
}
void swap(std::span<double> a, std::int32_t i, std::int32_t j) {
    exchange(a, nullptr, i, j);
}
void swap_with_index(std::span<float> a, std::span<std::int32_t> idx, std::int32_t i, std::int32_t j) {
    exchange(a, idx, i, j);
}
void swap_with_index(std::span<double> a, std::span<std::int32_t> idx, std::int32_t i, std::int32_t j) {
    exchange(a, idx, i, j);
}
void check_sorted(std::span<const float> a) {
    check_sorted_impl(a);
}
void check_sorted(std::span<const double> a) {
    check_sorted_impl(a);
}

void quicksort_self_check() {
    fio::write_line(standard_output, " Testing quicksort");
    for (int k = 1; k <= 20; ++k) {
        const std::size_t n = std::size_t{1} << k;
        fio::write_line(standard_output, "  - n=" + std::to_string(n));
        std::vector<float> a(n);
        random_numbers(a);
        quicksort(a);
        check_sorted(a);
    }
    fio::write_line(standard_output, " Testing quicksort_index");
    for (int k = 1; k <= 20; ++k) {
        const std::size_t n = std::size_t{1} << k;
        fio::write_line(standard_output, "  - n=" + std::to_string(n));
        std::vector<float> a(n);
        random_numbers(a);
        const std::vector<float> copy = a;
        std::vector<std::int32_t> idx(n);
        for (std::size_t i = 0; i < n; ++i) idx[i] = static_cast<std::int32_t>(i + 1);
        quicksort_index(a, idx);
        check_sorted(a);
        for (std::size_t i = 0; i < n; ++i)
            if (copy[static_cast<std::size_t>(idx[i] - 1)] != a[i]) engine_stop("Failure in quicksort_index");
    }
}

void gauss_jordan_inverse(std::int32_t n, std::span<const double> a, std::span<double> b) {
    if (n < 1) return;
    const auto nn = static_cast<std::size_t>(n);
    std::vector<double> work(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(nn * nn));
    const col_major w{work, nn};
    const col_major inv{b, nn};
    for (std::size_t j = 1; j <= nn; ++j)
        for (std::size_t i = 1; i <= nn; ++i) inv(i, j) = i == j ? 1.0 : 0.0;
    auto add_column = [&](std::size_t k, std::size_t j) {
        const double f = -w(k, j) / w(k, k);
        for (std::size_t i = 1; i <= nn; ++i) {
            w(i, j) += f * w(i, k);
            inv(i, j) += f * inv(i, k);
        }
    };
    // Column operations: first clear the entries right of the diagonal, then left of it.
    for (std::size_t k = 1; k < nn; ++k)
        for (std::size_t j = k + 1; j <= nn; ++j) add_column(k, j);
    for (std::size_t k = nn; k >= 2; --k)
        for (std::size_t j = k - 1; j >= 1; --j) add_column(k, j);
    for (std::size_t j = 1; j <= nn; ++j) {
        const double d = w(j, j);
        for (std::size_t i = 1; i <= nn; ++i) inv(i, j) /= d;
    }
}

void write_matrix_lines(const bounded_array<double, 2>& a) {
    const std::int32_t ni = a.extent(1), nj = a.extent(2);
    for (std::int32_t j = 0; j < nj; ++j) {
        std::string line;
        for (std::int32_t i = 0; i < ni; ++i) {
            line += fio::fmt_f(a(a.lbound(1) + i, a.lbound(2) + j), 9, 5);
            line += ' ';
        }
        fio::write_line(standard_output, line);
    }
}

void binned_means(std::int32_t np, std::span<const double> x, std::span<const double> y, std::int32_t nb,
                  double xmin, double xmax, std::span<double> centres, std::span<double> means) {
    if (nb < 1) return;
    const auto bins = static_cast<std::size_t>(nb);
    std::vector<double> sum(bins, 0.0);
    std::vector<double> count(bins, 0.0);
    const double lo = std::min(xmin, xmax), hi = std::max(xmin, xmax);
    const auto points = std::min({static_cast<std::size_t>(std::max(np, 0)), x.size(), y.size()});
    for (std::size_t i = 0; i < points; ++i) {
        const double v = x[i];
        if (!(v >= lo && v <= hi)) continue;
        std::int32_t bin = v == xmax ? nb : 1 + static_cast<std::int32_t>(nb * ((v - xmin) / (xmax - xmin)));
        if (bin < 1 || bin > nb) continue;
        sum[static_cast<std::size_t>(bin - 1)] += y[i];
        count[static_cast<std::size_t>(bin - 1)] += 1.0;
    }
    for (std::size_t k = 0; k < bins; ++k) {
        if (k < centres.size()) centres[k] = xmin + (xmax - xmin) * ((static_cast<double>(k) + 0.5) / nb);
        if (k < means.size()) means[k] = sum[k] / count[k];
    }
}

void gaussian_smooth_2d(bounded_array<float, 2>& image, float sigma) {
    const std::int32_t ni = image.extent(1), nj = image.extent(2);
    if (ni < 1 || nj < 1) return;
    const std::int32_t w = static_cast<std::int32_t>(std::lround(5.0f * sigma));
    const std::vector<float> copy = image.values();
    auto at = [&](std::int32_t i, std::int32_t j) {
        return copy[static_cast<std::size_t>(i) + static_cast<std::size_t>(ni) * static_cast<std::size_t>(j)];
    };
    for (std::int32_t j = 0; j < nj; ++j) {
        for (std::int32_t i = 0; i < ni; ++i) {
            float g_sum = 0.0f, s_sum = 0.0f;
            for (std::int32_t l = std::max(0, j - w); l <= std::min(nj - 1, j + w); ++l) {
                for (std::int32_t k = std::max(0, i - w); k <= std::min(ni - 1, i + w); ++k) {
                    const float dx = static_cast<float>(k - i) / sigma;
                    const float dy = static_cast<float>(l - j) / sigma;
                    const float r2 = dx * dx + dy * dy;
                    const double g = std::exp(-0.5 * static_cast<double>(r2));
                    // Single-precision sums of double-precision weights.
                    g_sum = static_cast<float>(g_sum + g);
                    s_sum = static_cast<float>(s_sum + g * at(k, l));
                }
            }
            image[static_cast<std::size_t>(i) + static_cast<std::size_t>(ni) * static_cast<std::size_t>(j)] =
                s_sum / g_sum;
        }
    }
}

}  // namespace zarn
