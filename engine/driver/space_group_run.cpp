#include "driver/space_group_run.h"

#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/user_request.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "driver/cell_choice.h"
#include "driver/data_command.h"
#include "driver/gui_actions.h"
#include "driver/engine_driver.h"
#include "driver/reflection_generation.h"
#include "driver/space_group_install.h"
#include "pattern/datasetmod.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/plot/pattern_plot.h"
#include "pattern/space_group_determination.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

std::vector<float> job_wavelengths() {
    const auto& sets = engine_datasets();
    if (!sets.empty() && !sets.front().wavelengths.empty()) return sets.front().wavelengths;
    return {riflessi_module().working_wavelength};
}

// The primitive centrosymmetric group of a Laue class.
SPACEG_TYPE working_group_of(int laue_code) {
    // The rhombohedral class on rhombohedral axes: -3m with its axes along
    // the cell's edges.
    if (laue_code == 8) {
        SPACEG_TYPE g = make_space_group_by_symbol("R -3 m :R");
        if (!spg_is_undefined(g)) return g;
    }
    return make_space_group_by_symbol("P" + laue_point_group_text(laue_code));
}

// The background-subtracted profile agreement (Rp', per cent) above which
// the extraction of the working group's reflections is taken to show that
// the cell does not fit the pattern. Right cells of the real patterns leave
// 10 to 22 %; cells of another system or with wrong edges leave 60 to 110 %.
constexpr float CELL_FIT_RP_PRIME_LIMIT = 50.0f;

// The determination of a cell that does not fit the pattern runs to its end
// (a poor fit is no failure of it), but the listing says so plainly.
void warn_when_the_cell_does_not_fit() {
    const auto& ex = extraction_module();
    if (!(ex.extraction_rp_prime > CELL_FIT_RP_PRIME_LIMIT)) return;
    show_message("WARNING",
                 "The cell does not fit the pattern: the extraction of its reflections leaves Rp' =" +
                     fio::fmt_f(ex.extraction_rp_prime, 7, 2) + " % (Rp =" + fio::fmt_f(ex.r_profile, 7, 2) +
                     " %). The space group found for this cell is not reliable: check the cell.",
                 MSG_WARNING);
}

void fail(int& status, const std::string& text) {
    show_message("ERROR", text, MSG_ERROR);
    status = -1;
}

}  // namespace

void determine_space_group(int data_kind, int& stop_flag, int& status) {
    auto& st = space_group_determination_module();
    const int unit = engine_listing().listing_unit;
    stop_flag = 0;
    status = 0;
    st.ranked_group_count = 0;
    st.ranked_extinction_groups.clear();
    const cell6 cell = job_cell();
    const int code = laue_code_from_cell(cell);
    st.laue_class_count = 1;
    st.laue_point_group_names = {laue_point_group_text(code)};
    st.laue_pass_current = 1;
    st.laue_pass_next = 1;
    auto done = [&] { st.laue_pass_current = 0; };

    const SPACEG_TYPE working = working_group_of(code);
    if (spg_is_undefined(working)) {
        fail(status, "Unknown space group name: P" + laue_point_group_text(code));
        return done();
    }
    install_chosen_space_group(working, SG_INSTALL_QUIET);
    if (st.sg_quiet_level <= 0) {
        fio::write_line(unit, "");
        fio::write_line(unit, "  ***** Space Group Determination Section *****");
        fio::write_line(unit, "");
        fio::write_line(unit, "  ++++   analysis by using the point group ++++");
        fio::write_line(unit, "");
        fio::write_line(unit, fio::format("(A,I5,3X,A)", {std::string(" Laue group no."), 1,
                                                          " P" + laue_point_group_text(code)}));
    }
    const bool print = st.sg_quiet_level == -1;
    if (print) st.sg_quiet_level = 0;
    int gst = 0;
    auto& r = riflessi_module();
    // The working group's own crystal system decides, not the code the last
    // interpreted symbol left.
    const bool triclinic = working.crystal_system_code == 1;
    // Reflection data are read again under the working group; a pattern's
    // reflections are generated and their intensities extracted.
    const bool reflection_data = data_kind == 2;
    const bool extracted = !reflection_data && (!triclinic || st.sg_quiet_level == 1);
    if (reflection_data) {
        print_cell_content_summary(2, gst);
        if (gst < 0) {
            status = -1;
            return done();
        }
    } else {
        generate_reflection_list(job_wavelengths(), gst, print);
        if (gst < 0) {
            status = -1;
            return done();
        }
    }
    if (extracted) {
        auto extract = space_group_hooks().extract_intensities;
        if (!extract) {
            fail(status, "Intensity extraction is not available in this build");
            return done();
        }
        extract(1, 1, stop_flag, status);
        if (status != 0) return done();
        if (driver_module().stop_reason > 0) {
            stop_flag = 1;
            return done();
        }
        if (st.sg_quiet_level != 1) warn_when_the_cell_does_not_fit();
    }
    // The reflections are read after the extraction, which sorts the working
    // arrays by 2θ and may drop reflections beyond the pattern.
    const bool arrays = r.refl_hkl_codes.allocated() && r.refl_hkl_codes.rows >= r.refl_count && r.refl_hkl_codes.cols >= 4;
    const int n = arrays ? r.refl_count : 0;
    ranking_input in;
    in.hkl.resize(static_cast<std::size_t>(std::max(n, 0)));
    in.overlap.assign(in.hkl.size(), 1);
    for (int i = 1; i <= n; ++i) {
        const auto iu = static_cast<std::size_t>(i - 1);
        for (int j = 1; j <= 3; ++j) in.hkl[iu][static_cast<std::size_t>(j - 1)] = r.refl_hkl_codes(i, j);
        if (extracted || reflection_data) in.overlap[iu] = r.refl_hkl_codes(i, 4);
    }
    // The list as ranked, in the order of the absence counts, for the
    // space-group list's marks.
    reflection_list ranked;
    if (!crystal_phase_module().phases.empty()) job_phase().phase_get_reflections(ranked);
    if (n > 0) fill_phase_reflection_list(ranked);
    reflection_list_assign(st.sg_reflections, ranked);
    st.sg_determination_request = 1;
    if (!triclinic) {
        auto survey = space_group_hooks().absence_survey;
        if (!survey) {
            fail(status, "Normalisation for the space-group tests is not available in this build");
            return done();
        }
        int sst = 0;
        survey(in.survey, in.pseudo, sst);
        if (sst < 0) {
            status = sst;
            return done();
        }
    }
    std::string error;
    const bool xray = data_settings().radiation_type == 0;
    if (!rank_extinction_groups_from_survey(cell, working, in, current_crystal().job_species, xray, unit, error)) {
        // Nothing to take the first candidate from: the step fails.
        fail(status, error);
        stop_flag = 1;
        return done();
    }
    // The Kα2 stripping that the cell choice after indexing suspended is
    // asked for again once the list is offered (not by a silent run).
    auto& d = data_settings();
    if (st.sg_quiet_level != 1 && d.alpha2_request_saved == 1 && d.alpha2_stripping_request == 0)
        d.alpha2_stripping_request = 1;
    // Batch, automatic and silent runs take the first candidate; a window
    // run has the user pick one from the front end's list.
    const bool automatic =
        st.sg_quiet_level == 1 || driver_module().automatic_flag == 1 || !user_request_module().gui_present;
    if (!choose_space_group_candidate(automatic, st.sg_chosen_symbol)) {
        // The list was closed without a choice: the working group stays.
        stop_flag = 1;
        return done();
    }
    const SPACEG_TYPE chosen = make_space_group_by_symbol(st.sg_chosen_symbol);
    if (spg_is_undefined(chosen)) {
        fail(status, "Unknown space group name: " + st.sg_chosen_symbol);
        stop_flag = 1;
        return done();
    }
    install_chosen_space_group(chosen, st.sg_quiet_level == 0 ? SG_INSTALL_FULL : SG_INSTALL_QUIET);
    if (reflection_data) {
        // The reflections as the chosen group reduces them.
        read_job_reflection_file(gst);
        if (gst < 0) {
            status = -1;
            return done();
        }
    } else if (st.sg_quiet_level == 0) {
        generate_reflection_list(job_wavelengths(), gst, true);
    }
    st.sg_determination_request = 0;
    done();
}

namespace {

void space_group_list_menus(int on) {
    set_menu_state("indexwin", on);
    set_menu_state("peaks", on);
}

void publish_space_group_list_view() {
    publish_request view;
    view.mode = 8;
    publish_pattern(view);
}

}  // namespace

extern "C" void choose_space_group_from_list() {
    space_group_list_menus(0);
    const auto& st = space_group_determination_module();
    const bool phase = !crystal_phase_module().phases.empty();
    // Phase 1 shows the determination's reflections, in the order of the
    // positions the list's marks refer to.
    reflection_list kept;
    if (phase) {
        job_phase().phase_get_reflections(kept);
        if (reflection_list_size(st.sg_reflections) > 0) job_phase().phase_set_reflections(st.sg_reflections);
    }
    publish_space_group_list_view();
    const auto& list = sg_candidates_module().sg_candidates;
    const int n = list.allocated() ? list.size() : 0;
    std::vector<SPACE_GROUP_LIST_ROW> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) rows.push_back(make_space_group_list_row(list[static_cast<std::size_t>(i)]));
    int choice = 0;
    if (frontend().chooseSpaceGroup) frontend().chooseSpaceGroup(rows.data(), n, choice);
    rows.clear();
    if (choice < 1 || choice > n) {
        if (phase) job_phase().phase_set_reflections(kept);
        publish_space_group_list_view();
        space_group_list_menus(1);
        return;
    }
    std::string symbol = candidate_fields(list[static_cast<std::size_t>(choice - 1)]).symbol;
    while (!symbol.empty() && (symbol.back() == ' ' || symbol.back() == '\0')) symbol.pop_back();
    symbol.erase(0, std::min(symbol.find_first_not_of(' '), symbol.size()));
    const SPACEG_TYPE chosen = make_space_group_by_symbol(symbol);
    if (spg_is_undefined(chosen)) {
        // Phase 1 keeps the determination's reflections; nothing is generated.
        show_message("ERROR", "Unknown space group name: " + symbol, MSG_ERROR);
        space_group_list_menus(1);
        return;
    }
    install_chosen_space_group(chosen, SG_INSTALL_FULL);
    int gst = 0;
    generate_reflection_list(job_wavelengths(), gst, true);
    publish_space_group_list_view();  // the plot's reflection row: the chosen group's, no longer the determination's
    print_cell_content_summary(4, gst);
    resume_after_data_command();
    space_group_list_menus(1);
}

}  // namespace zarn
