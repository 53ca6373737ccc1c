// The driver's side of the MAD/SAD road.
#include "driver/mad_links.h"

#include <cmath>
#include <filesystem>
#include <sstream>

#include "crystal/elements.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/mad_driver.h"
#include "reciprocal/mad_phasing.h"
#include "reciprocal/mad_state.h"
#include "store/riflessi.h"

namespace zarn {

bool add_anomalous_scatterer(const std::string& text) {
    std::istringstream in(text);
    std::string symbol;
    float v[4];
    if (!(in >> symbol >> v[0] >> v[1] >> v[2] >> v[3])) return false;
    std::string extra;
    if (in >> extra) return false;
    for (float x : v)
        if (!std::isfinite(x)) return false;
    const int key = element_index_of_symbol(symbol);
    if (key <= 0) return false;
    mad_state& m = mad_module();
    if (m.anomalous_species_count >= MAD_MAX_ANOMALOUS_SPECIES) return false;
    const std::size_t j = static_cast<std::size_t>(m.anomalous_species_count);
    m.anomalous_keys[j] = key;
    m.dispersion_terms[j] = {};
    m.dispersion_terms[j][0] = v[0];
    m.dispersion_terms[j][5] = v[1];
    m.dispersion_terms[j][1] = v[2];
    m.dispersion_terms[j][6] = v[3];
    ++m.anomalous_species_count;
    m.wavelength_count = 2;
    return true;
}

void clear_anomalous_scatterers() {
    mad_state& m = mad_module();
    m.anomalous_species_count = 0;
    m.anomalous_keys.fill(0);
    m.anomalous_species_index.fill(0);
    m.dispersion_terms = {};
    m.wavelength_count = 0;
}

void prepare_mad_job() {
    mad_state& m = mad_module();
    m.file_stem = std::filesystem::path(run_file_name(1)).replace_extension("").string();
    m.known_structure = data_settings().known_structure_flag;
}

bool run_mad_normalisation_if_requested(int& status) {
    prepare_mad_job();
    const mad_state& m = mad_module();
    std::error_code ec;
    if (m.anomalous_species_count > 0 && !m.file_stem.empty() && std::filesystem::exists(m.file_stem + ".li6", ec))
        set_refl_param(24, 1);
    if (refl_param(24) != 1) return false;
    normalize_mad_data(m.known_structure, status);
    return true;
}

void register_mad_links() {
    auto& h = fourier_stage_hooks();
    h.phase_from_substructure = [](int& status) {
        prepare_mad_job();
        phase_from_substructure(status);
    };
    h.store_remote_wavelength_data = [](int& status) {
        prepare_mad_job();
        store_remote_wavelength_data(status);
    };
}

}  // namespace zarn
