// The Fourier recycling working state of the density-modification stage:
// here only the part that the map code reads and writes (the count of
// coefficients written for the current map, the number of phased
// reflections and the reflection code words).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zarn {

struct recycling_state {
    std::int32_t refl_written = 0;   // coefficients written for the current map
    std::int32_t nrefl_phased = 0;   // reflections phased by the current set
    /// Five code words per reflection (the fifth carries the phase restriction).
    std::vector<std::array<std::int32_t, 5>> refl_codes;
};
recycling_state& recycling_module();
void recycling_release();

}  // namespace zarn
