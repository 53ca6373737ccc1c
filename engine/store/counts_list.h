// The counts list (list type 37): the working powder pattern with the
// pattern and extraction set-up, handed from one command to the next; and
// the extraction set-up values that the extraction, the space-group
// determination and the indexing share.
//
// Layout, 320 + 11 (N + 1) words, all reals (integers converted):
//   1-5 head; 6 12; 7 11; 8 N; 9 0; 10 320; 11-12 first and last 2θ; 13 2θ
//   step; 16 asymmetry; 17 profile function (1 Pearson, 2 Gaussian,
//   3 Lorentzian, 4 pseudo-Voigt); 18-20 width coefficients; 21-23 mixing
//   parameters; 24-25 a*, b*; 26 peak width in FWHM; 27 scale factor;
//   28-29 first and last point in use; 30 the pseudo-translation value;
//   31 c*; 32-34 cos α*, cos β*, cos γ*; 35 completed extraction runs;
//   36 rows of the interval table; 37-42 the cell; 43 largest profile
//   window; 44-49 the (sin θ/λ)² coefficients; 51-320 the interval table,
//   10 rows of 27 words (columns 1-15 used), with the R-profile in word 309.
//   Then N point records of 11 words (2θ, counts, column 3, the 2θ as read,
//   the kept counts, the companion array's column 2, the kept 2θ) and a
//   closing record whose word 1 is 11111.
#pragma once

#include <array>
#include <cstdint>

namespace zarn {

inline constexpr int INTERVAL_ROWS = 10;

/// One row of the extraction's interval table.
struct interval_row {
    float start_2theta = 0.0f, end_2theta = 0.0f;
    std::int32_t first_point = 0, last_point = 0, first_reflection = 0, last_reflection = 0;
    float wide_start_2theta = 0.0f, wide_end_2theta = 0.0f;
    std::int32_t wide_first_point = 0, wide_last_point = 0, wide_first_reflection = 0, wide_last_reflection = 0;
    float scale = 0.0f;
};

/// The extraction set-up values the counts list carries.
struct extraction_setup_state {
    float twotheta_min = -0.01f;  // the data command's range ("rang"), -0.01 until given
    float twotheta_max = -0.01f;
    float twotheta_step = 0.0f;   // "step"
    int profile_kind = 1;         // 1 Pearson VII, 2 Gaussian, 3 Lorentzian, 4 pseudo-Voigt
    float asymmetry = 0.0f;
    std::array<float, 3> fwhm_coeff{};
    std::array<float, 3> shape_coeff{};
    float peak_width_factor = 10.0f;
    float scale_factor = 1.0f;
    int first_point = 0, last_point = 0;
    float pseudo_value = 0.0f;
    int completed_runs = 0;
    int interval_entries = 0;
    std::array<float, 6> working_cell{};
    std::array<float, 6> recip_cell{};  // a*, b*, c*, cos α*, cos β*, cos γ*
    std::array<float, 6> extraction_metric{};
    float r_profile = 0.0f;
    std::array<interval_row, INTERVAL_ROWS> intervals{};
};

extraction_setup_state& extraction_setup();
void extraction_setup_release();

/// Writes the working pattern (N points) and the set-up as list type 37.
/// N outside 0 .. the working pattern's points is refused.
bool store_counts_list(int n);
/// Restores the set-up from the list's preamble, returns N and positions
/// the cursor on the first point.
bool open_counts_list(int& n);
/// The next point: words 1-7 of its record and two zeros. Reading past the
/// N points is refused.
bool read_next_count_record(std::array<float, 9>& record);

}  // namespace zarn
