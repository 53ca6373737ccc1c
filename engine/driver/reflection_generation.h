// The reflection list of the job's current cell and space group between the
// pattern's 2θ limits: generated whenever the cell or the group changes,
// handed to the first crystal phase and kept as the engine's current list
// together with the working reflection arrays (store/riflessi.h), which also
// keep the list's ρ limits. The engine's current list and its largest
// indices are those of the current crystal (current_reflections, hkl_max).
#pragma once

#include <span>

#include "crystal/reflection_type_util.h"

namespace zarn {

/// A list above this many reflections is reported through status 1.
inline constexpr int REFLECTION_REPORT_LIMIT = 3000;

/// Generates the reflections of the current cell and group between
/// pattern_2theta_min and pattern_2theta_max. status 0, 1 above 3000
/// reflections, -1 when a known structure was to be matched (not available in
/// this build); with print the report box goes to the listing.
void generate_reflection_list(std::span<const float> wavelengths, int& status, bool print);

}  // namespace zarn
