// Module accessors and release routines of the density-modification,
// recycling and MAD states that the map code shares.
#include "reciprocal/edm_state.h"
#include "reciprocal/mad_state.h"
#include "reciprocal/recycling_state.h"

namespace zarn {

recycling_state& recycling_module() {
    static recycling_state s;
    return s;
}
void recycling_release() { recycling_module() = recycling_state{}; }

void size_recycling_arrays(int n, int m) {
    recycling_state& r = recycling_module();
    const auto nn = static_cast<std::size_t>(n > 0 ? n : 0);
    const auto mm = static_cast<std::size_t>(m > 0 ? m : 0);
    for (auto* v : {&r.fo_amp, &r.fc_amp, &r.coef_weight, &r.fom_m, &r.map_coef}) v->resize(nn, 0.0f);
    r.refl_used.resize(nn, 1.0f);  // every reflection takes part until a threshold says otherwise
    r.phase_deg.resize(nn, 0);
    r.model_phase_deg.resize(nn, 0);
    r.signed_peak_height.resize(mm, 0.0f);
    r.saved_peak_species.resize(mm, 0);
    r.saved_peak_occupancy.resize(mm, 0.0f);
}

edm_state& edm_module() {
    static edm_state s;
    return s;
}
void edm_release() { edm_module() = edm_state{}; }

mad_state& mad_module() {
    static mad_state s;
    return s;
}
void mad_release() { mad_module() = mad_state{}; }

}  // namespace zarn
