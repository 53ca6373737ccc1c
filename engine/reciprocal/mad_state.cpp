// Allocation of the MAD work arrays and the curve tables.
#include <algorithm>

#include "reciprocal/mad_state.h"

namespace zarn {

void ensure_mad_tables() {
    mad_state& m = mad_module();
    if (m.sum_f0_squared.empty()) m.sum_f0_squared.assign(static_cast<std::size_t>(MAD_CURVE_POINTS) * MAD_MAX_WAVELENGTHS, 0.0);
    const std::size_t species = static_cast<std::size_t>(MAD_CURVE_POINTS) * MAD_MAX_ANOMALOUS_SPECIES * MAD_MAX_WAVELENGTHS;
    if (m.anomalous_f_table.empty()) m.anomalous_f_table.assign(species, 0.0);
    if (m.anomalous_f2_table.empty()) m.anomalous_f2_table.assign(species, 0.0);
    if (m.model_e_disp.empty()) {
        m.model_e_disp.assign(MAD_REFLECTION_CAPACITY, 0.0f);
        m.model_f_disp.assign(MAD_REFLECTION_CAPACITY, 0.0f);
        m.model_phase_disp.assign(MAD_REFLECTION_CAPACITY, 0);
    }
}

void alloc_mad_arrays(int mode, int count) {
    mad_state& m = mad_module();
    if (mode != 1) {
        if (!m.allocated) return;
        m.selection_work = {};
        m.selection_flags = {};
        m.selection_values_a = {};
        m.selection_values_b = {};
        m.model_e = {};
        m.model_f = {};
        m.wavelength_values = {};
        m.restriction_codes = {};
        m.wavelength_weights = {};
        m.saved_weights = {};
        m.saved_anomalous_phases = {};
        m.saved_phases = {};
        m.allocated = false;
        m.capacity = 0;
        return;
    }
    if (!m.allocated) {
        const std::size_t c = static_cast<std::size_t>(std::max(0, count));
        m.capacity = static_cast<int>(c);
        m.restriction_codes.assign(c, 0);
        m.wavelength_weights.assign(c * MAD_MAX_WAVELENGTHS, 0.0f);
        m.saved_weights.assign(c, 0.0f);
        m.saved_anomalous_phases.assign(c, 0);
        m.saved_phases.assign(c, 0);
        m.allocated = true;
    }
    const std::size_t c = static_cast<std::size_t>(m.capacity);
    m.selection_work.assign(c, 0.0f);
    m.selection_flags.assign(c, 0);
    m.selection_values_a.assign(c, 0.0f);
    m.selection_values_b.assign(c, 0);
    m.model_e.assign(c, 0.0f);
    m.model_f.assign(c, 0.0f);
    m.wavelength_values.assign(c * MAD_MAX_WAVELENGTHS, 0.0f);
    ensure_mad_tables();
}

}  // namespace zarn
