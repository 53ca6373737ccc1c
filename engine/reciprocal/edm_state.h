// The electron-density-modification state: here only the settings and
// counters that the map truncation reads (the wanted fraction of kept map
// points, the cycle counters and the cell volume of the printed levels).
#pragma once

namespace zarn {

struct edm_state {
    float keep_fraction = -1.0e-8f;  // "thrm"; up to 1e-8 means the default 0.025
    int edm_cycle = 1;
    int edm_cycles = 6;
    float edm_cell_volume = 1.0f;
};
edm_state& edm_module();
void edm_release();

}  // namespace zarn
