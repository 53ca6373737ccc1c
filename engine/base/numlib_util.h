// Numerical library: argument checks and stops, array utilities, and the
// sequences and polynomial values built by block doubling.
//
// A failed check or a failed algorithm is final for the current engine step:
// it throws NumlibStop (an EngineStop) whose text is the library's one-line
// report ("nrerror: ..." and the tag or message) and which also carries the
// stop text ("program terminated by assert_eq2", ...).
#pragma once

#include <complex>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_stop.h"
#include "base/numlib_matrix.h"

namespace zarn {

/// The stop of the numerical library: what() is the report line, stop_text()
/// names the check or routine that ended the step.
class NumlibStop : public EngineStop {
public:
    NumlibStop(const std::string& line, std::string stop_text)
        : EngineStop(line), stop_text_(std::move(stop_text)) {}
    const std::string& stop_text() const noexcept { return stop_text_; }
    std::string report() const override { return std::string(what()) + "\n" + stop_text_; }

private:
    std::string stop_text_;
};

// ---------------------------------------------------------------------------
// Stops and argument checks
// ---------------------------------------------------------------------------

/// Ends the step with "nrerror: " and the message.
[[noreturn]] void nrerror(std::string_view message);

void assert1(bool n1, std::string_view tag);
void assert2(bool n1, bool n2, std::string_view tag);
void assert3(bool n1, bool n2, bool n3, std::string_view tag);
void assert4(bool n1, bool n2, bool n3, bool n4, std::string_view tag);
/// Passes when every element is true; an empty vector passes.
void assert_v(const std::vector<bool>& n, std::string_view tag);

/// Equal-extent checks: return the common value.
int assert_eq2(int n1, int n2, std::string_view tag);
int assert_eq3(int n1, int n2, int n3, std::string_view tag);
int assert_eq4(int n1, int n2, int n3, int n4, std::string_view tag);
/// Every element must equal the first; returns the first. An empty list fails.
int assert_eqn(std::initializer_list<int> n, std::string_view tag);

/// Extent of a span as the library's 32-bit count.
template <class T>
inline int extent(std::span<T> v) {
    return static_cast<int>(v.size());
}

// ---------------------------------------------------------------------------
// Array utilities
// ---------------------------------------------------------------------------

/// Copies min(len(src), len(dest)) elements; copied and not_copied receive the
/// counts. The rest of dest is left as it was.
void copy_array_real(std::span<const float> src, std::span<float> dest, int& copied, int& not_copied);
void copy_array_double(std::span<const double> src, std::span<double> dest, int& copied, int& not_copied);
void copy_array_int(std::span<const int> src, std::span<int> dest, int& copied, int& not_copied);

/// 1-based position of the first smallest (largest) element; 1 for an empty
/// vector or one without any element below +inf (above -inf).
int position_of_min(std::span<const float> v);
int position_of_max(std::span<const float> v);

void swap_int(int& a, int& b);
void swap_real(float& a, float& b);
void swap_real_vectors(std::span<float> a, std::span<float> b);
void swap_complex(std::complex<float>& a, std::complex<float>& b);
void swap_complex_vectors(std::span<std::complex<float>> a, std::span<std::complex<float>> b);
void swap_complex_matrices(matrix_view<std::complex<float>> a, matrix_view<std::complex<float>> b);
void swap_dcomplex(std::complex<double>& a, std::complex<double>& b);
void swap_dcomplex_vectors(std::span<std::complex<double>> a, std::span<std::complex<double>> b);
void swap_dcomplex_matrices(matrix_view<std::complex<double>> a, matrix_view<std::complex<double>> b);
void swap_real_where(float& a, float& b, bool mask);
void swap_real_vectors_where(std::span<float> a, std::span<float> b, const std::vector<bool>& mask);
void swap_real_matrices_where(matrix_view<float> a, matrix_view<float> b, matrix_view<const bool> mask);

/// m(j,j) *= d(j); len(d) must equal min(rows, cols) (tag "diagmult_rv").
void diagmult_rv(matrix_view<float> m, std::span<const float> d);
/// m(j,j) *= s over the diagonal.
void scale_diagonal(matrix_view<float> m, float s);

/// Element (i,j) = a(i)*b(j).
matrix<float> outer_product(std::span<const float> a, std::span<const float> b);
matrix<bool> outer_and(const std::vector<bool>& a, const std::vector<bool>& b);

/// dest(dest_index(j)) += source(j) in the order of j; indices (1-based)
/// outside dest are skipped.
void scatter_add_r(std::span<float> dest, std::span<const float> source, std::span<const int> dest_index);
void scatter_add_d(std::span<double> dest, std::span<const double> source, std::span<const int> dest_index);

/// Euclidean norm in single precision, unscaled.
float vector_norm(std::span<const float> v);

/// first, first+inc, ... (n terms, none when n <= 0), by block doubling.
std::vector<float> arithmetic_progression(float first, float increment, int n);
std::vector<double> arithmetic_progression_dp(double first, double increment, int n);
/// Writes count terms first, first+inc, ... into result (which must hold them).
void arithmetic_progression_int(std::span<int> result, int first, int increment, int count);

// ---------------------------------------------------------------------------
// Sequences and polynomial values
// ---------------------------------------------------------------------------

std::vector<float> geometric_progression(float first, float factor, int n);
/// Running sums seed + v(1) + ... + v(j), wrapping in 32-bit arithmetic.
std::vector<int> cumulative_sum_int(std::span<const int> values, std::optional<int> seed = std::nullopt);
/// count values e^(2 pi i (j-1)/n); n must not be 0, count < 1 gives none.
std::vector<std::complex<float>> roots_of_unity(int n, int count);
/// c(1) + c(2) x + ... (constant term first); 0 for no coefficients.
float poly_eval(float x, std::span<const float> c);
std::vector<float> polynomial_values(std::span<const float> x, std::span<const float> c);

}  // namespace zarn
