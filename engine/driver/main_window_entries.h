// Small engine entries that the main window calls outside any run: the job
// summary, the Stop / Skip / Cycle request word, the profile-curves switch
// and the reflection table rows of the HKL-list dialog.
#pragma once

#include <array>
#include <cstdint>

#include "crystal/reflection_type_util.h"

namespace zarn {

/// One reflection as the HKL-list dialog receives it: h, k, l,
/// multiplicity, 2θ (degrees), d (Å), Fo, Fc, phase angle, phase number.
struct reflection_table_row {
    std::int32_t h = 0, k = 0, l = 0, multiplicity = 0;
    float two_theta = 0.0f, d = 0.0f, f_obs = 0.0f, f_calc = 0.0f;
    std::int32_t phase_angle = 0;
    std::int32_t phase_number = 0;
};
static_assert(sizeof(reflection_table_row) == 40, "ten 4-byte words");

/// The row of one reflection; d from (sin θ/λ)² (0 when that is not positive).
reflection_table_row reflection_to_table_row(const REFLECTION_TYPE& r, std::int32_t phase_number = 0);

/// Writes the summary of the current job to the file (replaced); a file that
/// cannot be opened is silently not written.
extern "C" void write_job_summary(const char* path, int length);
/// Leaves a request for the running procedure: 1 stop, 2 skip, 3 next cycle.
extern "C" void set_user_request(int request);
/// Switches the calculated profile of every reflection in the pattern plot on (1) or off (0).
extern "C" void set_profile_curves_shown(int on);

}  // namespace zarn
