// Agreement factors of the current model against the extracted intensities
// and the per-iteration update of the model least squares.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/lsq.h"
#include "base/number_text.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/structure_factors.h"
#include "crystal/unit_cell.h"
#include "reciprocal/completion_setup.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/fourier_job.h"

namespace zarn {

namespace {

/// Σ|a − k·b| / Σa with k = Σa/Σb over the pairs; 0 for an empty sum.
float agreement_scaled_r(const std::vector<float>& a, const std::vector<float>& b) {
    float sa = 0.0f, sb = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sa += a[i];
        sb += b[i];
    }
    if (sa == 0.0f) return 0.0f;
    const float k = sb != 0.0f ? sa / sb : 0.0f;
    float d = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) d += std::fabs(a[i] - k * b[i]);
    return d / sa;
}

}  // namespace

void model_r_factors(int n, int own_scale, float scale, int print) {
    completion_state& s = completion_module();
    lsq_state& lsq = lsq_module();
    const reflection_list& r = s.work_reflections;
    n = std::clamp(n, 0, r.size());
    const float k = s.scale.value;

    // Weighted residuals of the observation rows (mode 1 only).
    if (s.observation_mode == 1) {
        const std::int32_t rows = std::min({n, lsq.funcls_residuals.size(), lsq.funcls_weights.size()});
        for (std::int32_t i = 1; i <= rows; ++i) {
            const REFLECTION_TYPE& x = r(i);
            const float bracket = x.f_obs * x.f_obs - k * x.f_calc * x.f_calc;
            lsq.funcls_residuals(i) = static_cast<double>(bracket) * static_cast<double>(x.lp[0]) *
                                      static_cast<double>(x.multiplicity) * lsq.funcls_weights(i);
        }
    }
    double sum = 0.0;
    for (double v : lsq.funcls_residuals) sum += v * v;
    s.weighted_residual_sum = sum;

    if (restraint_count(s.work_restraints) > 0 && s.lsq_iteration_count > 0 && s.sdirect_running > 0)
        balance_restraint_weights();

    // RF(obs-calc).
    std::vector<float> fo(static_cast<std::size_t>(n)), fc(fo.size());
    for (std::int32_t i = 1; i <= n; ++i) {
        fo[static_cast<std::size_t>(i - 1)] = r(i).f_obs;
        fc[static_cast<std::size_t>(i - 1)] = r(i).f_calc;
    }
    if (own_scale == 1) {
        s.model_rf = agreement_scaled_r(fo, fc);
    } else {
        float so = 0.0f, d = 0.0f;
        for (std::size_t i = 0; i < fo.size(); ++i) {
            so += fo[i];
            d += std::fabs(fo[i] - scale * fc[i]);
        }
        s.model_rf = so != 0.0f ? d / so : 0.0f;
    }

    // RFw(obs-calc).
    if (s.observation_mode == 1) {
        double den = 0.0;
        const std::int32_t rows = std::min(n, lsq.funcls_weights.size());
        for (std::int32_t i = 1; i <= rows; ++i) {
            const REFLECTION_TYPE& x = r(i);
            const double v = static_cast<double>(x.f_obs * x.f_obs) * static_cast<double>(x.lp[0]) *
                             static_cast<double>(x.multiplicity) * lsq.funcls_weights(i);
            den += v * v;
        }
        s.model_rw = den > 0.0 ? static_cast<float>(std::sqrt(sum / den)) : 0.0f;
    }

    // RF of the isolated reflections among those used.
    const std::int32_t used = std::clamp(s.reflection_count, 0, r.size());
    std::vector<float> iso_o, iso_c;
    for (std::int32_t i = 1; i <= used; ++i) {
        const auto k0 = static_cast<std::size_t>(i - 1);
        if (k0 < s.cluster_flags.size() && s.cluster_flags[k0] == 1) {
            iso_o.push_back(r(i).f_obs);
            iso_c.push_back(r(i).f_calc);
        }
    }
    s.model_rf_single = agreement_scaled_r(iso_o, iso_c);

    const int known = job_known_structure();
    if (known != 0) {
        std::vector<float> ft(static_cast<std::size_t>(used)), uc(ft.size()), uo(ft.size());
        for (std::int32_t i = 1; i <= used; ++i) {
            const auto k0 = static_cast<std::size_t>(i - 1);
            ft[k0] = r(i).f_ref;
            uc[k0] = r(i).f_calc;
            uo[k0] = r(i).f_obs;
        }
        s.model_r_true_calc = agreement_scaled_r(ft, uc);
        s.model_r_true_obs = agreement_scaled_r(ft, uo);
    }

    if (print > 0) {
        if (known == 1)
            write_listing("   R(true-calc) = " + fio::fmt_f(s.model_r_true_calc, 0, 4) + "   R(true-obs) =" +
                          fio::fmt_f(s.model_r_true_obs, 0, 4));
        write_listing("   RF(obs-calc) = " + fio::fmt_f(s.model_rf, 0, 4) + "   RFw(obs-calc) = " +
                      fio::fmt_f(s.model_rw, 0, 4));
    }
}

void lsq_iteration_update(int flag, int n, const double* p) {
    if (flag == 0) return;
    completion_state& s = completion_module();
    lsq_state& lsq = lsq_module();
    n = std::max(n, 0);
    compute_observation_weights();
    s.lsq_iteration_count += 1;

    std::vector<double>& previous = s.lsq_last_parameters;
    previous.resize(static_cast<std::size_t>(n), 0.0);
    lsq.lsq_shift.allocate(n);
    for (std::int32_t i = 1; i <= n; ++i) lsq.lsq_shift(i) = p[i - 1] - previous[static_cast<std::size_t>(i - 1)];
    dm_info_row("RF:" + real_to_text(100.0f * s.model_rf, 3), 5, 0);  // the table's default three decimals
    previous.assign(p, p + n);

    if (restraint_count(s.work_restraints) > 0 && s.sdirect_running > 0) balance_restraint_weights();

    std::int32_t next = 1;
    if (s.scale.index > 0) {
        if (s.scale.index <= n) s.scale.value = static_cast<float>(p[s.scale.index - 1]);
        next = 2;
    }
    bool atoms_changed = false;
    const phase_list& phases = crystal_phase_module().phases;
    if (phases.size() >= 1 && phases(1).refinement_flag) {
        const std::int32_t count = std::min(atomi_module().work_atom_count, s.work_atoms.size());
        for (std::int32_t a = 1; a <= count; ++a) {
            ATOM_TYPE& atom = s.work_atoms(a);
            float* fields[5] = {&atom.x, &atom.y, &atom.z, &atom.b_iso, &atom.occupancy};
            for (int c = 0; c < 5; ++c) {
                if (atom.param_codes[static_cast<std::size_t>(c)] <= 0) continue;
                if (next > n) break;
                *fields[c] = static_cast<float>(p[next - 1]);
                ++next;
            }
        }
        atoms_changed = true;
        copy_atoms_to_work_list(s.work_atoms);
        const CELL_TYPE cell = cell_from_parameters(current_crystal().current_cell);
        const std::int32_t rows = s.observation_row_count + restraint_count(s.work_restraints);
        if (restraint_count(s.work_restraints) > 0 && lsq.funcls_residuals.size() >= rows &&
            lsq.funcls_weights.size() >= rows)
            restraint_terms(s.work_atoms, cell, s.work_restraints, s.restraint_class_weights,
                            s.observation_row_count, false);
    }
    if (atoms_changed) {
        const current_crystal_state& c = current_crystal();
        structure_factors_dispatch(s.work_reflections, s.work_atoms, c.current_space_group, c.job_species,
                                   job_radiation_type(), job_anomalous_data());
    }
}

void completion_nl2sol_iteration_report(int niter, int p, const double* x) {
    lsq_iteration_update(niter, p, x);
}

}  // namespace zarn
