// Writing the refinement parameter vector into the model.
#include <algorithm>
#include <vector>

#include "base/lsq.h"
#include "pattern/background.h"
#include "pattern/profile/profile_dispatch.h"
#include "pattern/refinement/profile_refinement.h"

namespace zarn {

namespace {

/// The first data set's background curve over its active range.
void evaluate_dataset_background(DATASET_TYPE& ds) {
    const std::int32_t n = static_cast<std::int32_t>(ds.background_curve.size());
    const std::int32_t first = std::max(ds.first, 1);
    if (n == 0 || first - 1 + n > static_cast<std::int32_t>(ds.corrected_two_theta.size())) return;
    const std::int32_t nb = std::clamp<std::int32_t>(ds.background_settings.n_coefficients, 0,
                                                     static_cast<std::int32_t>(ds.background_coefficients.size()));
    evaluate_background(ds.background_settings.kind, ds.background_curve,
                        std::span<const float>(ds.corrected_two_theta).subspan(static_cast<std::size_t>(first - 1),
                                                                               static_cast<std::size_t>(n)),
                        std::span<const float>(ds.background_coefficients).first(static_cast<std::size_t>(nb)),
                        ds.reference_2theta);
}

}  // namespace

void apply_refinement_parameters(std::span<const double> x, double step) {
    const REFINEMENT_CONTROL_TYPE& control = rietveld_model().control;
    phase_list& phases = crystal_phase_module().phases;
    const std::int32_t nphase = phase_count(phases);
    std::vector<bool> stale_factors(static_cast<std::size_t>(nphase), false);
    std::vector<bool> stale_intensities(static_cast<std::size_t>(nphase), false);
    bool stale_background = false;
    std::size_t k = 0;
    // Takes the next element; a vector shorter than the codes ask for leaves
    // the quantity as it is.
    auto take = [&](float& value) {
        if (k < x.size()) value = static_cast<float>(x[k]);
        ++k;
    };
    const auto& shift = lsq_module().lsq_shift;
    if (control.profile_mode == 2) {
        for (CRYSTAL_PHASE_T& phase : phases)
            for (REFLECTION_TYPE& r : phase.reflections)
                if (r.mark > 0) take(r.f_obs);
        std::fill(stale_intensities.begin(), stale_intensities.end(), true);
    }
    if (engine_datasets().empty()) return;
    DATASET_TYPE& ds = engine_datasets().front();
    if (ds.zero_shift_code > 0) take(ds.zero_shift);
    if (ds.displacement_code > 0) take(ds.displacement);
    if (ds.transparency_code > 0) take(ds.transparency);
    if (ds.zero_shift_code > 0 || ds.displacement_code > 0 || ds.transparency_code > 0) {
        dataset_apply_corrections(ds);
        stale_background = true;
    }
    if (!ds.background_refine_flags.empty() && ds.background_refine_flags[0] > 0) {
        const std::int32_t nb = ds.background_settings.n_coefficients;
        if (static_cast<std::int32_t>(ds.background_coefficients.size()) < nb)
            ds.background_coefficients.resize(static_cast<std::size_t>(std::max(nb, 0)), 0.0f);
        for (std::int32_t i = 0; i < nb; ++i) take(ds.background_coefficients[static_cast<std::size_t>(i)]);
        stale_background = true;
    }
    for (std::int32_t p = 1; p <= nphase; ++p) {
        PROFILE_FUNCTION_T* rec = phase_profile_record(ds, p);
        if (!rec) continue;
        for (PROFILE_PARAM_T& q : rec->params)
            if (q.refine_code > 0) take(q.value);
    }
    const std::int32_t nl = ds.wavelength_count;
    const bool no_polarisation = ds.polarisation_off || ds.polarisation_setting == 1;
    for (std::int32_t p = 1; p <= nphase; ++p) {
        CRYSTAL_PHASE_T& phase = phases(p);
        bool stale_absorption = false;
        if (phase.scale_code > 0) take(phase.scale);
        if (phase.phase_cell_refined()) {
            cell6 cell = phase.phase_cell_parameters();
            for (int j = 1; j <= 6; ++j)
                if (phase.phase_cell_code(j) > 0) take(cell[static_cast<std::size_t>(j - 1)]);
            phase.phase_set_cell_parameters(cell);
            phase.phase_cell_symmetry_equalities();
            phase.phase_reflection_two_theta(ds.wavelengths);
            phase.phase_lp_factors(ds.radiation_kind, no_polarisation, nl);
            stale_absorption = true;
            stale_factors[static_cast<std::size_t>(p - 1)] = true;
            stale_intensities[static_cast<std::size_t>(p - 1)] = true;
        }
        if (phase.refinement_flag) {
            for (ATOM_TYPE& a : phase.atoms) {
                float* values[5] = {&a.x, &a.y, &a.z, &a.b_iso, &a.occupancy};
                for (std::size_t c = 0; c < 5; ++c)
                    if (a.param_codes[c] > 0) take(*values[c]);
            }
            const atom_list& reference = phase.refinement_atoms;
            auto reference_value = [&](std::int32_t atom, std::int32_t code) {
                // The atoms as the cycle began; the atom itself without a reference list.
                const ATOM_TYPE& a = atom <= reference.size() ? reference(atom) : phase.atoms(atom);
                return code == 1 ? a.x : code == 2 ? a.y : code == 3 ? a.z : code == 4 ? a.b_iso : a.occupancy;
            };
            for (CONSTRAINT_TYPE& con : phase.shift_constraints) {
                if (con.active <= 0) continue;
                const std::int32_t terms = std::min({con.term_count, con.atom_indices.size(), con.param_codes.size()});
                bool atoms_exist = true;
                for (std::int32_t t = 1; t <= terms; ++t)
                    atoms_exist = atoms_exist && con.atom_indices(t) >= 1 && con.atom_indices(t) <= phase.atoms.size();
                if (con.kind == 1 || con.kind == 2) {
                    const double s = k < static_cast<std::size_t>(shift.size()) ? step * shift[k] : 0.0;
                    ++k;
                    if (!atoms_exist) continue;
                    for (std::int32_t t = 1; t <= terms; ++t) {
                        ATOM_TYPE& a = phase.atoms(con.atom_indices(t));
                        const std::int32_t code = con.kind == 1 ? 4 : con.param_codes(t);
                        const float c = t <= con.coefficients.size() ? con.coefficients(t) : 0.0f;
                        const float v =
                            static_cast<float>(static_cast<double>(reference_value(con.atom_indices(t), code)) + s * c);
                        if (code == 1) a.x = v;
                        if (code == 2) a.y = v;
                        if (code == 3) a.z = v;
                        if (code == 4) a.b_iso = v;
                    }
                } else if (con.kind == 3) {
                    float sum = 0.0f;
                    for (std::int32_t t = 1; t <= terms - 1; ++t) {
                        float occ = 0.0f;
                        take(occ);
                        if (atoms_exist) phase.atoms(con.atom_indices(t)).occupancy = occ;
                        sum += occ;
                    }
                    if (atoms_exist && terms >= 1) phase.atoms(con.atom_indices(terms)).occupancy = con.known_term - sum;
                }
            }
            stale_factors[static_cast<std::size_t>(p - 1)] = true;
            stale_intensities[static_cast<std::size_t>(p - 1)] = true;
        }
        if (phase.po_code > 0) {
            take(phase.po_parameter);
            reflection_orientation_factors(phase.reflections, phase.po_parameter, phase.po_direction, phase.cell,
                                           phase.space_group);
            stale_intensities[static_cast<std::size_t>(p - 1)] = true;
        }
        if (phase.absorption_kind > 0)
            for (std::size_t i = 0; i < 2; ++i)
                if (phase.absorption_codes[i] > 0) {
                    take(phase.absorption_params[i]);
                    stale_absorption = true;
                }
        if (stale_absorption) phase.phase_absorption_factors(nl);
    }
    for (std::int32_t p = 1; p <= nphase; ++p) {
        CRYSTAL_PHASE_T& phase = phases(p);
        if (stale_factors[static_cast<std::size_t>(p - 1)] && phase.phase_atom_count() >= 1 &&
            (control.profile_mode == 0 || !phase.extraction_on))
            phase.phase_compute_structure_factors(ds.radiation_kind, rietveld_model().dispersion);
    }
    for (std::int32_t p = 1; p <= nphase; ++p)
        if (stale_intensities[static_cast<std::size_t>(p - 1)]) phase_reflection_intensities(phases(p), control);
    if (stale_background) evaluate_dataset_background(ds);
}

}  // namespace zarn
