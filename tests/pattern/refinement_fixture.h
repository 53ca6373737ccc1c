// A small whole-pattern model for the profile and refinement tests: the
// PbSO4 structure (Pnma, five atoms) as phase 1 of the engine, a data set of
// calculated counts on a background, and helpers that set up the
// least-squares arrays for a chosen set of refined parameters.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/lsq.h"
#include "common/crystal_tables.h"
#include "common/test_support.h"
#include "crystal/crystal_phase.h"
#include "crystal/elements.h"
#include "pattern/datasetmod.h"
#include "pattern/profile/absorption_correction.h"
#include "pattern/profile/profile_dispatch.h"
#include "pattern/refinement/profile_refinement.h"
#include "pattern/refinement/rietveld_model.h"

namespace zarn::testing {

/// Loads the element table and the symmetry library once.
inline void load_crystal_tables() {
    static bool done = false;
    if (done) return;
    load_support_tables();
    register_absorption_correction_hook();
    done = true;
}

inline ATOM_TYPE model_atom(const char* label, float x, float y, float z, float b, int species_pos, float site) {
    ATOM_TYPE a;
    a.set_label(label);
    a.x = x;
    a.y = y;
    a.z = z;
    a.b_iso = b;
    a.site_factor = site;
    a.element_code = 100 * species_pos;
    a.element_index = 6;
    return a;
}

/// PbSO4 (the Wyckoff textbook structure) in the cell `cell`.
inline CRYSTAL_PHASE_T pbso4_phase(const cell6& cell, float wavelength) {
    CRYSTAL_PHASE_T phase;
    ERROR_TYPE e;
    phase.phase_set_space_group_by_symbol("P n m a", e);
    EXPECT_FALSE(e.error) << e.message;
    phase.phase_set_cell(cell_from_parameters(cell));
    element_list species;
    for (int z : {82, 16, 8}) add_element_to_content(species, z, wavelength, 0);
    phase.phase_set_elements(species);
    atom_list atoms;
    atoms.values() = {model_atom("Pb", 0.1882f, 0.25f, 0.167f, 0.79f, 1, 0.5f),
                      model_atom("S", 0.063f, 0.25f, 0.686f, 0.79f, 2, 0.5f),
                      model_atom("O1", -0.095f, 0.25f, 0.600f, 0.79f, 3, 0.5f),
                      model_atom("O2", 0.181f, 0.25f, 0.543f, 0.79f, 3, 0.5f),
                      model_atom("O3", 0.085f, 0.026f, 0.806f, 0.79f, 3, 1.0f)};
    atoms = atom_list(atoms.values());
    phase.phase_set_atoms(atoms);
    return phase;
}

/// A Cu Kα1/Kα2 data set over [t0, t1] in steps, with a Chebyshev background
/// of three terms and the profile records of `nphase` phases.
inline DATASET_TYPE model_dataset(float t0, float t1, float step, int nphase, bool doublet = true) {
    DATASET_TYPE ds;
    const float wl[] = {1.5405f, 1.5443f}, ratio[] = {1.0f, 0.5f};
    set_dataset_wavelengths(ds, doublet ? 2 : 1, wl, std::span<const float>(ratio));
    std::vector<float> x, y;
    for (float t = t0; t <= t1 + 0.5f * step; t += step) {
        x.push_back(t);
        y.push_back(0.0f);
    }
    set_dataset_pattern(ds, x, y, static_cast<int>(x.size()), "model", 1);
    dataset_apply_corrections(ds);
    ds.background_settings.kind = 0;
    ds.background_settings.n_coefficients = 3;
    ds.background_coefficients = {200.0f, -20.0f, 8.0f};
    ds.background_refine_flags = {0, 0, 0};
    ds.background_curve.assign(x.size(), 0.0f);
    ds.calculated.assign(x.size(), 0.0f);
    evaluate_background(0, ds.background_curve, ds.corrected_two_theta, ds.background_coefficients, 0.0f);
    setup_dataset_profiles(ds, nphase);
    return ds;
}

/// Makes the engine's job: the data set and the phases, reflections and
/// structure factors ready, the calculated pattern evaluated.
inline void install_model(DATASET_TYPE ds, std::vector<CRYSTAL_PHASE_T> phases) {
    engine_datasets().clear();
    engine_datasets().push_back(std::move(ds));
    auto& list = crystal_phase_module().phases;
    list = phase_list(std::move(phases));
    const DATASET_TYPE& d = engine_datasets().front();
    for (CRYSTAL_PHASE_T& p : list) {
        p.phase_generate_reflections(d.two_theta.front() - 1.0f, d.two_theta.back() + 1.0f, d.wavelengths);
        p.phase_lp_factors(0, false, d.wavelength_count);
        p.phase_compute_structure_factors(0, false);
        for (REFLECTION_TYPE& r : p.reflections) r.f_obs = r.f_calc;
        p.phase_absorption_factors(d.wavelength_count);
    }
    rietveld_model_release();
    std::int32_t status = 0;
    for (CRYSTAL_PHASE_T& p : list) phase_reflection_intensities(p, rietveld_model().control);
    calc_dataset_profile(rietveld_model().control, engine_datasets(), list, status);
}

/// The observed counts become background + calculated (times `factor`).
inline void observe_model(float factor = 1.0f) {
    DATASET_TYPE& ds = engine_datasets().front();
    for (std::size_t i = 0; i < ds.counts.size(); ++i)
        ds.counts[i] = factor * (ds.background_curve[i] + ds.calculated[i]);
}

/// Counts and numbers the refined parameters and sizes the least-squares
/// arrays for them; returns the parameter count.
inline int prepare_refinement(int weighting = 2) {
    auto& model = rietveld_model();
    const int n = count_refined_parameters(model.control);
    const DATASET_TYPE& ds = engine_datasets().front();
    const int rows = dataset_calc_point_count(ds) + total_restraint_count(crystal_phase_module().phases);
    allocate_lsq(2, 0, 0);
    allocate_lsq(1, n, rows);
    allocate_funcls(1, rows);
    lsq_module().lsq_param_names.set_text_length(40);
    assign_parameter_numbers();
    refinement_point_weights(weighting);
    for (int i = dataset_calc_point_count(ds) + 1; i <= rows; ++i) lsq_module().funcls_weights(i) = 1.0;
    return n;
}

/// The residual vector at the parameter vector x (model updated).
inline std::vector<double> residuals_at(const std::vector<double>& x) {
    apply_refinement_parameters(x, 1.0);
    std::int32_t status = 0;
    calc_dataset_profile(rietveld_model().control, engine_datasets(), crystal_phase_module().phases, status);
    rietveld_restraint_terms(static_cast<std::int32_t>(x.size()));
    return lsq_module().funcls_residuals.values();
}

}  // namespace zarn::testing
