// The reflection list of the job's current cell and space group between the
// pattern's 2θ limits: generated whenever the cell or the group changes,
// handed to the first crystal phase and kept as the engine's current list
// together with the per-reflection arrays of the reciprocal-space stages.
// The engine's current list and its largest indices are those of the
// current crystal (current_reflections, hkl_max).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "crystal/reflection_type_util.h"

namespace zarn {

/// A list above this many reflections is reported through status 1.
inline constexpr int REFLECTION_REPORT_LIMIT = 3000;

struct reflection_generation_state {
    float list_rho_min = 0.0f;  // ρ = 1/(2d)² at the lower 2θ limit
    float list_rho_max = 0.0f;  // at the upper limit
    // Per-reflection arrays, entry i for reflection i of the list.
    std::vector<std::array<std::int32_t, 5>> index_table;  // h, k, l, 1, phase*32 + code
    std::vector<float> two_theta;
    std::vector<std::int32_t> multiplicity;
    std::vector<std::array<float, 4>> intensity_table;  // 0, 0, 0, 0.0001
    std::vector<float> work;
    std::vector<float> known_amplitudes;
};
reflection_generation_state& reflection_generation_module();
void reflection_generation_release();

/// Generates the reflections of the current cell and group between
/// pattern_2theta_min and pattern_2theta_max. status 0, or 1 above 3000
/// reflections; with print the report box goes to the listing.
void generate_reflection_list(std::span<const float> wavelengths, int& status, bool print);

}  // namespace zarn
