#include "pattern/space_group_list_entries.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "pattern/datasetmod.h"
#include "pattern/extinction_conditions.h"
#include "pattern/plot/pattern_plot.h"
#include "pattern/sg_candidates.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

// Crystal system (1 triclinic .. 7 cubic) of a space-group number.
int sg_list_system_of_number(int n) {
    if (n >= 1 && n <= 2) return 1;
    if (n >= 3 && n <= 15) return 2;
    if (n >= 16 && n <= 74) return 3;
    if (n >= 75 && n <= 142) return 4;
    if (n >= 143 && n <= 167) return 5;
    if (n >= 168 && n <= 194) return 6;
    if (n >= 195 && n <= 230) return 7;
    return 0;
}

// The determination's reflection table as rows of h, k, l (the stored table
// holds h of every reflection, then k, then l).
std::vector<std::array<int, 3>> sg_list_reflection_rows(const sg_candidates_state& c) {
    const std::size_t n = c.sg_refl_overlap.size();
    std::vector<std::array<int, 3>> hkl;
    if (c.sg_refl_hkl.size() < 3 * n) return hkl;
    hkl.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < 3; ++j) hkl[i][j] = c.sg_refl_hkl[j * n + i];
    return hkl;
}

// Runs the analysis of the candidate at 1-based position `row` with the
// given values; false (and nothing run) for a row outside the list.
bool sg_list_analyse_candidate(std::int32_t row, const std::vector<float>& values, int listing_unit) {
    const auto& c = sg_candidates_module();
    const int n = c.sg_candidates.allocated() ? c.sg_candidates.size() : 0;
    if (row < 1 || row > n) return false;
    const sg_candidate_fields f = candidate_fields(c.sg_candidates[row - 1]);
    std::string symbol = f.extinction_symbol;
    symbol.erase(0, std::min(symbol.find_first_not_of(' '), symbol.size()));
    analyse_extinctions(symbol, sg_list_reflection_rows(c), sg_list_system_of_number(f.number), c.sg_refl_overlap,
                        values, c.sg_reference_group, listing_unit);
    return true;
}

}  // namespace

void show_determination_reflections() {
    if (!frontend().plotReflectionTicks || engine_datasets().empty()) return;
    const auto& c = sg_candidates_module();
    if (static_cast<std::size_t>(std::max(riflessi_module().refl_count, 0)) != c.sg_refl_overlap.size() ||
        c.sg_refl_overlap.empty())
        return;
    auto& plot = pattern_plot_module();
    const pattern_plot_state kept = plot;
    // The observed pattern of data set 1, whole, with the working
    // reflections as the first reflection row.
    publish_request r;
    r.mode = 5;
    r.plot_first = 1;
    r.plot_last = dataset_point_count(engine_datasets().front());
    publish_pattern(r);
    plot = kept;
}

void mark_candidate_absences(std::int32_t row) {
    std::vector<int> positions;
    if (sg_list_analyse_candidate(row, sg_candidates_module().sg_refl_weight, 0)) {
        const auto& flags = extinction_conditions_module().absence_flags;
        for (std::size_t i = 0; i < flags.size(); ++i)
            if (flags[i] > 0) positions.push_back(static_cast<int>(i));
    }
    if (frontend().setReflectionFlags)
        frontend().setReflectionFlags(positions.data(), static_cast<int>(positions.size()));
}

void count_candidate_absent_reflections(std::int32_t row, std::int32_t& count) {
    auto& ext = extinction_conditions_module();
    count = 0;
    // A reflection far from extinct (w above 1) gets 0, never a negative value.
    std::vector<float> values;
    for (float w : sg_candidates_module().sg_refl_weight) values.push_back(std::max(0.0f, 1.0f - w));
    // The listing goes to a unit that is not open: only the records are wanted.
    if (!sg_list_analyse_candidate(row, values, fio::free_unit())) {
        ext.absent_reflections.clear();
        ext.absent_reflection_count = 0;
        return;
    }
    count = ext.absent_reflection_count;
}

void copy_absent_reflection_rows(ABSENT_REFLECTION_ROW* rows) {
    const auto& ext = extinction_conditions_module();
    if (rows == nullptr || ext.absent_reflection_count < 1) return;
    const int n = std::min<int>(ext.absent_reflection_count, static_cast<int>(ext.absent_reflections.size()));
    for (int i = 0; i < n; ++i) {
        const ABSENT_REFLECTION_TYPE& r = ext.absent_reflections[static_cast<std::size_t>(i)];
        ABSENT_REFLECTION_ROW& out = rows[i];
        out = ABSENT_REFLECTION_ROW{};
        out.position = r.position;
        out.h = r.h;
        out.k = r.k;
        out.l = r.l;
        std::string text = r.condition.substr(0, 50);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
        std::memcpy(out.condition, text.data(), text.size());
        out.condition[text.size()] = '\0';
        out.value = r.value;
        out.type = r.type;
    }
}

}  // namespace zarn
