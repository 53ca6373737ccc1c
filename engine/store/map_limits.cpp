// The space-group library file (zarn.spg) and the map-limits list.
//
// A library line: columns 1-12 the symbol (lower case), 13-15 the Patterson
// line (I3), 16-20 the entry number (I5), 21-50 six limits (6F5.1, each the
// reciprocal of the fraction), 52-63 six condition counts (6F2.0), from 65
// the conditions (3F3.0, 2F5.1: a, b, c, the reciprocal of d, e). A line
// whose columns 1-12 hold "$$$$" ends the library.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "store/cell_list.h"
#include "store/list_store.h"
#include "store/symmetry_list.h"

namespace zarn {
namespace {

constexpr int LIMIT_VALUES = 60;
constexpr int MAX_CONDITIONS_PER_LIMIT = 4;

bool listing_detail() {
    return engine_listing().listing_detail_level != 0;
}

// A Fortran Fw.d field: blanks are ignored, a field without a decimal point
// has d implied decimals, a blank field is 0.
float fortran_real(std::string_view field, int decimals) {
    std::string t;
    for (char c : field)
        if (c != ' ') t += c;
    if (t.empty()) return 0.0f;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end == t.c_str()) return 0.0f;
    if (t.find('.') == std::string::npos) return static_cast<float>(v / std::pow(10.0, decimals));
    return static_cast<float>(v);
}

int fortran_int(std::string_view field) {
    return static_cast<int>(fortran_real(field, 0));
}

std::string field(const std::string& line, std::size_t first, std::size_t width) {
    if (first - 1 >= line.size()) return std::string();
    return line.substr(first - 1, width);
}

struct library_line {
    std::string symbol;  // columns 1-12
    int patterson = 0;
    int entry = 0;
    std::array<float, LIMIT_VALUES> values{};
};

library_line parse_line(const std::string& line) {
    library_line l;
    l.symbol = (field(line, 1, 12) + std::string(12, ' ')).substr(0, 12);
    l.patterson = fortran_int(field(line, 13, 3));
    l.entry = fortran_int(field(line, 16, 5));
    for (int k = 0; k < 6; ++k) l.values[static_cast<std::size_t>(k)] = fortran_real(field(line, 21 + 5 * static_cast<std::size_t>(k), 5), 1);
    for (int k = 0; k < 6; ++k) l.values[static_cast<std::size_t>(6 + k)] = fortran_real(field(line, 52 + 2 * static_cast<std::size_t>(k), 2), 0);
    for (int c = 0; c < 9; ++c) {
        const std::size_t at = 65 + 19 * static_cast<std::size_t>(c);
        const int base = 12 + 5 * c;
        if (base + 5 > LIMIT_VALUES) break;
        for (int k = 0; k < 3; ++k) l.values[static_cast<std::size_t>(base + k)] = fortran_real(field(line, at + 3 * static_cast<std::size_t>(k), 3), 0);
        l.values[static_cast<std::size_t>(base + 3)] = fortran_real(field(line, at + 9, 5), 1);
        l.values[static_cast<std::size_t>(base + 4)] = fortran_real(field(line, at + 14, 5), 1);
    }
    return l;
}

bool is_library_end(const std::string& line) {
    std::string s = field(line, 1, 12);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s == "$$$$";
}

// The limit block of a line: six limits (reciprocals), then per limit its
// count and its conditions. Empty when the counts are out of range.
std::optional<std::vector<float>> limit_block(const library_line& l) {
    std::vector<float> b;
    for (int k = 0; k < 6; ++k) {
        const float v = l.values[static_cast<std::size_t>(k)];
        b.push_back(v != 0.0f ? 1.0f / v : 0.0f);
    }
    int used = 0;
    for (int k = 0; k < 6; ++k) used += static_cast<int>(l.values[static_cast<std::size_t>(6 + k)]);
    std::size_t next = 12;
    for (int k = 0; k < 6; ++k) {
        const int count = static_cast<int>(l.values[static_cast<std::size_t>(6 + k)]);
        // A count the map-limit tables or the line cannot hold makes the entry unusable.
        if (count < 0 || count > MAX_CONDITIONS_PER_LIMIT || 12 + 5 * used > LIMIT_VALUES) return std::nullopt;
        b.push_back(static_cast<float>(count));
        for (int c = 0; c < count; ++c) {
            for (int j = 0; j < 5; ++j) {
                float v = l.values[next + static_cast<std::size_t>(j)];
                if (j == 3) v = v != 0.0f ? 1.0f / v : 0.0f;
                b.push_back(v);
            }
            next += 5;
        }
    }
    return b;
}

void print_block(const std::string& symbol, int length, const std::vector<float>& padded) {
    write_listing(" " + (symbol + std::string(16, ' ')).substr(0, 16) + fio::fmt_i(length, 5));
    for (int row = 0; row < 6; ++row) {
        std::string line = " ";
        for (int k = 0; k < 10; ++k) line += fio::fmt_f(padded[static_cast<std::size_t>(10 * row + k)], 7, 3);
        write_listing(line);
    }
}

struct library_entry {
    int entry = 0;
    int patterson = 0;
    std::vector<float> fourier, patterson_block;
};

// Finds the wanted 16-character symbol; nullopt when the file cannot be
// opened (reported) or holds no usable entry.
std::optional<library_entry> find_entry(const std::string& wanted) {
    const std::string& path = spg_data_file_path();
    std::ifstream in(path);
    if (!in) {
        // Reported, and the group is then treated as one without an entry.
        show_message("ERROR", " Open error, code =" + fio::fmt_i(errno != 0 ? errno : -1, 5) + " file is " + path,
                     MSG_ERROR);
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::string raw;
    std::optional<std::size_t> hit;
    while (std::getline(in, raw)) {
        if (raw.size() > 256) raw.resize(256);
        if (!raw.empty() && raw.back() == '\r') raw.back() = ' ';
        lines.push_back(raw);
        if (is_library_end(raw)) break;
        if (!hit && (field(raw, 1, 12) + std::string(12, ' ')).substr(0, 12) + "    " == wanted) hit = lines.size() - 1;
        if (hit) break;
    }
    if (!hit) return std::nullopt;
    const library_line fourier = parse_line(lines[*hit]);
    library_line patterson = fourier;
    if (fourier.patterson >= 1) {
        // The Patterson limits are on line k, which names itself.
        in.clear();
        in.seekg(0);
        int k = 0;
        bool found = false;
        while (std::getline(in, raw)) {
            if (++k < fourier.patterson) continue;
            if (raw.size() > 256) raw.resize(256);
            patterson = parse_line(raw);
            found = std::abs(patterson.patterson) == fourier.patterson;
            break;
        }
        if (!found) return std::nullopt;
    }
    library_entry e;
    e.entry = fourier.entry;
    e.patterson = fourier.patterson;
    auto f = limit_block(fourier);
    auto p = limit_block(patterson);
    if (!f || !p) return std::nullopt;
    e.fourier = *f;
    e.patterson_block = *p;
    return e;
}

// One block of the map-limits list: axis records and condition groups.
struct built_block {
    std::vector<float> words;
    int with_conditions = 0;
    int fewest = 1, most = 2, remaining = 3;
};

built_block build_limit_block(const std::vector<float>* entry) {
    built_block out;
    std::array<float, 3> lower{0, 0, 0}, upper{1, 1, 1};
    std::array<int, 6> offsets{};
    std::vector<float> groups;
    if (entry) {
        const std::vector<float>& e = *entry;
        for (int a = 0; a < 3; ++a) {
            lower[static_cast<std::size_t>(a)] = e[static_cast<std::size_t>(2 * a)];
            upper[static_cast<std::size_t>(a)] = e[static_cast<std::size_t>(2 * a + 1)];
        }
        std::size_t at = 6;
        for (int k = 0; k < 6; ++k) {
            const int count = static_cast<int>(e[at]);
            if (count != 0) {
                offsets[static_cast<std::size_t>(k)] = 18 + static_cast<int>(groups.size());
                groups.insert(groups.end(), e.begin() + static_cast<std::ptrdiff_t>(at),
                              e.begin() + static_cast<std::ptrdiff_t>(at + 1 + 5 * static_cast<std::size_t>(count)));
                ++out.with_conditions;
            }
            at += 1 + 5 * static_cast<std::size_t>(count);
        }
    }
    const auto& cell = cell_list_module().dm_cell_record;
    std::array<int, 3> divisions{};
    std::array<int, 3> points{};
    for (int a = 0; a < 3; ++a) {
        int n = static_cast<int>(cell[static_cast<std::size_t>(a)] / 0.3f);
        n = std::max(n, 4);
        n -= n % 4;
        divisions[static_cast<std::size_t>(a)] = n;
        lower[static_cast<std::size_t>(a)] *= static_cast<float>(n);
        upper[static_cast<std::size_t>(a)] *= static_cast<float>(n);
        points[static_cast<std::size_t>(a)] = static_cast<int>(upper[static_cast<std::size_t>(a)]);
    }
    for (int a = 0; a < 3; ++a) {
        out.words.push_back(lower[static_cast<std::size_t>(a)]);
        out.words.push_back(upper[static_cast<std::size_t>(a)]);
        out.words.push_back(1.0f);
        out.words.push_back(static_cast<float>(divisions[static_cast<std::size_t>(a)]));
        out.words.push_back(static_cast<float>(offsets[static_cast<std::size_t>(2 * a)]));
        out.words.push_back(static_cast<float>(offsets[static_cast<std::size_t>(2 * a + 1)]));
    }
    out.words.insert(out.words.end(), groups.begin(), groups.end());
    int fewest = 0;
    for (int a = 1; a < 3; ++a)
        if (points[static_cast<std::size_t>(a)] < points[static_cast<std::size_t>(fewest)]) fewest = a;
    int most = -1;
    for (int a = 0; a < 3; ++a)
        if (a != fewest && (most < 0 || points[static_cast<std::size_t>(a)] > points[static_cast<std::size_t>(most)])) most = a;
    out.fewest = fewest + 1;
    out.most = most + 1;
    out.remaining = 6 - out.fewest - out.most;
    return out;
}

// The limits of one block at `start`; their conditions must lie before
// `end` (the first word after the list): a condition offset of a damaged
// list that points elsewhere leaves that limit without conditions.
void unpack_block(int start, int end, map_limit_table& t, bool conditions) {
    t = map_limit_table{};
    for (int a = 0; a < 3; ++a) {
        const int r = start + 6 * a;
        t.lower[static_cast<std::size_t>(a)] = ws_real(r);
        t.upper[static_cast<std::size_t>(a)] = ws_real(r + 1);
        t.one[static_cast<std::size_t>(a)] = ws_real(r + 2);
        t.divisions[static_cast<std::size_t>(a)] = ws_trunc(r + 3);
        if (!conditions) continue;
        for (int side = 0; side < 2; ++side) {
            const int offset = ws_trunc(r + 4 + side);
            if (offset <= 0 || offset >= end - start) continue;
            const int limit = 2 * a + side;
            int count = std::clamp(ws_trunc(start + offset), 0, MAX_CONDITIONS_PER_LIMIT);
            count = std::min(count, (end - start - offset - 1) / 5);
            t.counts[static_cast<std::size_t>(limit)] = count;
            for (int c = 0; c < count; ++c)
                for (int j = 0; j < 5; ++j)
                    t.conditions[static_cast<std::size_t>(limit)][static_cast<std::size_t>(c)][static_cast<std::size_t>(j)] =
                        ws_real(start + offset + 1 + 5 * c + j);
        }
    }
}

void print_limits(int unit, const char* heading, const map_limit_table& t, bool conditions) {
    static const char axes[3] = {'x', 'y', 'z'};
    for (int a = 0; a < 3; ++a) {
        const float n = t.divisions[static_cast<std::size_t>(a)] > 0 ? static_cast<float>(t.divisions[static_cast<std::size_t>(a)]) : 1.0f;
        std::string line = a == 0 ? std::string(heading) : std::string(20, ' ');
        line += fio::fmt_f(t.lower[static_cast<std::size_t>(a)] / n, 6, 3) + " <   " + axes[a] + "   < " +
                fio::fmt_f(t.upper[static_cast<std::size_t>(a)] / n, 6, 3);
        if (a == 0) fio::write_line(unit, "");
        fio::write_line(unit, line);
    }
    if (!conditions) return;
    for (int limit = 0; limit < 6; ++limit) {
        const int count = t.counts[static_cast<std::size_t>(limit)];
        if (count <= 0) continue;
        const char axis = axes[limit / 2];
        const std::string side = limit % 2 == 0 ? "min)" : "max)";
        fio::write_line(unit, fio::fmt_i(count, 3) + " condition on " + axis + "(" + side);
        for (int c = 0; c < count; ++c) {
            const auto& v = t.conditions[static_cast<std::size_t>(limit)][static_cast<std::size_t>(c)];
            fio::write_line(unit, std::string(" ") + axis + "(" + side + " " + (limit % 2 == 0 ? ">" : "<") + " [ (" +
                                      fio::fmt_f(v[0], 5, 2) + " * x )" + " + (" + fio::fmt_f(v[1], 5, 2) + " * y )" +
                                      " + (" + fio::fmt_f(v[2], 5, 2) + " * z )" + " +" + fio::fmt_f(v[3], 5, 2) +
                                      " ] /" + fio::fmt_f(v[4], 5, 2));
        }
    }
}

}  // namespace

std::string library_symbol(std::string_view symbol, bool lower) {
    std::string out;
    bool blank = false;
    for (char c : symbol) {
        if (c == '\0') c = ' ';
        if (c == ' ') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += lower ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
    }
    out.resize(16, ' ');
    return out.substr(0, 16);
}

bool read_spg_library_entry(int& result) {
    result = 0;
    list_store_state& s = list_store();
    symmetry_list_state& sl = symmetry_list_module();
    s.ws_next_free = 1;
    if (!load_cell_list()) return false;
    if (!load_symmetry_operators()) return false;
    std::array<float, 12> vectors{};
    centring_vectors(vectors);
    sl.pointers.descriptor_2 = sl.pointers.descriptor + 16;
    std::string symbol;
    for (int k = 0; k < 16; ++k) {
        const std::int32_t w = ws_word(sl.pointers.descriptor + k);
        symbol += static_cast<char>(w & 0xff);
    }
    const std::string wanted = library_symbol(symbol, true);
    const int start = s.ws_next_free;
    if (!workspace_room(start, 120 + 20 + 2 * (18 + 6 + 5 * 24), 14)) return false;
    for (int k = 0; k < 120; ++k) set_ws_real(start + k, 9.9f);
    std::optional<library_entry> entry = find_entry(wanted);
    int length = 0;
    if (entry) {
        for (const std::vector<float>* block : {&entry->fourier, &entry->patterson_block}) {
            for (std::size_t k = 0; k < block->size(); ++k) set_ws_real(start + length + static_cast<int>(k), (*block)[k]);
            length += static_cast<int>(block->size());
            if (listing_detail()) {
                std::vector<float> padded(60, 9.9f);
                for (std::size_t k = 0; k < 60 && k < static_cast<std::size_t>(length); ++k) padded[k] = ws_real(start + static_cast<int>(k));
                print_block(wanted, length, padded);
            }
        }
    } else {
        if (listing_detail()) write_listing("  string not found");
        // Without an entry the whole cell is searched: half a cell would miss
        // part of the asymmetric unit of many groups.
        show_message("WARNING",
                     " Space group " + wanted + " is not in the space-group library: the maps cover the whole cell",
                     MSG_WARNING);
    }
    const int list = start + length;
    const int entry_number = entry ? entry->entry : 0;
    sl.library_entry = entry_number;
    sl.patterson_line = entry ? entry->patterson : 0;
    const built_block fourier = build_limit_block(entry ? &entry->fourier : nullptr);
    const built_block patterson = build_limit_block(entry ? &entry->patterson_block : nullptr);
    std::vector<float> words(20, 0.0f);
    words[0] = static_cast<float>(STORE_PREAMBLE_MARK);
    words[1] = 14.0f;
    words[2] = 1.0f;
    words[4] = 1.0f;
    words[5] = 20.0f;
    words[6] = 6.0f;
    words[7] = 5.0f;
    words[8] = 20.0f;
    words[9] = 1.0f;
    words[12] = static_cast<float>(fourier.with_conditions);
    words[13] = static_cast<float>(patterson.remaining);
    words[14] = static_cast<float>(patterson.most);
    words[15] = static_cast<float>(fourier.remaining);
    words[16] = static_cast<float>(fourier.most);
    words[17] = static_cast<float>(20 + fourier.words.size());
    words[18] = static_cast<float>(sl.patterson_line);
    words[19] = static_cast<float>(entry_number);
    words.insert(words.end(), fourier.words.begin(), fourier.words.end());
    words.insert(words.end(), patterson.words.begin(), patterson.words.end());
    if (!workspace_room(list, static_cast<long>(words.size()), 14)) return false;
    for (std::size_t k = 0; k < words.size(); ++k) set_ws_real(list + static_cast<int>(k), words[k]);
    s.ws_next_free = list;
    return store_list(14, std::span<std::int32_t>(&ws_word(list), words.size()));
}

bool activate_map_limits() {
    list_store_state& s = list_store();
    symmetry_list_state& sl = symmetry_list_module();
    const int a = s.ws_next_free;
    int serial = 0, count = 0;
    if (!fetch_list(14, serial, a, count)) return false;
    const int length = count < 0 ? -count : count;
    const int patterson = ws_trunc(a + 17), fourier = ws_trunc(a + 5);
    // Both blocks of 18 words lie inside the list.
    if (length < 20 + 36 || patterson < 38 || patterson + 18 > length || fourier < 20 || fourier + 18 > length)
        return false;
    sl.map_list = a;
    sl.fourier_block = a + fourier;
    sl.axis_record = ws_trunc(a + 6);
    sl.condition_length = ws_trunc(a + 7);
    sl.patterson_block = a + patterson;
    s.ws_next_free = a + length;
    const bool conditions = ws_real(a + 12) >= 1.0f;
    unpack_block(sl.fourier_block, a + length, sl.map_limits[0], conditions);
    unpack_block(sl.patterson_block, a + length, sl.map_limits[1], conditions);
    return true;
}

bool report_map_limits() {
    symmetry_list_state& sl = symmetry_list_module();
    if (!(index_entry_count() >= 14 && list_address(14) > 0)) {
        int result = 0;
        if (!read_spg_library_entry(result)) return false;
    }
    if (!activate_map_limits()) return false;
    sl.patterson_line = ws_trunc(sl.map_list + 18);
    sl.library_entry = ws_trunc(sl.map_list + 19);
    if (sl.library_entry >= 1) report_map_limits_to(1, engine_listing().listing_unit);
    return true;
}

void report_map_limits_to(int flag, int unit) {
    symmetry_list_state& sl = symmetry_list_module();
    if (flag == 0 && !activate_map_limits()) return;
    const bool conditions = std::any_of(sl.map_limits[0].counts.begin(), sl.map_limits[0].counts.end(),
                                        [](int c) { return c > 0; });
    print_limits(unit, " Fourier limits   : ", sl.map_limits[0], conditions);
    print_limits(unit, " Patterson limits : ", sl.map_limits[1], conditions);
}

int lookup_spg_entry(std::span<const char, 16> symbol, std::span<float, 120> values, int& count, int& patterson) {
    std::fill(values.begin(), values.end(), 9.9f);
    count = 0;
    patterson = 0;
    const std::string wanted = library_symbol(std::string_view(symbol.data(), 16), false);
    std::optional<library_entry> entry = find_entry(wanted);
    if (!entry) {
        if (listing_detail()) write_listing("  string not found");
        return 0;
    }
    for (const std::vector<float>* block : {&entry->fourier, &entry->patterson_block})
        for (float v : *block)
            if (count < 120) values[static_cast<std::size_t>(count++)] = v;
    patterson = entry->patterson;
    return entry->entry;
}

}  // namespace zarn
