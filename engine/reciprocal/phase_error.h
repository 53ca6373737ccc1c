// Phase error over the permissible origins: two phase sets of the same
// reflections compared for every permissible origin shift and both
// enantiomorphs, the best one kept; for polar groups the free shift along
// the polar axes found by a Fourier search on a grid. The results stay in
// the module for the callers (trial ranking, Patterson, MAD phasing, density
// modification, structure comparison); the lowest error met since the run
// started is kept.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zarn {

struct phase_error_state {
    std::array<float, 3> best_origin_shift{};
    float best_origin_sign = 1.0f;
    std::array<float, 3> other_sign_shift{};
    float mean_phase_error = 0.0f;
    float weighted_phase_error = 0.0f;
    std::array<float, 2> phase_error_plus{9999.0f, 9999.0f};   // unweighted, weighted
    std::array<float, 2> phase_error_minus{9999.0f, 9999.0f};
    int phase_error_count = 0;
    float phase_error_weight_sum = 0.0f;
    float lowest_phase_error = 9999.0f;
    float lowest_phase_error_label = 0.0f;
    int lowest_phase_error_count = 0;
    std::string phase_error_line;  // 300 characters
    std::vector<float> polar_re, polar_im;  // the polar search grid
};
phase_error_state& phase_error_module();
/// Back to the start-of-run values (lowest error 9999, label and count 0).
void phase_error_release();

/// Compares phases2 (whole degrees; the enantiomorph sign applies to it)
/// with phases1 over reflections offset+1 .. last (1-based) whose weight is
/// positive: indices (h, k, l) of reflection i at [3 (i-1) ..]. Fills the
/// module results; print non-zero writes the result line to the listing
/// (in a polar group print is first reduced by 10 when above 9).
void phase_error_best_origin(int label, const std::int32_t* indices, const std::int32_t* phases1,
                             const std::int32_t* phases2, int last, int offset, const float* weights, int print);

/// The phase difference (degrees, 0 .. 180) of one reflection for an origin
/// shift s and a sign f: |fmod(360 h.s + phi1 - f phi2, 360)|, folded.
float phase_difference(int h, int k, int l, const std::array<float, 3>& s, float f, int phi1, int phi2);

}  // namespace zarn
