// The MAD/SAD settings: here only what the map code reads, the anomalous
// scatterers of the cell content (at most eight species positions).
#pragma once

#include <array>

namespace zarn {

inline constexpr int MAD_MAX_ANOMALOUS_SPECIES = 8;

struct mad_state {
    int anomalous_species_count = 0;
    std::array<int, MAD_MAX_ANOMALOUS_SPECIES> anomalous_species_index{};  // 1-based species positions
};
mad_state& mad_module();
void mad_release();

}  // namespace zarn
