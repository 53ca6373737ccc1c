// The least-squares objectives of the completion refinement for the
// engine's own minimiser (job codes) and for the MINPACK-style one, and the
// cycle report that they and the Fourier recycling write.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/lsq.h"
#include "base/nl2sol.h"
#include "base/number_text.h"
#include "base/text_fields.h"
#include "crystal/current_crystal.h"
#include "pattern/datasetmod.h"
#include "reciprocal/completion_refinement.h"
#include "reciprocal/completion_refinement_internal.h"
#include "reciprocal/completion_setup.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_stages.h"
#include "store/data_modules.h"

namespace zarn {

namespace {

bool objective_has_option(const completion_lsq_settings& settings, char letter) {
    return settings.option_letters.find(letter) != std::string::npos;
}

void objective_rf_row() {
    dm_info_row("RF:" + real_to_text(100.0f * completion_module().model_rf), 5, 0);
}

/// x(1..min(n, xold)) = xold + λ·Δ on the minimiser's vector.
void objective_step_from_saved(bool full_step) {
    completion_state& s = completion_module();
    lsq_state& lsq = lsq_module();
    const std::int32_t n = std::min(lsq.lsq_params.size(), static_cast<std::int32_t>(s.lsq_last_parameters.size()));
    for (std::int32_t i = 1; i <= n; ++i) {
        const double shift = full_step && i <= lsq.lsq_shift.size() ? lsq.lsq_step_factor * lsq.lsq_shift(i) : 0.0;
        lsq.lsq_params(i) = s.lsq_last_parameters[static_cast<std::size_t>(i - 1)] + shift;
    }
}

}  // namespace

void lsq_job_objective(std::int32_t n, std::int32_t job, std::int32_t* /*ignored*/, std::int32_t* changed) {
    completion_state& s = completion_module();
    lsq_state& lsq = lsq_module();
    bool took_out = false;
    switch (job) {
        case -1:
            model_r_factors(s.reflection_count, s.r_statistics_switch, s.scale.value);
            lsq.lsq_cost = s.weighted_residual_sum;
            break;
        case 0:
            evaluate_model_jacobian(n);
            break;
        case 1:
            objective_step_from_saved(true);
            completion_evaluate_at(lsq.lsq_params.values().data());
            break;
        case 2:
            objective_rf_row();
            if (objective_has_option(s.lsq_settings, 'V'))
                report_refinement_cycle(engine_listing().listing_unit, n, s.lsq_settings);
            break;
        case 3:
            took_out = completion_check_thermal_factors(lsq.lsq_params.values().data(), lsq.lsq_params.size());
            break;
        case 4: {
            // Back to the last accepted point; the rejected trial's B values are checked.
            const std::vector<double> trial(lsq.lsq_params.begin(), lsq.lsq_params.end());
            lsq.lsq_step_factor = 0.0;
            objective_step_from_saved(false);
            completion_evaluate_at(lsq.lsq_params.values().data());
            took_out = completion_check_thermal_factors(trial.data(), static_cast<std::int32_t>(trial.size()));
            break;
        }
        case 5:
            // xold takes the whole vector: a vector kept at the length of an
            // earlier minimisation with fewer parameters would leave the
            // later parameters out of every step.
            s.lsq_last_parameters.assign(lsq.lsq_params.begin(), lsq.lsq_params.end());
            break;
        default:
            break;
    }
    if (changed) *changed = took_out ? 1 : 0;
}

void lsq_residuals_and_jacobian(std::int32_t m, std::int32_t n, const double* x, double* fvec, double* fjac,
                                std::int32_t ldfjac, std::int32_t& flag) {
    completion_state& s = completion_module();
    lsq_state& lsq = lsq_module();
    if (flag == 1) {
        completion_evaluate_at(x);
        for (std::int32_t i = 1; i <= m; ++i)
            fvec[i - 1] = i <= lsq.funcls_residuals.size() ? lsq.funcls_residuals(i) : 0.0;
        if (lsq.lsq_params.allocated())
            s.lsq_last_parameters.assign(lsq.lsq_params.begin(), lsq.lsq_params.end());
        else
            std::vector<double>().swap(s.lsq_last_parameters);
    } else if (flag == 2) {
        evaluate_model_jacobian(n);
        const std::int32_t rows = lsq.lsq_jacobian.extent(1), cols = lsq.lsq_jacobian.extent(2);
        for (std::int32_t c = 1; c <= n; ++c)
            for (std::int32_t i = 1; i <= ldfjac; ++i)
                fjac[static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(ldfjac) + static_cast<std::size_t>(i - 1)] =
                    i <= rows && c <= cols ? lsq.lsq_jacobian(i, c) : 0.0;
    } else if (flag == 0) {
        const std::int32_t before = lsq.lsq_lmder_cycle;
        lsq.lsq_lmder_cycle += 1;
        if (before == -1 || lsq.lsq_lmder_cycle > s.lsq_settings.max_cycles) return;
        compute_observation_weights();
        const std::int32_t np = lsq.lsq_params.size();
        if (lsq.lsq_shift.size() != np) lsq.lsq_shift.allocate(np);
        for (std::int32_t i = 1; i <= np; ++i) {
            const double old = static_cast<std::size_t>(i) <= s.lsq_last_parameters.size()
                                   ? s.lsq_last_parameters[static_cast<std::size_t>(i - 1)]
                                   : 0.0;
            lsq.lsq_shift(i) = lsq.lsq_params(i) - old;
        }
        s.lsq_cycle_count += 1;
        if (objective_has_option(s.lsq_settings, 'V'))
            report_refinement_cycle(engine_listing().listing_unit, n, s.lsq_settings);
        objective_rf_row();
        if (lsq.lsq_lmder_cycle == s.lsq_settings.max_cycles) flag = -1;
    }
}

void report_refinement_cycle(std::int32_t unit, std::int32_t n, const completion_lsq_settings& settings) {
    completion_state& s = completion_module();
    const lsq_state& lsq = lsq_module();
    auto out = [unit](const std::string& line) { fio::write_line(unit, line); };
    out("  " + std::string(76, '='));
    if (settings.step_mode)
        out(std::string(16, ' ') + "  Cycle # " + fio::fmt_i(s.lsq_cycle_count, 4) + "       Step refinement: " +
            fio::fmt_i(s.current_stage, 4) + "/" + fio::fmt_i(s.stage_count, 4));
    else
        out(std::string(26, ' ') + "  Cycle # " + fio::fmt_i(s.lsq_cycle_count, 4));
    out("");
    out("                  Parameter      Shift                   Parameter      Shift");
    out("  -------------------------------------  -------------------------------------");
    const std::int32_t np = std::min(n, lsq.lsq_params.size());
    auto value = [&](std::int32_t k) { return lsq.lsq_params(k); };
    auto shift = [&](std::int32_t k) {
        const double old = static_cast<std::size_t>(k) <= s.lsq_last_parameters.size()
                               ? s.lsq_last_parameters[static_cast<std::size_t>(k - 1)]
                               : 0.0;
        return value(k) - old;
    };
    auto name13 = [&](std::int32_t k) {
        std::string name = k <= lsq.lsq_param_names.size() ? lsq.lsq_param_names(k) : std::string();
        name.resize(13, ' ');
        return name;
    };
    const bool with_su = settings.method != 1 && objective_has_option(settings, 'E');
    if (!with_su) {
        std::string line;
        for (std::int32_t k = 1; k <= np; ++k) {
            line += "  " + name13(k) + fio::fmt_f(value(k), 12, 5) + fio::fmt_f(shift(k), 12, 5);
            if (k % 2 == 0 || k == np) {
                out(line);
                line.clear();
            }
        }
    } else {
        // v = χ² / (restraints + last point of the active range - parameters).
        const dataset_list& sets = engine_datasets();
        const std::int32_t last = sets.empty() ? 0 : sets.front().last;
        const double dof = static_cast<double>(restraint_count(s.work_restraints) + last - n);
        const double v = dof > 0.0 ? lsq.lsq_cost / dof : 0.0;
        const auto& cov = lsq.lsq_inverse_matrix;
        for (std::int32_t k = 1; k <= np; ++k) {
            const double ckk = k <= cov.extent(1) && k <= cov.extent(2) ? cov(k, k) : 0.0;
            const double su = v * ckk > 0.0 ? std::sqrt(v * ckk) : 0.0;
            std::string field = "(" + fio::fmt_f(su, 0, 5) + ")";
            field.resize(14, ' ');
            out("  " + name13(k) + fio::fmt_f(value(k), 12, 5) + field + fio::fmt_f(shift(k), 12, 5));
        }
    }
    const bool constrained = constraint_count(s.work_constraints) > 0;
    if (settings.method != 1 && constrained) {
        out("");
        out("    List of  constraints");
        for (const CONSTRAINT_TYPE& c : s.work_constraints) {
            if (c.active < 1) continue;
            for (std::int32_t t = 1; t <= std::min({c.term_count, c.atom_indices.size(), c.param_codes.size()});
                 ++t) {
                const std::int32_t j = c.atom_indices(t), kind = c.param_codes(t);
                if (j < 1 || j > s.work_atoms.size() || kind < 1 || kind > 5) continue;
                const ATOM_TYPE& a = s.work_atoms(j);
                const float values[5] = {a.x, a.y, a.z, a.b_iso, a.occupancy};
                std::string text = fio::fmt_i(j, 3) + " (" + trimmed_text(a.label) + ")";
                text.resize(20, ' ');
                out(std::string(8, ' ') + text + fio::fmt_f(values[kind - 1], 12, 5));
            }
        }
    }
    out("");
    std::string chi = "  Chisquared =" + fio::fmt_es(lsq.lsq_cost, 18, 5);
    if (settings.method == 3) chi += std::string(10, ' ') + "Step lenght =" + fio::fmt_f(lsq.lsq_step_factor, 12, 5);
    out(chi);
    if (job_known_structure() != 0) {
        write_listing("  R(obs-calc) =" + fio::fmt_f(s.model_rf, 8, 3) + "   R(true-calc) =" +
                      fio::fmt_f(s.model_r_true_calc, 8, 3) + "   " + fio::fmt_a(" R(true-obs) =", 14) +
                      fio::fmt_f(s.model_r_true_obs, 8, 3));
        std::string second = "  Rw(obs-calc)=" + fio::fmt_f(s.model_rw, 8, 4) + "   RF(singoli)  =" +
                             fio::fmt_f(s.model_rf_single, 8, 4) + "    ";
        if (data_modules().pattern_point_count > 0) second += "Rwp =" + fio::fmt_f(s.model_rwp, 8, 4);
        write_listing(second);
    } else {
        write_listing("  R(obs-calc) =" + fio::fmt_f(s.model_rf, 8, 3));
    }
    if (completion_atoms_refined()) call_stage(fourier_stage_hooks().write_model_files, "The model files", 0);
}

void solve_model_least_squares(std::int32_t m, std::int32_t n, int& request, int& failure) {
    const completion_lsq_settings& settings = completion_module().lsq_settings;
    nl2sol_state& nl2sol = nl2sol_module();
    const nl2sol_iteration_report previous_report = nl2sol.iteration_report;
    nl2sol.iteration_report = completion_nl2sol_iteration_report;
    least_squares_solve(
        settings.method, m, n, settings.max_cycles, settings.step_control,
        [](int np, int job, int* aux, int* flag) { lsq_job_objective(np, job, aux, flag); },
        [](int mm, int np, const double* x, double* fvec, double* fjac, int ld, int& flag) {
            lsq_residuals_and_jacobian(mm, np, x, fvec, fjac, ld, flag);
        },
        [](int mm, int np, const double* x, int& nf, double* r, int* ui) {
            model_residuals_nl2sol(mm, np, x, nf, r, ui[0]);
        },
        [](int mm, int np, const double* x, int& nf, double* j, int* ui) {
            model_jacobian_nl2sol(mm, np, x, nf, j, ui[0]);
        },
        0, request, failure, &settings.option_letters, static_cast<int>(settings.option_letters.size()));
    nl2sol.iteration_report = previous_report;
}

}  // namespace zarn
