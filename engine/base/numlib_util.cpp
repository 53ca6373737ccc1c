#include "base/numlib_util.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace zarn {

namespace {

[[noreturn]] void stop_with(const std::string& line, const char* check) {
    throw NumlibStop(line, std::string("program terminated by ") + check);
}

[[noreturn]] void assertion_failed(std::string_view tag, const char* check) {
    stop_with("nrerror: an assertion failed with this tag:" + std::string(tag), check);
}

[[noreturn]] void assert_eq_failed(std::string_view tag, const char* check) {
    stop_with("nrerror: an assert_eq failed with this tag:" + std::string(tag), check);
}

// Complex product written out, so that every rounding is the one intended.
std::complex<float> cmul(std::complex<float> a, std::complex<float> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}  // namespace

// ---------------------------------------------------------------------------
// Stops and argument checks
// ---------------------------------------------------------------------------

void nrerror(std::string_view message) {
    stop_with("nrerror: " + std::string(message), "nrerror");
}

void assert1(bool n1, std::string_view tag) {
    if (!n1) assertion_failed(tag, "assert1");
}

void assert2(bool n1, bool n2, std::string_view tag) {
    if (!(n1 && n2)) assertion_failed(tag, "assert2");
}

void assert3(bool n1, bool n2, bool n3, std::string_view tag) {
    if (!(n1 && n2 && n3)) assertion_failed(tag, "assert3");
}

void assert4(bool n1, bool n2, bool n3, bool n4, std::string_view tag) {
    if (!(n1 && n2 && n3 && n4)) assertion_failed(tag, "assert4");
}

void assert_v(const std::vector<bool>& n, std::string_view tag) {
    for (bool b : n)
        if (!b) assertion_failed(tag, "assert_v");
}

int assert_eq2(int n1, int n2, std::string_view tag) {
    if (n1 != n2) assert_eq_failed(tag, "assert_eq2");
    return n1;
}

int assert_eq3(int n1, int n2, int n3, std::string_view tag) {
    if (n1 != n2 || n1 != n3) assert_eq_failed(tag, "assert_eq3");
    return n1;
}

int assert_eq4(int n1, int n2, int n3, int n4, std::string_view tag) {
    if (n1 != n2 || n1 != n3 || n1 != n4) assert_eq_failed(tag, "assert_eq4");
    return n1;
}

int assert_eqn(std::initializer_list<int> n, std::string_view tag) {
    if (n.size() == 0) assert_eq_failed(tag, "assert_eqn");
    int first = *n.begin();
    for (int v : n)
        if (v != first) assert_eq_failed(tag, "assert_eqn");
    return first;
}

// ---------------------------------------------------------------------------
// Array utilities
// ---------------------------------------------------------------------------

namespace {

template <class T>
void copy_counted(std::span<const T> src, std::span<T> dest, int& copied, int& not_copied) {
    std::size_t n = std::min(src.size(), dest.size());
    for (std::size_t i = 0; i < n; ++i) dest[i] = src[i];
    copied = static_cast<int>(n);
    not_copied = static_cast<int>(src.size() - n);
}

template <class T>
void swap_elements(std::span<T> a, std::span<T> b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        T t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

template <class T>
void swap_matrix_elements(matrix_view<T> a, matrix_view<T> b) {
    int r = std::min(a.rows(), b.rows());
    int c = std::min(a.cols(), b.cols());
    for (int j = 0; j < c; ++j)
        for (int i = 0; i < r; ++i) {
            T t = a(i, j);
            a(i, j) = b(i, j);
            b(i, j) = t;
        }
}

template <class T>
void scatter_add(std::span<T> dest, std::span<const T> source, std::span<const int> dest_index,
                 std::string_view tag) {
    int n = assert_eq2(extent(source), extent(dest_index), tag);
    int nd = extent(dest);
    for (int j = 0; j < n; ++j) {
        int i = dest_index[j];
        if (i >= 1 && i <= nd) dest[i - 1] = dest[i - 1] + source[j];
    }
}

template <class T>
std::vector<T> arith_prog(T first, T increment, int n, T eight) {
    std::vector<T> r;
    if (n <= 0) return r;
    r.resize(n);
    r[0] = first;
    if (n <= 16) {
        for (int k = 1; k < n; ++k) r[k] = r[k - 1] + increment;
        return r;
    }
    for (int k = 1; k < 8; ++k) r[k] = r[k - 1] + increment;
    T step = increment * eight;
    int k = 8;
    while (k < n) {
        // 1-based: element j = step + element (j - k), j = k+1 .. min(2k, n)
        int last = std::min(2 * k, n);
        for (int j = k + 1; j <= last; ++j) r[j - 1] = step + r[j - k - 1];
        step = step + step;
        k *= 2;
    }
    return r;
}

}  // namespace

void copy_array_real(std::span<const float> src, std::span<float> dest, int& copied, int& not_copied) {
    copy_counted(src, dest, copied, not_copied);
}
void copy_array_double(std::span<const double> src, std::span<double> dest, int& copied, int& not_copied) {
    copy_counted(src, dest, copied, not_copied);
}
void copy_array_int(std::span<const int> src, std::span<int> dest, int& copied, int& not_copied) {
    copy_counted(src, dest, copied, not_copied);
}

int position_of_min(std::span<const float> v) {
    float best = std::numeric_limits<float>::infinity();
    int pos = 1;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] < best) {
            best = v[i];
            pos = static_cast<int>(i) + 1;
        }
    return pos;
}

int position_of_max(std::span<const float> v) {
    float best = -std::numeric_limits<float>::infinity();
    int pos = 1;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] > best) {
            best = v[i];
            pos = static_cast<int>(i) + 1;
        }
    return pos;
}

void swap_int(int& a, int& b) {
    int t = a;
    a = b;
    b = t;
}
void swap_real(float& a, float& b) {
    float t = a;
    a = b;
    b = t;
}
void swap_real_vectors(std::span<float> a, std::span<float> b) {
    swap_elements(a, b);
}
void swap_complex(std::complex<float>& a, std::complex<float>& b) {
    std::complex<float> t = a;
    a = b;
    b = t;
}
void swap_complex_vectors(std::span<std::complex<float>> a, std::span<std::complex<float>> b) {
    swap_elements(a, b);
}
void swap_complex_matrices(matrix_view<std::complex<float>> a, matrix_view<std::complex<float>> b) {
    swap_matrix_elements(a, b);
}
void swap_dcomplex(std::complex<double>& a, std::complex<double>& b) {
    std::complex<double> t = a;
    a = b;
    b = t;
}
void swap_dcomplex_vectors(std::span<std::complex<double>> a, std::span<std::complex<double>> b) {
    swap_elements(a, b);
}
void swap_dcomplex_matrices(matrix_view<std::complex<double>> a, matrix_view<std::complex<double>> b) {
    swap_matrix_elements(a, b);
}
void swap_real_where(float& a, float& b, bool mask) {
    if (mask) swap_real(a, b);
}
void swap_real_vectors_where(std::span<float> a, std::span<float> b, const std::vector<bool>& mask) {
    std::size_t n = std::min({a.size(), b.size(), mask.size()});
    for (std::size_t i = 0; i < n; ++i)
        if (mask[i]) swap_real(a[i], b[i]);
}
void swap_real_matrices_where(matrix_view<float> a, matrix_view<float> b, matrix_view<const bool> mask) {
    int r = std::min({a.rows(), b.rows(), mask.rows()});
    int c = std::min({a.cols(), b.cols(), mask.cols()});
    for (int j = 0; j < c; ++j)
        for (int i = 0; i < r; ++i)
            if (mask(i, j)) swap_real(a(i, j), b(i, j));
}

void diagmult_rv(matrix_view<float> m, std::span<const float> d) {
    int n = assert_eq2(extent(d), std::min(m.rows(), m.cols()), "diagmult_rv");
    for (int j = 0; j < n; ++j) m(j, j) = m(j, j) * d[j];
}

void scale_diagonal(matrix_view<float> m, float s) {
    int n = std::min(m.rows(), m.cols());
    for (int j = 0; j < n; ++j) m(j, j) = m(j, j) * s;
}

matrix<float> outer_product(std::span<const float> a, std::span<const float> b) {
    matrix<float> r(extent(a), extent(b));
    for (int j = 0; j < r.cols(); ++j)
        for (int i = 0; i < r.rows(); ++i) r(i, j) = a[i] * b[j];
    return r;
}

matrix<bool> outer_and(const std::vector<bool>& a, const std::vector<bool>& b) {
    matrix<bool> r(static_cast<int>(a.size()), static_cast<int>(b.size()), false);
    for (int j = 0; j < r.cols(); ++j)
        for (int i = 0; i < r.rows(); ++i) r(i, j) = a[i] && b[j];
    return r;
}

void scatter_add_r(std::span<float> dest, std::span<const float> source, std::span<const int> dest_index) {
    scatter_add(dest, source, dest_index, "scatter_add_r");
}
void scatter_add_d(std::span<double> dest, std::span<const double> source, std::span<const int> dest_index) {
    scatter_add(dest, source, dest_index, "scatter_add_d");
}

float vector_norm(std::span<const float> v) {
    float s = 0.0f;
    for (float x : v) s += x * x;
    return std::sqrt(s);
}

std::vector<float> arithmetic_progression(float first, float increment, int n) {
    return arith_prog<float>(first, increment, n, 8.0f);
}
std::vector<double> arithmetic_progression_dp(double first, double increment, int n) {
    return arith_prog<double>(first, increment, n, 8.0);
}

void arithmetic_progression_int(std::span<int> result, int first, int increment, int count) {
    if (count < 1) return;
    assert1(extent(result) >= count, "arithmetic_progression_int");
    // Integer terms are exact, so the block scheme and the plain recurrence agree;
    // the sums wrap in 32-bit arithmetic like the running form would.
    std::uint32_t t = static_cast<std::uint32_t>(first);
    for (int k = 0; k < count; ++k) {
        result[k] = static_cast<int>(t);
        t += static_cast<std::uint32_t>(increment);
    }
}

// ---------------------------------------------------------------------------
// Sequences and polynomial values
// ---------------------------------------------------------------------------

std::vector<float> geometric_progression(float first, float factor, int n) {
    std::vector<float> r;
    if (n <= 0) return r;
    r.resize(n);
    r[0] = first;
    if (n <= 4) {
        for (int k = 1; k < n; ++k) r[k] = factor * r[k - 1];
        return r;
    }
    r[1] = factor * first;
    float step = factor * factor;
    int k = 2;
    while (k < n) {
        int last = std::min(2 * k, n);
        for (int j = k + 1; j <= last; ++j) r[j - 1] = step * r[j - k - 1];
        step = step * step;
        k *= 2;
    }
    return r;
}

std::vector<int> cumulative_sum_int(std::span<const int> values, std::optional<int> seed) {
    using u32 = std::uint32_t;
    int n = extent(values);
    std::vector<int> r(n);
    if (n == 0) return r;
    u32 s = static_cast<u32>(seed.value_or(0));
    r[0] = static_cast<int>(static_cast<u32>(values[0]) + s);
    if (n < 16) {
        for (int i = 1; i < n; ++i)
            r[i] = static_cast<int>(static_cast<u32>(r[i - 1]) + static_cast<u32>(values[i]));
        return r;
    }
    std::vector<int> p(n / 2);
    for (int k = 0; k < n / 2; ++k)
        p[k] = static_cast<int>(static_cast<u32>(values[2 * k]) + static_cast<u32>(values[2 * k + 1]));
    std::vector<int> q = cumulative_sum_int(p, seed.value_or(0));
    // 1-based: element 2k = q(k); element 2k+1 = element 2k + values(2k+1)
    for (int k = 1; k <= n / 2; ++k) r[2 * k - 1] = q[k - 1];
    for (int k = 1; k <= (n - 1) / 2; ++k)
        r[2 * k] = static_cast<int>(static_cast<u32>(r[2 * k - 1]) + static_cast<u32>(values[2 * k]));
    return r;
}

std::vector<std::complex<float>> roots_of_unity(int n, int count) {
    std::vector<std::complex<float>> r;
    if (count < 1) return r;
    if (n == 0) nrerror("roots_of_unity: n must not be zero");
    r.resize(count);
    r[0] = {1.0f, 0.0f};
    int k = 1;
    while (k < count) {
        float theta = (6.2831855f / static_cast<float>(n)) * static_cast<float>(k);
        r[k] = {std::cos(theta), std::sin(theta)};
        int last = std::min(2 * k, count);
        // 1-based: element j = element (k+1) * element (j-k), j = k+2 .. last
        for (int j = k + 2; j <= last; ++j) r[j - 1] = cmul(r[k], r[j - k - 1]);
        k *= 2;
    }
    return r;
}

float poly_eval(float x, std::span<const float> c) {
    int n = extent(c);
    if (n <= 0) return 0.0f;
    if (n < 8) {
        float v = c[n - 1];
        for (int i = n - 2; i >= 0; --i) v = x * v + c[i];
        return v;
    }
    // Pairwise folding: each pass halves the coefficient list.
    std::vector<float> w(c.begin(), c.end());
    w.push_back(0.0f);
    float q = x;
    int len = n;
    std::vector<float> t;
    while (true) {
        w[len] = 0.0f;
        int h = (len + 1) / 2;
        t.resize(h);
        for (int i = 0; i < h; ++i) t[i] = w[2 * i] + q * w[2 * i + 1];
        for (int i = 0; i < h; ++i) w[i] = t[i];
        if (h == 1) return w[0];
        q = q * q;
        len = h;
    }
}

std::vector<float> polynomial_values(std::span<const float> x, std::span<const float> c) {
    int n = extent(c);
    int m = extent(x);
    std::vector<float> r(m, 0.0f);
    if (n <= 0) return r;
    if (n < m || n < 8) {
        for (int i = 0; i < m; ++i) r[i] = c[n - 1];
        for (int k = n - 2; k >= 0; --k)
            for (int i = 0; i < m; ++i) r[i] = c[k] + x[i] * r[i];
        return r;
    }
    for (int i = 0; i < m; ++i) r[i] = poly_eval(x[i], c);
    return r;
}

}  // namespace zarn
