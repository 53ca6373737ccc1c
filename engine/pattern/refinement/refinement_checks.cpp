// Checks and reports beside the whole-pattern refinement: displacement
// parameters out of range, the end-of-run messages, the orientation plane,
// the Rwp mark and the absorption polynomial.
#include <algorithm>
#include <cmath>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/lsq.h"
#include "base/number_text.h"
#include "crystal/molecular_geometry_vector_angle.h"
#include "crystal/unit_cell.h"
#include "pattern/datasetmod.h"
#include "pattern/refinement/profile_refinement.h"

namespace zarn {

void check_thermal_factors(std::span<std::int32_t> flags, float bmin, float bmax, bool warn, std::int32_t& count) {
    count = 0;
    std::fill(flags.begin(), flags.end(), 0);
    for (const CRYSTAL_PHASE_T& phase : crystal_phase_module().phases) {
        for (std::int32_t i = 1; i <= phase.phase_atom_count(); ++i) {
            const ATOM_TYPE& a = phase.atoms(i);
            const std::int32_t c = find_constraint_of_parameter(phase.shift_constraints, i, 4);
            const std::int32_t v = c >= 1 ? phase.shift_constraints(c).active : a.param_codes[3];
            if (v <= 0 || (a.b_iso >= bmin && a.b_iso <= bmax)) continue;
            if (warn)
                write_listing(" WARNING: for atom " + atom_label_text(a, i) + " thermal factor " +
                              real_to_text(a.b_iso, 2) + " is out of range " + real_to_text(bmin, 2) + "-" +
                              real_to_text(bmax, 2));
            // A parameter number beyond the caller's array has no flag to set.
            if (static_cast<std::size_t>(v) <= flags.size()) flags[static_cast<std::size_t>(v - 1)] = -1;
            ++count;
        }
    }
}

void report_termination(bool& go_on, bool& converged) {
    go_on = false;
    converged = false;
    const int code = lsq_module().lsq_status;
    std::string title = "Termination criteria";
    title.resize(20, ' ');
    title += " " + fio::fmt_i(code, 2);
    const auto& c = rietveld_model().control;
    const bool automatic = c.auto_profile || c.auto_structure;
    if (code == -2) {
        show_message("Warning", "Hessian matrix is not positive definite", MSG_WARNING);
    } else if (code == -1 || (code >= 1 && code <= 3)) {
        show_message(title,
                     std::string(automatic ? "Automatic Refinement completed." : "Refinement completed.") +
                         "\nConvergence reached",
                     MSG_WARNING);
        converged = true;
    } else if (code == 0) {
        if (automatic) {
            show_message(title, "Automatic Refinement completed.\nConvergence NOT reached", MSG_WARNING);
        } else {
            go_on = show_message(title, " Convergence NOT reached\n Do you want to continue?", MSG_YES_NO_DEFAULT_NO) ==
                    ANSWER_OK_YES;
        }
    }
}

void check_orientation_direction(std::int32_t n, std::span<const std::array<std::int32_t, 3>> planes,
                                 const CELL_TYPE& cell, bool& error) {
    const auto& phases = crystal_phase_module().phases;
    const std::array<std::int32_t, 3> dir = phase_count(phases) >= 1 ? phases(1).po_direction : std::array<std::int32_t, 3>{};
    if (dir != std::array<std::int32_t, 3>{0, 0, 0}) {
        mat3f g{};
        const auto& gs = cell.cell_reciprocal_metric_tensor();
        for (std::size_t i = 0; i < 9; ++i) g[i] = gs[i];
        for (std::size_t i = 0; i < planes.size(); ++i) {
            const float a = vector_angle_degrees(planes[i], dir, g);
            if (a < 1.0e-6f || std::fabs(a - 180.0f) < 1.0e-6f) {
                write_listing(fio::list_directed({static_cast<long long>(i + 1), a, planes[i][0], planes[i][1], planes[i][2]}));
                error = false;
                return;
            }
        }
    }
    error = true;
    std::string text = "Error on Preferred Orientation Plane " + fio::fmt_i(n, 3) + " (";
    for (std::int32_t v : dir) text += fio::fmt_i(v, 3) + " ";
    text += ")";
    show_message("Rietveld Refinement", text, MSG_WARNING);
}

void write_rwp_mark(int unit) {
    const auto& phases = crystal_phase_module().phases;
    if (phase_count(phases) < 1 || !phases(1).refinement_flag) return;
    fio::write_line(unit, "@" + fio::fmt_f(rietveld_model().figures.r[1], 10, 3));
}

std::array<float, 7>& absorption_polynomial() {
    static std::array<float, 7> p{};
    return p;
}

void tabulate_absorption_polynomial() {
    static const double C[7][7] = {
        {1.6976527, -0.057832, -0.014737, 0.0052399, -0.0040958, 0.0013178, -0.000145},
        {1.6976527, -0.0819, -0.019551, 0.0012934, -0.0028349, 0.0012731, -0.00014846},
        {1.6976527, -0.15651, -0.022883, -0.012301, 0.0096249, -0.0019881, 0.00014414},
        {1.6976527, -0.27048, -0.027345, 0.006844, 0.007503, -0.0030211, 0.00034222},
        {1.6976527, -0.40317, -0.008807, 0.040689, -0.011295, 0.00094468, 0.000031492},
        {1.6976527, -0.51497, 0.026637, 0.061371, -0.029397, 0.0060356, -0.00049206},
        {1.6976527, -0.55837, 0.04142, 0.068963, -0.036556, 0.0080965, -0.00070573}};
    static const double M[7][7] = {
        {3, -73, 518, -1600, 2432, -1792, 512},
        {0, 89.569221, -842.41016, 2889.9485, -4628.5127, 3515.4050, -1024},
        {0, -24, 488, -2192, 4032, -3328, 1024},
        {0, 12, -268, 1536, -3328, 3072, -1024},
        {0, -8, 184, -1136, 2752, -2816, 1024},
        {0, 6.4307804, -149.58984, 950.05157, -2411.4875, 2628.5950, -1024},
        {0, -3, 70, -448, 1152, -1280, 512}};
    static const float powers[7] = {0.1f, 0.01f, 0.001f, 0.0001f, 1.0e-5f, 1.0e-6f, 1.0e-7f};
    write_listing(fio::list_directed({"muR = ", 0.1f}));
    float a[7];
    for (int j = 0; j < 7; ++j) {
        float s = 0.0f;
        for (int k = 0; k < 7; ++k) s += static_cast<float>(C[j][k]) * powers[k];
        a[j] = std::exp(s);
    }
    auto& p = absorption_polynomial();
    for (int i = 0; i < 7; ++i) {
        float s = 0.0f;
        for (int j = 0; j < 7; ++j) s += a[j] * static_cast<float>(M[j][i]);
        p[static_cast<std::size_t>(i)] = s / 3.0f;
    }
    fio::write_line(0, fio::list_directed({"OLD", p[0], p[1], p[2], p[3], p[4], p[5], p[6]}));
}

void apply_absorption_polynomial(reflection_list& reflections) {
    const std::int32_t nl = engine_datasets().empty() ? 0 : engine_datasets().front().wavelength_count;
    if (nl < 1 || reflections.empty()) return;
    const auto& p = absorption_polynomial();
    for (std::int32_t l = 1; l <= std::min(nl, 2); ++l)
        for (REFLECTION_TYPE& r : reflections) {
            const float s = std::sin(DEG_TO_RAD * r.two_theta[static_cast<std::size_t>(l - 1)]);
            const float s2 = s * s;
            float f = 0.0f, pw = 1.0f;
            for (float c : p) {
                f += c * pw;
                pw *= s2;
            }
            r.absorption[static_cast<std::size_t>(l - 1)] = f;
        }
}

}  // namespace zarn
