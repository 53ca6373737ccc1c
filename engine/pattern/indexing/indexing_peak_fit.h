// Peak fitting before indexing: the positions of the peaks found by the
// peak search are refined by fitting a profile model to the measured pattern
// around each peak. Peaks whose fitting intervals overlap are fitted together
// as a group, in 60 damped least-squares cycles with a guard against a rising
// agreement factor; the refined position, width and intensity of every
// fitted peak go back into the peak list.
//
// The model of one group window:
//   y(j) = background(j) + scale · Σ_t e(t) · φ_t(j) · A_t(j)
// with a straight background, one width law H² = W + V tanθ + U tan²θ
// (Lorentzian: H = W tanθ + V / cosθ) and one shape and asymmetry shared by
// the group; only positions and intensities belong to single peaks.
// Positions and widths in degrees 2θ; intensities are those of the counts.
#pragma once

#include <array>
#include <vector>

#include "base/errormod.h"
#include "pattern/peak_util.h"

namespace zarn {

/// The profile state the fit works on: kind (1 Pearson VII, 2 Gaussian,
/// 3 Lorentzian, 4 pseudo-Voigt), scale, zero, W, V, U, asymmetry A,
/// shape coefficients s0..s2, background coefficients a and b, and the
/// previous profile agreement factor.
struct peak_profile_state {
    int kind = 1;
    float scale = 1.0f;
    float zero = 0.0f;
    float w = 0.0f, v = 0.0f, u = 0.0f;
    float asym = 0.0f;
    float s0 = 0.8f, s1 = 0.0f, s2 = 0.0f;
    float bg_a = 0.0f, bg_b = 0.0f;
    float previous_rp = 0.0f;
    int cycle_limit = 60;
};

/// The pattern view of the fit: the working 2θ limits, the step, the
/// radiation kind and the zero point of the data command, and the switches.
struct peak_fit_settings {
    float two_theta_min = 0.0f;
    float two_theta_max = 180.0f;
    float step = 0.01f;
    int radiation = 0;  // 0 X-rays, 1 neutrons, 2 electrons
    float zero = -1.0e-9f;
    float wavelength = 1.54056f;
    bool refine = true;  // the peak-refinement switch of the peak search
    bool gui = false;
    int kind = 1;
};

struct peak_fit_state {
    peak_profile_state profile;
    peak_fit_settings settings;
};
peak_fit_state& peak_fit_module();
void peak_fit_release();

/// Refines the peaks of the current peak list that carry the refinement
/// mark; `status` holds "Peak search can't find peaks" for an empty list.
void search_peaks(ERROR_TYPE& status);

/// Fits all groups (first(k)..last(k) for a group start k, 1-based arrays
/// of n + 1 entries).
void fit_peak_groups(peak_array& peaks, int n, float zero, const std::vector<float>& lo, const std::vector<float>& hi,
                     const std::vector<int>& ilo, const std::vector<int>& ihi, const std::vector<int>& first,
                     const std::vector<int>& last);

/// Value of one peak shape (with its asymmetry) at x = 2θ_j − 2θ_t for a
/// width H and shape s (Pearson exponent m or pseudo-Voigt η), unit
/// intensity; used by the fit and its tests.
double peak_shape_value(int kind, double x, double h, double shape, double asym, double tan_theta);

}  // namespace zarn
