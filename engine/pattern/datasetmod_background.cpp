// The data set's background estimation over its active range.
#include <algorithm>

#include "pattern/datasetmod.h"

namespace zarn {

void estimate_dataset_background(DATASET_TYPE& ds) {
    ds.background_coefficients.resize(MAX_BACKGROUND_TERMS, 0.0f);
    ds.background_refine_flags.assign(MAX_BACKGROUND_TERMS, 0);
    ds.background_work.assign(MAX_BACKGROUND_TERMS, 0.0f);
    const int n = dataset_point_count(ds);
    const int first = std::max(ds.first, 1), last = std::min(ds.last, n);
    const int len = std::max(0, last - first + 1);
    ds.background_curve.assign(static_cast<std::size_t>(len), 0.0f);
    ds.background_curve_present = true;
    if (len == 0 || static_cast<int>(ds.corrected_two_theta.size()) < last) return;
    std::span<const float> x(ds.corrected_two_theta.data() + (first - 1), static_cast<std::size_t>(len));
    std::span<const float> y(ds.counts.data() + (first - 1), static_cast<std::size_t>(len));
    const float lambda = ds.wavelengths.empty() ? DEFAULT_WAVELENGTH_1 : ds.wavelengths[0];
    estimate_background(x, y, ds.background_curve, ds.background_points, ds.background_coefficients,
                        ds.reference_2theta, ds.background_settings, lambda);
}

}  // namespace zarn
