#include "base/sorting_3x3.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/engine_stop.h"

namespace zarn {

namespace {

// The diminishing-increment exchange sort over n items, with the item
// comparison and exchange given by the caller.
template <typename Less, typename Swap>
void exchange_sort(std::int32_t n, Less&& out_of_order, Swap&& exchange) {
    if (n <= 1) return;
    for (std::int32_t g = 2;; g *= 2) {
        const std::int32_t gap = std::max(n / g, 1);
        bool exchanged = true;
        while (exchanged) {
            exchanged = false;
            for (std::int32_t i = 1; i <= n - gap; ++i) {
                if (out_of_order(i, i + gap)) {
                    exchange(i, i + gap);
                    exchanged = true;
                }
            }
        }
        if (gap == 1) break;
    }
}

}  // namespace

void shell_sort(std::int32_t flag, std::span<float> values, std::int32_t n) {
    n = std::min(n, static_cast<std::int32_t>(values.size()));
    auto at = [&](std::int32_t i) -> float& { return values[static_cast<std::size_t>(i - 1)]; };
    exchange_sort(
        n, [&](std::int32_t i, std::int32_t j) { return flag >= 0 ? at(i) > at(j) : at(i) < at(j); },
        [&](std::int32_t i, std::int32_t j) { std::swap(at(i), at(j)); });
}

void shell_sort_rows(std::span<float> table, std::int32_t s, std::int32_t n, std::int32_t m, std::int32_t k) {
    if (n <= 1) return;
    const std::int32_t col = std::abs(k);
    if (col < 1 || col > m) return;
    const std::int64_t end = static_cast<std::int64_t>(s) - 1 + static_cast<std::int64_t>(n) * m;
    if (s < 1 || end > static_cast<std::int64_t>(table.size()))
        engine_stop("shell_sort_rows: the rows do not fit in the table");
    auto row_start = [&](std::int32_t r) {
        return static_cast<std::size_t>(s - 1) +
               static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(m);
    };
    auto key = [&](std::int32_t r) { return table[row_start(r) + static_cast<std::size_t>(col - 1)]; };
    exchange_sort(
        n, [&](std::int32_t i, std::int32_t j) { return k > 0 ? key(i) > key(j) : key(i) < key(j); },
        [&](std::int32_t i, std::int32_t j) {
            std::swap_ranges(
                table.begin() + static_cast<std::ptrdiff_t>(row_start(i)),
                table.begin() + static_cast<std::ptrdiff_t>(row_start(i) + static_cast<std::size_t>(m)),
                table.begin() + static_cast<std::ptrdiff_t>(row_start(j)));
        });
}

void gapped_insertion_sort_pairs(std::span<std::int32_t> keys, std::span<std::int32_t> companion,
                                 std::int32_t n) {
    n = std::min({n, static_cast<std::int32_t>(keys.size()), static_cast<std::int32_t>(companion.size())});
    if (n < 1) return;
    auto key = [&](std::int32_t i) -> std::int32_t& { return keys[static_cast<std::size_t>(i - 1)]; };
    auto comp = [&](std::int32_t i) -> std::int32_t& { return companion[static_cast<std::size_t>(i - 1)]; };
    std::int32_t p = 4;
    while (p < n) p *= 2;
    std::int32_t d = std::min(3 * p / 4 - 1, n);
    do {
        d /= 2;
        for (std::int32_t i = 1; i <= n - d && d > 0; ++i) {
            if (!(key(i) < key(i + d))) continue;
            const std::int32_t held_key = key(i + d), held_comp = comp(i + d);
            std::int32_t j = i;
            while (j >= 1 && key(j) < held_key) {
                key(j + d) = key(j);
                comp(j + d) = comp(j);
                j -= d;
            }
            key(j + d) = held_key;
            comp(j + d) = held_comp;
        }
    } while (d > 1);
}

void jacobi_eigen_3x3(real_matrix_3x3& a, std::array<float, 3>& eigenvalues, real_matrix_3x3& v,
                      std::int32_t& status) {
    auto A = [&](int i, int j) -> float& { return a[static_cast<std::size_t>((i - 1) + 3 * (j - 1))]; };
    auto V = [&](int i, int j) -> float& { return v[static_cast<std::size_t>((i - 1) + 3 * (j - 1))]; };
    auto diagonal_norm = [&] {
        return static_cast<double>(A(1, 1)) * A(1, 1) + static_cast<double>(A(2, 2)) * A(2, 2) +
               static_cast<double>(A(3, 3)) * A(3, 3);
    };
    v = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double before = diagonal_norm();
    status = 0;
    static const int pairs[3][2] = {{1, 2}, {1, 3}, {2, 3}};
    for (int sweep = 1; sweep <= 50; ++sweep) {
        for (const auto& pq : pairs) {
            const int p = pq[0], q = pq[1];
            const double d = static_cast<double>(A(p, p)) - A(q, q);
            double c, s;
            if (std::fabs(d) <= 1e-11) {
                c = s = 1.0 / std::sqrt(2.0);
            } else if (std::fabs(A(p, q)) <= 1e-11) {
                A(p, q) = 0.0f;
                continue;
            } else {
                const double h = 2.0 * A(p, q) * std::fabs(d) / d;
                const double t = std::sqrt(d * d + h * h);
                c = std::sqrt((std::fabs(d) / t + 1.0) / 2.0);
                s = h / (2.0 * c * t);
            }
            // R: the unit matrix with R(p,p) = c, R(p,q) = R(q,p) = s, R(q,q) = -c.
            double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            r[p - 1][p - 1] = c;
            r[p - 1][q - 1] = s;
            r[q - 1][p - 1] = s;
            r[q - 1][q - 1] = -c;
            double sym[3][3];
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j <= 3; ++j) sym[i - 1][j - 1] = i <= j ? A(i, j) : A(j, i);
            double ar[3][3] = {};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    for (int k = 0; k < 3; ++k) ar[i][j] += sym[i][k] * r[k][j];
            for (int i = 0; i < 3; ++i)
                for (int j = i; j < 3; ++j) {
                    double e = 0.0;
                    for (int k = 0; k < 3; ++k) e += r[k][i] * ar[k][j];
                    A(i + 1, j + 1) = static_cast<float>(e);
                }
            double vr[3][3] = {};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    for (int k = 0; k < 3; ++k) vr[i][j] += static_cast<double>(V(i + 1, k + 1)) * r[k][j];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) V(i + 1, j + 1) = static_cast<float>(vr[i][j]);
            A(p, q) = 0.0f;
        }
        const double after = diagonal_norm();
        if (std::fabs(after) <= 1e-7) {
            status = 0;
            break;
        }
        if (static_cast<float>(1.0 - before / after) < 1e-10f) {
            status = 1;
            break;
        }
        before = after;
    }
    eigenvalues = {A(1, 1), A(2, 2), A(3, 3)};
}

void multiply_3x3(const real_matrix_3x3& a, const real_matrix_3x3& b, real_matrix_3x3& c) {
    real_matrix_3x3 r{};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += a[static_cast<std::size_t>(i + 3 * k)] * b[static_cast<std::size_t>(k + 3 * j)];
            r[static_cast<std::size_t>(i + 3 * j)] = sum;
        }
    c = r;  // computed apart, so c may be a or b
}

void matrix_vector_3x3(const real_matrix_3x3& m, const std::array<float, 3>& v, std::array<float, 3>& w) {
    std::array<float, 3> r{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            r[static_cast<std::size_t>(i)] +=
                m[static_cast<std::size_t>(i + 3 * k)] * v[static_cast<std::size_t>(k)];
    w = r;
}

void matrix_t_vector_3x3(const real_matrix_3x3& m, const std::array<float, 3>& v, std::array<float, 3>& w) {
    std::array<float, 3> r{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            r[static_cast<std::size_t>(i)] +=
                m[static_cast<std::size_t>(k + 3 * i)] * v[static_cast<std::size_t>(k)];
    w = r;
}

void unpack_code_triple(std::int32_t code, std::int32_t& a, std::int32_t& b, std::int32_t& c) {
    const std::int64_t v = std::llabs(static_cast<std::int64_t>(code));
    a = static_cast<std::int32_t>(v / 262144 - 4096);
    b = static_cast<std::int32_t>((v / 32) % 8192 - 4096);
    c = static_cast<std::int32_t>(v % 32 - 1);
}

}  // namespace zarn
