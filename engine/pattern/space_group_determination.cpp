#include "pattern/space_group_determination.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/fortran_io.h"
#include "pattern/extinction_conditions.h"
#include "pattern/sg_candidates.h"
#include "pattern/space_group_entries.h"

namespace zarn {

space_group_determination_state& space_group_determination_module() {
    static space_group_determination_state state;
    return state;
}

void space_group_determination_release() {
    space_group_determination_module() = space_group_determination_state{};
    extinction_analysis_release();
    extinction_conditions_release();
    sg_candidates_release();
}

space_group_hooks_type& space_group_hooks() {
    static space_group_hooks_type hooks;
    return hooks;
}

bool rank_extinction_groups_from_survey(const cell6& cell, const SPACEG_TYPE& working, const ranking_input& in,
                                        const element_list& content, bool xray, int unit, std::string& error) {
    auto& st = space_group_determination_module();
    auto& ext = extinction_analysis_module();
    error.clear();
    const bool quiet = st.sg_quiet_level != 0;
    const int listing = quiet ? 0 : unit;
    st.ranked_extinction_groups.clear();
    // The working group's own crystal system decides the triclinic branch,
    // whatever the last interpreted symbol left.
    if (working.crystal_system_code == 1 || laue_code_from_cell(cell) == 0) {
        ext.laue_code = 0;
        ext.second_pass_wanted = 0;
        std::string name = "P 1";
        name.resize(20, ' ');
        ext.results[0] = {{name, 1.0f, 217}};
        ext.results[1] = ext.results[0];
        ext.result_count = 1;
    } else {
        ext.laue_code = laue_code_from_cell(cell);
        std::vector<SYMOP_TYPE> ops;
        for (int m = 0; m < working.n_operators; ++m) ops.push_back(working.operators[static_cast<std::size_t>(m)]);
        for (int m = 0; m < working.n_operators; ++m) {
            SYMOP_TYPE inv = working.operators[static_cast<std::size_t>(m)];
            for (auto& row : inv.rotation)
                for (auto& v : row) v = -v;
            for (auto& t : inv.translation) t = -t;
            ops.push_back(inv);
        }
        extinction_analysis(in.survey, ops, in.pseudo, listing, st.sg_quiet_level);
    }
    // Collect the groups with a positive figure of merit (with their
    // corrected ranking after them when there is one).
    const bool second = ext.second_pass_wanted != 0;
    for (int l = 0; l < ext.result_count; ++l) {
        if (static_cast<int>(st.ranked_extinction_groups.size()) + (second ? 2 : 1) > RANKED_GROUPS_MAX) break;
        const auto& r1 = ext.results[0][static_cast<std::size_t>(l)];
        if (r1.fom <= 0.0f) continue;
        st.ranked_extinction_groups.push_back({r1.name, r1.fom, 1, r1.number});
        if (second && static_cast<std::size_t>(l) < ext.results[1].size()) {
            const auto& r2 = ext.results[1][static_cast<std::size_t>(l)];
            st.ranked_extinction_groups.push_back({r2.name, r2.fom, 1, r2.number});
        }
    }
    st.ranked_group_count = static_cast<int>(st.ranked_extinction_groups.size());

    // The inputs of the absence counts, kept for the space-group list.
    auto& cand = sg_candidates_module();
    cand.sg_reference_group = working;
    const std::size_t n = in.hkl.size();
    cand.sg_refl_hkl.assign(3 * n, 0);
    cand.sg_refl_overlap.assign(n, 1);
    cand.sg_refl_weight.assign(n, 0.0f);
    std::vector<float> values(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < 3; ++j) cand.sg_refl_hkl[j * n + i] = in.hkl[i][j];
        if (i < in.overlap.size()) cand.sg_refl_overlap[i] = in.overlap[i];
        if (i < in.survey.size()) cand.sg_refl_weight[i] = in.survey[i].e2 * in.survey[i].w;
        values[i] = cand.sg_refl_weight[i];
    }
    const int w = second ? 1 : 0;
    const int g = (st.ranked_group_count + w) / (w + 1);
    std::vector<int> numbers, nabs;
    std::vector<float> foms;
    for (int i = 0; i < g; ++i) {
        const auto& e = st.ranked_extinction_groups[static_cast<std::size_t>(i * (w + 1))];
        std::string name = e.name.substr(std::min(e.name.find_first_not_of(' '), e.name.size()));
        const int system = extinction_symbol_crystal_system(e.number);
        analyse_extinctions(name, in.hkl, system, cand.sg_refl_overlap, values, working);
        const auto& flags = extinction_conditions_module().absence_flags;
        numbers.push_back(e.number);
        foms.push_back(e.fom);
        nabs.push_back(static_cast<int>(std::count_if(flags.begin(), flags.end(), [](std::int32_t f) { return f > 0; })));
    }
    if (listing > 0) {
        fio::write_line(listing, "");
        fio::write_line(listing, " Extinction Group         Fig.Mer    ");
        for (int i = 0; i < st.ranked_group_count; i += w + 1) {
            const auto& e = st.ranked_extinction_groups[static_cast<std::size_t>(i)];
            fio::write_line(listing, fio::format("(4X,A,F9.3)", {e.name, e.fom}));
        }
        if (second) {
            for (const auto& line : fio::format_lines("(/,/,3X,31('*'),/,3X,A,/,3X,31('*'),/)",
                                                      {std::string("Correction by Pseudotranslation")}))
                fio::write_line(listing, line);
            fio::write_line(listing, "  Extinction Group         Fig.Mer    ");
            for (int i = 1; i < st.ranked_group_count; i += 2) {
                const auto& e = st.ranked_extinction_groups[static_cast<std::size_t>(i)];
                fio::write_line(listing, fio::format("(4X,A,F9.3)", {e.name, e.fom}));
            }
        }
    }
    build_candidate_list(numbers, foms, nabs, cand.sg_candidates, content, xray);
    if (listing > 0) {
        fio::write_line(listing, "");
        write_candidate_list(cand.sg_candidates, listing);
    }
    extinction_conditions_module().absence_flags.clear();
    st.sg_chosen_symbol.clear();
    return choose_first_candidate(st.sg_chosen_symbol, error);
}

bool choose_first_candidate(std::string& symbol, std::string& error) {
    const auto& list = sg_candidates_module().sg_candidates;
    if (!list.allocated() || list.size() == 0) {
        error = "No plausible space group was found";
        return false;
    }
    symbol = candidate_fields(list[0]).symbol;
    return true;
}

SPACE_GROUP_LIST_ROW make_space_group_list_row(const SG_CANDIDATE_TYPE& candidate) {
    const sg_candidate_fields f = candidate_fields(candidate);
    SPACE_GROUP_LIST_ROW row;
    row.number = f.number;
    auto put = [](char* field, std::size_t size, std::string text) {
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
        const std::size_t n = std::min(text.size(), size - 1);
        std::memcpy(field, text.data(), n);
        field[n] = '\0';
    };
    put(row.symbol, sizeof row.symbol, f.symbol);
    put(row.extinction_symbol, sizeof row.extinction_symbol, f.extinction_symbol);
    row.fom = f.fom;
    row.nabs = f.nabs;
    row.nasym = f.nasym;
    row.csd_count = f.csd_count;
    row.csd_percent = f.csd_percent;
    row.rank = f.rank;
    row.chiral = f.chiral ? 1 : 0;
    return row;
}

bool choose_space_group_candidate(bool automatic, std::string& symbol) {
    const auto& list = sg_candidates_module().sg_candidates;
    const int n = list.allocated() ? list.size() : 0;
    if (n == 0) return false;
    if (automatic || !frontend().chooseSpaceGroup) {
        symbol = candidate_fields(list[0]).symbol;
        return true;
    }
    std::vector<SPACE_GROUP_LIST_ROW> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) rows.push_back(make_space_group_list_row(list[i]));
    int choice = 0;
    show_determination_reflections();
    frontend().chooseSpaceGroup(rows.data(), n, choice);
    if (choice < 1 || choice > n) return false;
    symbol = candidate_fields(list[choice - 1]).symbol;
    return true;
}

}  // namespace zarn
