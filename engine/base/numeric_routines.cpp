#include "base/numeric_routines.h"

#include <cfenv>
#include <cmath>
#include <limits>

#include "base/engine_stop.h"

namespace zarn {

namespace {

constexpr float single_epsilon = 1.1920929e-7f;  // 2^-23

template <std::size_t N>
inline float at(const std::array<float, N * N>& a, int i, int j) {
    return a[(i - 1) + N * (j - 1)];
}

// Determinant of the 3x3 matrix formed by the given rows and columns of an
// N x N matrix, expanded along its first row as determinant_3x3 does.
template <std::size_t N>
float minor3(const std::array<float, N * N>& a, const int r[3], const int c[3]) {
    auto m = [&](int i, int j) { return at<N>(a, r[i - 1], c[j - 1]); };
    return m(1, 1) * (m(2, 2) * m(3, 3) - m(3, 2) * m(2, 3)) +
           (m(1, 2) * (m(3, 1) * m(2, 3) - m(2, 1) * m(3, 3)) +
            m(1, 3) * (m(3, 2) * m(2, 1) - m(2, 2) * m(3, 1)));
}

// Integer power by binary exponentiation (0^0 = 1).
double ipow(double x, int n) {
    double r = 1.0;
    while (n > 0) {
        if (n & 1) r *= x;
        x *= x;
        n >>= 1;
    }
    return r;
}

}  // namespace

bool is_nan_single(float x) {
    return std::isnan(x);
}
bool is_not_finite_single(float x) {
    return !std::isfinite(x);
}

std::vector<float> central_differences(std::span<const float> x) {
    const std::size_t n = x.size();
    std::vector<float> d(n, 0.0f);
    if (n < 2) return d;
    d[0] = x[1] - x[0];
    d[n - 1] = x[n - 1] - x[n - 2];
    for (std::size_t i = 1; i + 1 < n; ++i) d[i] = (x[i + 1] - x[i - 1]) / 2.0f;
    return d;
}

std::array<float, 2> line_through_points(float x1, float y1, float x2, float y2) {
    const float slope = (y2 - y1) / (x2 - x1);
    return {slope, y1 - slope * x1};
}

std::array<float, 2> line_intersection(const std::array<float, 2>& l1, const std::array<float, 2>& l2,
                                       std::int32_t& flag) {
    const float a1 = l1[0], b1 = l1[1], a2 = l2[0], b2 = l2[1];
    if (std::fabs(a1 - a2) <= single_epsilon) {
        flag = 1;
        return {0.0f, 0.0f};
    }
    flag = 0;
    return {(b2 - b1) / (a1 - a2), (a1 * b2 - a2 * b1) / (a1 - a2)};
}

float integrate_trapezoid(std::span<const float> x, std::span<const float> y, std::int32_t i1,
                          std::int32_t i2) {
    if (i1 == i2) return y[static_cast<std::size_t>(i1 - 1)];
    float sum = 0.0f;
    for (std::int32_t i = i1 + 1; i <= i2; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        sum += (x[k] - x[k - 1]) * (y[k - 1] + y[k]);
    }
    return 0.5f * sum;
}

bool real_matrices_equal(const bounded_array<float, 2>& a, const bounded_array<float, 2>& b) {
    for (std::int32_t j = 0; j < a.extent(2); ++j)
        for (std::int32_t i = 0; i < a.extent(1); ++i)
            if (!(std::fabs(a(a.lbound(1) + i, a.lbound(2) + j) - b(b.lbound(1) + i, b.lbound(2) + j)) <
                  1e-5f))
                return false;
    return true;
}

bool int_matrices_equal(const bounded_array<std::int32_t, 2>& a, const bounded_array<std::int32_t, 2>& b) {
    for (std::int32_t j = 0; j < a.extent(2); ++j)
        for (std::int32_t i = 0; i < a.extent(1); ++i)
            if (a(a.lbound(1) + i, a.lbound(2) + j) != b(b.lbound(1) + i, b.lbound(2) + j)) return false;
    return true;
}

bool real_arrays_equal(std::span<const float> a, std::span<const float> b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(std::fabs(a[i] - b[i]) < 1e-5f)) return false;
    return true;
}

bool int_arrays_equal(std::span<const std::int32_t> a, std::span<const std::int32_t> b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool is_integral(float x) {
    const float c = std::ceil(x);
    // Only values inside the 32-bit range survive the round trip through an integer.
    if (!(c >= -2147483648.0f && c < 2147483648.0f)) return false;
    return static_cast<float>(static_cast<std::int32_t>(c)) == x;
}

bool near_integer(float x, float tol) {
    const float n = std::round(x);  // halves away from zero
    return std::fabs(n - x) <= tol;
}

float determinant_2x2(const real_matrix_2x2& a) {
    return at<2>(a, 1, 1) * at<2>(a, 2, 2) - at<2>(a, 1, 2) * at<2>(a, 2, 1);
}

float determinant_3x3(const real_matrix_3x3& a) {
    static const int rows[3] = {1, 2, 3};
    return minor3<3>(a, rows, rows);
}

namespace {

// The first-row cofactor minors M1j of a 4x4 matrix, each expanded along the
// matrix's second row with the 2x2 minors of rows 3 and 4.
float minor4_first_row(const real_matrix_4x4& a, int skip) {
    int c[3], n = 0;
    for (int j = 1; j <= 4; ++j)
        if (j != skip) c[n++] = j;
    auto s = [&](int p, int q) { return at<4>(a, 3, p) * at<4>(a, 4, q) - at<4>(a, 3, q) * at<4>(a, 4, p); };
    return at<4>(a, 2, c[0]) * s(c[1], c[2]) - at<4>(a, 2, c[1]) * s(c[0], c[2]) +
           at<4>(a, 2, c[2]) * s(c[0], c[1]);
}

}  // namespace

float determinant_4x4(const real_matrix_4x4& a) {
    return at<4>(a, 1, 1) * minor4_first_row(a, 1) - at<4>(a, 1, 2) * minor4_first_row(a, 2) +
           at<4>(a, 1, 3) * minor4_first_row(a, 3) - at<4>(a, 1, 4) * minor4_first_row(a, 4);
}

real_matrix_2x2 inverse_2x2(const real_matrix_2x2& a, bool* ok) {
    const float det = determinant_2x2(a);
    real_matrix_2x2 r{};
    if (std::fabs(det) < single_epsilon) {
        if (ok) *ok = false;
        return r;
    }
    const float f = 1.0f / det;
    r = {at<2>(a, 2, 2) * f, -at<2>(a, 2, 1) * f, -at<2>(a, 1, 2) * f, at<2>(a, 1, 1) * f};
    if (ok) *ok = true;
    return r;
}

real_matrix_3x3 inverse_3x3(const real_matrix_3x3& a, bool* ok) {
    const float det = determinant_3x3(a);
    real_matrix_3x3 r{};
    if (std::fabs(det) < single_epsilon) {
        if (ok) *ok = false;
        return r;
    }
    const float f = 1.0f / det;
    auto m = [&](int i, int j) { return at<3>(a, i, j); };
    // Element (i, j) of the inverse is the cofactor (j, i) over det.
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            const int r1 = j % 3 + 1, r2 = (j + 1) % 3 + 1;  // rows other than j, cyclic
            const int c1 = i % 3 + 1, c2 = (i + 1) % 3 + 1;  // columns other than i, cyclic
            const float cof = m(r1, c1) * m(r2, c2) - m(r1, c2) * m(r2, c1);
            r[(i - 1) + 3 * (j - 1)] = cof * f;
        }
    if (ok) *ok = true;
    return r;
}

real_matrix_4x4 inverse_4x4(const real_matrix_4x4& a, bool* ok) {
    const float det = determinant_4x4(a);
    real_matrix_4x4 r{};
    if (std::fabs(det) < single_epsilon) {
        if (ok) *ok = false;
        return r;
    }
    const float f = 1.0f / det;
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) {
            // Cofactor (j, i): the minor without row j and column i, with its sign.
            int rows[3], cols[3], nr = 0, nc = 0;
            for (int k = 1; k <= 4; ++k) {
                if (k != j) rows[nr++] = k;
                if (k != i) cols[nc++] = k;
            }
            const float cof = ((i + j) % 2 == 0 ? 1.0f : -1.0f) * minor3<4>(a, rows, cols);
            r[(i - 1) + 4 * (j - 1)] = cof * f;
        }
    if (ok) *ok = true;
    return r;
}

void complex_cube_from_pairs(std::span<const float> flat, complex_cube& cube) {
    const std::size_t n = cube.values().size();
    if (flat.size() < 2 * n) engine_stop("complex_cube_from_pairs: flat array shorter than the cube");
    for (std::size_t k = 0; k < n; ++k) cube[k] = {flat[2 * k], flat[2 * k + 1]};
}

void complex_cube_to_pairs(const complex_cube& cube, std::span<float> flat) {
    const std::size_t n = cube.values().size();
    if (flat.size() < 2 * n) engine_stop("complex_cube_to_pairs: flat array shorter than the cube");
    for (std::size_t k = 0; k < n; ++k) {
        flat[2 * k] = cube[k].real();
        flat[2 * k + 1] = cube[k].imag();
    }
}

namespace {

template <typename T>
T exp_no_trap(T x) {
#if defined(__GLIBC__)
    fedisableexcept(FE_OVERFLOW | FE_UNDERFLOW);
#endif
    // The flags are cleared first so that only this evaluation decides.
    std::feclearexcept(FE_OVERFLOW | FE_UNDERFLOW);
    volatile T arg = x;
    volatile T value = std::exp(static_cast<T>(arg));
    const int raised = std::fetestexcept(FE_OVERFLOW | FE_UNDERFLOW);
    if (raised) {
        std::feclearexcept(FE_OVERFLOW | FE_UNDERFLOW);
        return (raised & FE_OVERFLOW) ? std::numeric_limits<T>::max() : T(0);
    }
    return value;
}

}  // namespace

double exponential_without_underflow_trap(double x) {
    return exp_no_trap(x);
}
float exponential_without_underflow_trap(float x) {
    return exp_no_trap(x);
}

float exponential_clamped(float x) {
    if (x > 88.72284f) return std::numeric_limits<float>::max();
    if (x < -87.33655f) return 0.0f;
    return std::exp(x);
}

double binomial_coefficient(std::int32_t n, std::int32_t k) {
    if (k < 0 || k > n || n < 0) return 0.0;
    if (k == 0 || k == n) return 1.0;
    if (k > n / 2) k = n - k;
    // C(n, j) = C(n, j - 1) * (n - j + 1) / j, product first, from j = 1 up.
    double c = 1.0;
    for (std::int32_t j = 1; j <= k; ++j) c = c * static_cast<double>(n - j + 1) / static_cast<double>(j);
    return c;
}

double factorial(std::int32_t n) {
    return n <= 0 ? 1.0 : static_cast<double>(n) * falling_product(n - 1.0);
}

double falling_product(double x) {
    if (!(x > 0.0)) return 1.0;
    // Beyond 171 the product exceeds the double range; stop walking the factors.
    if (x > 200.0) return std::numeric_limits<double>::infinity();
    // x * falling_product(x - 1): the innermost (smallest) factors multiply first.
    std::vector<double> factors;
    for (double f = x; f > 0.0; f -= 1.0) factors.push_back(f);
    double r = 1.0;
    for (auto it = factors.rbegin(); it != factors.rend(); ++it) r = *it * r;
    return r;
}

bezier_control bezier_point(std::span<const bezier_control> p, double t) {
    const auto n = static_cast<std::int32_t>(p.size());
    if (n == 0) return {0.0, 0.0};
    const std::int32_t big_n = n - 1;
    bezier_control out{0.0, 0.0};
    for (std::int32_t k = 0; k <= big_n; ++k) {
        double w;
        if (k == 0) {
            w = ipow(1.0 - t, big_n);
        } else {
            double c;
            if (k == big_n) {
                c = 1.0;
            } else if (k > big_n / 2) {
                c = binomial_coefficient(big_n, big_n - k);
            } else {
                c = binomial_coefficient(big_n, k - 1) * (big_n - k + 1) / k;
            }
            w = ipow(t, k) * ipow(1.0 - t, big_n - k) * c;
        }
        out[0] += p[static_cast<std::size_t>(k)][0] * w;
        out[1] += p[static_cast<std::size_t>(k)][1] * w;
    }
    return out;
}

}  // namespace zarn
