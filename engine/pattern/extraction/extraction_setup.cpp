// The extraction's directives and set-up: the working pattern, the
// reflections sorted by 2θ with their Lorentz-polarisation factors, the
// reflection-position metric and the profile law's starting values.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "base/arrayutil.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/getnum.h"
#include "crystal/current_crystal.h"
#include "crystal/reflection_type_util.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"
#include "pattern/datasetmod.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_internal.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/normalisation.h"
#include "pattern/pattern_job.h"
#include "store/counts_list.h"
#include "store/data_modules.h"
#include "store/pattern_peaks.h"
#include "store/pseudo_translation_list.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

void error(int& status, const std::string& text) {
    show_message("ERROR", text, MSG_ERROR);
    status = -1;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The numbers of a directive line after its keyword: the fields built from
// "0123456789.-+eE". false when a field is not a number.
bool scan_numbers(const std::string& rest, std::vector<float>& values) {
    values.clear();
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == ',')) ++i;
        if (i >= rest.size()) break;
        std::size_t j = i;
        while (j < rest.size() && rest[j] != ' ' && rest[j] != '\t' && rest[j] != ',') ++j;
        const std::string field = rest.substr(i, j - i);
        char* end = nullptr;
        const float v = std::strtof(field.c_str(), &end);
        if (end == field.c_str() || *end != '\0' || !std::isfinite(v)) return false;
        values.push_back(v);
        i = j;
    }
    return true;
}

// The first blank-separated field of a directive's remainder.
std::string first_field(const std::string& rest) {
    const std::size_t b = rest.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const std::size_t e = rest.find_first_of(" \t", b);
    return rest.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// The pseudo-translation line "pseu a b c n [a b c n [a b c n]] value": up to
// three groups of four integers and the fraction of scattering power they
// carry. On the second pass of the normalisation's offer the value moves
// half-way from the previous one; a third pass is refused.
bool read_pseudo_groups(const std::vector<float>& v, const std::string& line, int& status) {
    auto& ex = extraction_module();
    const std::string bad = "Error in extrac directive : " + line;
    const std::size_t n = v.size();
    if (n < 5 || (n - 1) % 4 != 0) {
        error(status, bad);
        return false;
    }
    if (n > 13) {
        error(status, "The pseudo-translation holds at most three groups of four integers: " + line);
        return false;
    }
    const int pass = normalisation_module().pseudo_passes;
    if (pass > 2) {
        error(status, "Pseudo information cannot be used more than twice");
        return false;
    }
    std::array<std::array<std::int32_t, 4>, 3> groups{};
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (v[i] != std::trunc(v[i]) || std::fabs(v[i]) > 1e6f) {
            error(status, bad);
            return false;
        }
        groups[i / 4][i % 4] = static_cast<std::int32_t>(v[i]);
    }
    const int count = (groups[1][3] >= 1 && groups[2][3] >= 1) ? 3 : (groups[1][3] >= 1 ? 2 : 1);
    float multiplicity = 1.0f;
    for (int g = 0; g < count; ++g) {
        if (groups[static_cast<std::size_t>(g)][3] < 1) {
            error(status, bad);
            return false;
        }
        multiplicity *= static_cast<float>(groups[static_cast<std::size_t>(g)][3]);
    }
    const float value = v[n - 1];
    ex.pseudo_value = pass == 2 ? ex.pseudo_value_kept + 0.5f * (value - ex.pseudo_value_kept) : value;
    ex.pseudo_value_kept = ex.pseudo_value;
    ex.pseudo_groups = groups;
    for (int g = count; g < 3; ++g) ex.pseudo_groups[static_cast<std::size_t>(g)] = {};
    ex.pseudo_group_count = count;
    ex.pseudo_multiplicity = multiplicity;
    ex.intensities_renormalized = count;
    ex.pseudo_info_given = 1;
    return true;
}

// The listing boxes of the prior information in force (banners: the level
// of the prior information lets the boxes out).
void report_prior_information(bool banners) {
    const auto& ex = extraction_module();
    if (!banners) return;
    const auto& f = ex.prior_info_counters;
    auto box = [](const char* a, const char* b) {
        write_listing("");
        write_listing(std::string(10, ' ') + a);
        write_listing(std::string(10, ' ') + b);
        write_listing("");
    };
    if (f[PRIOR_PATTERSON] == 1 && f[PRIOR_FRAGMENT] == 0)
        box("***   Modified Patterson map has been used as   ***", "***           prior information in Varno        ***");
    if (f[PRIOR_PSEUDO] == 2 && f[PRIOR_FRAGMENT] == 0)
        box("***   pseudotranslational symmetry has been used as   ***",
            "***            prior information in Varno             ***");
    if (f[PRIOR_PROBABILITY] == 2 && f[PRIOR_FRAGMENT] == 0)
        box("***   Probabilistic |E|'s estimation has been used as   ***",
            "***            prior information in Varno               ***");
    if (f[PRIOR_FRAGMENT] == 1)
        box("***   Structural fragment has been used as   ***", "***         prior information in Varno       ***");
}

}  // namespace

float extraction_pseudo_factor(int h, int k, int l) {
    const auto& ex = extraction_module();
    if (ex.pseudo_info_given != 1 || ex.pseudo_group_count < 1) return 1.0f;
    const std::size_t count = static_cast<std::size_t>(std::min(ex.pseudo_group_count, 3));
    const float f = pseudo_translation_weight_of({ex.pseudo_groups.data(), count}, ex.pseudo_multiplicity, h, k, l);
    return 1.0f + (f - 1.0f) * ex.pseudo_value;
}

std::array<float, 6> metric_from_reciprocal(const std::array<float, 6>& r) {
    return {r[0] * r[0] / 4.0f,          r[1] * r[1] / 4.0f,          r[2] * r[2] / 4.0f,
            r[0] * r[1] * r[5] / 2.0f, r[0] * r[2] * r[4] / 2.0f, r[1] * r[2] * r[3] / 2.0f};
}

float extraction_two_theta(float q) {
    const float s = std::min(1.0f, extraction_module().wavelength * std::sqrt(std::max(q, 0.0f)));
    return 2.0f * std::asin(s) * RAD_TO_DEG;
}

float extraction_lp(float two_theta) {
    const auto& ex = extraction_module();
    const float th = two_theta * 0.5f * DEG_TO_RAD;
    const float den = std::sin(th) * std::sin(2.0f * th);
    if (std::fabs(den) <= 1e-7f) return 1.0f;
    const float c2 = std::cos(2.0f * th);
    const float num = (ex.radiation_kind == 0 && ex.synchrotron == 0) ? 1.0f + 0.8f * c2 * c2 : 1.0f;
    return num / den;
}

void parse_extraction_directives(const std::vector<std::string>& lines, int mode, int quiet, int& bkgs_flag,
                                 int& lowb_flag, int& status) {
    auto& ex = extraction_module();
    status = 0;
    bkgs_flag = 0;
    lowb_flag = 0;
    ex.requested_cycles = 22;
    ex.cycles_requested = 0;
    ex.shift_relaxation = 0.1f;
    ex.damping_given = false;
    ex.profile_kind = 1;
    ex.function_trial_mode = 0;
    ex.extraction_speed = 0;
    ex.step_mode = 0;
    ex.interval_entries = 1;
    ex.interval_background_terms.fill(11);
    ex.interval_background_terms_chosen.fill(11);
    ex.background_terms_fixed = 0;
    ex.difference_mode = 0;
    ex.difference_sigma = 1.0f;
    ex.zero_shift = 0.0f;
    ex.zero_given = 0;
    ex.width_directive = 0.0f;
    ex.fwhm_coeff = {};
    ex.shape_coeff = {};
    for (auto& c : ex.interval_background_coeff) c.fill(0.0f);
    ex.random_decomposition = 0;
    ex.random_decomposition_value = 0.5f;
    ex.intensity_input_mode = 0;
    ex.pseudo_info_given = 0;
    ex.pseudo_value = 1.0f;
    ex.intervals_given = 0;
    ex.smooth_background = 0;
    ex.background_fixed = 0;
    ex.no_single_peak = 0;
    ex.verbose_listing = 0;
    ex.cell_fixed = 0;
    ex.calc_file_given = 0;
    ex.calc_file.clear();
    ex.intensity_file.clear();
    ex.read_format.clear();
    ex.amplitudes_given = 0;
    ex.orientation_given = 0;
    ex.orientation_axis = {};
    ex.orientation_value = 0.0f;
    ex.old_form = 0;
    ex.pseudo_groups = {};
    ex.pseudo_group_count = 0;
    ex.pseudo_multiplicity = 1.0f;
    ex.min_interval_range = ex.radiation_kind == 1 ? 19.0f : (ex.synchrotron ? 4.0f : 8.0f);

    ex.restart_flag_at_parse = ex.restart_flag;
    if (mode == 2 && ex.restart_flag == 0) return error(status, "No previous default run ");
    if (mode == 1) ex.restart_flag = 0;

    const float range = ex.twotheta_max - ex.twotheta_min;
    if (quiet != 1) {
        for (const std::string& full : lines) {
            const std::string line = full.substr(0, std::min<std::size_t>(80, full.size()));
            std::size_t b = line.find_first_not_of(" \t");
            if (b == std::string::npos) continue;
            std::size_t e = line.find_first_of(" \t", b);
            const std::string key = lower(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
            const std::string rest = e == std::string::npos ? std::string() : line.substr(e);
            const std::string k4 = key.substr(0, 4), k3 = key.substr(0, 3);
            const std::string bad = "Error in extrac directive : " + line;
            std::vector<float> v;
            auto numbers = [&](std::size_t count) {
                if (!scan_numbers(rest, v) || (count > 0 && v.size() != count)) {
                    error(status, bad);
                    return false;
                }
                return true;
            };
            if (k4 == "lowb") lowb_flag = 1;
            else if (k4 == "bkgs") bkgs_flag = 1;
            else if (k4 == "opti" || k4 == "slow") ex.extraction_speed = 2, ex.step_mode = 1;
            else if (k4 == "fast") ex.extraction_speed = 1, ex.step_mode = 0;
            else if (k4 == "nosi") ex.no_single_peak = 1;
            else if (k4 == "noba") ex.background_fixed = 1;
            else if (k4 == "smoo") ex.smooth_background = 1;
            else if (k4 == "stan") ex.function_trial_mode = 1;
            else if (k4 == "firs") ex.function_trial_mode = 2;
            else if (k3 == "all") ex.function_trial_mode = ex.restart_flag_at_parse > 0 ? 0 : 3;
            else if (k4 == "gaus") ex.profile_kind = 2, ex.function_trial_mode = 0;
            else if (k4 == "lore") ex.profile_kind = 3, ex.function_trial_mode = 0;
            else if (k4 == "pvoi") ex.profile_kind = 4, ex.function_trial_mode = 0;
            else if (k4 == "verb") ex.verbose_listing = 1;
            else if (k4 == "noce") ex.cell_fixed = 1;
            else if (k4 == "damp") {
                if (!numbers(1)) return;
                ex.shift_relaxation = v[0];
                ex.damping_given = true;
            } else if (k4 == "widt") {
                if (!numbers(1)) return;
                if (v[0] <= 0.0f) return error(status, bad);
                ex.width_directive = v[0];
            } else if (k4 == "fwhm") {
                if (!numbers(1)) return;
                ex.fwhm_coeff[0] = v[0];
            } else if (k4 == "zero") {
                if (!numbers(1)) return;
                if (std::fabs(v[0]) > 1.0f) return error(status, "Supplied 2-theta shift could be large");
                ex.zero_shift = v[0];
                ex.zero_given = 1;
            } else if (k4 == "ncyc") {
                if (!numbers(1)) return;
                const int n = static_cast<int>(v[0]);
                if (n < 1 || n > 50 || v[0] != static_cast<float>(n))
                    return error(status,
                                 "Forbidden value in directive (cycle number must be positive and up to 50):" + line);
                ex.requested_cycles = n;
                ex.cycles_requested = 1;
            } else if (k4 == "poly") {
                if (!numbers(1)) return;
                const int d = static_cast<int>(v[0]);
                if (d < 0 || d > 10 || v[0] != static_cast<float>(d))
                    return error(status,
                                 "Forbidden value in directive (pol. back degree must be positive and up to 10):" +
                                     line);
                ex.background_terms_fixed = 1;
                ex.interval_background_terms.fill(d + 1);
            } else if (k4 == "inte") {
                if (!numbers(1)) return;
                int n = static_cast<int>(v[0]);
                if (n < 1) return error(status, bad);
                if (n > 8)
                    return error(status,
                                 "Forbidden value in directive (interval number must be positive and up to 8):" + line);
                if (ex.restart_flag != 0 || ex.prior_info_total != 0) continue;
                ex.intervals_given = 1;
                if (range <= ex.min_interval_range) {
                    n = 1;
                } else if (static_cast<int>(range / static_cast<float>(n)) <
                           static_cast<int>(ex.min_interval_range)) {
                    n = std::max(1, static_cast<int>(range / ex.min_interval_range));
                    show_message("Warning",
                                 "Supplied interval number has been reduced  to" + fio::fmt_i(n, 5) +
                                     " because the interval range should be greater than" +
                                     fio::fmt_f(ex.min_interval_range, 8, 2) + " degrees.",
                                 MSG_WARNING);
                }
                ex.interval_entries = n + 1;
            } else if (k4 == "rand") {
                if (!numbers(0)) return;
                ex.random_decomposition = 1;
                if (v.size() == 1) {
                    if (v[0] <= 0.0f) return error(status, bad);
                    ex.random_decomposition_value = v[0];
                }
            } else if (k4 == "dif1" || k4 == "dif2") {
                if (!numbers(0)) return;
                ex.difference_mode = k4 == "dif1" ? 2 : 1;
                if (!v.empty()) ex.difference_sigma = v[0];
            } else if (k4 == "frec" && ex.intensity_input_mode == 0) {
                const std::string name = first_field(rest);
                if (name.empty()) return error(status, bad);
                ex.intensity_input_mode = 2;
                ex.read_format = "(3i4,15x,f15.4)";
                ex.intensity_file = name;
            } else if (k4 == "fvek") {
                ex.intensity_input_mode = 3;
                ex.restart_flag = 0;
            } else if (k4 == "form") {
                const std::size_t open = line.find('(');
                if (open == std::string::npos) return error(status, bad);
                ex.read_format = line.substr(open, 40);
            } else if (k4 == "calc") {
                ex.calc_file_given = 1;
                ex.calc_file = first_field(rest);
            } else if (k4 == "fval") {
                ex.amplitudes_given = 1;
            } else if (k3 == "v92") {
                ex.old_form = 1;
            } else if (k4 == "pror") {
                if (!numbers(4)) return;
                for (int i = 0; i < 3; ++i) {
                    if (v[static_cast<std::size_t>(i)] != std::trunc(v[static_cast<std::size_t>(i)]))
                        return error(status, bad);
                    ex.orientation_axis[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v[static_cast<std::size_t>(i)]);
                }
                ex.orientation_value = v[3];
                ex.orientation_given = 1;
            } else if (k4 == "pseu") {
                if (!numbers(0)) return;
                if (!read_pseudo_groups(v, line, status)) return;
            } else {
                return error(status, "Wrong directive in extrac modulus: " + line);
            }
        }
    }
    if (ex.amplitudes_given == 1 && ex.intensity_input_mode == 0)
        return error(status, "Directive fstarting is not in input");
    if (ex.difference_mode > 0 && ex.restart_flag_at_parse == 0)
        return error(status, "Dif must be used with command restart ");
    if (ex.difference_sigma <= 0.0f && ex.restart_flag_at_parse > 0)
        return error(status, "Sigma must be positive ");
    if (!ex.damping_given && ex.intervals_given == 1 && range > 2.0f * ex.min_interval_range &&
        ex.interval_entries > 1 &&
        static_cast<int>(range / static_cast<float>(ex.interval_entries - 1)) <
            static_cast<int>(2.0f * ex.min_interval_range)) {
        ex.shift_relaxation = 0.01f;
        if (ex.restart_flag == 0)
            show_message("Warning",
                         "Interval range is small: the damping factor for refinement procedure has been reduced ",
                         MSG_WARNING);
    }
    // A difference procedure continues from the earlier extraction.
    if (ex.difference_mode >= 1) ex.restart_flag = ex.restart_flag_at_parse;
}

void prepare_reflections(int& status) {
    auto& ex = extraction_module();
    auto& r = riflessi_module();
    status = 0;
    const int n = r.refl_count;
    if (n < 1 || !r.refl_hkl_codes.allocated()) {
        show_message("ERROR", "No reflections supplied", MSG_ERROR);
        status = -1;
        return;
    }
    std::vector<float> tt(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        const float s = inverse_d_spacing(ex.extraction_metric, r.refl_hkl_codes(i, 1), r.refl_hkl_codes(i, 2),
                                          r.refl_hkl_codes(i, 3));
        tt[static_cast<std::size_t>(i - 1)] = extraction_two_theta(s * s);
    }
    // Sort every reflection array by 2θ.
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 1);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return tt[static_cast<std::size_t>(a - 1)] < tt[static_cast<std::size_t>(b - 1)]; });
    const auto hkl = r.refl_hkl_codes;
    const auto mult = r.refl_multiplicity;
    // With fvek the start intensities are the list's own |F|²: the prior
    // intensities the list carries (the Patterson procedure's), or those of
    // a structure when the recycled model supplied its calculated ones.
    std::vector<float> reduced(static_cast<std::size_t>(n), 0.0f);
    if (ex.intensity_input_mode == 3) {
        const auto& cr = current_crystal();
        const int nc = reflection_list_size(cr.current_reflections);
        const bool model = ex.use_calculated_intensities == 1 && nc > 0 &&
                           static_cast<int>(ex.calculated_intensities.size()) == nc;
        bool prior_words = false;
        if (r.refl_prior.allocated())
            for (int i = 1; i <= n && !prior_words; ++i) prior_words = r.refl_prior(i) > 0.0f;
        for (int i = 1; i <= n; ++i) {
            float v = prior_words ? r.refl_prior(i) : (r.refl_intensities.allocated() ? r.refl_intensities(i, 4) : 0.0f);
            if (model)
                for (int j = 1; j <= nc; ++j) {
                    const REFLECTION_TYPE& q = cr.current_reflections(j);
                    if (q.h == hkl(i, 1) && q.k == hkl(i, 2) && q.l == hkl(i, 3)) {
                        v = ex.calculated_intensities[static_cast<std::size_t>(j - 1)];
                        break;
                    }
                }
            reduced[static_cast<std::size_t>(i - 1)] = v;
        }
    }
    for (int i = 1; i <= n; ++i) {
        const int o = order[static_cast<std::size_t>(i - 1)];
        for (int c = 1; c <= 5; ++c) r.refl_hkl_codes(i, c) = hkl(o, c);
        r.refl_multiplicity(i) = mult(o);
        if (r.refl_hkl_copy.allocated())
            for (int c = 1; c <= 3; ++c) r.refl_hkl_copy(c, i) = hkl(o, c);
    }
    // A repeat starts from the intensities the earlier extraction left in
    // the list (|F|² in column 4); calculated amplitudes come with the list
    // when a known model gave them.
    std::vector<float> earlier(static_cast<std::size_t>(n), 0.0f), calc_f(static_cast<std::size_t>(n), 0.0f);
    bool any_calc = false;
    for (int i = 1; i <= n; ++i) {
        if (ex.restart_flag > 0 && r.refl_intensities.allocated())
            earlier[static_cast<std::size_t>(i - 1)] = std::max(0.0f, r.refl_intensities(i, 4));
        if (r.refl_ref_amplitude.allocated() && static_cast<int>(r.refl_ref_amplitude.data.size()) >= i) {
            calc_f[static_cast<std::size_t>(i - 1)] = std::max(0.0f, r.refl_ref_amplitude(i));
            any_calc = any_calc || calc_f[static_cast<std::size_t>(i - 1)] > 0.0f;
        }
    }
    if (any_calc) ex.calc_file_given = std::max(ex.calc_file_given, 1);
    ex.n_reflections = n;
    resize_extraction_arrays(n);
    for (int i = 1; i <= n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i - 1);
        const float t = tt[static_cast<std::size_t>(order[k] - 1)];
        ex.reflection_2theta[k] = t;
        r.refl_two_theta(i) = t;
        ex.refl_lp[k] = extraction_lp(t);
        if (r.refl_lp.allocated()) r.refl_lp(i) = ex.refl_lp[k];
        r.refl_intensities(i, 3) = 0.0f;
        r.refl_intensities(i, 4) = 1e-4f;
        ex.refl_supplied_intensity[k] =
            ex.intensity_input_mode == 3 ? std::max(0.0f, reduced[static_cast<std::size_t>(order[k] - 1)]) : 0.0f;
        const std::size_t o = static_cast<std::size_t>(order[k] - 1);
        ex.refl_expected_intensity[k] =
            ex.restart_flag > 0 ? static_cast<float>(std::max(1, r.refl_multiplicity(i))) * earlier[o] * ex.refl_lp[k]
                                : 1.0f;
        ex.refl_intensity[k] = 1.0f;
        ex.refl_calc_f[k] = any_calc ? calc_f[o] : 0.0f;
        ex.refl_input_value[k] = ex.refl_input_fraction[k] = 0.0f;
        ex.refl_scaled_intensity[k] = ex.refl_combined_intensity[k] = 0.0f;
        ex.refl_model_intensity[k] = ex.refl_expected_scaled[k] = 0.0f;
    }
}

void resize_extraction_arrays(int n) {
    auto& ex = extraction_module();
    const std::size_t m = static_cast<std::size_t>(std::max(n, 0));
    ex.reflection_2theta.resize(m, 0.0f);
    ex.refl_intensity.resize(m, 0.0f);
    ex.refl_expected_intensity.resize(m, 0.0f);
    ex.refl_supplied_intensity.resize(m, 0.0f);
    ex.refl_width_shape.resize(m, {0.0f, 0.0f});
    ex.peak_coeff.resize(m, {});
    ex.refl_window_first.resize(m, 0);
    ex.refl_window_last.resize(m, 0);
    ex.refl_lp.resize(m, 1.0f);
    for (auto* v : {&ex.refl_input_value, &ex.refl_input_fraction, &ex.refl_scaled_intensity,
                    &ex.refl_combined_intensity, &ex.refl_model_intensity, &ex.refl_expected_scaled, &ex.refl_calc_f})
        v->resize(m, 0.0f);
}

// Pattern helpers ------------------------------------------------------------

float& pattern_at(int p, int c) {
    auto& dm = data_modules();
    return dm.pattern_count_table[static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(dm.pattern_point_count) +
                                  static_cast<std::size_t>(p - 1)];
}

float& background_at(int p, int c) {
    return data_modules().conteggi_2(p, c);
}

int nearest_point(float x) {
    auto& dm = data_modules();
    const std::size_t n = static_cast<std::size_t>(dm.pattern_point_count);
    return find_nearest_index(std::span<const float>(dm.pattern_count_table.data() + 6 * n, n), x);
}

int nearest_reflection(float x) {
    const auto& ex = extraction_module();
    int best = 1;
    float bd = 1e30f;
    for (int i = 1; i <= ex.n_reflections; ++i) {
        const float d = std::fabs(ex.reflection_2theta[static_cast<std::size_t>(i - 1)] - x);
        if (d < bd) bd = d, best = i;
    }
    return best;
}

void choose_standard_peak(float width_directive, float& single_peak_fwhm, float& initial_width, int& doubtful) {
    auto& ex = extraction_module();
    const auto& pk = pattern_peak_module();
    doubtful = 0;
    const bool neutrons = ex.radiation_kind == 1;
    auto start_shape = [&] {
        if (ex.profile_kind == 1) ex.shape_coeff[0] = neutrons ? 1.6f : 0.8f;
        else if (ex.profile_kind == 4) ex.shape_coeff[0] = 0.5f;
        ex.shape_coeff[1] = ex.shape_coeff[2] = 0.0f;
    };
    const int n = std::min(pk.found_peak_count, 20);
    if (ex.no_single_peak == 1 || n < 1 || ex.n_reflections < 1) {
        // No standard peak (asked for, or no peak found): a width of ten steps.
        ex.no_single_peak = 1;
        single_peak_fwhm = 10.0f * ex.twotheta_step;
        ex.fwhm_coeff = {single_peak_fwhm * single_peak_fwhm, 0.0f, 0.0f};
        start_shape();
        ex.peak_width_factor = 7.0f;
        initial_width = 7.0f;
        ex.zero_shift = 0.0f;
        ex.fwhm_coeff_prev = ex.fwhm_coeff;
        ex.shape_coeff_prev = ex.shape_coeff;
        return;
    }
    const auto R = [&](int j) { return ex.reflection_2theta[static_cast<std::size_t>(j - 1)]; };
    const auto Y = [&](int p) { return pattern_at(p, 2); };
    std::vector<float> pos(static_cast<std::size_t>(n)), width(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        pos[static_cast<std::size_t>(i)] = pk.found_peak_2theta[static_cast<std::size_t>(i)] - (ex.zero_given ? ex.zero_shift : 0.0f);
        width[static_cast<std::size_t>(i)] = pk.found_peak_fwhm[static_cast<std::size_t>(i)];
    }
    // Narrowness rank: the narrowest peak gets rank n.
    std::vector<float> w = width;
    std::vector<int> rank(static_cast<std::size_t>(n), 0);
    for (int pass = 1; pass <= n; ++pass) {
        int best = 0;
        for (int i = 1; i < n; ++i)
            if (w[static_cast<std::size_t>(i)] < w[static_cast<std::size_t>(best)]) best = i;
        rank[static_cast<std::size_t>(best)] = n - pass + 1;
        w[static_cast<std::size_t>(best)] = 9999.0f;
    }
    std::vector<float> score(static_cast<std::size_t>(n)), sep(static_cast<std::size_t>(n));
    std::vector<int> nearest(static_cast<std::size_t>(n));
    auto min_count = [&](float lo, float hi) {
        int a = nearest_point(lo), b = nearest_point(hi);
        float m = 1e30f;
        for (int p = a; p <= b; ++p) m = std::min(m, Y(p));
        return m;
    };
    for (int i = 0; i < n; ++i) {
        const std::size_t u = static_cast<std::size_t>(i);
        score[u] = static_cast<float>(n - i);
        const int j = nearest_reflection(pos[u]);
        nearest[u] = j;
        const float d = std::fabs(R(j) - pos[u]);
        const float m = min_count(std::max(ex.twotheta_min, R(j) - 2.0f), std::min(ex.twotheta_max, R(j) + 2.0f));
        const float prev = j > 1 ? R(j - 1) : ex.twotheta_min;
        const float next = j < ex.n_reflections ? R(j + 1) : ex.twotheta_max;
        if (!(min_count(prev, pos[u]) < 2.0f * m) || !(min_count(pos[u], next) < 2.0f * m)) score[u] = 0.0f;
        sep[u] = d > 0.5f ? 0.0f : std::min(R(j) - prev, next - R(j));
        for (int q = 0; q < i; ++q)
            if (nearest[static_cast<std::size_t>(q)] == j) sep[u] = sep[static_cast<std::size_t>(q)] = 0.0f;
    }
    int winner = 0;
    float best_weight = -1e9f;
    for (int pass = 1; pass <= n; ++pass) {
        int b = -1;
        float bs = -9999999.0f;
        for (int i = 0; i < n; ++i)
            if (sep[static_cast<std::size_t>(i)] > bs) bs = sep[static_cast<std::size_t>(i)], b = i;
        const float wgt = static_cast<float>(n - pass + 1);
        const float r = static_cast<float>(rank[static_cast<std::size_t>(b)]);
        const float fw = r * r * wgt * wgt * score[static_cast<std::size_t>(b)];
        if (fw > best_weight) best_weight = fw, winner = b;
        sep[static_cast<std::size_t>(b)] = -1.0f;
    }
    const std::size_t u = static_cast<std::size_t>(winner);
    const float tp = pos[u];
    float f = std::max(width[u], 2.0f * ex.twotheta_step);
    const int j = nearest[u];
    ex.zero_shift = 0.5f * (tp - R(j));
    float L = 0.0f, Rr = 0.0f;
    if (j == 1) {
        L = std::min(10.0f * f, R(1) - ex.twotheta_min);
    } else {
        for (int k = j - 1; k >= 1; --k)
            if (R(k) < R(j) - f) {
                L = std::min(10.0f * f, 0.9f * (R(j) - R(k)));
                break;
            }
    }
    if (j == ex.n_reflections) {
        Rr = std::min(10.0f * f, ex.twotheta_max - R(j));
    } else {
        for (int k = j + 1; k <= ex.n_reflections; ++k)
            if (R(k) > R(j) + f) {
                Rr = std::min(10.0f * f, 0.9f * (R(k) - R(j)));
                break;
            }
    }
    const int pp = nearest_point(tp);
    float M = 0.0f;
    for (int p = nearest_point(std::max(tp - f, ex.twotheta_min)); p <= nearest_point(std::min(tp + f, ex.twotheta_max)); ++p)
        M = std::max(M, Y(p));
    int left = nearest_point(std::max(R(j) - L, ex.twotheta_min));
    left = std::min(left, pp);
    int lmin = left;
    for (int p = left; p <= pp; ++p)
        if (Y(p) < Y(lmin)) lmin = p;
    int right = std::max(nearest_point(std::min(R(j) + Rr, ex.twotheta_max)), pp);
    int rmin = pp;
    for (int p = pp; p <= right; ++p)
        if (Y(p) < Y(rmin)) rmin = p;
    if (rmin - lmin < 4) {
        lmin = std::max(1, pp - 10);
        rmin = std::min(ex.n_points, pp + 10);
    }
    ex.interval_first_point[0] = ex.interval_wide_first_point[0] = lmin;
    ex.interval_last_point[0] = ex.interval_wide_last_point[0] = rmin;
    ex.interval_start_2theta[0] = ex.interval_wide_start_2theta[0] = pattern_at(lmin, 7);
    ex.interval_end_2theta[0] = ex.interval_wide_end_2theta[0] = pattern_at(rmin, 7);
    ex.interval_first_reflection[0] = ex.interval_last_reflection[0] = j;
    ex.interval_wide_first_reflection[0] = ex.interval_wide_last_reflection[0] = j;
    // Half-maximum points on each side.
    auto half_point = [&](int a, int b, float base) {
        int best = a;
        float bd = 1e30f;
        for (int p = a; p <= b; ++p) {
            const float d = std::fabs(Y(p) - base - 0.5f * (M - base));
            if (d < bd) bd = d, best = p;
        }
        return best;
    };
    const int hl = half_point(lmin, pp, Y(lmin)), hr = half_point(pp, rmin, Y(rmin));
    if (hr > hl) {
        const float fw = pattern_at(hr, 7) - pattern_at(hl, 7);
        if (fw > 0.0f) f = fw;
    }
    int top = lmin;
    for (int p = lmin; p <= rmin; ++p)
        if (Y(p) >= Y(top)) top = p;
    if (top - lmin <= 3 || rmin - top <= 3) doubtful = 1;
    single_peak_fwhm = f;
    ex.fwhm_coeff = {f * f, 0.0f, 0.0f};
    start_shape();
    initial_width = std::clamp((ex.interval_end_2theta[0] - ex.interval_start_2theta[0]) / f, 2.0f, 15.0f);
    if (width_directive > 0.0f) initial_width = width_directive;
    ex.peak_width_factor = initial_width;
    ex.fwhm_coeff_prev = ex.fwhm_coeff;
    ex.shape_coeff_prev = ex.shape_coeff;
}

// First reflection at or above x and last at or below y (0 when none).
void reflections_in(float x, float y, std::int32_t& first, std::int32_t& last) {
    const auto& ex = extraction_module();
    first = last = 0;
    for (int i = 1; i <= ex.n_reflections; ++i) {
        const float t = ex.reflection_2theta[static_cast<std::size_t>(i - 1)];
        if (t >= x && first == 0) first = i;
        if (t <= y) last = i;
    }
    if (first == 0 || last < first) first = last = 0;
}

void subdivide_intervals() {
    auto& ex = extraction_module();
    const int np = ex.n_points;
    for (int repeat = 0; repeat < 2; ++repeat) {
        int w;
        if (ex.intervals_given == 1) {
            w = np / std::max(1, ex.interval_entries - 1);
        } else {
            const float T = ex.radiation_kind == 1 ? 40.0f
                            : ex.synchrotron   ? std::max(20.0f, 0.125f * (ex.twotheta_max - ex.twotheta_min))
                                               : 30.0f;
            w = (ex.twotheta_max - ex.twotheta_min > T && ex.twotheta_step > 0.0f)
                    ? static_cast<int>(T / ex.twotheta_step)
                    : np;
        }
        w = std::max(w, 1);
        const int r = np % w;
        int k = (r == 0 || r <= w / 2) ? np / w : np / w + 1;
        k = std::clamp(k, 1, EXTRACTION_ENTRIES - 2);
        const int o = ex.twotheta_step > 0.0f ? static_cast<int>(2.0f / ex.twotheta_step) : 0;
        for (int m = 2; m <= k + 1; ++m) {
            const std::size_t e = static_cast<std::size_t>(m - 1);
            if (k == 1) {
                ex.interval_first_point[e] = 1;
                ex.interval_last_point[e] = np;
            } else if (m == 2) {
                ex.interval_first_point[e] = 1;
                ex.interval_last_point[e] = w;
            } else {
                ex.interval_first_point[e] = std::max(1, ex.interval_last_point[e - 1] - o);
                ex.interval_last_point[e] = m == k + 1 ? np : (m - 1) * w;
            }
        }
        // Limits at the count minima near the reflection nearest to them.
        const int reach = ex.radiation_kind == 1 ? 15 : 30;
        auto minimum_near = [&](int p) {
            const int q = nearest_point(ex.reflection_2theta[static_cast<std::size_t>(nearest_reflection(pattern_at(p, 7)) - 1)]);
            int best = std::max(1, q - reach);
            for (int i = std::max(1, q - reach); i <= std::min(np, q + reach); ++i)
                if (pattern_at(i, 2) <= pattern_at(best, 2)) best = i;
            return best;
        };
        for (int m = 2; m <= k + 1; ++m) {
            const std::size_t e = static_cast<std::size_t>(m - 1);
            if (m > 2) {
                const int p = minimum_near(ex.interval_first_point[e]);
                if (p < ex.interval_last_point[e]) ex.interval_first_point[e] = p;
            }
            if (m < k + 1) {
                const int p = minimum_near(ex.interval_last_point[e]);
                if (p > ex.interval_first_point[e]) ex.interval_last_point[e] = p;
            }
            ex.interval_start_2theta[e] = pattern_at(ex.interval_first_point[e], 7);
            ex.interval_end_2theta[e] = pattern_at(ex.interval_last_point[e], 7);
            reflections_in(ex.interval_start_2theta[e], ex.interval_end_2theta[e], ex.interval_first_reflection[e],
                           ex.interval_last_reflection[e]);
        }
        for (int m = 2; m <= k + 1; ++m) {
            const std::size_t e = static_cast<std::size_t>(m - 1);
            float lo = ex.interval_start_2theta[e], hi = ex.interval_end_2theta[e];
            if (k > 1) {
                if (m > 2) lo -= 1.0f;
                if (m < k + 1) hi += 1.0f;
            }
            ex.interval_wide_first_point[e] = nearest_point(lo);
            ex.interval_wide_last_point[e] = nearest_point(hi);
            ex.interval_wide_start_2theta[e] = pattern_at(ex.interval_wide_first_point[e], 7);
            ex.interval_wide_end_2theta[e] = pattern_at(ex.interval_wide_last_point[e], 7);
            reflections_in(ex.interval_wide_start_2theta[e], ex.interval_wide_end_2theta[e],
                           ex.interval_wide_first_reflection[e], ex.interval_wide_last_reflection[e]);
        }
        const std::size_t N = static_cast<std::size_t>(k + 1);  // the whole range at [k + 1]
        auto copy_limits = [&](std::size_t to, std::size_t first, std::size_t last) {
            ex.interval_first_point[to] = ex.interval_first_point[first];
            ex.interval_start_2theta[to] = ex.interval_start_2theta[first];
            ex.interval_first_reflection[to] = ex.interval_first_reflection[first];
            ex.interval_wide_first_point[to] = ex.interval_wide_first_point[first];
            ex.interval_wide_start_2theta[to] = ex.interval_wide_start_2theta[first];
            ex.interval_wide_first_reflection[to] = ex.interval_wide_first_reflection[first];
            ex.interval_last_point[to] = ex.interval_last_point[last];
            ex.interval_end_2theta[to] = ex.interval_end_2theta[last];
            ex.interval_last_reflection[to] = ex.interval_last_reflection[last];
            ex.interval_wide_last_point[to] = ex.interval_wide_last_point[last];
            ex.interval_wide_end_2theta[to] = ex.interval_wide_end_2theta[last];
            ex.interval_wide_last_reflection[to] = ex.interval_wide_last_reflection[last];
        };
        copy_limits(N, 1, static_cast<std::size_t>(k));
        ex.interval_entries = k + 2;
        if (ex.no_single_peak == 1) copy_limits(0, 1, 1);
        bool empty = false;
        for (int m = 1; m <= k + 2; ++m) {
            const std::size_t e = static_cast<std::size_t>(m - 1);
            if (ex.interval_first_reflection[e] == 0 || ex.interval_first_reflection[e] > ex.interval_last_reflection[e])
                empty = true;
        }
        if (!empty || repeat == 1 || k == 1) return;
        show_message("Warning",
                     "Since large range in your pattern is without reflectionsno subdivision into intervals is made",
                     MSG_WARNING);
        ex.interval_entries = 2;
        ex.intervals_given = 1;
    }
}

void extraction_setup(int graphics_enabled, int mode, int quiet, float& initial_width, int& bkgs_flag, int& status) {
    (void)graphics_enabled;
    auto& ex = extraction_module();
    auto& dm = data_modules();
    status = 0;
    bkgs_flag = 0;
    // What an earlier extraction refined: a run with prior information
    // starts its intervals from it.
    const float kept_zero = ex.zero_shift, kept_width_factor = ex.peak_width_factor;
    const std::array<float, 3> kept_fwhm = ex.fwhm_coeff, kept_shape = ex.shape_coeff;
    const float kept_asymmetry = ex.asymmetry;
    const std::int32_t kept_entries = ex.interval_entries;
    const float kept_scale = ex.scale_factor;
    ex.asymmetry = 0.0f;
    ex.scale_factor = 1.0f;
    ex.peak_width_factor = 0.0f;
    ex.random_seed = {67543, 67543};
    std::fill(ex.background_point_weight.begin(), ex.background_point_weight.begin() + 5000, 1.0f);
    ex.n_points = dm.pattern_point_count;
    if (ex.n_points < 2 || dm.pattern_count_table.size() < static_cast<std::size_t>(ex.n_points) * 7) {
        show_message("ERROR", "No counts supplied", MSG_ERROR);
        status = -1;
        return;
    }
    ex.radiation_kind = job_radiation();
    ex.synchrotron = job_synchrotron();
    ex.wavelength = job_wavelength() > 0.0f ? job_wavelength() : 1.5406f;
    // A second wavelength (the Kα2 line) puts a second peak beside every
    // reflection, at the ratio of the data set's intensity ratios.
    ex.wavelength2 = ex.second_line_ratio = 0.0f;
    if (!engine_datasets().empty()) {
        const DATASET_TYPE& set = engine_datasets().front();
        if (set.wavelength_count >= 2 && set.wavelengths.size() >= 2 && set.ratios.size() >= 2 &&
            set.wavelengths[0] > 0.0f && set.wavelengths[1] > 0.0f && set.ratios[0] > 0.0f && set.ratios[1] > 0.0f &&
            set.wavelengths[1] != set.wavelengths[0]) {
            ex.wavelength2 = ex.wavelength * set.wavelengths[1] / set.wavelengths[0];
            ex.second_line_ratio = set.ratios[1] / set.ratios[0];
        }
    }
    ex.twotheta_min = pattern_at(1, 1);
    ex.twotheta_max = pattern_at(ex.n_points, 1);
    ex.twotheta_step = (ex.twotheta_max - ex.twotheta_min) / static_cast<float>(ex.n_points - 1);
    if (mode == 2 && ex.restart_flag > 0) {
        // A repeat works on the pattern as the extraction left it.
    }
    const std::vector<std::string> lines =
        (quiet == 1 || !extraction_hooks().directive_lines) ? std::vector<std::string>{} : extraction_hooks().directive_lines();
    int lowb = 0;
    parse_extraction_directives(lines, mode, quiet, bkgs_flag, lowb, status);
    if (status < 0) return;
    // Prior information: the normalisation's pseudo-translation passes are
    // the pseudo-translation counter. A fresh extraction without prior
    // information starts the job's preferred-orientation and
    // pseudo-translation passes again.
    ex.prior_info_counters[PRIOR_PSEUDO] = normalisation_module().pseudo_passes;
    ex.prior_info_total = 0;
    for (const std::int32_t c : ex.prior_info_counters) ex.prior_info_total += c;
    if (mode == 1 && ex.prior_info_total == 0) clear_prior_information_passes();
    const int pseudo_flag = ex.prior_info_counters[PRIOR_PSEUDO];
    const int probability_flag = ex.prior_info_counters[PRIOR_PROBABILITY];
    ex.prior_info_level = std::max(pseudo_flag, probability_flag);
    ex.prior_info_stage = (pseudo_flag > 0 || probability_flag > 0) ? 2 : 0;
    const bool prior = ex.prior_info_total > 0 && ex.restart_flag == 0;
    const bool banners = quiet == 0 && (ex.prior_info_level == 0 || ex.prior_info_level == ex.prior_info_stage);
    if (ex.difference_mode > 0 && quiet == 0) {
        write_listing("");
        write_listing(std::string(18, ' ') + "***   Difference Plot Procedure  ***");
        write_listing("");
    }
    if (quiet == 0) report_prior_information(banners);
    if (prior) {
        // The intervals start from the profile the earlier extraction refined.
        ex.zero_shift = ex.zero_given ? ex.zero_shift : kept_zero;
        ex.peak_width_factor = kept_width_factor;
        if (ex.fwhm_coeff[0] == 0.0f) ex.fwhm_coeff = kept_fwhm;
        ex.shape_coeff = kept_shape;
        ex.asymmetry = kept_asymmetry;
        ex.interval_entries = kept_entries;
        if (!(ex.peak_width_factor > 0.0f) || ex.interval_entries < 3 ||
            ex.interval_entries > EXTRACTION_ENTRIES) {
            show_message("ERROR", "Prior information needs an earlier extraction of the pattern", MSG_ERROR);
            status = -1;
            return;
        }
    } else if (ex.restart_flag > 0) {
        // A repeat goes on from the profile, scale and intervals the earlier
        // extraction refined.
        ex.zero_shift = ex.zero_given ? ex.zero_shift : kept_zero;
        ex.peak_width_factor = kept_width_factor;
        if (ex.fwhm_coeff[0] == 0.0f) ex.fwhm_coeff = kept_fwhm;
        ex.shape_coeff = kept_shape;
        ex.asymmetry = kept_asymmetry;
        ex.scale_factor = kept_scale;
        ex.interval_entries = kept_entries;
        if (!(ex.peak_width_factor > 0.0f) || ex.interval_entries < 1 || ex.interval_entries > EXTRACTION_ENTRIES) {
            show_message("ERROR", "No previous default run ", MSG_ERROR);
            status = -1;
            return;
        }
    }
    if (ex.twotheta_max - ex.twotheta_min <= ex.min_interval_range && ex.restart_flag == 0) {
        ex.background_terms_fixed = 1;
        ex.interval_background_terms.fill(2);
    }
    if (ex.width_directive > 0.0f) ex.peak_width_factor = ex.width_directive;

    // Cell and metric.
    const cell6 cell = current_crystal().current_cell;
    if (ex.restart_flag == 0) {
        if (!(cell[0] > 0.0f && cell[1] > 0.0f && cell[2] > 0.0f)) {
            show_message("ERROR", "No cell parameters supplied", MSG_ERROR);
            status = -1;
            return;
        }
        ex.working_cell = cell;
        ex.recip_cell = reciprocal_parameters_from_parameters(cell);
        ex.extraction_metric = metric_from_reciprocal(ex.recip_cell);
        ex.lattice_system = std::max(1, current_crystal().current_space_group.crystal_system_code);
    }
    ex.extraction_metric_prev = ex.extraction_metric;
    ex.recip_cell_prev = ex.recip_cell;
    ex.reference_width = ex.reference_shape = 0.0f;

    // The pattern: column 7 the 2θ, 4 and 5 the pattern as loaded.
    alloc_varnoindix_arrays(1);
    alloc_graphicapp_arrays(1);
    if (!dm.conteggi_2.allocated() || dm.conteggi_2.rows < ex.n_points) {
        show_message("ERROR", "No counts supplied", MSG_ERROR);
        status = -1;
        return;
    }
    float ymin = 1e30f, ymax = -1e30f;
    for (int p = 1; p <= ex.n_points; ++p) {
        if (ex.restart_flag == 0) {
            pattern_at(p, 4) = pattern_at(p, 1);
            pattern_at(p, 5) = pattern_at(p, 2);
            // With prior information the zero correction of the earlier set-up holds.
            if (prior) pattern_at(p, 1) -= ex.pattern_zero_correction;
        } else {
            // A repeat: the pattern as loaded, with the earlier zero correction.
            pattern_at(p, 1) = pattern_at(p, 4) - ex.pattern_zero_correction;
            pattern_at(p, 2) = pattern_at(p, 5);
        }
        pattern_at(p, 7) = pattern_at(p, 1);
        ymin = std::min(ymin, pattern_at(p, 2));
        ymax = std::max(ymax, pattern_at(p, 2));
        background_at(p, 1) = 0.0f;
    }
    if (ymax - ymin < ymin || lowb == 1) {
        show_message("Warning", "The background level is too high.  It has been reduced ", MSG_WARNING);
        for (int p = 1; p <= ex.n_points; ++p) pattern_at(p, 2) -= 0.98f * ymin;
    }
    // Zero counts take a neighbour's count.
    bool replaced = false;
    for (int p = 1; p <= ex.n_points; ++p) {
        if (pattern_at(p, 2) >= 1e-7f) continue;
        replaced = true;
        if (p == 1) pattern_at(p, 2) = pattern_at(2, 2);
        else if (p == ex.n_points) pattern_at(p, 2) = pattern_at(p - 1, 2);
        else {
            float next = pattern_at(p - 1, 2);
            for (int q = p + 1; q <= ex.n_points; ++q)
                if (pattern_at(q, 2) > 1e-7f) {
                    next = pattern_at(q, 2);
                    break;
                }
            pattern_at(p, 2) = std::min(pattern_at(p - 1, 2), next);
        }
    }
    if (replaced && quiet == 0) write_listing(" Some counts equal to zero are in the input profile ");

    if (prior || ex.restart_flag > 0) {
        ex.twotheta_min = pattern_at(1, 1);
        ex.twotheta_max = pattern_at(ex.n_points, 1);
    }
    prepare_reflections(status);
    if (status < 0) return;
    if (ex.calc_file_given >= 1 && !ex.calc_file.empty()) {
        // The calculated amplitudes of the structure that calc names.
        if (!extraction_hooks().structure_amplitudes) {
            show_message("ERROR", "The calculated structure factors of the extraction are not available in this build",
                         MSG_ERROR);
            status = -1;
            return;
        }
        std::vector<float> fc;
        if (!extraction_hooks().structure_amplitudes(ex.calc_file, fc)) {
            status = -1;
            return;
        }
        for (std::size_t k = 0; k < ex.refl_calc_f.size() && k < fc.size(); ++k) ex.refl_calc_f[k] = fc[k];
    } else if (ex.calc_file_given >= 1 &&
               std::none_of(ex.refl_calc_f.begin(), ex.refl_calc_f.end(), [](float f) { return f > 0.0f; })) {
        show_message("ERROR",
                     "No calculated structure factors: calc needs a structure file or the known structure of the data",
                     MSG_ERROR);
        status = -1;
        return;
    }
    if (ex.intensity_input_mode == 1 || ex.intensity_input_mode == 2) {
        read_supplied_intensities(status);
        if (status < 0) return;
    }
    if (ex.restart_flag > 0) return;
    if (prior) {
        // The intervals of the earlier extraction, their reflections found
        // again in the list as it now stands.
        for (int m = 1; m <= ex.interval_entries; ++m) {
            const std::size_t e = static_cast<std::size_t>(m - 1);
            reflections_in(ex.interval_start_2theta[e], ex.interval_end_2theta[e], ex.interval_first_reflection[e],
                           ex.interval_last_reflection[e]);
            reflections_in(ex.interval_wide_start_2theta[e], ex.interval_wide_end_2theta[e],
                           ex.interval_wide_first_reflection[e], ex.interval_wide_last_reflection[e]);
        }
        if (ex.interval_first_reflection[static_cast<std::size_t>(ex.interval_entries - 1)] == 0) {
            show_message("ERROR", "No reflection lies within the range of the pattern", MSG_ERROR);
            status = -1;
        }
        return;
    }

    int doubtful = 0;
    choose_standard_peak(ex.width_directive, ex.single_peak_fwhm, initial_width, doubtful);
    if (doubtful == 1 && ex.silent_run == 0 && quiet == 0)
        show_message("Warning", "Be careful: the automatic selection of the single peak can be wrong", MSG_WARNING);
    const float z = ex.zero_given ? 0.5f * ex.zero_shift : ex.zero_shift;
    if (std::fabs(z) > 1e-8f) {
        for (int p = 1; p <= ex.n_points; ++p) {
            pattern_at(p, 1) -= 2.0f * z;
            pattern_at(p, 7) -= 2.0f * z;
        }
        ex.twotheta_min = pattern_at(1, 1);
        ex.twotheta_max = pattern_at(ex.n_points, 1);
        ex.interval_start_2theta[0] -= 2.0f * z;
        ex.interval_end_2theta[0] -= 2.0f * z;
        ex.interval_wide_start_2theta[0] = ex.interval_start_2theta[0];
        ex.interval_wide_end_2theta[0] = ex.interval_end_2theta[0];
    }
    ex.pattern_zero_correction = 2.0f * z;
    ex.zero_shift = 0.0f;
    subdivide_intervals();
    if (ex.interval_first_reflection[static_cast<std::size_t>(ex.interval_entries - 1)] == 0) {
        show_message("ERROR", "No reflection lies within the range of the pattern", MSG_ERROR);
        status = -1;
        return;
    }
    ex.accepted_single_peak = {ex.interval_start_2theta[0], ex.interval_end_2theta[0]};
    ex.accepted_single_peak_points = {ex.interval_first_point[0], ex.interval_last_point[0]};
    if (quiet == 0) {
        write_listing("");
        write_listing("   The pattern has been divided in " + fio::fmt_i(ex.interval_entries - 2, 4) + " intervals ");
        write_listing("   Profile has been corrected by a zero shift = " + fio::fmt_f(z, 6, 3));
        if (ex.no_single_peak == 0) {
            write_listing("   Standard peak from" + fio::fmt_f(ex.interval_start_2theta[0], 9, 4) + " to" +
                          fio::fmt_f(ex.interval_end_2theta[0], 9, 4));
            write_listing("   Initial peak width    = " + fio::fmt_f(initial_width, 8, 2) + " * fwhm ");
        } else {
            write_listing("   Peak width            = " + fio::fmt_f(ex.peak_width_factor, 8, 2) + " * fwhm ");
        }
        write_listing("");
    }
}

}  // namespace zarn
