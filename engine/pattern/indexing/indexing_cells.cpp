// The keyword lines of the built-in indexer, the front-end form of a found
// cell, the marks of the peaks a chosen cell leaves unindexed, the pending
// zero shift, and the known-cell report "<stem>_cell.out".
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <span>

#include "base/fortran_io.h"
#include "base/getnum.h"
#include "base/number_text.h"
#include "base/numlib_sort.h"
#include "base/text_trim.h"
#include "crystal/unit_cell.h"
#include "pattern/indexing/indexing_frontend.h"
#include "pattern/peak_util.h"
#include "store/data_modules.h"

namespace zarn {

namespace {

bool differ(float a, float b) {
    return a != b || std::isnan(a) || std::isnan(b);
}

std::string folder_file(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return (std::filesystem::path(folder) / name).string();
}

}  // namespace

int write_kalvor_keywords(const INDEXING_SETTINGS_TYPE& settings, const INDEXING_SETTINGS_TYPE& defaults,
                          std::vector<std::string>& lines) {
    lines.clear();
    if (differ(settings.volume_max, defaults.volume_max))
        lines.push_back("VOL=" + real_to_text(settings.volume_max, 3) + ",");
    if (differ(settings.max_edge, defaults.max_edge)) lines.push_back("CEM=" + real_to_text(settings.max_edge, 3) + ",");
    if (settings.impurity_lines != defaults.impurity_lines)
        lines.push_back("NIX=" + int_to_text(settings.impurity_lines) + ",");
    if (differ(settings.min_fom, defaults.min_fom)) lines.push_back("MERIT=" + real_to_text(settings.min_fom) + ",");
    if (differ(settings.density, defaults.density)) lines.push_back("DENS=" + real_to_text(settings.density) + ",");
    if (differ(settings.density_error, defaults.density_error))
        lines.push_back("EDENS=" + real_to_text(settings.density_error) + ",");
    if (differ(settings.molecular_weight, defaults.molecular_weight))
        lines.push_back("MOLW=" + real_to_text(settings.molecular_weight) + ",");
    return static_cast<int>(lines.size());
}

std::array<unsigned char, PLAUSIBLE_CELL_BYTES> cell_record_to_c(const plausible_cell& in) {
    std::array<unsigned char, PLAUSIBLE_CELL_BYTES> out = in.bytes;
    const std::string code = trimmed_whitespace(cell_code(in));
    const std::string sym = trimmed_whitespace(cell_symmetry(in));
    for (std::size_t i = 72; i < 96; ++i) out[i] = 0;
    for (std::size_t i = 0; i < code.size() && i < 2; ++i) out[72 + i] = static_cast<unsigned char>(code[i]);
    out[72 + std::min<std::size_t>(code.size(), 2)] = 0;
    for (std::size_t i = 0; i < sym.size() && i < 20; ++i) out[75 + i] = static_cast<unsigned char>(sym[i]);
    out[75 + std::min<std::size_t>(sym.size(), 20)] = 0;
    return out;
}

void mark_unindexed_peaks(peak_array& peaks, int n, std::span<const float> reflection_2theta, int c) {
    const int np = peak_list_size(peaks);
    if (np == 0) return;
    if (c == 0 || reflection_2theta.empty() || np < c || np < n || n < c) {
        for (auto& p : peaks) p.unindexed_mark = 0;
        return;
    }
    std::vector<float> distance(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        const float t = peaks(i).two_theta;
        float best = std::fabs(reflection_2theta[0] - t);
        for (float r : reflection_2theta) best = std::min(best, std::fabs(r - t));
        distance[static_cast<std::size_t>(i - 1)] = best;
    }
    std::vector<int> order(static_cast<std::size_t>(n));
    indexx_sp(distance, order);
    for (int k = 0; k < n; ++k) {
        const int peak = order[static_cast<std::size_t>(k)];
        peaks(peak).unindexed_mark = k >= n - c ? c : 0;
    }
    for (int i = n + 1; i <= np; ++i) peaks(i).unindexed_mark = 0;
}

void apply_pending_zero_shift() {
    auto& m = indexing_frontend_module();
    if (!m.zero_shift_pending) return;
    auto& d = data_modules();
    const int npts = d.pattern_point_count;
    if (npts > 0 && d.pattern_count_table.size() >= static_cast<std::size_t>(7 * npts)) {
        for (int i = 0; i < npts; ++i) d.pattern_count_table[static_cast<std::size_t>(6 * npts + i)] += m.pending_zero_shift;
    }
    for (auto& p : peak_util_module().peak_list) set_peak_2theta(p, p.two_theta + m.pending_zero_shift, m.view.wavelength);
    m.pending_zero_shift = 0.0f;
    m.zero_shift_pending = false;
}

void clear_pending_zero_shift() {
    auto& m = indexing_frontend_module();
    m.pending_zero_shift = 0.0f;
    m.zero_shift_pending = false;
}

// ---------------------------------------------------------------------------
// Known-cell check
// ---------------------------------------------------------------------------

namespace {

double cell_distance(const std::array<float, 6>& cell, const std::array<double, 6>& pub, const int perm[3], bool angles) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = cell[static_cast<std::size_t>(i)] - pub[static_cast<std::size_t>(perm[i])];
        s += d * d;
        if (angles) {
            const double da = cell[static_cast<std::size_t>(3 + i)] - pub[static_cast<std::size_t>(3 + perm[i])];
            s += da * da;
        }
    }
    return std::sqrt(s);
}

bool matches_published(const plausible_cell& rec, const std::array<double, 6>& pub) {
    static const int identity[3] = {0, 1, 2};
    static const int perms[6][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {0, 2, 1}, {1, 2, 0}, {2, 1, 0}};
    const auto cell = rec.cell();
    const std::string code = cell_code(rec);
    if (code == "MO") {
        if (cell_distance(cell, pub, identity, true) < 0.2) return true;
        const std::array<double, 6> swapped{pub[2], pub[1], pub[0], pub[3], pub[4], pub[5]};
        return cell_distance(cell, swapped, identity, true) < 0.2;
    }
    if (code == "OR") {
        for (const auto& p : perms)
            if (cell_distance(cell, pub, p, false) < 0.2) return true;
        return false;
    }
    if (code == "TR") {
        for (const auto& p : perms)
            if (cell_distance(cell, pub, p, true) < 0.2) return true;
        return false;
    }
    return cell_distance(cell, pub, identity, true) < 0.2;
}

/// The published cell of the structure from the file of known cells: the
/// line whose first word is exactly "CELL_" followed by the name.
bool published_cell(const std::string& file, std::string_view structure, std::array<double, 6>& pub) {
    std::ifstream in(file);
    if (!in) return false;
    const std::string key = "CELL_" + trimmed_whitespace(structure);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        std::size_t e = line.find_first_of(" \t", b);
        const std::string first = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
        // The whole key must match: the line of "abc" is not the line of "ab".
        if (first != key) continue;
        const std::string rest = e == std::string::npos ? std::string() : line.substr(e);
        std::array<float, 10> values{};
        int count = 0;
        GETNUM(rest, std::span<float>(values), count);
        if (count < 6 || getnum_module().getnum_status != 0) return false;
        for (int i = 0; i < 6; ++i) pub[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i)];
        return true;
    }
    return false;
}

}  // namespace

void check_known_cell(std::string_view structure_name, int peak_count, const plausible_cell_list& list) {
    const std::string& run_stem = indexing_frontend_module().view.run_stem;
    const int unit = fio::free_unit();
    if (!fio::open_unit(unit, folder_file(indexing_folder(), run_stem.empty() ? std::string("cell_out") : run_stem + "_cell.out"), fio::open_mode::replace)) return;
    fio::write_line(unit, std::string(80, '='));
    fio::write_line(unit, "Structure: " + trimmed_whitespace(structure_name));
    fio::write_line(unit, "Number of peaks: " + int_to_text(peak_count));
    if (cell_list_size(list) >= 1) print_cell_list(list, unit);
    std::array<double, 6> pub{};
    if (!published_cell(folder_file(indexing_folder(), "celle_vere.txt"), structure_name, pub)) {
        fio::close_unit(unit);
        return;
    }
    fio::write_line(unit, "");
    fio::write_line(unit, "Published cell:");
    const cell6 pc{static_cast<float>(pub[0]), static_cast<float>(pub[1]), static_cast<float>(pub[2]),
                   static_cast<float>(pub[3]), static_cast<float>(pub[4]), static_cast<float>(pub[5])};
    std::string line = std::string(5, ' ');
    for (int i = 0; i < 3; ++i) line += fio::fmt_f(pub[static_cast<std::size_t>(i)], 10, 4);
    for (int i = 3; i < 6; ++i) line += fio::fmt_f(pub[static_cast<std::size_t>(i)], 10, 2);
    char vol[64];
    std::snprintf(vol, sizeof vol, "%.2f", static_cast<double>(cell_volume_from_parameters(pc)));
    fio::write_line(unit, line + " Vol: " + vol);
    std::vector<int> found;
    for (int i = 1; i <= cell_list_size(list); ++i)
        if (matches_published(list[static_cast<std::size_t>(i - 1)], pub)) found.push_back(i);
    if (!found.empty()) {
        std::string text = "CORRECT CELL FOUND AT ";
        for (int i : found) text += fio::fmt_i(i, 4);
        fio::write_line(unit, text);
        fio::write_line(0, text);
        for (int program = 1; program <= 3; ++program) {
            int count = 0;
            for (int i : found)
                if (cell_int_word(list[static_cast<std::size_t>(i - 1)], CELL_WORD_PROGRAM) == program) ++count;
            if (count >= 1)
                fio::write_line(unit, "Cell found by " + trimmed_whitespace(indexing_program_label(program)) + ": " + int_to_text(count));
        }
    } else {
        fio::write_line(unit, "CORRECT CELL NOT FOUND");
        fio::write_line(0, "CORRECT CELL NOT FOUND");
    }
    fio::close_unit(unit);
}

}  // namespace zarn
