// The model evaluator of the completion refinement: the parameter vector
// applied to the scale and the atoms, the weighted Jacobian of the
// observation and restraint rows, and the NL2SOL residual and Jacobian
// routines.
#include "reciprocal/completion_refinement.h"

#include <algorithm>
#include <vector>

#include "base/fortran_io.h"
#include "base/engine_channel.h"
#include "base/lsq.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/structure_factors.h"
#include "crystal/unit_cell.h"
#include "reciprocal/completion_refinement_internal.h"
#include "reciprocal/completion_setup.h"
#include "reciprocal/fourier_job.h"
#include "store/riflessi.h"

namespace zarn {

bool completion_atoms_refined() {
    const phase_list& phases = crystal_phase_module().phases;
    return phases.size() >= 1 && phases(1).refinement_flag;
}

void completion_set_atoms_refined(bool on) {
    phase_list& phases = crystal_phase_module().phases;
    if (phases.size() >= 1) phases(1).refinement_flag = on;
}

void completion_recompute_structure_factors() {
    completion_state& s = completion_module();
    current_crystal_state& c = current_crystal();
    structure_factors_dispatch(s.work_reflections, s.work_atoms, c.current_space_group, c.job_species,
                               job_radiation_type(), job_anomalous_data());
}

void completion_restraint_rows(std::int32_t row_offset, bool derivatives) {
    completion_state& s = completion_module();
    if (restraint_count(s.work_restraints) < 1) return;
    const CELL_TYPE cell = cell_from_parameters(current_crystal().current_cell);
    restraint_terms(s.work_atoms, cell, s.work_restraints, s.restraint_class_weights, row_offset, derivatives);
}

void completion_apply_parameters(const double* x, std::int32_t row_offset) {
    completion_state& s = completion_module();
    if (s.scale.index > 0) s.scale.value = static_cast<float>(x[s.scale.index - 1]);
    if (completion_atoms_refined()) {
        std::int32_t k = s.scale.index > 0 ? 2 : 1;
        for (ATOM_TYPE& a : s.work_atoms) {
            float* fields[5] = {&a.x, &a.y, &a.z, &a.b_iso, &a.occupancy};
            for (std::size_t p = 0; p < 5; ++p)
                if (a.param_codes[p] > 0) *fields[p] = static_cast<float>(x[(k++) - 1]);
        }
        s.recompute_structure_factors = 1;
        copy_atoms_to_work_list(s.work_atoms);
        completion_restraint_rows(row_offset, false);
    }
    if (s.recompute_structure_factors == 1) completion_recompute_structure_factors();
}

void completion_evaluate_at(const double* x) {
    completion_state& s = completion_module();
    completion_apply_parameters(x, s.observation_row_count);
    model_r_factors(s.reflection_count, s.r_statistics_switch, s.scale.value);
    lsq_module().lsq_cost = s.weighted_residual_sum;
}

bool completion_check_thermal_factors(const double* x, std::int32_t n) {
    completion_state& s = completion_module();
    const bool verbose = s.lsq_settings.option_letters.find('V') != std::string::npos;
    bool changed = false;
    for (std::int32_t i = 1; i <= s.work_atoms.size(); ++i) {
        const std::int32_t c = find_constraint_of_parameter(s.work_constraints, i, 4);
        std::int32_t& number = c > 0 ? s.work_constraints(c).active : s.work_atoms(i).param_codes[3];
        if (number < 1 || number > n) continue;
        const double v = x[number - 1];
        if (!(v < -1.0 || v > 1000.0)) continue;
        if (verbose)
            fio::write_line(engine_listing().listing_unit,
                            " WARNING: for atom " + fio::fmt_i(i, 0) + " thermal factor " + fio::fmt_f(v, 0, 2) +
                                " is out of range " + "(" + fio::fmt_f(-1.0, 0, 2) + "<-->" +
                                fio::fmt_f(1000.0, 0, 2) + ")");
        number = 0;
        changed = true;
    }
    return changed;
}

namespace {

/// The reflection's intensity weight m·c.
float completion_intensity_weight(const REFLECTION_TYPE& r) {
    return static_cast<float>(r.multiplicity) * r.lp[0];
}

}  // namespace

void evaluate_model_jacobian(std::int32_t n) {
    completion_state& s = completion_module();
    lsq_state& lsq = lsq_module();
    current_crystal_state& cc = current_crystal();
    copy_atoms_to_work_list(s.work_atoms);
    const std::int32_t nref = std::clamp(s.reflection_count, 0, s.work_reflections.size());
    const std::int32_t nat = s.work_atoms.size();
    const std::int32_t mode = s.observation_mode;
    if (mode >= 1 && mode <= 4 && nat >= 1 && n >= 1) {
        reflection_list used;
        if (nref == s.work_reflections.size()) {
            used = s.work_reflections;
        } else {
            reflection_list_allocate(used, nref);
            for (std::int32_t i = 1; i <= nref; ++i) used(i) = s.work_reflections(i);
        }
        std::vector<float> d(static_cast<std::size_t>(5) * static_cast<std::size_t>(std::max(nref, 1)) *
                             static_cast<std::size_t>(nat));
        if (nref >= 1)
            structure_factors_select(used, s.work_atoms, cc.current_space_group, cc.job_species,
                                     riflessi_module().working_wavelength, job_radiation_type(),
                                     job_anomalous_data(), d);
        const float k = s.scale.value;
        const std::int32_t scale_col = s.scale.index > 0 ? s.scale.index : 0;
        const std::int32_t rows = lsq.lsq_jacobian.extent(1);
        const std::int32_t cols = std::min(n, lsq.lsq_jacobian.extent(2));
        auto deriv = [&](std::int32_t p, std::int32_t i, std::int32_t j) {
            return d[((static_cast<std::size_t>(j) - 1) * static_cast<std::size_t>(nref) +
                      static_cast<std::size_t>(i) - 1) * 5 + static_cast<std::size_t>(p) - 1];
        };
        // One row: the scale entry and each refined atomic parameter's entry
        // (atom_term(p, j)), then every filled column times -w.
        std::vector<double> row(static_cast<std::size_t>(std::max(n, 1)));
        auto store_row = [&](std::int32_t r, double w) {
            if (r < 1 || r > rows) return;
            for (std::int32_t c = 1; c <= cols; ++c) lsq.lsq_jacobian(r, c) = -w * row[static_cast<std::size_t>(c - 1)];
        };
        auto fill_row = [&](float scale_term, auto atom_term) {
            std::fill(row.begin(), row.end(), 0.0);
            if (scale_col >= 1 && scale_col <= n) row[static_cast<std::size_t>(scale_col - 1)] = scale_term;
            std::int32_t col = scale_col > 0 ? 2 : 1;
            for (std::int32_t j = 1; j <= nat; ++j) {
                const ATOM_TYPE& a = s.work_atoms(j);
                for (std::int32_t p = 1; p <= 5; ++p) {
                    if (a.param_codes[static_cast<std::size_t>(p - 1)] <= 0) continue;
                    if (col <= n) row[static_cast<std::size_t>(col - 1)] = atom_term(p, j);
                    ++col;
                }
            }
        };
        auto weight = [&](std::int32_t r) { return r <= lsq.funcls_weights.size() ? lsq.funcls_weights(r) : 0.0; };
        if (mode == 1 || mode == 4) {
            for (std::int32_t i = 1; i <= nref; ++i) {
                const REFLECTION_TYPE& rf = s.work_reflections(i);
                const float mc = completion_intensity_weight(rf);
                fill_row(mc * rf.f_calc * rf.f_calc, [&](std::int32_t p, std::int32_t j) {
                    return static_cast<double>(k * mc * deriv(p, i, j));
                });
                store_row(i, weight(i));
            }
        }
        if (mode == 3) {
            for (std::int32_t i = 1; i <= nref; ++i) {
                const REFLECTION_TYPE& rf = s.work_reflections(i);
                const float fc = rf.f_calc;
                fill_row(fc, [&](std::int32_t p, std::int32_t j) {
                    return fc != 0.0f ? static_cast<double>((0.5f * k * deriv(p, i, j)) / fc) : 0.0;
                });
                store_row(i, weight(i));
            }
        }
        if (mode == 2 || mode == 4) {
            const std::int32_t first = mode == 4 ? nref : 0;
            const std::int32_t ngroups = std::min(s.overlap_group_count, s.overlap_groups.size());
            std::vector<double> sums(static_cast<std::size_t>(std::max(n, 1)));
            for (std::int32_t g = 1; g <= ngroups; ++g) {
                const GREF_TYPE& grp = s.overlap_groups(g);
                std::fill(sums.begin(), sums.end(), 0.0);
                double scale_sum = 0.0;
                for (std::int32_t t = 1; t <= std::min(grp.member_count, grp.members.size()); ++t) {
                    const std::int32_t i = grp.members(t);
                    if (i < 1 || i > nref) continue;
                    const REFLECTION_TYPE& rf = s.work_reflections(i);
                    const float mc = completion_intensity_weight(rf);
                    scale_sum += mc * rf.f_calc * rf.f_calc;
                    fill_row(0.0f, [&](std::int32_t p, std::int32_t j) {
                        return static_cast<double>(k * mc * deriv(p, i, j));
                    });
                    for (std::size_t c = 0; c < sums.size(); ++c) sums[c] += row[c];
                }
                row = sums;
                if (scale_col >= 1 && scale_col <= n) row[static_cast<std::size_t>(scale_col - 1)] = scale_sum;
                store_row(first + g, weight(first + g));
            }
        }
    }
    completion_restraint_rows(s.observation_row_count, true);
}

void model_residuals_nl2sol(std::int32_t m, std::int32_t p, const double* x, std::int32_t& nf, double* r,
                            std::int32_t& status) {
    status = 0;
    if (completion_check_thermal_factors(x, std::max(p, lsq_module().lsq_params.size()))) {
        nf = 0;
        status = 1;
        return;
    }
    completion_evaluate_at(x);
    const lsq_state& lsq = lsq_module();
    for (std::int32_t i = 1; i <= m; ++i) r[i - 1] = i <= lsq.funcls_residuals.size() ? lsq.funcls_residuals(i) : 0.0;
}

void model_jacobian_nl2sol(std::int32_t m, std::int32_t p, const double* /*x*/, std::int32_t& /*nf*/, double* jac,
                           std::int32_t& /*status*/) {
    evaluate_model_jacobian(p);
    const lsq_state& lsq = lsq_module();
    const std::int32_t rows = lsq.lsq_jacobian.extent(1), cols = lsq.lsq_jacobian.extent(2);
    for (std::int32_t c = 1; c <= p; ++c)
        for (std::int32_t i = 1; i <= m; ++i)
            jac[static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(m) + static_cast<std::size_t>(i - 1)] =
                i <= rows && c <= cols ? lsq.lsq_jacobian(i, c) : 0.0;
}

}  // namespace zarn
