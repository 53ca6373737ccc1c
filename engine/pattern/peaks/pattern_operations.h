// Operations on the working pattern: stripping the Kα2 contribution from the
// counts, cutting the pattern to a point range, refreshing the first data
// set's background, and the weighted cubic peak test of the extraction's
// peak search. The working pattern is the "Conteggi" table (column 1 2θ,
// column 2 counts, column 7 the 2θ as plotted; background table column 1).
#pragma once

#include <cstdint>
#include <span>

namespace zarn {

/// The histogram of the Kα2 line with B bars (3, 5 or 7; any other value
/// takes the seven-bar row): wavelength ratios to Kα1 and negative weights.
struct kalpha2_histogram {
    int bars = 0;
    float ratio[7] = {};
    float weight[7] = {};
};
kalpha2_histogram kalpha2_bars(int bars);

/// Strips Kα2 from the working counts and the first data set's counts with
/// the job's histogram; writes its listing line and, in window runs, the
/// status line and the plot.
void strip_kalpha2();
/// Strips Kα2 from the counts y(1..n) at 2θ x(1..n) (degrees, ascending).
void strip_kalpha2_counts(std::span<const float> x, std::span<float> y, const kalpha2_histogram& histogram);
/// Cuts the working pattern to the selected point range (and reports it).
void cut_pattern_to_range();
/// The first data set's active range becomes 1..k (k nearest the last 2θ),
/// its background is re-estimated and copied into the working background; with
/// show, the background curve and points are switched on in the plot.
void refresh_background(bool show);
/// Fits y ≈ a0 + a1 x + a2 x² + a3 x³ to the m samples (weights 1/|y| when
/// weighted) and answers whether the cubic has a maximum at its stationary
/// point nearest sample c (1-based) between the ends; `solved` is false
/// when the normal equations are singular.
bool fitted_cubic_has_maximum(std::span<const float> x, std::span<const float> y, std::int32_t m, std::int32_t c,
                              bool weighted, bool& solved);
/// The cubic peak test of peak p with weights 1/|y|: clears its flag in the
/// pattern peaks list unless the fitted cubic has a maximum near sample s
/// (1-based) between its ends.
void cubic_peak_test_weighted(std::int32_t p, std::span<const float> x, std::span<const float> y, std::int32_t m,
                              std::int32_t s);

}  // namespace zarn
