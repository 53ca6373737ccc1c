#include "driver/normal_command.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/engine_channel.h"
#include "base/frontend_bridge.h"
#include "base/fortran_io.h"
#include "base/text_case.h"
#include "base/text_fields.h"
#include "base/user_request.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/unit_cell.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/instruction_stack.h"
#include "driver/known_structure_factors.h"
#include "driver/mad_links.h"
#include "driver/run_info.h"
#include "pattern/normalisation.h"
#include "reciprocal/decomposition_storage.h"
#include "reciprocal/dm_links.h"
#include "store/list_store.h"
#include "store/pseudo_translation_list.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

/// A failure of the step: its line in the listing and the reason as an
/// error message (listing and log).
void error_line(const std::string& text, const std::string& message, int& status) {
    write_listing("");
    write_listing(text);
    show_message("ERROR", message, MSG_ERROR);
    status = -1;
}

/// The failure of a Wilson fit: the fit wrote its "bad shell" lines.
void wilson_fit_failed(int& status) {
    show_message("ERROR", "Bad shell in the Wilson plot: the normalisation cannot fit K and B; check your data",
                 MSG_ERROR);
    status = -1;
}

// The distinct rotations of the group up to sign, and whether the group
// holds the inversion: ε counts a rotation that maps a reflection onto itself
// and, in a centrosymmetric group, one that maps it onto its opposite.
void rotations_of(const SPACEG_TYPE& g, std::vector<rotation_matrix>& ops, bool& centro) {
    ops.clear();
    centro = false;
    const int n = std::max(1, g.n_primitive);
    for (int i = 0; i < n; ++i) {
        rotation_matrix r{};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                r[static_cast<std::size_t>(3 * a + b)] = g.operators[static_cast<std::size_t>(i)].rotation[a][b];
        rotation_matrix neg{};
        for (int k = 0; k < 9; ++k) neg[static_cast<std::size_t>(k)] = -r[static_cast<std::size_t>(k)];
        if (std::find(ops.begin(), ops.end(), r) != ops.end()) continue;
        if (std::find(ops.begin(), ops.end(), neg) != ops.end()) {
            centro = true;
            continue;
        }
        ops.push_back(r);
    }
    if (ops.empty()) ops.push_back({1, 0, 0, 0, 1, 0, 0, 0, 1});
    // The identity first.
    const rotation_matrix id = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    auto it = std::find(ops.begin(), ops.end(), id);
    if (it != ops.end()) std::iter_swap(ops.begin(), it);
}

/// The directive lines of a command, trimmed, without those that begin
/// with `skip` (compared on four letters, any case).
std::vector<std::string> directive_lines(const COMMAND_TYPE& c, std::string_view skip = {}) {
    std::vector<std::string> out;
    for (int i = 1; i <= c.line_count && i <= static_cast<int>(c.lines.size()); ++i) {
        const std::string line = command_line(c, i);
        if (trimmed_text(line).empty()) continue;
        if (!skip.empty() && to_lower(line.substr(0, std::min<std::size_t>(4, line.size()))) == skip) continue;
        out.push_back(line);
    }
    return out;
}

/// Offers the chosen pseudo-translation class as prior information and, when
/// it is taken, queues right after the running command an extraction that
/// carries the generated pseudo line and the job's extraction directives,
/// then a normalisation with the job's first normalisation directives. On the
/// second pass the previous pass's pseudo line is replaced, not repeated.
void offer_pseudo_translation_prior(const pseudo_translation_class& chosen, float fsp, int below_threshold,
                                    int passes, int& accepted, int& status) {
    status = 0;
    const std::string line = pseudo_prior_line(chosen, fsp);
    const auto& list = command_list();
    const int extraction = find_command_by_code(CMD_EXTRACTION, passes == 1);
    const int normal = find_command_by_code(CMD_NORMAL);
    std::vector<std::string> extraction_lines, normal_lines;
    if (extraction > 0)
        extraction_lines = directive_lines(list[static_cast<std::size_t>(extraction - 1)], passes == 1 ? "pseu" : "");
    if (normal > 0) normal_lines = directive_lines(list[static_cast<std::size_t>(normal - 1)]);

    const bool batch = user_request_module().gui_present <= 0;
    if (!batch && passes < 1) {
        const int kind = below_threshold == 1 ? MSG_YES_NO : MSG_YES_NO_DEFAULT_NO;
        if (show_message("Pseudotra. effects are present", pseudo_prior_question(fsp), kind) != ANSWER_OK_YES) return;
    }

    COMMAND_TYPE x, n;
    command_set_code(x, CMD_EXTRACTION);
    command_add_line(x, line);
    for (const auto& l : extraction_lines) command_add_line(x, l);
    command_set_code(n, CMD_NORMAL);
    for (const auto& l : normal_lines) command_add_line(n, l);
    auto& commands = command_list();
    const int p = instruction_stack().entry_pos;
    if (p < 0 || p > static_cast<int>(commands.size())) {
        status = -1;
        return;
    }
    commands.insert(commands.begin() + p, {x, n});
    if (transfer_command_list_to_stack() != 0) {
        commands.erase(commands.begin() + p, commands.begin() + p + 2);
        (void)transfer_command_list_to_stack();
        status = -1;
        return;
    }
    accepted = 1;
}

/// The chosen pseudo-translation class as the job's pseudo-translation
/// block, stored as the pseudo-translation list: its conditions (empty slots
/// zero), the slope and intercept of the fitted non-pseudo-translational
/// fraction against s² (the words the invariants read as the <E²> line) and
/// the class's FSP.
bool store_pseudo_translation_class(const pseudo_translation_class& used, const pseudo_translation_result& pt) {
    pseudo_translation_block& b = pseudo_translation_module();
    b = pseudo_translation_block{};
    for (int c = 0; c < std::min(used.count, 3); ++c)
        b.conditions[static_cast<std::size_t>(c)] = used.conditions[static_cast<std::size_t>(c)];
    b.reserved_1 = std::bit_cast<std::int32_t>(pt.fsp);
    b.reserved_2 = std::bit_cast<std::int32_t>(pt.slope);
    b.reserved_3 = std::bit_cast<std::int32_t>(pt.intercept);
    b.condition_count = used.count;
    return store_pseudotranslation_list();
}

/// The amplitudes of the job's known structure on the reflections of the
/// table (their known_f), matched by indices; 2θ is taken for a wavelength of
/// 0.5 Å from each reflection's s², so that the whole table is reached.
void known_structure_amplitudes(std::vector<normalisation_column>& table, const SPACEG_TYPE& group, int& status) {
    constexpr float wavelength = 0.5f;
    const int n = static_cast<int>(table.size());
    reflection_list list;
    resize_array_discard(list, n);
    for (int i = 0; i < n; ++i) {
        const normalisation_column& c = table[static_cast<std::size_t>(i)];
        REFLECTION_TYPE& x = list[static_cast<std::size_t>(i)];
        x = REFLECTION_TYPE{};
        x.h = c.h;
        x.k = c.k;
        x.l = c.l;
        x.multiplicity = c.multiplicity;
        x.two_theta[0] = 2.0f * std::asin(std::min(1.0f, wavelength * std::sqrt(std::max(0.0f, c.s2)))) * RAD_TO_DEG;
    }
    attach_job_known_structure(list, n, group, wavelength, status);
    if (status < 0 || data_settings().known_structure_flag <= 0) return;
    for (int i = 0; i < n; ++i) table[static_cast<std::size_t>(i)].known_f = list[static_cast<std::size_t>(i)].f_ref;
}

/// The Wilson chart on the window's plot (nothing without a window).
void publish_wilson_chart(const wilson_display& d) {
    if (user_request_module().gui_present <= 0 || !frontend().plotWilson || d.curve_x.empty()) return;
    frontend().plotWilson(d.curve_x.data(), d.curve_y.data(), static_cast<int>(d.curve_x.size()), d.line_x.data(),
                          d.line_y.data(), d.chart_b);
}

/// The E values back into the list, the phasing order (the reflections to
/// phase in descending E, then the others in list order) and the counts of
/// largest and smallest E values; the list is written anew and the phasing
/// table rebuilt from it.
bool store_normalised_list(const std::vector<normalisation_column>& table, const e_statistics& st, bool pseudo_mode) {
    riflessi_state& r = riflessi_module();
    const int n = r.refl_count;
    for (int i = 1; i <= n; ++i) {
        const normalisation_column& c = table[static_cast<std::size_t>(i - 1)];
        r.refl_e(i) = std::sqrt(std::max(0.0f, pseudo_mode ? c.ratio_pseudo : c.e2));
    }
    // The phasing order: the reflections to phase in descending E, then the
    // others in list order; the counts of largest and smallest E values.
    std::vector<char> placed(static_cast<std::size_t>(n + 1), 0);
    int place = 0;
    for (const phasing_reflection& p : st.sorted) {
        r.refl_phasing_order(++place) = static_cast<float>(p.column);
        placed[static_cast<std::size_t>(p.column)] = 1;
    }
    for (int i = 1; i <= n; ++i)
        if (!placed[static_cast<std::size_t>(i)]) r.refl_phasing_order(++place) = static_cast<float>(i);
    set_refl_param(3, st.to_phase);
    set_refl_param(4, st.smallest);
    set_refl_param(RP_PSEUDO_COUNT, normalisation_module().pseudo_state);
    list_store().ws_next_free = 1;
    return create_reflection_list() && reflection_list_to_phasing_table();
}

/// What a decomposition run needs of the job.
struct decomposition_context {
    expected_intensity_table sigma{};
    float lattice = 1.0f;
    std::vector<rotation_matrix> ops;
    bool centro = false;
    float atoms = 0.0f;        // atoms per asymmetric unit
    bool b_given = false;
    float b = 0.0f;
    bool print = true;
};

/// The default decomposition of a systematic-decomposition job: the severely
/// overlapping doublets of the list, the number of decompositions and their
/// design (the decomposition table, the factor list and the Lp copy of the
/// random-start tables). The E values stay as the normalisation made them.
void prepare_default_decomposition(const std::vector<normalisation_column>& table, bool pseudo_mode, int& status) {
    riflessi_state& r = riflessi_module();
    normalisation_state& nm = normalisation_module();
    decomposition_storage_state& ds = decomposition_storage();
    const int n = r.refl_count;
    if (n > 3000) {
        error_line(" *** error *** the systematic decomposition holds at most 3000 reflections",
                   "The systematic decomposition holds at most 3000 reflections; the list has " + std::to_string(n),
                   status);
        return;
    }
    if (user_request_module().gui_present > 0) {
        put_info_row("Systematic Decomposition Procedure.", 0);
        put_info_row("Calculation of severely overlapping reflections. ", 0);
    }
    const data_settings_state& d = data_settings();
    const bool polarised = d.radiation_type == 0 && d.synchrotron_flag == 0;
    std::vector<doublet_reflection> refl(static_cast<std::size_t>(n));
    for (int j = 1; j <= n; ++j) {
        const normalisation_column& c = table[static_cast<std::size_t>(j - 1)];
        doublet_reflection& x = refl[static_cast<std::size_t>(j - 1)];
        x.two_theta = r.refl_two_theta(j);
        x.width = r.refl_width(j);
        x.multiplicity = c.multiplicity;
        x.lp = decomposition_lp(x.two_theta, polarised);
        r.refl_lp(j) = x.lp;
        x.e = std::sqrt(std::max(0.0f, pseudo_mode ? c.ratio_pseudo : c.e2));
        x.scale = x.e > 0.0000001f ? c.f / x.e : 1.0f;
    }
    ds.decomposition_index = 0;
    const std::string plus(79, '+');
    for (const std::string& line : {std::string(), std::string(), " " + plus, std::string(),
                                    std::string(30, ' ') + "Systematic Decomposition  Procedure", std::string(), " " + plus,
                                    std::string(), std::string(13, ' ') + "Use of Default Decomposition", std::string()})
        fio::write_line(fio::console_unit, line);
    if (user_request_module().gui_present > 0) show_progress(std::nullopt, 900000);
    nm.decomposition = prepare_systematic_decomposition(refl);
    if (user_request_module().gui_present > 0) hide_progress(1);
    const systematic_decomposition_data& data = nm.decomposition;
    const int modified = data.search.modified;
    fio::write_line(fio::console_unit, "Total Number of Reflections  " + fio::fmt_i(n, 4));
    fio::write_line(fio::console_unit, "Overlapping Threshold  " + fio::fmt_f(static_cast<float>(data.search.threshold), 6, 3));
    fio::write_line(fio::console_unit, "Maximum Overlapping  " + fio::fmt_i(data.search.largest_group, 5));
    write_listing("");
    write_listing("Nr. of modified E values" + fio::fmt_i(modified, 4) + "/" + fio::fmt_i(n, 4) + "  " +
                  fio::fmt_f(100.0f * static_cast<float>(modified) / static_cast<float>(n), 8, 2) + "%");
    write_listing("");

    // The number of decompositions and their design.
    const int doublets = static_cast<int>(data.doublets.size());
    decomposition_design design;
    if (!nm.user_levels.empty() && static_cast<int>(nm.user_levels.size()) == doublets) {
        design.assign(1, std::vector<std::int8_t>());
        for (const float v : nm.user_levels) design[0].push_back(static_cast<std::int8_t>(v));
    } else {
        if (!nm.user_levels.empty())
            fio::write_line(fio::console_unit, fio::list_directed({"ntot diverso da irancont", doublets,
                                                                   static_cast<int>(nm.user_levels.size())}));
        fio::write_line(fio::console_unit, fio::list_directed({"ndop,ntrip,nquar ", doublets, 0, 0}));
        design = doublets <= 0 ? decomposition_design(1, std::vector<std::int8_t>()) : decomposition_design_for(doublets);
        if (doublets >= 16) fio::write_line(fio::console_unit, fio::list_directed({"nuovo", 27, 1, 1, 27}));
    }
    ds.decomposition_count = static_cast<int>(design.size());
    allocate_random_staff_table(1);
    allocate_random_staff_del(1);
    for (int row = 1; row <= ds.decomposition_count; ++row)
        for (int c = 1; c <= doublets && c <= 1000; ++c)
            staff_real("decomposition_codes", row, c) =
                static_cast<float>(design[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(c - 1)]);
    for (int c = 1; c <= doublets && c <= 1000; ++c) {
        staff_real("overlap_group_pairs", c, 1) = 2.0f;
        staff_real("overlap_group_pairs", c, 2) = static_cast<float>(c);
    }
    for (int j = 1; j <= n; ++j) staff_real("lp_factors", j) = r.refl_lp(j);
    if (user_request_module().gui_present > 0)
        set_status_line("Systematic Decomposition Procedure. Use of default decomposition");
}

/// Decomposition k of a systematic-decomposition job: the doublets' shares
/// of row k, then ratios, Wilson plot, E² scaling, E statistics and the list
/// on the new amplitudes.
void run_decomposition(std::vector<normalisation_column>& table, const decomposition_context& ctx, int& status) {
    riflessi_state& r = riflessi_module();
    normalisation_state& nm = normalisation_module();
    decomposition_storage_state& ds = decomposition_storage();
    const int n = r.refl_count;
    systematic_decomposition_data& data = nm.decomposition;
    if (ds.decomposition_index >= ds.decomposition_count || !find_staff_array("decomposition_codes") ||
        !find_staff_array("decomposition_codes")->present || static_cast<int>(data.e_copy.size()) != n) {
        error_line(" *** error *** no decomposition of the overlapping reflections is left to run",
                   "No decomposition of the overlapping reflections is left to run", status);
        return;
    }
    const int k = ++ds.decomposition_index;
    const std::string plus(79, '+');
    for (const std::string& line : {" " + plus, std::string(), std::string(30, ' ') + "Systematic Decomposition Procedure",
                                    std::string(), " " + plus, std::string(),
                                    std::string(13, ' ') + "Use of Decomposition #" + std::to_string(k) + "/" +
                                        std::to_string(ds.decomposition_count),
                                    std::string()})
        write_listing(line);
    if (user_request_module().gui_present > 0)
        set_status_line("Systematic Decomposition Procedure. Use of decomposition #" + std::to_string(k) + "/" +
                        std::to_string(ds.decomposition_count));
    const int doublets = static_cast<int>(data.doublets.size());
    std::vector<float> levels;
    std::string matcomb = "Use of MATCOMB line";
    for (int c = 1; c <= doublets && c <= 1000; ++c) {
        levels.push_back(staff_real("decomposition_codes", k, c));
        if (c <= 500) matcomb += fio::fmt_i(static_cast<int>(levels.back()), 2);
    }
    fio::write_line(fio::console_unit, matcomb);
    const std::vector<float> f = decomposition_amplitudes(data, levels);
    for (int j = 1; j <= n; ++j) {
        table[static_cast<std::size_t>(j - 1)].f = f[static_cast<std::size_t>(j - 1)];
        r.refl_f(j) = f[static_cast<std::size_t>(j - 1)];
    }

    // The statistics again, with the number to phase from the cell content.
    nm.weak_threshold = compute_intensity_ratios(table, ctx.sigma, ctx.lattice, ctx.ops, ctx.centro);
    float scale = 1.0f, b = ctx.b;
    if (!ctx.b_given) {
        nm.last_fit = fit_wilson_plot(table, ctx.lattice, wilson_shell_count(n), 0);
        if (nm.last_fit.status != 0) wilson_fit_failed(status);
        scale = nm.last_fit.scale;
        nm.fitted_b = nm.last_fit.b;
        b = nm.last_fit.b < 0.0000001f ? 0.001f : nm.last_fit.b;
        publish_wilson_chart(show_wilson_plot(nm.last_fit, b, scale,
                                              nm.last_fit.b < 0.0000001f ? nm.last_fit.b : 9999999.0f, ctx.print));
    }
    if (!apply_wilson_scale(table, scale, 2.0f * b, ctx.b_given ? 0 : -1)) {
        error_line(" *** error *** no reflection with a statistical weight",
                   "No reflection with a statistical weight: E values cannot be scaled", status);
        return;
    }
    nm.scale = scale;
    nm.b = b;
    e_statistics_settings es;
    es.scale = scale;
    es.requested = reflections_to_phase(ctx.atoms, 1.0f, ctx.centro, static_cast<int>(ctx.ops.size()));
    es.smallest = 166;
    const e_statistics st = analyze_e_values(table, es, ctx.print);
    nm.to_phase = st.to_phase;
    nm.smallest = st.smallest;
    nm.centric_statistics = st.looks_centric();
    nm.phased = st.sorted;
    nm.moments = st.moments;
    nm.n_z = st.n_z;
    std::vector<float> e(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) e[static_cast<std::size_t>(j)] = std::sqrt(std::max(0.0f, table[static_cast<std::size_t>(j)].e2));
    refresh_decomposition_copies(data, e, f);
    if (!store_normalised_list(table, st, false)) status = -1;
    if (k == ds.decomposition_count) allocate_random_staff_table(2);
}

}  // namespace

std::string normal_step_summary(float b, bool orientation_corrected, bool renormalised, bool remarks) {
    std::string line = "B =" + fio::fmt_f(b, 8, 3);
    line.resize(80, ' ');
    if (!remarks) return line;
    if (orientation_corrected) {
        line.replace(11, 32, "  Pref. Or. correction applied  ");
        if (renormalised) line.replace(11, 46, " Pref.Or. corr. & Pseudo renorm. applied      ");
    } else if (renormalised) {
        line.replace(11, 32, "  Pseudo used to renormalize E's");
    }
    return line;
}

std::vector<normalisation_column> working_normalisation_table(const cell6& cell, bool from_intensities) {
    const riflessi_state& r = riflessi_module();
    const int n = r.refl_count;
    const mat3 gstar = reciprocal_metric_from_parameters(cell);
    auto g = [&](int i, int j) { return gstar[static_cast<std::size_t>((j - 1) * 3 + (i - 1))]; };
    std::vector<normalisation_column> table(static_cast<std::size_t>(n));
    std::vector<std::int32_t> codes(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        normalisation_column& c = table[static_cast<std::size_t>(i - 1)];
        c.h = r.refl_hkl_codes(i, 1);
        c.k = r.refl_hkl_codes(i, 2);
        c.l = r.refl_hkl_codes(i, 3);
        c.multiplicity = r.refl_multiplicity(i);
        if (from_intensities) {
            c.f = std::sqrt(std::max(0.0f, r.refl_intensities(i, 4)));
        } else {
            c.f = r.refl_f(i);
            c.phase_word = r.refl_hkl_codes(i, 5);
        }
        const float h = static_cast<float>(c.h), k = static_cast<float>(c.k), l = static_cast<float>(c.l);
        c.s2 = 0.25f * (h * h * g(1, 1) + k * k * g(2, 2) + l * l * g(3, 3) + 2.0f * h * k * g(1, 2) +
                        2.0f * h * l * g(1, 3) + 2.0f * k * l * g(2, 3));
        codes[static_cast<std::size_t>(i - 1)] = r.refl_hkl_codes(i, 4);
    }
    const std::vector<std::int32_t> words = pack_group_words(codes);
    for (int i = 0; i < n; ++i) table[static_cast<std::size_t>(i)].group_word = words[static_cast<std::size_t>(i)];
    return table;
}

void normalisation_rotations(const SPACEG_TYPE& group, std::vector<rotation_matrix>& rotations, bool& centrosymmetric) {
    rotations_of(group, rotations, centrosymmetric);
}

expected_intensity_table expected_scattering_of_content(const element_list& species, int radiation) {
    expected_intensity_table sigma{};
    for (int i = 0; i < 142; ++i) {
        const float s = 0.01f * static_cast<float>(i);
        double sum = 0.0;
        for (int p = species.lower; p <= species.upper(); ++p) {
            const float f = element_scattering_factor(species(p), s * s, radiation);
            sum += static_cast<double>(species(p).cell_count) * f * f;
        }
        sigma[static_cast<std::size_t>(i)] = static_cast<float>(sum);
    }
    return sigma;
}

void run_normal_command(const COMMAND_TYPE& command, int& status) {
    status = 0;
    normalisation_state& nm = normalisation_module();
    list_store().ws_next_free = 1;
    // A two-wavelength job runs the MAD/SAD preparation instead.
    if (run_mad_normalisation_if_requested(status)) return;
    write_listing("");
    write_listing(" Normalization");

    if (nm.pseudo_state != 0) {
        write_listing("");
        write_listing("");
        write_listing(" *** error ***  PARTIAL or PSEUDO have been used");
        write_listing("                in a previous run of VEKPOW.    ");
        write_listing("                Restart from %DATA.             ");
        show_message("ERROR",
                     "The E values of this job were renormalised for a pseudo-translation: "
                     "restart from %DATA before normalising again",
                     MSG_ERROR);
        status = -1;
        return;
    }

    normalisation_settings settings;
    std::vector<std::string> lines(command.lines.begin(),
                                   command.lines.begin() + std::min<std::size_t>(command.lines.size(),
                                                                                 static_cast<std::size_t>(std::max(0, command.line_count))));
    std::string message;
    if (!read_normalisation_directives(lines, settings, message)) {
        show_message("ERROR", message, MSG_ERROR);
        status = -1;
        return;
    }
    nm.normalised = true;
    // The systematic decomposition: `syste` asks for it; once the default
    // decomposition is made, each later `syste` command runs the next one.
    dm_job_words_type& jw = dm_job_words();
    if (settings.systematic_only) jw.systematic_decomposition_request = 1;
    if (!settings.trial_levels.empty()) nm.user_levels = settings.trial_levels;
    const bool decomposition_requested = jw.systematic_decomposition_request != 0;
    const bool decomposition_only =
        settings.systematic_only && !(decomposition_requested && decomposition_storage().decomposition_index < 0);

    const current_crystal_state& cur = current_crystal();
    const cell6 cell = cur.current_cell;
    if (list_address(1) <= 0 || !(cell[0] > 0.0f && cell[1] > 0.0f && cell[2] > 0.0f))
        error_line(" *** error *** no cell parameters supplied", "No cell parameters supplied for the normalisation",
                   status);
    else if (settings.print_level > 0)
        write_listing(fio::format("(/'direct cell',9X,'a =',F8.3,4X,'b =',F8.3,4X,'c =',F8.3,4X,'alpha =',F7.2,4X,"
                                  "'beta =',F7.2,4X,'gamma =',F7.2)",
                                  {cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]}));
    if (list_address(2) <= 0)
        error_line(" *** error *** no space group symbol supplied", "No space group symbol supplied for the normalisation",
                   status);
    const element_list& species = cur.job_species;
    if (species.empty())
        error_line(" *** error *** no cell content supplied", "No cell content supplied for the normalisation", status);
    if (list_address(REFLECTIONS_LIST_TYPE) <= 0)
        error_line(" *** error *** no reflections in direct access file",
                   "No reflections in the structure file: extract or generate them first", status);
    if (status != 0) return;

    if (!reflection_list_to_arrays()) {
        status = -1;
        return;
    }
    riflessi_state& r = riflessi_module();
    const int n = r.refl_count;
    if (n < 1) {
        error_line(" *** error *** no reflections supplied", "No reflections supplied for the normalisation", status);
        return;
    }

    // The normalisation table in list order.
    std::vector<normalisation_column> table = working_normalisation_table(cell, false);

    // Expected intensity of the cell content.
    const int radiation = data_settings().radiation_type;
    const expected_intensity_table sigma = expected_scattering_of_content(species, radiation);
    std::vector<rotation_matrix> ops;
    bool centro = false;
    rotations_of(cur.current_space_group, ops, centro);
    const float lattice = static_cast<float>(std::clamp(cur.current_space_group.n_centring, 1, 4));
    const int nops = cur.current_space_group.n_operators > 0 ? cur.current_space_group.n_operators : 1;
    // After a pseudo-translation pass the blocks for the user are not repeated.
    const bool print = (settings.print_level == 0 || settings.print_level == 2) &&
                       (nm.pseudo_passes == 0 || nm.pseudo_passes == 2);
    if (decomposition_only) {
        decomposition_context ctx;
        ctx.sigma = sigma;
        ctx.lattice = lattice;
        ctx.ops = ops;
        ctx.centro = centro;
        ctx.atoms = atoms_per_asymmetric_unit(species, nops, radiation == 0);
        ctx.b_given = settings.b_given;
        ctx.b = settings.b;
        ctx.print = print;
        run_decomposition(table, ctx, status);
        return;
    }

    nm.weak_threshold = compute_intensity_ratios(table, sigma, lattice, ops, centro);
    float scale = 1.0f, b = settings.b;
    nm.wilson_fitted = false;
    if (!settings.b_given) {
        const int nsh = wilson_shell_count(n);
        if (settings.print_level > 0) write_listing(" number of points on wilson plot =" + fio::fmt_i(nsh, 3));
        nm.last_fit = fit_wilson_plot(table, lattice, nsh, settings.print_level);
        if (nm.last_fit.status != 0) {
            wilson_fit_failed(status);
            return;
        }
        nm.wilson_fitted = true;
        scale = nm.last_fit.scale;
        nm.fitted_b = nm.last_fit.b;
        b = nm.last_fit.b < 0.0000001f ? 0.001f : nm.last_fit.b;
        if (print)
            publish_wilson_chart(
                show_wilson_plot(nm.last_fit, b, scale, nm.last_fit.b < 0.0000001f ? nm.last_fit.b : 9999999.0f, true));
    }
    if (!apply_wilson_scale(table, scale, 2.0f * b, settings.b_given ? 0 : -1)) {
        error_line(" *** error *** no reflection with a statistical weight",
                   "No reflection with a statistical weight: E values cannot be scaled", status);
        return;
    }
    nm.scale = scale;
    nm.b = b;

    // Preferred orientation of the powder sample.
    bool orientation_corrected = false;
    bool refit_failed = false;  // the Wilson fit of the corrected data: tested after the pseudo-translation test
    {
        preferred_orientation_state& po = nm.orientation;
        if (settings.no_preferred_orientation) po.threshold = 1.0f;
        po.plane = settings.plane_given ? settings.plane : std::array<std::int32_t, 3>{0, 0, 0};
        if (settings.plane_given) po.g = settings.plane_g;
        preferred_orientation_run run;
        run.gui_present = user_request_module().gui_present > 0;
        run.listing_open = print;
        const bool corrected = analyze_preferred_orientation(table, cell, ops, settings.planes, po, run).corrected;
        orientation_corrected = corrected && po.g > po.threshold;
        if (corrected) {
            // The corrected amplitudes are normalised again: ratios (the
            // histogram up to the weak-reflection threshold, which the 30 %
            // search then sets anew) and, unless B was given, a new Wilson fit
            // whose K and B give the E values.
            nm.weak_threshold = compute_intensity_ratios(table, sigma, lattice, ops, centro, nm.weak_threshold);
            if (!settings.b_given) {
                nm.last_fit = fit_wilson_plot(table, lattice, wilson_shell_count(n), settings.print_level);
                if (nm.last_fit.status != 0) {
                    refit_failed = true;
                } else {
                    scale = nm.last_fit.scale;
                    b = nm.last_fit.b < 0.0000001f ? 0.001f : nm.last_fit.b;
                    if (print)
                        publish_wilson_chart(show_wilson_plot(nm.last_fit, b, scale,
                                                              nm.fitted_b < 0.0000001f ? nm.fitted_b : 9999999.0f, true));
                    if (!apply_wilson_scale(table, scale, 2.0f * b, -1)) {
                        error_line(" *** error *** no reflection with a statistical weight",
                                   "No reflection with a statistical weight: E values cannot be scaled", status);
                        return;
                    }
                    nm.scale = scale;
                    nm.b = b;
                }
            }
        }
    }

    // Pseudo-translational symmetry.
    const float effective = [&] {
        const float ratio = sigma3_sigma2_ratio(species, radiation);
        return ratio > 0.0f ? 1.0f / (ratio * ratio) : 0.0f;
    }();
    pseudo_translation_class user;
    const pseudo_translation_class* extra = nullptr;
    if (settings.pseudo_state == 74) {
        user.conditions = settings.conditions;
        for (const auto& c : settings.conditions)
            if (c[3] != 0) ++user.count;
        extra = &user;
    } else if (settings.pseudo_state < 2 || settings.pseudo_state > 72) {
        // Automatic: the search's class is measured too unless the catalogue has it.
        const char letter = cur.current_space_group.lattice_letter ? cur.current_space_group.lattice_letter : 'P';
        const pseudo_translation_search_result found = search_pseudo_translation(table, letter, settings.emin, print);
        if (found.count > 0) {
            user = found.as_class();
            const auto& catalogue = pseudo_translation_catalogue();
            const bool known = std::any_of(catalogue.begin() + 1, catalogue.end(), [&](const pseudo_translation_class& c) {
                for (std::size_t i = 0; i < 3; ++i) {
                    const class_condition empty{1, 1, 1, 1};
                    const class_condition& a = i < static_cast<std::size_t>(c.count) ? c.conditions[i] : empty;
                    if (a != user.conditions[i]) return false;
                }
                return true;
            });
            if (!known) extra = &user;
        }
    }
    if (print) {
        write_listing("");
        write_listing(" " + std::string(78, '+'));
        write_listing("");
        write_listing(std::string(22, ' ') + "***   pseudotranslation section   ***");
        write_listing("");
    }
    const pseudo_translation_result pt = pseudo_translation_test(table, ops, centro, effective, print, extra);
    if (refit_failed) {
        wilson_fit_failed(status);
        return;
    }
    // The step's summary line of a window run: B, then what corrected the E's.
    const int passes_before = nm.pseudo_passes;
    auto write_summary = [&](bool renormalised) {
        if (user_request_module().gui_present <= 0) return;
        const bool remarks = passes_before == 0 || passes_before == 2;
        put_step_summary(instruction_stack().entry_pos, 1,
                         normal_step_summary(b, orientation_corrected, renormalised, remarks));
    };
    bool pseudo_mode = false;
    nm.pseudo_state = 0;
    nm.below_threshold = settings.below_threshold;
    if (pt.found) {
        // A powder job may extract again with the class as prior information.
        pseudo_prior_context prior;
        prior.passes = nm.pseudo_passes;
        prior.pattern_in_store = list_address(37) > 0;  // the counts list: a powder pattern
        prior.interactive = user_request_module().gui_present > 0;
        prior.space_group_pass = data_settings().space_group_search_stage != 0;
        prior.threshold = settings.fsp_threshold;
        prior.print = print;
        if (pseudo_prior_offer_due(pt.fsp, prior, nm.below_threshold)) {
            int accepted = 0;
            offer_pseudo_translation_prior(pt.chosen, pt.fsp, nm.below_threshold, nm.pseudo_passes, accepted, status);
            if (status < 0) {
                show_message("ERROR", "The extraction with the pseudo-translation as prior information could not be queued",
                             MSG_ERROR);
                return;
            }
            if (accepted == 1) {
                if (nm.pseudo_passes == 0) {
                    write_listing("");
                    write_listing(std::string(9, ' ') + "***   pseudotranslational symmetry will be used as" + "   ***");
                    write_listing(std::string(9, ' ') + "***            prior information in Varno" + "            ***");
                    write_listing("");
                }
                write_summary(passes_before == 2);
                ++nm.pseudo_passes;
                if (!refresh_reflection_list(nm.pseudo_passes)) status = -1;
                return;
            }
        }
        if (settings.pseudo_state != -1) {
            pseudo_translation_class used = pt.chosen;
            if (settings.pseudo_state >= 2 && settings.pseudo_state <= 72)
                used = pseudo_translation_catalogue()[static_cast<std::size_t>(settings.pseudo_state - 1)];
            else if (extra)
                used = user;
            if (print) {
                write_listing("");
                write_listing(" " + used.label() + " class has been selected as the most ");
                write_listing(std::string(25, ' ') + "probable one; pseudotranslational symmetry is ");
                write_listing(std::string(25, ' ') + "assumed as prior information in subsequent steps.");
            }
            renormalize_by_pseudo_translation(table, used, ops, centro, pt.intercept, pt.slope);
            pseudo_mode = true;
            nm.pseudo_state = used.count;
            // The class goes to the invariants and phasing steps through the
            // pseudo-translation list; the reflections list records how many
            // conditions it has (reflection parameter 9).
            if (!store_pseudo_translation_class(used, pt)) {
                status = -1;
                return;
            }
        } else if (print) {
            write_listing("");
            write_listing("   *** pseudotranslational symmetry will be neglected in subsequent steps ***");
            write_listing("");
        }
    }

    write_summary(pseudo_mode);

    // E statistics and the reflections to phase.
    const bool no_hydrogen = radiation == 0;
    const float atoms = atoms_per_asymmetric_unit(species, nops, no_hydrogen);
    e_statistics_settings es;
    es.threshold = settings.emin;
    es.scale = scale;
    es.pseudo_mode = pseudo_mode;
    es.requested = settings.to_phase > 0 ? settings.to_phase
                                         : reflections_to_phase(atoms, settings.emin, centro, static_cast<int>(ops.size()));
    es.smallest = settings.smallest;
    es.b = b;
    es.lattice = lattice;
    if (pseudo_mode) {
        const pseudo_translation_block& pb = pseudo_translation_module();
        es.pseudo_conditions = pb.conditions;
        es.pseudo_condition_count = pb.condition_count;
    }
    if (refl_param(RP_KNOWN_PHASES) == 1 && data_settings().known_structure_flag > 0) {
        known_structure_amplitudes(table, cur.current_space_group, status);
        if (status < 0) return;
        es.known_phases = data_settings().known_structure_flag > 0;
    }
    if (settings.automatic) {
        es.automatic = true;
        es.radiation = radiation;
        es.atoms = static_cast<int>(std::lround(atoms));
        for (int p = species.lower; p <= species.upper(); ++p)
            es.heaviest_z = std::max(es.heaviest_z, entry_atomic_number(species(p)));
        float s2max = 0.0f;
        for (const auto& c : table) s2max = std::max(s2max, c.s2);
        es.d_min = s2max > 0.0f ? 0.5f / std::sqrt(s2max) : 99.0f;
    }
    if (print) {
        write_listing("");
        write_listing("");
        write_listing(" " + std::string(78, '+'));
    }
    const e_statistics st = analyze_e_values(table, es, print);
    nm.to_phase = st.to_phase;
    nm.smallest = st.smallest;
    if (settings.automatic) {
        nm.threshold = st.threshold;
        nm.elimination = st.elimination;
    }
    nm.centric_statistics = st.looks_centric();
    nm.phased = st.sorted;
    nm.moments = st.moments;
    nm.n_z = st.n_z;

    if (decomposition_requested && decomposition_storage().decomposition_index < 0)
        prepare_default_decomposition(table, pseudo_mode, status);
    if (status < 0) return;
    if (!store_normalised_list(table, st, pseudo_mode)) {
        status = -1;
        return;
    }
    write_listing("");
    write_listing(" B =" + fio::fmt_f(b, 8, 3) + "   K =" + fio::fmt_f(scale, 10, 4) +
                  (nm.centric_statistics ? "   E statistics: centric" : "   E statistics: acentric"));
}

}  // namespace zarn
