// The peaks of the working pattern that stand clear of their neighbours,
// for the absence survey of the space-group determination: which calculated
// reflections are really seen on their own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zarn {

struct space_group_peak {
    float two_theta = 0.0f;  // degrees, on the pattern's corrected scale (column 7)
    float height = 0.0f;     // counts at the peak's point
    float fwhm = 0.0f;       // degrees 2θ
    std::int32_t strong = 0; // the height exceeds three times the level around it
};

/// Searches the counts (column 5 of the working pattern) less the working
/// background (lowered to the counts where it lies above them; that change
/// stays) for well-shaped peaks, highest first, removing a Gaussian of each
/// peak found, at most min(number of reflections, 200) of them; then keeps,
/// in ascending 2θ, those whose counts dip between them and the next peaks,
/// that rise above the level around them with a smooth flank and, unless
/// strong, whose nearest reflection of `refl_two_theta` is itself separated
/// from the reflections beside it. `step` is the pattern's 2θ step; with
/// `listing` the banner and the peaks go to the listing.
std::vector<space_group_peak> peak_search_for_space_group(std::span<const float> refl_two_theta, float step,
                                                          bool listing);

}  // namespace zarn
