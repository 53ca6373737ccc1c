// Numerical routines of the MAD code.
#include "reciprocal/mad_numerics.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/bessel_ratio.h"
#include "base/engine_channel.h"
#include "reciprocal/mad_state.h"

namespace zarn {

namespace {

float mad_parabola(float s2, const double* curve) {
    const float x = 100.0f * std::sqrt(std::max(s2, 0.0f));
    int i = static_cast<int>(x + 1.5f);
    i = std::clamp(i, 2, MAD_CURVE_POINTS - 1);
    const float t = x - static_cast<float>(i - 1);
    const double b = curve[i - 2], c = curve[i - 1], e = curve[i];
    const float d = static_cast<float>((e - b) * 0.5);
    const float q = static_cast<float>(d + b - c);
    return static_cast<float>(c + (d + q * t) * t);
}

}  // namespace

float sthl_curve_value(float s2, std::span<const double> table, int curve) {
    const std::size_t at = mad_curve_index(1, curve);
    if (curve < 1 || at + MAD_CURVE_POINTS > table.size()) return 0.0f;
    return mad_parabola(s2, table.data() + at);
}

float sthl_species_curve_value(float s2, std::span<const double> table, int slot, int set) {
    const std::size_t at = mad_species_curve_index(1, slot, set);
    if (slot < 1 || slot > MAD_MAX_ANOMALOUS_SPECIES || set < 1 || at + MAD_CURVE_POINTS > table.size()) return 0.0f;
    return mad_parabola(s2, table.data() + at);
}

bool mad_lu_decompose(double* a, int n, int np, int* perm, double& parity) {
    auto A = [&](int i, int j) -> double& { return a[(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * np]; };
    std::array<double, MAD_MAX_MATRIX_ORDER> scale{};
    parity = 1.0;
    if (n < 1) return true;
    if (n > MAD_MAX_MATRIX_ORDER || np < n) {
        write_listing(" Matrix order above the capacity of the MAD routines.");
        return false;
    }
    for (int i = 1; i <= n; ++i) {
        double big = 0.0;
        for (int j = 1; j <= n; ++j) big = std::max(big, std::fabs(A(i, j)));
        if (big == 0.0) {
            write_listing(" Singular matrix.");
            return false;
        }
        scale[static_cast<std::size_t>(i - 1)] = 1.0 / big;
    }
    const double tiny = static_cast<double>(1.0e-20f);
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i < j; ++i) {
            double sum = A(i, j);
            for (int k = 1; k < i; ++k) sum -= A(i, k) * A(k, j);
            A(i, j) = sum;
        }
        double best = 0.0;
        int p = j;
        for (int i = j; i <= n; ++i) {
            double sum = A(i, j);
            for (int k = 1; k < j; ++k) sum -= A(i, k) * A(k, j);
            A(i, j) = sum;
            const double figure = scale[static_cast<std::size_t>(i - 1)] * std::fabs(sum);
            if (figure >= best) {
                best = figure;
                p = i;
            }
        }
        if (p != j) {
            for (int k = 1; k <= n; ++k) std::swap(A(p, k), A(j, k));
            parity = -parity;
            scale[static_cast<std::size_t>(p - 1)] = scale[static_cast<std::size_t>(j - 1)];
        }
        perm[j - 1] = p;
        if (A(j, j) == 0.0) A(j, j) = tiny;
        if (j < n) {
            const double r = 1.0 / A(j, j);
            for (int i = j + 1; i <= n; ++i) A(i, j) *= r;
        }
    }
    return true;
}

bool mad_invert_matrix(double* a, double* y, int np, int n) {
    auto Y = [&](int i, int j) -> double& { return y[(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * np]; };
    auto A = [&](int i, int j) { return a[(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * np]; };
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) Y(i, j) = i == j ? 1.0 : 0.0;
    std::array<int, MAD_MAX_MATRIX_ORDER> perm{};
    double parity = 1.0;
    if (!mad_lu_decompose(a, n, np, perm.data(), parity)) return false;
    for (int j = 1; j <= n; ++j) {
        int first = 0;
        for (int i = 1; i <= n; ++i) {
            const int ip = perm[static_cast<std::size_t>(i - 1)];
            double sum = Y(ip, j);
            Y(ip, j) = Y(i, j);
            if (first != 0) {
                for (int k = first; k < i; ++k) sum -= A(i, k) * Y(k, j);
            } else if (sum != 0.0) {
                first = i;
            }
            Y(i, j) = sum;
        }
        for (int i = n; i >= 1; --i) {
            double sum = Y(i, j);
            for (int k = i + 1; k <= n; ++k) sum -= A(i, k) * Y(k, j);
            Y(i, j) = sum / A(i, i);
        }
    }
    return true;
}

bool mad_determinant(double* a, int np, int n, double& det) {
    det = 1.0;
    if (n < 1) return true;
    std::array<int, MAD_MAX_MATRIX_ORDER> perm{};
    double parity = 1.0;
    if (!mad_lu_decompose(a, n, np, perm.data(), parity)) return false;
    det = parity;
    for (int j = 1; j <= n; ++j) det *= a[(j - 1) + static_cast<std::ptrdiff_t>(j - 1) * np];
    return true;
}

float mad_bessel_ratio(float x) {
    const float b = std::fabs(x);
    const float sg = x < 0.0f ? -1.0f : 1.0f;
    float v;
    if (b < 1e-6f)
        v = 0.0f;
    else if (b <= 2.9f)
        v = ((0.008f * b - 0.12287f) * b + 0.5668f) * b - 0.00718f;
    else if (b <= 7.5f)
        v = ((0.00135f * b - 0.02697f) * b + 0.19096f) * b + 0.444f;
    else if (b <= 20.0f)
        v = ((2e-5f * b - 0.00114f) * b + 0.02189f) * b + 0.82227f;
    else if (b <= 39.0f)
        v = (0.00187f - 2e-5f * b) * b + 0.9459f;
    else if (b <= 45.0f)
        v = 6.66e-5f * b + 0.9858026f;
    else if (b <= 55.0f)
        v = 2.1e-4f * b + 0.97935f;
    else if (b <= 65.0f)
        v = 1.4e-4f * b + 0.9832f;
    else if (b <= 80.0f)
        v = 9.33e-5f * b + 0.9862355f;
    else if (b <= 99.0f)
        v = 6.31e-5f * b + 0.988652f;
    else
        v = static_cast<float>(0.99493760 + 7.2348733e-6 * (static_cast<double>(b) - 99.0));
    // The ratio never reaches 1; the last piece would pass it near b = 798.7.
    v = std::min(std::fabs(v), 1.0f);
    return sg * v;
}

float mad_inverse_bessel_ratio(float m) {
    if (std::fabs(m) < 1e-6f) return 0.0f;
    // Above the last segment the curve goes on as a straight line instead of
    // stopping at 100.
    if (m > 0.9949f) return static_cast<float>(99.0 + 138219.42 * (static_cast<double>(m) - 0.99493760));
    return inverse_bessel_ratio(m);
}

}  // namespace zarn
