#include "driver/space_group_normalisation.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/text_fields.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/unit_cell.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/listing.h"
#include "driver/normal_command.h"
#include "pattern/extraction/extraction_reports.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/normalisation.h"
#include "pattern/space_group_determination.h"
#include "pattern/space_group_peaks.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

void error_line(const std::string& text, int& status) {
    write_listing("");
    write_listing(text);
    status = -1;
}

// The sure reflections' scratch file beside the structure file, named from
// its stem ("job.bin": "job_sgl.inp"), so that a file of the user's keeps
// its name.
std::string sure_reflection_file() {
    const std::filesystem::path structure(trimmed_text(run_file_name(1)));
    return (structure.parent_path() / (structure.stem().string() + "_sgl.inp")).string();
}

}  // namespace

std::vector<std::int32_t> prepare_reflections_for_space_group_tests(float width_factor) {
    auto& r = riflessi_module();
    const int n = r.refl_count;
    std::vector<std::int32_t> run(static_cast<std::size_t>(std::max(n, 0)), 1);
    if (n < 1 || !r.refl_two_theta.allocated() || !r.refl_lp.allocated() || !r.refl_width.allocated()) return run;
    const auto& d = data_settings();
    const bool polarised = d.radiation_type == 0 && d.synchrotron_flag == 0;
    for (int k = 1; k <= n; ++k) {
        const float tt = r.refl_two_theta(k);
        const float c = std::cos(tt * DEG_TO_RAD);
        const float p = polarised ? 1.0f + 0.8f * c * c : 1.0f;
        const float den = std::sin(tt * 0.5f * DEG_TO_RAD) * std::sin(tt * DEG_TO_RAD);
        const float lp = std::fabs(den) <= 1e-5f ? 1.0f : p / den;
        r.refl_lp(k) = lp;
        // The raw intensity of the reflection as the pattern shows it.
        if (r.refl_f.allocated() && r.refl_multiplicity.allocated() && r.refl_intensities.allocated())
            r.refl_f(k) = static_cast<float>(r.refl_multiplicity(k)) * r.refl_intensities(k, 4) * lp;
    }
    // Overlap runs: chains of neighbours within width_factor × the lower
    // reflection's width, every member holding the run's size.
    std::vector<float> two_theta(static_cast<std::size_t>(n)), width(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) {
        two_theta[static_cast<std::size_t>(k - 1)] = r.refl_two_theta(k);
        width[static_cast<std::size_t>(k - 1)] = r.refl_width(k);
    }
    count_overlap_runs(1, width_factor, two_theta, width, run);
    return run;
}

float second_line_two_theta(float two_theta, float ratio) {
    const double s = ratio * std::sin(0.5 * static_cast<double>(two_theta) * DEG_TO_RAD);
    if (!(s > 0.0) || s >= 1.0) return 0.0f;
    return static_cast<float>(2.0 * std::asin(s) * RAD_TO_DEG);
}

std::vector<float> drop_second_line_images(std::vector<absence_peak>& peaks, const std::vector<float>& two_theta,
                                           const std::vector<float>& raw, float ratio, float line_ratio) {
    std::vector<float> dropped;
    if (!(ratio > 0.0f) || ratio == 1.0f || !(line_ratio > 0.0f)) return dropped;
    const std::size_t n = two_theta.size();
    std::vector<float> second(n);
    for (std::size_t i = 0; i < n; ++i) second[i] = second_line_two_theta(two_theta[i], ratio);
    auto raw_of = [&](std::size_t i) { return i < raw.size() ? std::max(raw[i], 0.0f) : 0.0f; };
    std::vector<absence_peak> kept;
    kept.reserve(peaks.size());
    for (const absence_peak& p : peaks) {
        // The window of the survey: ±0.5 FWHM, ±0.6 FWHM above 70°.
        const float wide = (p.two_theta > 70.0f ? 0.6f : 0.5f) * p.width;
        const float lo = p.two_theta - wide, hi = p.two_theta + wide;
        auto inside = [&](float x) { return x >= lo && x <= hi; };
        float first_line = 0.0f, image = 0.0f;
        bool any_first = false, any_image = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (inside(two_theta[i])) {
                any_first = true;
                first_line = std::max(first_line, raw_of(i));
            } else if (inside(second[i])) {
                any_image = true;
                image = std::max(image, line_ratio * raw_of(i));
            }
        }
        // A peak with no first line in it is the image alone; beside first
        // lines the image counts when it has a quarter of their strength.
        if (any_image && (!any_first || image >= 0.25f * first_line)) dropped.push_back(p.two_theta);
        else kept.push_back(p);
    }
    peaks = std::move(kept);
    return dropped;
}

void normalize_for_space_group_tests(std::vector<absence_survey_reflection>& survey,
                                     std::vector<pseudo_translation_candidate>& pseudo, int& status) {
    status = 0;
    survey.clear();
    pseudo.clear();
    const bool print = space_group_determination_module().sg_quiet_level == 0;
    const std::vector<std::int32_t> run = prepare_reflections_for_space_group_tests(0.8f);
    if (print) print_routine_banner("Normalization");

    const current_crystal_state& cur = current_crystal();
    const SPACEG_TYPE& group = cur.current_space_group;
    const element_list& species = cur.job_species;
    const cell6 cell = job_cell();
    if (group.n_operators <= 0) error_line(" *** error *** no space group symbol supplied", status);
    if (species.empty()) error_line(" *** error *** no cell content supplied", status);
    if (!(cell[0] > 0.0f && cell[1] > 0.0f && cell[2] > 0.0f))
        error_line(" *** error *** no cell parameters supplied", status);
    auto& r = riflessi_module();
    const int n = r.refl_hkl_codes.allocated() && r.refl_intensities.allocated() ? r.refl_count : 0;
    if (status == 0 && n < 1) error_line(" *** error *** no reflections supplied", status);
    if (status != 0) return;

    // The normalisation table of the working reflections, in list order,
    // |F| from the extraction's intensities.
    std::vector<normalisation_column> table = working_normalisation_table(cell, true);

    // Wilson scaling with the temperature factor from the plot.
    const int radiation = data_settings().radiation_type;
    const expected_intensity_table sigma = expected_scattering_of_content(species, radiation);
    std::vector<rotation_matrix> ops;
    bool centro = false;
    normalisation_rotations(group, ops, centro);
    const float lattice = static_cast<float>(std::clamp(group.n_centring, 1, 4));
    compute_intensity_ratios(table, sigma, lattice, ops, centro);
    const wilson_fit fit = fit_wilson_plot(table, lattice, wilson_shell_count(n), 0, true);
    if (fit.status != 0) return error_line(" *** error *** the Wilson plot cannot be fitted", status);
    float scale = fit.scale;
    const float b = fit.b < 0.0000001f ? 0.001f : fit.b;
    if (!apply_wilson_scale(table, scale, 2.0f * b, -1))
        return error_line(" *** error *** no reflection with a statistical weight", status);

    // Pseudo-translational symmetry: the class the search proposes is
    // measured beside the catalogue's; the one found goes to the scoring.
    const float effective = [&] {
        const float ratio = sigma3_sigma2_ratio(species, radiation);
        return ratio > 0.0f ? 1.0f / (ratio * ratio) : 0.0f;
    }();
    const char letter = group.lattice_letter ? group.lattice_letter : 'P';
    const pseudo_translation_search_result proposed = search_pseudo_translation(table, letter, 1.0f, print);
    pseudo_translation_class extra;
    if (proposed.count > 0) extra = proposed.as_class();
    const pseudo_translation_result pt =
        pseudo_translation_test(table, ops, centro, effective, print, proposed.count > 0 ? &extra : nullptr);
    if (pt.found && pt.slot > 0) pseudo.push_back({pt.slot, pt.fsp});

    // The E statistics with the largest E values selected: as many as the
    // size of the structure calls for (Emin 1), and 166 smallest.
    const bool no_hydrogen = radiation == 0;
    const int nops = static_cast<int>(std::max<std::size_t>(ops.size(), 1));
    e_statistics_settings es;
    es.threshold = 1.0f;
    es.scale = scale;
    es.smallest = 166;
    es.requested = reflections_to_phase(atoms_per_asymmetric_unit(species, nops, no_hydrogen), 1.0f, centro, nops);
    if (print) {
        write_listing("");
        write_listing("");
        write_listing(" " + std::string(78, '+'));
    }
    analyze_e_values(table, es, print);

    // E values into the working arrays and the reflections list.
    std::vector<absence_reflection> refl(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        const normalisation_column& c = table[static_cast<std::size_t>(i - 1)];
        const float e = std::sqrt(std::max(0.0f, c.e2));
        if (r.refl_e.allocated()) r.refl_e(i) = e;
        absence_reflection& a = refl[static_cast<std::size_t>(i - 1)];
        a.h = c.h;
        a.k = c.k;
        a.l = c.l;
        a.multiplicity = c.multiplicity;
        a.two_theta = r.refl_two_theta(i);
        a.width = r.refl_width(i);
        a.e = e;
        a.chain_size = run[static_cast<std::size_t>(i - 1)];
        const auto& flags = extraction_module().refl_critical;
        a.critical = static_cast<std::size_t>(i) <= flags.size() ? flags[static_cast<std::size_t>(i - 1)] : 0;
    }

    // The list store's reflections list is rewritten from the working
    // arrays, which now carry E.
    if (list_store_open() && !create_reflection_list())
        return error_line(" *** error *** the E values cannot be written to the reflections list", status);

    // The absence survey over the peaks that stand clear in the pattern, on
    // the scale the extraction placed the reflections on.
    std::vector<float> two_theta(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) two_theta[static_cast<std::size_t>(i - 1)] = r.refl_two_theta(i);
    std::vector<absence_peak> peaks;
    for (const space_group_peak& pk : peak_search_for_space_group(two_theta, data_settings().pattern_step, print))
        peaks.push_back({pk.two_theta, pk.height, pk.fwhm});
    const auto& d = data_settings();
    float first = d.pattern_2theta_min, last = d.pattern_2theta_max;
    if (!(last > first)) {
        first = r.refl_two_theta(1);
        last = r.refl_two_theta(n);
    }
    // A doublet pattern: the peaks that hold the second line of a reflection
    // are no lone observation of the reflection that sits there.
    const auto& ex = extraction_module();
    if (ex.wavelength2 > 0.0f && ex.second_line_ratio > 0.0f && ex.wavelength > 0.0f) {
        std::vector<float> raw(static_cast<std::size_t>(n));
        for (int i = 1; i <= n; ++i) raw[static_cast<std::size_t>(i - 1)] = r.refl_f(i);
        const std::vector<float> images =
            drop_second_line_images(peaks, two_theta, raw, ex.wavelength2 / ex.wavelength, ex.second_line_ratio);
        if (print)
            for (const float x : images)
                write_listing(" Peak of a second (alpha2) line" + fio::fmt_f(x, 8, 3) + ": not a lone reflection");
    }
    const absence_weights w =
        weigh_reflections_for_space_group(refl, peaks, first, last, centro, print, sure_reflection_file());
    survey.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto u = static_cast<std::size_t>(i);
        survey[u] = {table[u].h, table[u].k, table[u].l, w.e2[u], w.weight[u], w.mark[u], w.chain_size[u] == 1 ? 1 : 0};
    }
}

}  // namespace zarn
