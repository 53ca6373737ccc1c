// The intensity extraction's own peak search: peaks stripped one after
// another from the working pattern as Gaussians with a linear asymmetry,
// merged and ranked, then rejected by strength, overlap, shape, width and
// background. The survivors are left in the pattern peaks list
// (store/pattern_peaks.h) and stored as list type 39.
#pragma once

#include <cstdint>
#include <span>

namespace zarn {

/// Runs the search with the thresholds of the job's radiation and keeps the
/// flagged peaks; status 1111 when every peak was rejected.
void extraction_peak_search(std::int32_t& status);
/// The search itself between the two 2θ limits (which become the pattern's
/// first and last 2θ); T: strength threshold in per cent of the strongest,
/// B: background factor.
void search_and_reject_peaks(float& first_2theta, float& last_2theta, float strength, float background_factor,
                             std::int32_t& status);
/// Clears the flag of peak g unless a cubic fitted to the m samples (x, y)
/// has a maximum near sample c between its ends; a singular fit keeps it.
void cubic_peak_test(std::int32_t g, std::span<const float> x, std::span<const float> y, std::int32_t m,
                     std::int32_t c);
/// Moves the flagged peaks to the front, keeps their count and stores them (three words per peak).
void store_flagged_peaks();

}  // namespace zarn
