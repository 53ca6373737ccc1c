// Gradient checks of a refinement cycle: the analytic gradient against a
// Chebyshev fit of χ² and against Ridders' derivative, one parameter at a
// time, the tables on the error stream.
//
// The least-squares unit keeps the gradient of χ² itself (2 Jᵀr): the
// Ridders table prints it beside the numerical ∂χ²/∂p, the Chebyshev table
// prints it as stored.
#include <cmath>
#include <vector>

#include "base/fortran_io.h"
#include "base/lsq.h"
#include "base/numlib_functions.h"
#include "base/numlib_interp.h"
#include "pattern/profile/profile_dispatch.h"
#include "pattern/refinement/profile_refinement.h"

namespace zarn {

namespace {

/// χ² at the trial vector as it stands (the objective's evaluation).
float chi2_of_trial_vector() {
    auto& lsq = lsq_module();
    auto& state = profile_refinement_module();
    const auto& control = rietveld_model().control;
    apply_refinement_parameters(lsq.lsq_params.values(), lsq.lsq_step_factor);
    if (!engine_datasets().empty() &&
        !(control.profile_mode == 0 && count_refined_background_terms(engine_datasets().front()) == state.check_count)) {
        std::int32_t status = 0;
        calc_dataset_profile(control, engine_datasets(), crystal_phase_module().phases, status);
    }
    rietveld_restraint_terms(state.check_count);
    return static_cast<float>(lsq.lsq_cost);
}

std::string name_of(std::int32_t j) {
    const auto& names = lsq_module().lsq_param_names;
    std::string s = j <= names.size() ? names(j) : std::string();
    s.resize(13, ' ');
    return s;
}

/// Puts the model back on x and evaluates χ² there once more.
void restore(std::span<double> x) {
    auto& lsq = lsq_module();
    for (std::size_t i = 0; i < x.size() && i < static_cast<std::size_t>(lsq.lsq_params.size()); ++i)
        lsq.lsq_params[i] = x[i];
    lsq.lsq_cost = lsq.lsq_cost_start;
    chi2_of_trial_vector();
}

}  // namespace

void chi2_at_parameter_values(std::span<const float> v, std::span<float> f) {
    auto& lsq = lsq_module();
    const std::int32_t j = profile_refinement_module().check_index;
    for (std::size_t i = 0; i < v.size() && i < f.size(); ++i) {
        if (j >= 1 && j <= lsq.lsq_params.size()) lsq.lsq_params(j) = static_cast<double>(v[i]);
        f[i] = chi2_of_trial_vector();
    }
}

float chi2_at_parameter_value(float v) {
    float f = 0.0f;
    chi2_at_parameter_values(std::span<const float>(&v, 1), std::span<float>(&f, 1));
    return f;
}

bool gradient_check_chebyshev(std::int32_t n, std::span<double> x, double eps) {
    // An interval of no width, or of negative width, has no derivative to fit.
    if (!(eps > 0.0)) return false;
    auto& lsq = lsq_module();
    auto& state = profile_refinement_module();
    lsq.lsq_cost_start = lsq.lsq_cost;
    state.check_count = n;
    fio::write_line(0, "");
    fio::write_line(0, fio::format("(A21,I3,2X,A6,E15.7)", {"Gradiente al ciclo n.", lsq.lsq_cycle_count, "chi2 =", lsq.lsq_cost}));
    fio::write_line(0, fio::list_directed({"   Parametro   chi2 stimato       der. numerica      der. analitica"}));
    for (std::int32_t j = 1; j <= n && static_cast<std::size_t>(j) <= x.size(); ++j) {
        const double original = x[static_cast<std::size_t>(j - 1)];
        const float v = static_cast<float>(original);
        state.check_index = j;
        const double h = 80.0 * std::fabs(std::sqrt(eps) * std::max(static_cast<double>(v), 1.0));
        const float a = static_cast<float>(v - h), b = static_cast<float>(v + h);
        const std::vector<float> c = chebyshev_fit(a, b, 20, [](std::span<const float> nodes) {
            std::vector<float> f(nodes.size());
            chi2_at_parameter_values(nodes, f);
            return f;
        });
        const std::vector<float> d = chebyshev_derivative(a, b, c);
        const double g = j <= lsq.lsq_gradient.size() ? lsq.lsq_gradient(j) : 0.0;
        fio::write_line(0, " " + name_of(j) + fio::fmt_e(chebyshev_eval(a, b, c, v), 15, 7) + "    " +
                               fio::fmt_e(chebyshev_eval(a, b, d, v), 15, 7) + "    " + fio::fmt_e(g, 15, 7) + "    ");
        // The parameter goes back exactly as it was, not rounded to single precision.
        x[static_cast<std::size_t>(j - 1)] = original;
        if (j <= lsq.lsq_params.size()) lsq.lsq_params(j) = original;
    }
    restore(x);
    return true;
}

bool gradient_check_ridders(std::int32_t n, std::span<double> x, float eps) {
    // A zero step has no difference quotient: refused before anything changes.
    if (eps == 0.0f) return false;
    auto& lsq = lsq_module();
    auto& state = profile_refinement_module();
    lsq.lsq_cost_start = lsq.lsq_cost;
    state.check_count = n;
    fio::write_line(0, fio::list_directed({"Gradiente al ciclo n.", lsq.lsq_cycle_count, "eps =", eps}));
    fio::write_line(0, fio::list_directed({"   Parametro           der. numerica        der. analitica"}));
    for (std::int32_t j = 1; j <= n && static_cast<std::size_t>(j) <= x.size(); ++j) {
        const double original = x[static_cast<std::size_t>(j - 1)];
        const float v = static_cast<float>(original);
        state.check_index = j;
        float err = 0.0f;
        const float d = dfridr(chi2_at_parameter_value, v, eps, err);
        const double g = j <= lsq.lsq_gradient.size() ? lsq.lsq_gradient(j) : 0.0;
        fio::write_line(0, "    " + name_of(j) + fio::fmt_e(d, 15, 7) + fio::fmt_e(g, 15, 7) + fio::fmt_e(err, 15, 7));
        x[static_cast<std::size_t>(j - 1)] = original;
        if (j <= lsq.lsq_params.size()) lsq.lsq_params(j) = original;
    }
    restore(x);
    return true;
}

}  // namespace zarn
