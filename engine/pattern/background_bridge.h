// The background settings as the front end and the instruction file see them:
// the C layout of the settings record, its conversions, the settings query
// of data set 1, the repeated filter of a background curve and the reader of
// the "back" directive of %data.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "pattern/background.h"

extern "C" {

/// The background settings in the layout shared with the front end.
struct BKG_SETTINGS_C {
    std::int32_t kind = 0;
    bool automatic = true;
    std::int32_t n_coefficients = 6;
    std::int32_t iterations = 5;
    std::int32_t window = 50;
    double min_2theta = 0.0;
    double max_2theta = 0.0;
};

/// Sets data set 1's filter limits to the corrected 2θ of the first and last
/// points of its active range, then fills the record from its settings.
/// Without a data set the record is left as it is.
void get_background_settings(BKG_SETTINGS_C* record);
}

namespace zarn {

BKG_SETTINGS_C bkg_settings_to_c(const BKG_SETTINGS_TYPE& s);
BKG_SETTINGS_TYPE bkg_settings_from_c(const BKG_SETTINGS_C& c);

/// `iterations` times: each element becomes the smaller of itself and the
/// moving average of half-width `window` (none when iterations < 1).
void apply_background_filter(std::span<float> section, int iterations, int window);

/// Reads the "back" directive: exactly two integers, kind and number of
/// terms (1-36 sets the number with automatic off; anything else sets
/// automatic). status 0 on success, 1 with the settings untouched otherwise.
void parse_background_directive(BKG_SETTINGS_TYPE& settings, std::string_view text, int& status);

}  // namespace zarn
