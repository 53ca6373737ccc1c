#include "reciprocal/fourier_job.h"

#include <string>

#include "base/engine_stop.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/normalisation.h"

namespace zarn {

fourier_job_hooks_type& fourier_job_hooks() {
    static fourier_job_hooks_type h;
    return h;
}

namespace {

template <typename F>
F checked(F f, const char* name) {
    if (!f) engine_stop(std::string("The map code's job hook ") + name + " is not registered");
    return f;
}

}  // namespace

int job_radiation_type() { return checked(fourier_job_hooks().radiation_type, "radiation_type")(); }
bool job_anomalous_data() { return checked(fourier_job_hooks().anomalous_data, "anomalous_data")(); }
void job_clear_anomalous_data() { checked(fourier_job_hooks().clear_anomalous_data, "clear_anomalous_data")(); }
int job_known_structure() { return checked(fourier_job_hooks().known_structure, "known_structure")(); }
int& job_print_level() { return checked(fourier_job_hooks().print_level, "print_level")(); }
// Before a normalisation: B = 3 and no scale (negative).
float job_overall_b() {
    const normalisation_state& n = normalisation_module();
    return n.normalised ? n.b : 3.0f;
}
float job_overall_scale() {
    const normalisation_state& n = normalisation_module();
    return n.normalised ? n.scale : -1.0f;
}
bool job_observed_moduli_available() { return extraction_module().intensities_extracted; }
std::array<int, 3> job_choose_map_grid(const std::array<float, 3>& edges, const std::array<int, 3>& max_index,
                                       float spacing) {
    std::array<int, 3> sizes{};
    checked(fourier_job_hooks().choose_map_grid, "choose_map_grid")(edges, max_index, spacing, sizes);
    return sizes;
}

}  // namespace zarn
