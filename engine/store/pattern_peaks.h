// The pattern peaks list (list type 39): the peaks that the peak search
// found in the powder pattern, kept for the profile-fitting and
// decomposition steps, and the pattern-peak arrays it is written from and
// read into.
//
// Layout (all words reals; integers converted): 1-5 preamble (11111, 39,
// serial, 0, -1); 6 preamble length 8; 7 record length R (3 selected-peaks
// form, 5 flagged form); 8 peak count n; then 200 records of R words from
// word 9: 2θ (degrees), height, FWHM (degrees 2θ), and in the flagged form
// the asymmetry figure and the selection flag. 608 or 1008 words; records
// n + 1 .. 200 are zero.
#pragma once

#include <array>
#include <cstdint>

namespace zarn {

inline constexpr int PATTERN_PEAK_CAPACITY = 200;

/// The peak search's arrays: found_peak_count peaks, entry i at [i - 1].
struct pattern_peak_state {
    std::int32_t found_peak_count = 0;
    std::array<float, PATTERN_PEAK_CAPACITY> found_peak_2theta{};
    std::array<float, PATTERN_PEAK_CAPACITY> found_peak_height{};
    std::array<float, PATTERN_PEAK_CAPACITY> found_peak_fwhm{};
    std::array<float, PATTERN_PEAK_CAPACITY> found_peak_asymmetry{};
    std::array<std::int32_t, PATTERN_PEAK_CAPACITY> found_peak_selected{};  // 1 = selected
};

pattern_peak_state& pattern_peak_module();
void pattern_peak_release();

/// Writes the selected-peaks form (R = 3) of the first found_peak_count
/// peaks. A count outside 0..200 is refused with a message. False on failure.
bool store_pattern_peak_list();
/// Writes the flagged form (R = 5) of the same peaks.
bool store_flagged_peak_list();
/// Reads list type 39 of either form: the count and each peak's 2θ, height
/// and FWHM (asymmetry and flags stay as they are). A stored count above 200
/// is refused and changes nothing.
bool read_pattern_peak_list();
/// Reads the flagged form with all five words of each record.
bool read_flagged_peak_list();

}  // namespace zarn
