#include "pattern/space_group_entries.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/fortran_io.h"
#include "crystal/spginfom.h"
#include "pattern/datasetmod.h"
#include "pattern/plot/pattern_plot.h"
#include "pattern/sg_candidates.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

/// Runs the extinction analysis of candidate `row` over the kept inputs of
/// the last determination; false for a row outside the list.
bool analyse_candidate_row(int row, const std::vector<float>& values, int listing_unit) {
    const auto& s = sg_candidates_module();
    const auto& list = s.sg_candidates;
    const int n = list.allocated() ? list.size() : 0;
    if (row < 1 || row > n) return false;
    const sg_candidate_fields f = candidate_fields(list[static_cast<std::size_t>(row - 1)]);
    SPACEG_TYPE numbered;
    numbered.number = f.number;
    const int system = crystal_system_from_number(numbered);
    const std::size_t m = s.sg_refl_overlap.size();
    std::vector<std::array<int, 3>> hkl(m);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            hkl[i][j] = j * m + i < s.sg_refl_hkl.size() ? s.sg_refl_hkl[j * m + i] : 0;
    std::string symbol = f.extinction_symbol;
    symbol.erase(0, std::min(symbol.find_first_not_of(' '), symbol.size()));
    symbol.resize(20, ' ');
    analyse_extinctions(symbol, hkl, system, s.sg_refl_overlap, values, s.sg_reference_group, listing_unit);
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

std::vector<std::int32_t> candidate_absent_positions(int row) {
    std::vector<std::int32_t> out;
    auto& ec = extinction_conditions_module();
    if (!analyse_candidate_row(row, sg_candidates_module().sg_refl_weight, 0)) {
        ec.absence_flags.clear();
        return out;
    }
    for (std::size_t i = 0; i < ec.absence_flags.size(); ++i)
        if (ec.absence_flags[i] > 0) out.push_back(static_cast<std::int32_t>(i));
    return out;
}

extern "C" void mark_candidate_absences(std::int32_t row) {
    const std::vector<std::int32_t> positions = candidate_absent_positions(row);
    if (frontend().setReflectionFlags)
        frontend().setReflectionFlags(positions.data(), static_cast<int>(positions.size()));
}

extern "C" void count_candidate_absent_reflections(std::int32_t row, std::int32_t* count) {
    auto& ec = extinction_conditions_module();
    ec.absent_reflections.clear();
    ec.absent_reflection_count = 0;
    const auto& weight = sg_candidates_module().sg_refl_weight;
    std::vector<float> values(weight.size());
    for (std::size_t i = 0; i < weight.size(); ++i) values[i] = std::max(0.0f, 1.0f - weight[i]);
    // The listing form builds the records; its text is not wanted here, and
    // a unit that is not open takes no lines.
    if (!analyse_candidate_row(row, values, fio::free_unit())) ec.absence_flags.clear();
    if (count) *count = ec.absent_reflection_count;
}

ABSENT_REFLECTION_ROW make_absent_reflection_row(const ABSENT_REFLECTION_TYPE& r) {
    ABSENT_REFLECTION_ROW out;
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
    return out;
}

extern "C" void copy_absent_reflection_rows(ABSENT_REFLECTION_ROW* rows) {
    const auto& ec = extinction_conditions_module();
    if (!rows || ec.absent_reflection_count < 1) return;
    const int n = std::min(ec.absent_reflection_count, static_cast<int>(ec.absent_reflections.size()));
    for (int i = 0; i < n; ++i) rows[i] = make_absent_reflection_row(ec.absent_reflections[static_cast<std::size_t>(i)]);
}

}  // namespace zarn
