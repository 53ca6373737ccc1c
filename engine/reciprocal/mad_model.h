// Known structures of a two-wavelength job: the model files "<stem>_tot.fra"
// (the total structure) and "<stem>.fra" (read for the anomalous
// substructure), their structure factors with and without the dispersion
// term f′, and the check of the E0a estimates against the true substructure.
//
// Model file: one atom a line, "symbol x y z [B [occupancy]]"; the element
// is the first two characters of the first field. Three numbers take the
// data's overall B and occupancy 1, four take occupancy 1.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "crystal/elements.h"

namespace zarn {

/// Capacity of a model file's atom table.
inline constexpr int MAD_MODEL_MAX_ATOMS = 300;

struct mad_model_atom {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float b = 0.0f;
    float occupancy = 1.0f;
    int species = 0;  // position in the job's species list, 0 none
};

/// ε of h, k, l in the current group as a whole number (at least 1).
int mad_reflection_epsilon(int h, int k, int l);

/// Reads a model file. Atoms on special positions get occupancy 1/(order of
/// the site group). False with a message naming the file when it cannot be
/// opened or holds more than MAD_MODEL_MAX_ATOMS atoms.
bool read_mad_model_file(const std::filesystem::path& path, float overall_b, const element_list& species,
                         std::vector<mad_model_atom>& atoms, std::string& message);

/// One structure factor of a model in the current group: A, B and the
/// scattering sum Σ V·occ·g² (g = f·e^(−B s²)); f_species[j - 1] is the
/// scattering factor of species j at this reflection (0: no contribution).
struct mad_structure_factor {
    float modulus = 0.0f;
    std::int32_t phase = 360;  // whole degrees 1..360
    double sigma2 = 0.0;
};
mad_structure_factor mad_model_structure_factor(int h, int k, int l, float s2,
                                                const std::vector<mad_model_atom>& atoms,
                                                const std::vector<float>& f_species);

/// Structure factors of the total structure "<stem>_tot.fra" for the MAD
/// reflections: |F| and E (⟨E²⟩ = 1) into model_f and model_e, the phase
/// into each record's phase. With `dispersion` f′ of wavelength
/// wavelength_list[2] is added to the anomalous species and the results go
/// to model_f_disp, model_e_disp and model_phase_disp. Returns false (no
/// output changed) when the file is missing; status -1 when it is unusable.
bool total_structure_factors(bool dispersion, const element_list& species, float overall_b, int& status);

/// Check against the known substructure "<stem>.fra". Mode 1: |Fc|, E_true
/// and phase of the anomalous scatterers for every reflection in play,
/// scaled to the estimated F_A (into f_rem and model_f, model_e, phase).
/// Mode 2: the R factors of F_A against |Fc|, overall and in bins, listed;
/// r_total the overall R in per cent. False when the model file cannot be
/// read (nothing changed).
bool compare_with_known_substructure(int mode, const element_list& species, float overall_b, float& r_total);

}  // namespace zarn
