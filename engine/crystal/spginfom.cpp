// The space-group record: fixed tables, reset / P1, chirality, database
// frequency, transformation texts, the project-file image, the setting-table
// search, and the small classification questions (Laue and point-group
// symbols, polarity, unique axis, crystal and lattice systems, cell metric).
#include "crystal/spginfom.h"

#include <cmath>
#include <cstring>

#include "base/errormod.h"
#include "base/fortran_io.h"
#include "crystal/spginfom_internal.h"
#include "crystal/unit_cell.h"

namespace zarn {

using namespace spg_detail;

const std::array<std::string_view, 14> laue_table = {"",   "-1",   "2/m",  "mmm", "4/m",   "4/mmm", "-3m",
                                                     "-3", "-3m1", "-31m", "6/m", "6/mmm", "m-3",   "m-3m"};

const std::array<std::string_view, 41> point_group_table = {
    "",     "1",    "-1",    "2",    "m",    "2/m",   "222",  "mm2", "mmm", "4",   "-4",
    "4/m",  "422",  "4mm",   "-42m", "-4m2", "4/mmm", "3",    "-3",  "321", "312", "32",
    "3m1",  "31m",  "3m",    "-3m1", "-31m", "-3m",   "6",    "-6",  "6/m", "622", "6mm",
    "-6m2", "-62m", "6/mmm", "23",   "m-3",  "432",   "-43m", "m-3m"};

const std::array<std::string_view, 8> crystal_system_names = {
    "", "Triclinic", "Monoclinic", "Orthorhombic", "Tetragonal", "Trigonal", "Hexagonal", "Cubic"};

const std::array<std::string_view, 3> centric_texts = {"Acentric", "Centric (-1 at origin)",
                                                       "Centric (-1 not at origin)"};

namespace {

bool is_sohncke(int n) {
    static constexpr int ranges[][2] = {{1, 1},     {3, 5},     {16, 24},   {75, 80},   {89, 98},  {143, 146},
                                        {149, 155}, {168, 173}, {177, 182}, {195, 199}, {207, 214}};
    for (const auto& r : ranges)
        if (n >= r[0] && n <= r[1]) return true;
    return false;
}

// --- little-endian byte image helpers ------------------------------------

struct image_writer {
    std::string bytes;
    void i32(std::int32_t v) {
        auto u = static_cast<std::uint32_t>(v);
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>((u >> (8 * k)) & 0xFF));
    }
    void f32(float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        i32(static_cast<std::int32_t>(u));
    }
    void logical(bool v) { i32(v ? -1 : 0); }
    // Fixed-width text: blank-padded; a never-assigned (empty) text of a field
    // whose initial value is zero bytes stays zero bytes.
    void text(std::string_view s, std::size_t width, bool zero_when_empty = false) {
        if (s.size() > width) s = s.substr(0, width);
        bytes.append(s);
        char pad = (zero_when_empty && s.empty()) ? '\0' : ' ';
        bytes.append(width - s.size(), pad);
    }
    void pad(std::size_t n) { bytes.append(n, '\0'); }
};

struct image_reader {
    std::string_view bytes;
    std::size_t pos = 0;
    std::int32_t i32() {
        std::uint32_t u = 0;
        for (int k = 0; k < 4; ++k)
            u |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[pos + k])) << (8 * k);
        pos += 4;
        return static_cast<std::int32_t>(u);
    }
    float f32() {
        auto u = static_cast<std::uint32_t>(i32());
        float v;
        std::memcpy(&v, &u, 4);
        return v;
    }
    bool logical() { return (i32() & 1) != 0; }
    std::string text(std::size_t width) {
        std::string s(trim_right(bytes.substr(pos, width)));
        pos += width;
        return s;
    }
    void skip(std::size_t n) { pos += n; }
};

void put_vec(image_writer& w, const vec3f& v) {
    for (float x : v) w.f32(x);
}
void get_vec(image_reader& r, vec3f& v) {
    for (float& x : v) x = r.f32();
}

}  // namespace

// ---------------------------------------------------------------------------
// Setting table
// ---------------------------------------------------------------------------

int find_setting_entry(std::string_view symbol, setting_table_entry& entry) {
    int found = 0;
    for (int i = 1; i <= SETTING_TABLE_SIZE; ++i) {
        const auto& e = setting_table[i - 1];
        if (eq_nocase_noblanks(label_after_equals(std::string(e.compact_symbol)), symbol)) found = i;
    }
    entry = found ? setting_table[found - 1] : setting_table_entry{};
    return found;
}

// ---------------------------------------------------------------------------
// Record operations
// ---------------------------------------------------------------------------

void spg_reset(SPACEG_TYPE& g) {
    g.number = 0;
    g.hall_symbol = "Unknown";
    g.hm_symbol = "Unknown";
    g.alt_symbols = {"", ""};
    g.schoenflies_symbol.clear();
    g.patterson_symbol = "Unknown";
    g.setting_code = "Unknown";
    g.n_operators = g.n_primitive = g.n_reduced = g.n_centring = 0;
    g.centring_vectors = {};
    g.lattice_letter = ' ';
    g.laue_index = g.point_group_index = g.centric_code = g.crystal_system_code = 0;
    g.n_origins = g.n_distinct_origins = 0;
    g.origins = {};
    g.distinct_origins = {};
    g.polar = {false, false, false};
    g.asu_limits = {1.0f, 1.0f, 1.0f};
    g.asu_limit_inclusive = {0, 0, 0};
    g.asu_text = "Unknown";
    g.cheshire_limits = {0.0f, 0.0f, 0.0f};
    g.cheshire_text = "Unknown";
    g.defined = false;
}

void set_space_group_p1(SPACEG_TYPE& g) {
    g.number = 1;
    g.hall_symbol = "P 1";
    g.hm_symbol = "P 1";
    g.alt_symbols = {"", ""};
    g.schoenflies_symbol = "C1^1";
    g.patterson_symbol = "P-1";
    g.setting_code.clear();
    g.n_operators = g.n_primitive = g.n_reduced = 1;
    g.operators[0] = SYMOP_TYPE{};
    for (int i = 0; i < 3; ++i) g.operators[0].rotation[i][i] = 1;
    g.operator_texts[0] = "x, y, z";
    g.n_centring = 1;
    g.centring_vectors[0] = {0.0f, 0.0f, 0.0f};
    g.lattice_letter = 'P';
    g.laue_index = 1;
    g.point_group_index = 1;
    g.centric_code = 0;
    g.crystal_system_code = 1;
    g.n_origins = 1;
    g.origins[0] = {0.0f, 0.0f, 0.0f};
    g.n_distinct_origins = 1;
    g.distinct_origins[0] = {0.0f, 0.0f, 0.0f};
    g.polar = {true, true, true};
    g.asu_limits = {1.0f, 1.0f, 1.0f};
    g.asu_limit_inclusive = {0, 0, 0};
    g.asu_text = "0<=x<1; 0<=y<1; 0<=z<1";
    g.cheshire_limits = {0.0f, 0.0f, 0.0f};
    g.cheshire_text = "0<=x<=0; 0<=y<=0; 0<=z<=0";
    g.defined = true;
    g.to_standard_text = "a,b,c";
    g.setting_text = "a,b,c";
    g.library_index = 0;
}

bool spg_is_chiral(const SPACEG_TYPE& g) {
    return g.number != 0 && is_sohncke(g.number);
}

std::string spg_extinction_symbol(const SPACEG_TYPE& g) {
    if (g.number == 0 || is_blank(g.hm_symbol)) return " ";
    setting_table_entry entry;
    int pos = find_setting_entry(g.hm_symbol, entry);
    if (pos == 0) {
        for (int i = 1; i <= SETTING_TABLE_SIZE; ++i)
            if (eq_nocase_noblanks(setting_table[i - 1].hm_symbol, g.hm_symbol)) pos = i;
    }
    if (pos == 0) return " ";
    int k = extinction_symbol_index(pos);
    if (k == 0) return " ";
    std::string text(trim_right(extinction_symbol_text(k)));
    return text.empty() ? std::string(" ") : text;
}

void set_csd_frequency(SPACEG_TYPE& g) {
    if (g.number < 1 || g.number > 230) return;
    g.csd_count = csd_count_table[g.number];
    g.csd_percent = static_cast<float>(g.csd_count) * 0.00012388657f;
    g.csd_rank = csd_rank_table[g.number];
}

void transform_text_to_matrix(std::string_view text, std::array<std::array<float, 3>, 3>& matrix,
                              vec3f& shift) {
    // Words separated by commas or blanks; word i gives column i and shift i.
    std::vector<std::string> words;
    std::string cur;
    for (char c : text) {
        if (c == ',' || c == ' ') {
            if (!cur.empty()) words.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) words.push_back(cur);
    for (std::size_t i = 0; i < words.size() && i < 3; ++i) {
        const std::string& w = words[i];
        for (int r = 0; r < 3; ++r) matrix[r][i] = 0.0f;
        shift[i] = 0.0f;
        float s = 1.0f;
        bool pending = false;
        float f = 0.0f;
        for (std::size_t p = 0; p < w.size(); ++p) {
            char c = w[p];
            if (c == '-') {
                s = -1.0f;
            } else if (c == '+') {
                s = 1.0f;
            } else if (c >= '0' && c <= '9') {
                int n = c - '0';
                if (p + 1 < w.size() && w[p + 1] == '/') {
                    // denominator: the integer after the slash
                    std::size_t q = p + 2;
                    int d = 0;
                    bool any = false;
                    while (q < w.size() && w[q] >= '0' && w[q] <= '9') {
                        d = 10 * d + (w[q] - '0');
                        any = true;
                        ++q;
                    }
                    p = q - 1;
                    if (!any || d == 0) continue;  // no usable denominator: no effect
                    float frac = s * static_cast<float>(n) / static_cast<float>(d);
                    if (q >= w.size()) {
                        shift[i] = frac;
                    } else if (w[q] == 'a' || w[q] == 'b' || w[q] == 'c') {
                        f = frac;
                        pending = true;
                    }
                }
            } else if (c == 'a' || c == 'b' || c == 'c') {
                matrix[c - 'a'][i] = pending ? f : s;
                s = 1.0f;
                pending = false;
            }
        }
    }
}

void spg_transform_text_matrix(const SPACEG_TYPE& g, std::array<std::array<float, 3>, 3>& matrix,
                               vec3f& shift) {
    transform_text_to_matrix(fit(g.to_standard_text, 46), matrix, shift);
}

void spg_setting_matrix(const SPACEG_TYPE& g, std::array<std::array<float, 3>, 3>& matrix, vec3f& shift) {
    transform_text_to_matrix(fit(g.setting_text, 17), matrix, shift);
}

int spg_library_index(const SPACEG_TYPE& g) {
    return g.library_index;
}

bool spg_is_nonstandard_setting(const SPACEG_TYPE& g) {
    return g.defined && g.number != 0 && !g.standard_setting && !is_blank(g.setting_text);
}

int general_position_multiplicity(int number) {
    return (number >= 1 && number <= 230) ? general_multiplicity_table[number] : 0;
}

// ---------------------------------------------------------------------------
// Project-file image
// ---------------------------------------------------------------------------

std::string space_group_to_bytes(const SPACEG_TYPE& g) {
    image_writer w;
    w.bytes.reserve(SPACEG_RECORD_BYTES);
    w.i32(g.number);
    w.text(g.hall_symbol, 40);
    w.text(g.hm_symbol, 40);
    w.text(g.alt_symbols[0], 40);
    w.text(g.alt_symbols[1], 40);
    w.text(g.schoenflies_symbol, 6);
    w.text(g.patterson_symbol, 8);
    w.text(g.setting_code, 8);
    w.pad(2);
    w.i32(g.n_operators);
    w.i32(g.n_primitive);
    w.i32(g.n_reduced);
    for (const auto& op : g.operators) {
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) w.i32(op.rotation[i][j]);  // column by column
        put_vec(w, op.translation);
    }
    for (const auto& t : g.operator_texts) w.text(t, 40, true);
    w.i32(g.n_centring);
    for (const auto& v : g.centring_vectors) put_vec(w, v);
    w.bytes.push_back(g.lattice_letter);
    w.pad(3);
    w.i32(g.laue_index);
    w.i32(g.point_group_index);
    w.i32(g.centric_code);
    w.i32(g.crystal_system_code);
    w.i32(g.n_origins);
    for (const auto& v : g.origins) put_vec(w, v);
    w.i32(g.n_distinct_origins);
    for (const auto& v : g.distinct_origins) put_vec(w, v);
    for (bool p : g.polar) w.logical(p);
    put_vec(w, g.asu_limits);
    for (int v : g.asu_limit_inclusive) w.i32(v);
    w.text(g.asu_text, 80, true);
    put_vec(w, g.cheshire_limits);
    w.text(g.cheshire_text, 80, true);
    w.logical(g.defined);
    w.i32(g.csd_count);
    w.f32(g.csd_percent);
    w.i32(g.csd_rank);
    w.logical(g.standard_setting);
    w.text(g.to_standard_text, 46);
    w.text(g.setting_text, 17);
    w.pad(1);
    w.i32(g.library_index);
    return w.bytes;
}

bool space_group_from_bytes(std::string_view bytes, SPACEG_TYPE& g) {
    g = SPACEG_TYPE{};
    if (bytes.size() < SPACEG_RECORD_BYTES) return false;
    image_reader r{bytes};
    g.number = r.i32();
    g.hall_symbol = r.text(40);
    g.hm_symbol = r.text(40);
    g.alt_symbols[0] = r.text(40);
    g.alt_symbols[1] = r.text(40);
    g.schoenflies_symbol = r.text(6);
    g.patterson_symbol = r.text(8);
    g.setting_code = r.text(8);
    r.skip(2);
    g.n_operators = r.i32();
    g.n_primitive = r.i32();
    g.n_reduced = r.i32();
    for (auto& op : g.operators) {
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) op.rotation[i][j] = r.i32();
        get_vec(r, op.translation);
    }
    for (auto& t : g.operator_texts) t = r.text(40);
    g.n_centring = r.i32();
    for (auto& v : g.centring_vectors) get_vec(r, v);
    g.lattice_letter = bytes[r.pos];
    r.skip(4);
    g.laue_index = r.i32();
    g.point_group_index = r.i32();
    g.centric_code = r.i32();
    g.crystal_system_code = r.i32();
    g.n_origins = r.i32();
    for (auto& v : g.origins) get_vec(r, v);
    g.n_distinct_origins = r.i32();
    for (auto& v : g.distinct_origins) get_vec(r, v);
    for (auto& p : g.polar) p = r.logical();
    get_vec(r, g.asu_limits);
    for (auto& v : g.asu_limit_inclusive) v = r.i32();
    g.asu_text = r.text(80);
    get_vec(r, g.cheshire_limits);
    g.cheshire_text = r.text(80);
    g.defined = r.logical();
    g.csd_count = r.i32();
    g.csd_percent = r.f32();
    g.csd_rank = r.i32();
    g.standard_setting = r.logical();
    g.to_standard_text = r.text(46);
    g.setting_text = r.text(17);
    r.skip(1);
    g.library_index = r.i32();
    // Counts beyond the record's tables would send every later loop over
    // the operators, centring vectors or origins past their ends.
    auto within = [](int count, int capacity) { return count >= 0 && count <= capacity; };
    if (!within(g.n_operators, SPG_MAX_OPERATORS) || !within(g.n_primitive, SPG_MAX_OPERATORS) ||
        !within(g.n_reduced, SPG_MAX_OPERATORS) || !within(g.n_centring, SPG_MAX_CENTRING) ||
        !within(g.n_origins, SPG_MAX_ORIGINS) || !within(g.n_distinct_origins, SPG_MAX_DISTINCT_ORIGINS)) {
        g = SPACEG_TYPE{};
        return false;
    }
    return true;
}

void write_space_group_binary(fio::record_writer& out, const SPACEG_TYPE& g) {
    std::string image = space_group_to_bytes(g);
    out.put_bytes(image.data(), image.size());
    out.end_record();
}

void read_space_group_binary(fio::record_reader& in, SPACEG_TYPE& g, ERROR_TYPE& error) {
    clear_error(error);
    error.code = 0;
    g = SPACEG_TYPE{};
    std::string image(SPACEG_RECORD_BYTES, '\0');
    if (!in.next_record() || in.record_length() < SPACEG_RECORD_BYTES ||
        !in.get_bytes(image.data(), image.size()) || !space_group_from_bytes(image, g)) {
        g = SPACEG_TYPE{};
        set_error(error, "Error on reading space group");
    }
}

// ---------------------------------------------------------------------------
// Symbols, polarity, unique axis
// ---------------------------------------------------------------------------

std::string spg_laue_symbol(const SPACEG_TYPE& g) {
    std::string s =
        (g.laue_index >= 1 && g.laue_index <= 13) ? std::string(laue_table[g.laue_index]) : "Unknown";
    s.resize(7, ' ');
    return s;
}

std::string spg_point_group_symbol(const SPACEG_TYPE& g) {
    std::string s = (g.point_group_index >= 1 && g.point_group_index <= 40)
                        ? std::string(point_group_table[g.point_group_index])
                        : "Unknown";
    s.resize(7, ' ');
    return s;
}

void set_polar_axis_codes(const SPACEG_TYPE& g, std::array<int, 3>& codes, const int* value) {
    for (int i = 0; i < 3; ++i)
        if (g.polar[i]) codes[i] = value ? *value : 0;
}

bool spg_is_undefined(const SPACEG_TYPE& g) {
    return !g.defined;
}

char spg_unique_axis(const SPACEG_TYPE& g) {
    const auto& r = g.operators[1].rotation;
    if (r[0][0] == r[1][1]) return 'c';
    if (r[0][0] == r[2][2]) return 'b';
    if (r[1][1] == r[2][2]) return 'a';
    return ' ';
}

bool spg_is_polar(const SPACEG_TYPE& g) {
    return g.polar[0] || g.polar[1] || g.polar[2];
}

bool spg_is_polar_along(const SPACEG_TYPE& g, int axis) {
    return axis >= 1 && axis <= 3 && g.polar[axis - 1];
}

// ---------------------------------------------------------------------------
// Crystal system, lattice system, cell metric
// ---------------------------------------------------------------------------

namespace {

bool len_eq(float x, float y) {
    return std::fabs(x - y) <= 0.001f;
}
bool ang_eq(float x, float y) {
    return std::fabs(x - y) <= 0.01f;
}

float rhombohedral_sum(const cell6& c) {
    return std::fabs(c[0] - c[2]) + std::fabs(c[1] - c[2]) + std::fabs(c[3] - c[5]) + std::fabs(c[4] - c[5]);
}
float hexagonal_sum(const cell6& c) {
    return std::fabs(c[0] - c[1]) + std::fabs(c[5] - 120.0f) + std::fabs(c[3] - 90.0f) +
           std::fabs(c[4] - 90.0f);
}
bool contains(std::string_view s, std::string_view what) {
    return s.find(what) != std::string_view::npos;
}

}  // namespace

int crystal_system_from_cell(const cell6& c) {
    const float a = c[0], b = c[1], cc = c[2], al = c[3], be = c[4], ga = c[5];
    if (len_eq(a, b) && len_eq(b, cc)) {
        if (ang_eq(al, be) && ang_eq(be, ga)) return ang_eq(al, 90.0f) ? 7 : 5;
    }
    if (len_eq(a, b) && !len_eq(b, cc) && ang_eq(al, be)) {
        if (ang_eq(be, ga) && ang_eq(al, 90.0f)) return 4;
        if (!ang_eq(be, ga) && ang_eq(al, 90.0f) && ang_eq(ga, 120.0f)) return 6;
    }
    bool p = ang_eq(al, be) && ang_eq(al, 90.0f);
    bool q = ang_eq(be, 90.0f) && ang_eq(be, ga);
    if (p && q) return 3;
    if (p || q || (ang_eq(al, 90.0f) && ang_eq(al, ga))) return 2;
    return 1;
}

std::string holohedry_symbol_of_cell(const cell6& c) {
    constexpr float eps = 1.1920929e-7f;
    const float a = c[0], b = c[1], cc = c[2], al = c[3], be = c[4], ga = c[5];
    auto same = [](float x, float y) { return std::fabs(x - y) < eps; };
    const bool right_a = same(al, 90.0f), right_b = same(be, 90.0f), right_g = same(ga, 90.0f);
    if (same(a, b) && same(a, cc)) return right_a && right_b && right_g ? "P m -3 m" : "P -1";
    if (!same(a, b) && !same(b, cc) && !same(a, cc)) {
        if (!right_g || !right_a) return "P -1";
        return right_b ? "P m m m" : "P 2/m";
    }
    // a = b: tetragonal or hexagonal only when alpha and beta are right
    // angles too; another a = b cell is not of either family.
    if (same(a, b) && right_a && right_b) {
        if (same(ga, 120.0f)) return "P 6/m m m";
        if (right_g) return "P 4/m m m";
    }
    return "P -1";
}

int crystal_system_from_number(const SPACEG_TYPE& g) {
    const int n = g.number;
    if (n < 1 || n > 230) return 0;
    if (n <= 2) return 1;
    if (n <= 15) return 2;
    if (n <= 74) return 3;
    if (n <= 142) return 4;
    if (n <= 167) return 5;
    if (n <= 194) return 6;
    return 7;
}

int spg_lattice_system(const SPACEG_TYPE& g, const cell6& cell) {
    switch (g.crystal_system_code) {
        case 2:
        case 3:
        case 4:
            return g.crystal_system_code;
        case 5:
            if (contains(g.hm_symbol, ":R")) return 7;
            return rhombohedral_sum(cell) < 0.01f ? 7 : 5;
        case 6:
            return 5;
        case 7:
            return 6;
        default:
            return 1;
    }
}

bool is_rhombohedral_setting(std::string_view symbol, const cell6& cell) {
    return contains(symbol, ":R") || (rhombohedral_sum(cell) < 0.01f && cell[3] != 90.0f);
}

bool cell_fits_group_axes(const SPACEG_TYPE& g, const cell6& cell) {
    if (contains(g.hm_symbol, ":R")) return rhombohedral_sum(cell) < 0.01f;
    if (contains(g.hm_symbol, ":H") || (g.number >= 168 && g.number <= 194))
        return hexagonal_sum(cell) < 0.01f;
    return true;
}

bool cell_is_rhombohedral(const cell6& cell, float tolerance) {
    return rhombohedral_sum(cell) < tolerance;
}

bool cell_is_hexagonal(const cell6& cell, float tolerance) {
    return hexagonal_sum(cell) < tolerance;
}

void complete_cell_from_system(const SPACEG_TYPE& g, cell6& c) {
    auto hexagonal = [&c]() {
        if (c[0] > 0.0f)
            c[1] = c[0];
        else
            c[0] = c[1];
        c[3] = c[4] = 90.0f;
        c[5] = 120.0f;
    };
    switch (g.crystal_system_code) {
        case 2:
            switch (spg_unique_axis(g)) {
                case 'c':
                    c[3] = c[4] = 90.0f;
                    break;
                case 'b':
                    c[3] = c[5] = 90.0f;
                    break;
                case 'a':
                    c[4] = c[5] = 90.0f;
                    break;
                default:
                    break;
            }
            break;
        case 3:
            c[3] = c[4] = c[5] = 90.0f;
            break;
        case 4:
            c[1] = c[0];
            c[3] = c[4] = c[5] = 90.0f;
            break;
        case 6:
            hexagonal();
            break;
        case 7:
            c[1] = c[2] = c[0];
            c[3] = c[4] = c[5] = 90.0f;
            break;
        case 5: {
            bool given[6];
            int n = 0;
            for (int i = 0; i < 6; ++i) n += (given[i] = c[i] > 0.0f) ? 1 : 0;
            if (n < 2) break;
            // hexagonal check over the given items
            float sum = 0.0f;
            int counted = 0;
            if (given[0] && given[1]) sum += std::fabs(c[0] - c[1]), ++counted;
            if (given[3]) sum += std::fabs(c[3] - 90.0f), ++counted;
            if (given[4]) sum += std::fabs(c[4] - 90.0f), ++counted;
            if (given[5]) sum += std::fabs(c[5] - 120.0f), ++counted;
            bool hex_check = counted > 0 && sum < 0.01f;
            if (given[2] && (given[0] || given[1]) && (n == 2 || hex_check)) {
                hexagonal();
                break;
            }
            bool any_len = given[0] || given[1] || given[2];
            bool any_ang = given[3] || given[4] || given[5];
            sum = 0.0f;
            counted = 0;
            static constexpr int pairs[6][2] = {{0, 1}, {0, 2}, {1, 2}, {3, 4}, {3, 5}, {4, 5}};
            for (const auto& p : pairs)
                if (given[p[0]] && given[p[1]]) sum += std::fabs(c[p[0]] - c[p[1]]), ++counted;
            bool rh_check = counted > 0 && sum < 0.01f;
            if (any_len && any_ang && (n == 2 || rh_check)) {
                c[1] = c[2] = c[0];
                c[4] = c[5] = c[3];
            }
            break;
        }
        default:
            break;
    }
}

void spg_cell_constraint_codes(const SPACEG_TYPE& g, const cell6& cell, std::array<int, 6>& codes,
                               int& status) {
    status = 0;
    switch (g.crystal_system_code) {
        case 1:
            codes = {0, 0, 0, 0, 0, 0};
            break;
        case 2:
            codes[0] = codes[1] = codes[2] = 0;
            if (g.defined) {
                switch (spg_unique_axis(g)) {
                    case 'c':
                        codes[3] = -90, codes[4] = -90, codes[5] = 0;
                        break;
                    case 'b':
                        codes[3] = -90, codes[4] = 0, codes[5] = -90;
                        break;
                    case 'a':
                        codes[3] = 0, codes[4] = -90, codes[5] = -90;
                        break;
                    default:
                        break;  // no unique axis: the angle codes keep their values
                }
            } else {
                for (int i = 3; i < 6; ++i) codes[i] = ang_eq(cell[i], 90.0f) ? -90 : 0;
            }
            break;
        case 3:
            codes = {0, 0, 0, -90, -90, -90};
            break;
        case 4:
            codes = {0, -1, 0, -90, -90, -90};
            break;
        case 5:
            if (hexagonal_sum(cell) < 0.01f) {
                codes = {0, -1, 0, -90, -90, -120};
            } else if (rhombohedral_sum(cell) < 0.01f) {
                codes = {0, -1, -1, 0, -1, -1};
            } else {
                codes = {0, 0, 0, 0, 0, 0};
                status = 1;
            }
            break;
        case 6:
            codes = {0, -1, 0, -90, -90, -120};
            break;
        case 7:
            codes = {0, -1, -1, -90, -90, -90};
            break;
        default:
            break;
    }
}

}  // namespace zarn
