#include "pattern/refinement/rietveld_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/fortran_io.h"
#include "base/lsq.h"
#include "pattern/profile/profile_dispatch.h"

namespace zarn {

rietveld_model_state& rietveld_model() {
    static rietveld_model_state state;
    return state;
}

void rietveld_model_release() {
    rietveld_model() = rietveld_model_state{};
}

void set_pawley_settings(std::int32_t on, REFINEMENT_CONTROL_TYPE& control) {
    if (on == 1) {
        control.lsq_method = 2;
        control.auto_passes = 1;
    } else {
        control.profile_mode = 0;
        control.lsq_method = 3;
        control.auto_passes = 3;
    }
}

std::int32_t count_refined_parameters(const REFINEMENT_CONTROL_TYPE& control) {
    phase_list& phases = crystal_phase_module().phases;
    dataset_list& datasets = engine_datasets();
    const std::int32_t nphase = phase_count(phases);
    std::int32_t pawley = 0;
    if (control.profile_mode == 2)
        for (const CRYSTAL_PHASE_T& phase : phases)
            for (const REFLECTION_TYPE& r : phase.reflections)
                if (r.mark > 0) ++pawley;
    std::int32_t profile = 0, background = 0, corrections = 0;
    if (!datasets.empty()) {
        const DATASET_TYPE& ds = datasets.front();
        profile = count_refined_profile_parameters(ds, nphase);
        background = count_refined_background_terms(ds);
        corrections = (ds.zero_shift_code > 0) + (ds.displacement_code > 0) + (ds.transparency_code > 0);
    }
    auto& figures = rietveld_model().figures;
    figures.profile_refined = profile > 0;
    std::int32_t scale = 0, cell = 0, atoms = 0, constraints = 0, orientation = 0, absorption = 0;
    for (CRYSTAL_PHASE_T& phase : phases) {
        if (phase.scale_code > 0) ++scale;
        for (int c : phase.phase_cell_codes())
            if (c > 0) ++cell;
        for (const ATOM_TYPE& a : phase.atoms)
            for (std::int32_t c : a.param_codes)
                if (c > 0) ++atoms;
        constraints += count_constraint_parameters(phase.shift_constraints);
        // Running totals: a later phase is flagged when any earlier one refines its structure.
        phase.refinement_flag = atoms + constraints > 0;
        if (phase.po_code > 0) ++orientation;
        if (phase.absorption_kind == 3 || phase.absorption_kind == 4)
            for (std::int32_t c : phase.absorption_codes)
                if (c > 0) ++absorption;
    }
    const std::int32_t n =
        pawley + profile + scale + cell + atoms + orientation + absorption + corrections + constraints + background;
    figures.refined_parameters = n;
    return n;
}

void number_atom_parameters(atom_list& atoms, const reflection_list& reflections, constraint_list& constraints,
                            std::int32_t& count) {
    auto& lsq = lsq_module();
    std::int32_t& k = count;
    const std::int32_t capacity = lsq.lsq_params.size();
    auto number = [&](std::int32_t& code, float value, const std::string& name, double scale) {
        ++k;
        code = k;
        if (k > capacity) return;
        lsq.lsq_params(k) = static_cast<double>(value);
        if (k <= lsq.lsq_param_names.size()) lsq.lsq_param_names.put(k, name);
        if (k <= lsq.lsq_param_scale.size()) lsq.lsq_param_scale(k) = scale;
    };
    float m = std::numeric_limits<float>::lowest();
    for (const REFLECTION_TYPE& r : reflections) m = std::max(m, r.stol2);
    static const char* const short_names[5] = {"x", "y", "z", "B", "occ."};
    for (std::int32_t i = 1; i <= atoms.size(); ++i) {
        ATOM_TYPE& a = atoms(i);
        std::string suffix = std::to_string(i) + " (" + a.label + ")";
        suffix.resize(20, ' ');
        const float values[5] = {a.x, a.y, a.z, a.b_iso, a.occupancy};
        for (int c = 0; c < 5; ++c) {
            if (a.param_codes[static_cast<std::size_t>(c)] <= 0) continue;
            const std::string name = short_names[c] + suffix;
            const double scale = c < 3 ? 10.0 : c == 3 ? static_cast<double>(35.0f / m) : 1.0;
            number(a.param_codes[static_cast<std::size_t>(c)], values[c], name, scale);
        }
    }
    for (std::int32_t c = 1; c <= constraint_count(constraints); ++c) {
        CONSTRAINT_TYPE& con = constraints(c);
        if (con.active <= 0) continue;
        const std::string head = " co." + fio::fmt_i(c, 3);
        std::int32_t code = 0;
        if (con.kind == 1 && con.term_count >= 1) {
            number(code, atoms(con.atom_indices(con.term_count)).b_iso, head, 1.0);
        } else if (con.kind == 2 && con.term_count >= 1) {
            const ATOM_TYPE& a = atoms(con.atom_indices(1));
            const std::int32_t q = con.param_codes(1);
            const float v = q == 1 ? a.x : q == 2 ? a.y : q == 3 ? a.z : a.b_iso;
            const float c1 = con.coefficients(1);
            number(code, c1 != 0.0f ? v / c1 : v, head, 1.0);
        } else if (con.kind == 3) {
            for (std::int32_t l = 1; l <= con.term_count - 1; ++l) {
                const std::string name = head + " par." + fio::fmt_i(l, 3);
                number(code, atoms(con.atom_indices(l)).occupancy, name, 1.0);
            }
        }
        if (code > 0) con.active = code;
    }
}

void assign_parameter_numbers() {
    auto& lsq = lsq_module();
    const REFINEMENT_CONTROL_TYPE& control = rietveld_model().control;
    phase_list& phases = crystal_phase_module().phases;
    dataset_list& datasets = engine_datasets();
    for (double& s : lsq.lsq_param_scale) s = 1.0;
    std::int32_t k = 0;
    const std::int32_t capacity = lsq.lsq_params.size();
    // Numbers one quantity: its code becomes k; value, name and scale are stored.
    auto number = [&](std::int32_t& code, float value, const std::string* name, double scale) {
        ++k;
        code = k;
        if (k > capacity) return;
        lsq.lsq_params(k) = static_cast<double>(value);
        if (name && k <= lsq.lsq_param_names.size()) lsq.lsq_param_names.put(k, *name);
        if (scale != 1.0 && k <= lsq.lsq_param_scale.size()) lsq.lsq_param_scale(k) = scale;
    };
    if (control.profile_mode == 2)
        for (CRYSTAL_PHASE_T& phase : phases)
            for (REFLECTION_TYPE& r : phase.reflections)
                if (r.mark > 0) number(r.mark, r.f_obs, nullptr, 1.0);
    if (!datasets.empty()) {
        DATASET_TYPE& ds = datasets.front();
        const double small = static_cast<double>(0.001f);
        const std::string zero = "zero", disp = "sample di.", transp = "sample tr.";
        if (ds.zero_shift_code > 0) number(ds.zero_shift_code, ds.zero_shift, &zero, small);
        if (ds.displacement_code > 0) number(ds.displacement_code, ds.displacement, &disp, small);
        if (ds.transparency_code > 0) number(ds.transparency_code, ds.transparency, &transp, small);
        const std::int32_t nb = ds.background_settings.n_coefficients;
        if (!ds.background_refine_flags.empty() && ds.background_refine_flags[0] > 0) {
            if (static_cast<std::int32_t>(ds.background_refine_flags.size()) < nb)
                ds.background_refine_flags.resize(static_cast<std::size_t>(nb), 0);
            for (std::int32_t i = 1; i <= nb; ++i) {
                const std::string name = "b" + std::to_string(i);
                const float value = i <= static_cast<std::int32_t>(ds.background_coefficients.size())
                                        ? ds.background_coefficients[static_cast<std::size_t>(i - 1)]
                                        : 0.0f;
                number(ds.background_refine_flags[static_cast<std::size_t>(i - 1)], value, &name, 1.0);
            }
        }
        for (std::int32_t p = 1; p <= phase_count(phases); ++p) {
            PROFILE_FUNCTION_T* rec = phase_profile_record(ds, p);
            if (!rec) continue;
            for (PROFILE_PARAM_T& q : rec->params)
                if (q.refine_code > 0) number(q.refine_code, q.value, &q.name, 1.0);
        }
    }
    static const char* const cell_names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
    for (CRYSTAL_PHASE_T& phase : phases) {
        const std::string scale_name = "scale";
        if (phase.scale_code > 0) number(phase.scale_code, phase.scale, &scale_name, 1.0);
        if (phase.phase_cell_refined()) {
            for (int j = 1; j <= 6; ++j) {
                if (phase.phase_cell_code(j) <= 0) continue;
                std::int32_t code = 0;
                const std::string name = cell_names[j - 1];
                number(code, phase.phase_cell_parameter(j), &name, 1.0);
                phase.phase_set_cell_constraint_code(j, code);
                phase.cell.su[static_cast<std::size_t>(j - 1)] = 0.0f;
            }
        }
        if (phase.refinement_flag) number_atom_parameters(phase.atoms, phase.reflections, phase.shift_constraints, k);
        const std::string g_name = "G";
        if (phase.po_code > 0) number(phase.po_code, phase.po_parameter, &g_name, 1.0);
        if (phase.absorption_kind == 3 || phase.absorption_kind == 4)
            for (std::size_t i = 0; i < 2; ++i) {
                const std::string name = "abs" + std::to_string(i + 1);
                if (phase.absorption_codes[i] > 0) number(phase.absorption_codes[i], phase.absorption_params[i], &name, 1.0);
            }
    }
}

void phase_reflection_intensities(CRYSTAL_PHASE_T& phase, const REFINEMENT_CONTROL_TYPE& control) {
    const std::int32_t n = phase.phase_reflection_count();
    if (n < 1) return;
    const bool observed = control.profile_mode != 0 && phase.extraction_on;
    std::vector<float> w(static_cast<std::size_t>(n));
    float wmax = -std::numeric_limits<float>::infinity();
    for (std::int32_t i = 1; i <= n; ++i) {
        const REFLECTION_TYPE& r = phase.reflections(i);
        const float f = observed ? r.f_obs : r.f_calc;
        const float v = f * f * static_cast<float>(r.multiplicity) * r.po_factor * r.lp[0] * r.absorption[0];
        w[static_cast<std::size_t>(i - 1)] = v;
        wmax = std::max(wmax, v);
    }
    // Without any intensity yet the default range is kept (multiplier 1).
    for (std::int32_t i = 1; i <= n; ++i)
        phase.reflections(i).range_scale = wmax > 0.0f ? 1.0f + w[static_cast<std::size_t>(i - 1)] / wmax : 1.0f;
}

void refinement_point_weights(std::int32_t scheme) {
    if (scheme < 1 || scheme > 3 || engine_datasets().empty()) return;
    const DATASET_TYPE& ds = engine_datasets().front();
    auto& lsq = lsq_module();
    const std::int32_t n = dataset_calc_point_count(ds);
    const std::int32_t first = std::max(ds.first, 1);
    for (std::int32_t i = 1; i <= std::min(n, lsq.funcls_weights.size()); ++i) {
        const float y = ds.counts[static_cast<std::size_t>(first - 2 + i)];
        float w = 1.0f;
        if (scheme == 2) w = y > 0.0f ? 1.0f / y : 0.0f;
        if (scheme == 3) w = y > 0.0f ? 1.0f / (y * y) : 0.0f;
        lsq.funcls_weights(i) = static_cast<double>(w);
    }
}

float rietveld_restraint_terms(std::int32_t parameters) {
    auto& lsq = lsq_module();
    auto& figures = rietveld_model().figures;
    phase_list& phases = crystal_phase_module().phases;
    if (engine_datasets().empty()) return 0.0f;
    const DATASET_TYPE& ds = engine_datasets().front();
    const std::int32_t first = std::max(ds.first, 1);
    const std::int32_t n = std::min({dataset_calc_point_count(ds), static_cast<std::int32_t>(ds.background_curve.size()),
                                     lsq.funcls_residuals.size(), lsq.funcls_weights.size()});
    double sp = 0.0, yw = 0.0, ywb = 0.0;
    float a = 0.0f, sy = 0.0f, syb = 0.0f;
    std::vector<float> d(static_cast<std::size_t>(std::max(n, 0)));
    for (std::int32_t i = 1; i <= n; ++i) {
        const float y = ds.counts[static_cast<std::size_t>(first - 2 + i)];
        const float b = ds.background_curve[static_cast<std::size_t>(i - 1)];
        const float c = ds.calculated[static_cast<std::size_t>(i - 1)];
        const double w = lsq.funcls_weights(i);
        const float diff = y - b - c;
        const double r = static_cast<double>(diff) * std::sqrt(w);
        lsq.funcls_residuals(i) = r;
        sp += r * r;
        yw += w * static_cast<double>(y) * y;
        ywb += w * static_cast<double>(y - b) * (y - b);
        a += std::fabs(diff);
        sy += y;
        syb += y - b;
        d[static_cast<std::size_t>(i - 1)] = diff * static_cast<float>(w);
    }
    const float s_p = static_cast<float>(sp);
    const std::int32_t j = total_restraint_count(phases);
    figures.restraint_count = j;
    double s_r = 0.0;
    if (j > 0 && phase_count(phases) >= 1 && phases(1).refinement_flag) {
        CRYSTAL_PHASE_T& p1 = phases(1);
        restraint_terms(p1.atoms, p1.cell, p1.restraints, p1.restraint_weights, n, false);
        // The rows past the first phase's restraints hold zero.
        for (std::int32_t row = n + restraint_count(p1.restraints) + 1; row <= std::min(n + j, lsq.funcls_residuals.size());
             ++row)
            lsq.funcls_residuals(row) = 0.0;
        for (std::int32_t row = n + 1; row <= std::min(n + j, lsq.funcls_residuals.size()); ++row)
            s_r += lsq.funcls_residuals(row) * lsq.funcls_residuals(row);
    }
    lsq.lsq_cost = static_cast<double>(s_p) + s_r;
    // Guarded quotients: a zero denominator, or no degree of freedom left,
    // gives a factor of 0 rather than an infinity or a value that is not a number.
    auto ratio = [](double num, double den) { return den > 0.0 ? num / den : 0.0; };
    const float nu = static_cast<float>(n - parameters);
    const float fyw = static_cast<float>(yw), fywb = static_cast<float>(ywb);
    figures.r[0] = static_cast<float>(100.0 * ratio(a, sy));
    figures.r[2] = static_cast<float>(100.0 * ratio(a, syb));
    figures.r[1] = static_cast<float>(100.0 * std::sqrt(ratio(s_p, fyw)));
    figures.r[3] = static_cast<float>(100.0 * std::sqrt(ratio(s_p, fywb)));
    figures.r[4] = nu > 0.0f ? static_cast<float>(100.0 * std::sqrt(ratio(nu, fyw))) : 0.0f;
    figures.r[5] = nu > 0.0f ? static_cast<float>(100.0 * std::sqrt(ratio(nu, fywb))) : 0.0f;
    figures.r[6] = nu > 0.0f ? s_p / nu : 0.0f;
    const double dof = static_cast<double>(j) + nu;
    figures.r[7] = static_cast<float>(std::sqrt(ratio(static_cast<double>(s_p) + s_r, dof)));
    double num = 0.0, den = 0.0;
    for (std::size_t i = 0; i < d.size(); ++i) {
        den += static_cast<double>(d[i]) * d[i];
        if (i > 0) num += static_cast<double>(d[i] - d[i - 1]) * (d[i] - d[i - 1]);
    }
    figures.dw = static_cast<float>(ratio(num, den));
    return figures.dw;
}

}  // namespace zarn
