// The electron-density-modification state: here only the settings and
// counters that the map truncation reads (the wanted fraction of kept map
// points, the cycle counters and the cell volume of the printed levels).
#pragma once

#include <cstdint>
#include <vector>

namespace zarn {

struct edm_state {
    float keep_fraction = -1.0e-8f;  // "thrm"; up to 1e-8 means the default 0.025
    int edm_cycle = 1;
    int edm_cycles = 6;
    float edm_cell_volume = 1.0f;
    /// Per reflection of the phasing table: the packed index
    /// h 262144 + (k + 256) 512 + (l + 256) and the map coefficient.
    std::vector<std::int32_t> refl_packed;
    std::vector<float> map_coef;
    /// 0: the map coefficients are the |E| of the phasing table, else its |F|.
    int data_kind = 0;
};
edm_state& edm_module();
void edm_release();

}  // namespace zarn
