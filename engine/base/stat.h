// Small statistics: a running accumulator of a series of values, the mean
// and variance of an array, a sigma-clipped mean, a scaled agreement index,
// an exchange sort carrying a companion array, and the listing of phase-error
// statistics by ranges of a reflection value.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zarn {

/// Running accumulator: the sums are taken of the values shifted by the first
/// value added since the last reset, so that large, close values keep their
/// variance's precision.
struct STAT_TYPE {
    std::int32_t n_values = 0;
    double shifted_sum = 0.0;
    double shifted_sum_squares = 0.0;
    double shift_value = 0.0;
};

/// Count and sums to 0 (the shift is replaced by the next value added).
void stat_reset(STAT_TYPE& s);
void stat_add(STAT_TYPE& s, double value);
/// Mean of the values added (not a number when none was added).
double stat_mean(const STAT_TYPE& s);
/// Sample variance with divisor n - 1 (not a number for fewer than two values).
double stat_variance(const STAT_TYPE& s);
std::int32_t stat_count(const STAT_TYPE& s);

/// Mean and sample variance (corrected two-pass formula) of x.
void mean_and_variance(std::span<const float> x, float& mean, float& variance);
/// Mean of the elements within k standard deviations of the mean (the plain
/// mean when none is); `rejected`, when given, receives the number left out.
void sigma_clipped_mean(std::span<const float> x, float k, float& mean, std::int32_t* rejected = nullptr);
/// 100 · Σ|a - s b| / Σa with s = Σa / Σb (an R value in per cent).
float scaled_r_factor(std::span<const float> a, std::span<const float> b);
/// Diminishing-increment exchange sort of x(first..n) (1-based; descending
/// when direction < 0, else ascending), exchanging c alongside.
void shell_sort_with_companion(std::int32_t direction, std::span<float> x, std::int32_t first, std::int32_t n,
                               std::span<std::int32_t> c);

/// Lists the mean phase errors (against phase2, and against its enantiomorph)
/// of reflections first..n with positive weight, by ranges of their key, on
/// the engine's listing. indices holds h, k, l per reflection; shift is the
/// origin shift applied to phase1 (phases in degrees). Gated by the listing
/// detail level: 0 lists nothing, 1 the header and the long rows, 2 or more
/// the long rows, a negative level the short rows.
void print_error_histogram(std::string_view title, std::span<const float> key,
                           std::span<const std::int32_t> indices, std::int32_t n, std::int32_t first,
                           std::span<const float> phase1, std::span<const float> phase2,
                           const std::array<float, 3>& shift, std::span<const float> weight,
                           std::int32_t number_of_bins, float upper_limit);

}  // namespace zarn
