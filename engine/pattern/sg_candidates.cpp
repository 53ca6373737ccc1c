#include "pattern/sg_candidates.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/fortran_io.h"
#include "crystal/unit_cell.h"

namespace zarn {

sg_candidates_state& sg_candidates_module() {
    static sg_candidates_state state;
    return state;
}

void sg_candidates_release() {
    sg_candidates_module() = sg_candidates_state{};
}

void write_candidate_list_binary(fio::record_writer& out, const sg_candidates_state& s) {
    const bool present = s.sg_candidates.allocated() && s.sg_candidates.size() > 0;
    const auto m = static_cast<std::int32_t>(s.sg_refl_overlap.size());
    out.put(present ? s.sg_candidates.size() : 0).put(present ? m : 0);
    out.end_record();
    if (!present) return;
    for (const auto& c : s.sg_candidates) out.put_bytes(c.bytes.data(), c.bytes.size());
    // The three arrays are written with m entries each whatever their storage holds.
    std::vector<std::int32_t> hkl(s.sg_refl_hkl);
    hkl.resize(3 * static_cast<std::size_t>(m), 0);
    std::vector<float> weight(s.sg_refl_weight);
    weight.resize(static_cast<std::size_t>(m), 0.0f);
    out.put(std::span<const std::int32_t>(hkl));
    out.put(std::span<const std::int32_t>(s.sg_refl_overlap));
    out.put(std::span<const float>(weight));
    const std::string image = space_group_to_bytes(s.sg_reference_group);
    out.put_bytes(image.data(), image.size());
    out.end_record();
}

void read_candidate_list_binary(sg_candidates_state& s, fio::record_reader& in, ERROR_TYPE& status) {
    clear_error(status);
    status.code = 0;
    auto fail = [&] { set_error(status, "Error on reading space group", 0); };
    std::int32_t n = 0, m = 0;
    if (!in.next_record() || !in.get(n) || !in.get(m)) return fail();
    if (n <= 0) {
        s = sg_candidates_state{};
        return;
    }
    // Both counts are checked against the record before any storage is
    // taken, and the state changes only once the whole section is read.
    if (m < 0 || !in.next_record()) return fail();
    const std::size_t expected = static_cast<std::size_t>(n) * SG_CANDIDATE_BYTES +
                                 20 * static_cast<std::size_t>(m) + SPACEG_RECORD_BYTES;
    if (in.record_length() != expected) return fail();
    sg_candidates_state read;
    read.sg_candidates.allocate(n);
    for (auto& c : read.sg_candidates) in.get_bytes(c.bytes.data(), c.bytes.size());
    read.sg_refl_hkl.assign(3 * static_cast<std::size_t>(m), 0);
    read.sg_refl_overlap.assign(static_cast<std::size_t>(m), 0);
    read.sg_refl_weight.assign(static_cast<std::size_t>(m), 0.0f);
    in.get(std::span<std::int32_t>(read.sg_refl_hkl));
    in.get(std::span<std::int32_t>(read.sg_refl_overlap));
    in.get(std::span<float>(read.sg_refl_weight));
    std::string image(SPACEG_RECORD_BYTES, '\0');
    // The group's own counts (operators at most 192) are checked by its reader.
    if (!in.get_bytes(image.data(), image.size()) || !space_group_from_bytes(image, read.sg_reference_group))
        return fail();
    s = std::move(read);
}

}  // namespace zarn

// ---------------------------------------------------------------------------
// The list of plausible space groups
// ---------------------------------------------------------------------------

namespace zarn {

namespace {

template <typename T>
void put_le(SG_CANDIDATE_TYPE& r, std::size_t at, T v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    for (std::size_t i = 0; i < 4; ++i) r.bytes[at + i] = static_cast<unsigned char>(u >> (8 * i));
}
template <typename T>
T get_le(const SG_CANDIDATE_TYPE& r, std::size_t at) {
    std::uint32_t u = 0;
    for (std::size_t i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(r.bytes[at + i]) << (8 * i);
    T v;
    std::memcpy(&v, &u, 4);
    return v;
}
void put_text(SG_CANDIDATE_TYPE& r, std::size_t at, std::size_t width, const std::string& t) {
    for (std::size_t i = 0; i < width; ++i) r.bytes[at + i] = static_cast<unsigned char>(i < t.size() ? t[i] : ' ');
}
std::string get_text(const SG_CANDIDATE_TYPE& r, std::size_t at, std::size_t width) {
    std::string t(reinterpret_cast<const char*>(r.bytes.data() + at), width);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
}

}  // namespace

SG_CANDIDATE_TYPE candidate_record(const sg_candidate_fields& f) {
    SG_CANDIDATE_TYPE r;
    put_le<std::int32_t>(r, 0, f.number);
    put_text(r, 4, 11, f.symbol);
    put_text(r, 15, 20, f.extinction_symbol);
    r.bytes[35] = ' ';
    put_le<float>(r, 36, f.fom);
    put_le<std::int32_t>(r, 40, f.nabs);
    put_le<std::int32_t>(r, 44, f.nasym);
    put_le<std::int32_t>(r, 48, f.csd_count);
    put_le<float>(r, 52, f.csd_percent);
    put_le<std::int32_t>(r, 56, f.rank);
    put_le<std::int32_t>(r, 60, f.chiral ? -1 : 0);
    return r;
}

sg_candidate_fields candidate_fields(const SG_CANDIDATE_TYPE& r) {
    sg_candidate_fields f;
    f.number = get_le<std::int32_t>(r, 0);
    f.symbol = get_text(r, 4, 11);
    f.extinction_symbol = get_text(r, 15, 20);
    f.fom = get_le<float>(r, 36);
    f.nabs = get_le<std::int32_t>(r, 40);
    f.nasym = get_le<std::int32_t>(r, 44);
    f.csd_count = get_le<std::int32_t>(r, 48);
    f.csd_percent = get_le<float>(r, 52);
    f.rank = get_le<std::int32_t>(r, 56);
    f.chiral = (get_le<std::int32_t>(r, 60) & 1) != 0;
    return f;
}

int extinction_symbol_crystal_system(int k) {
    const auto settings = extinction_symbol_settings(k);
    if (settings.empty() || settings.front() < 1 || settings.front() > SETTING_TABLE_SIZE) return 0;
    const int n = setting_table[static_cast<std::size_t>(settings.front() - 1)].number;
    if (n >= 1 && n <= 2) return 1;
    if (n <= 15) return 2;
    if (n <= 74) return 3;
    if (n <= 142) return 4;
    if (n <= 167) return 5;
    if (n <= 194) return 6;
    if (n <= 230) return 7;
    return 0;
}

void build_candidate_list(const std::vector<int>& symbols, const std::vector<float>& foms,
                          const std::vector<int>& nabs, growable_array<SG_CANDIDATE_TYPE>& list,
                          const element_list& content, bool xray) {
    list.release();
    if (symbols.empty()) return;
    std::vector<SG_CANDIDATE_TYPE> records;
    std::vector<float> keys;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        for (int s : extinction_symbol_settings(symbols[i])) {
            if (s < 1 || s > SETTING_TABLE_SIZE) continue;
            const auto& entry = setting_table[static_cast<std::size_t>(s - 1)];
            sg_candidate_fields f;
            f.number = entry.number;
            f.symbol = std::string(entry.hm_symbol);
            f.extinction_symbol = extinction_symbol_text(symbols[i]);
            f.fom = i < foms.size() ? foms[i] : 0.0f;
            f.nabs = i < nabs.size() ? nabs[i] : 0;
            SPACEG_TYPE g;
            g.number = entry.number;
            set_csd_frequency(g);
            f.csd_count = g.csd_count;
            f.csd_percent = g.csd_percent;
            f.rank = g.csd_rank;
            f.chiral = spg_is_chiral(g);
            if (element_count(content) > 0)
                f.nasym = static_cast<int>(std::lround(
                    atoms_per_asymmetric_unit(content, general_position_multiplicity(entry.number), xray)));
            records.push_back(candidate_record(f));
            keys.push_back((1.0f + 1000.0f * static_cast<float>(i + 1)) - f.csd_percent);
        }
    }
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    list.allocate(static_cast<std::int32_t>(records.size()));
    for (std::size_t i = 0; i < order.size(); ++i) list[i] = records[order[i]];
}

void write_candidate_list(const growable_array<SG_CANDIDATE_TYPE>& list, int unit) {
    if (!list.allocated() || list.size() == 0 || unit <= 0) return;
    for (const auto& line : fio::format_lines(
             "(2X,88('='),/,2X,A,/,2X,A,2X,/,2X,88('='))",
             {std::string(28, ' ') + "List of plausible space groups",
              std::string("Space Group Extinction Symbol     FoM       Nabs   Nasym No.in CSD  % of CSD Rank Chiral")}))
        fio::write_line(unit, line);
    for (const auto& r : list) {
        const auto f = candidate_fields(r);
        std::string sym = f.symbol, ext = f.extinction_symbol;
        sym.resize(11, ' ');
        ext.resize(20, ' ');
        fio::write_line(unit, fio::format("(2X,A,1X,A,F7.3,I8,I8,1X,I8,3X,F7.2,2X,I4,2X,A)",
                                          {sym, ext, f.fom, f.nabs, f.nasym, f.csd_count, f.csd_percent, f.rank,
                                           std::string(f.chiral ? "yes" : "no ")}));
    }
}

}  // namespace zarn
