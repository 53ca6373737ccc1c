// The Hermann-Mauguin symbol interpreter: tokens, point group, rotations from
// built-in tables, generator translations from screw and glide letters,
// closure of the group in 1/24 units, origin convention, reduction modulo the
// centring, reflection-class label and seminvariant data, compact table.
#include "crystal/symmetry_area.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/text_common.h"
#include "crystal/spginfom.h"

namespace zarn {

symmetry_area_type& symmetry_area() {
    static symmetry_area_type area;
    return area;
}

void symmetry_area_release() {
    symmetry_area() = symmetry_area_type{};
}

symmetry_area_followups& symmetry_area_hooks() {
    static symmetry_area_followups hooks;
    return hooks;
}

namespace {

using imat3 = std::array<std::array<int, 3>, 3>;
using vec3i = std::array<int, 3>;

using text_detail::lower;

// ---------------------------------------------------------------------------
// Built-in tables
// ---------------------------------------------------------------------------

struct pg_code {
    int code;
    int maps_to;  // acentric point group of a centrosymmetric entry (0 for 1-31)
};
constexpr std::array<pg_code, 45> point_group_codes = {{
    {111, 0},   {711, 0},  {171, 0},  {117, 0},   {211, 0},   {121, 0},  {112, 0},  {277, 0},  {727, 0},
    {772, 0},   {222, 0},  {-389, 0}, {411, 0},   {477, 0},   {-373, 0}, {-328, 0}, {422, 0},  {311, 0},
    {371, 0},   {317, 0},  {321, 0},  {312, 0},   {-589, 0},  {611, 0},  {677, 0},  {-528, 0}, {-573, 0},
    {622, 0},   {231, 0},  {-363, 0}, {432, 0},   {-89, 1},   {218, 5},  {128, 6},  {119, 7},  {777, 11},
    {-289, 18}, {418, 13}, {484, 17}, {-229, 21}, {-283, 22}, {684, 28}, {618, 24}, {737, 31}, {731, 29},
}};

// Images of x, y, z written as rows of the matrix.
constexpr std::array<imat3, 36> rotation_matrix_table = {{
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},     // 1 x,y,z
    {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},   // 2 x,-y,-z
    {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},   // 3 -x,y,-z
    {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},   // 4 -x,-y,z
    {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},     // 5 z,x,y
    {{{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}},   // 6 -z,x,-y
    {{{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}},   // 7 -z,-x,y
    {{{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}},   // 8 z,-x,-y
    {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},     // 9 y,z,x
    {{{0, -1, 0}, {0, 0, -1}, {1, 0, 0}}},   // 10 -y,-z,x
    {{{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}},   // 11 y,-z,-x
    {{{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}}},   // 12 -y,z,-x
    {{{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}},  // 13 -y,-x,-z
    {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},    // 14 y,-x,z
    {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},    // 15 -y,x,z
    {{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}},    // 16 y,x,-z
    {{{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}},  // 17 -x,-z,-y
    {{{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},    // 18 -x,z,y
    {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},    // 19 x,z,-y
    {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},    // 20 x,-z,y
    {{{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}},  // 21 -z,-y,-x
    {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},    // 22 z,y,-x
    {{{0, 0, 1}, {0, -1, 0}, {1, 0, 0}}},    // 23 z,-y,x
    {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},    // 24 -z,y,x
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},     // 25 x,y,z
    {{{1, -1, 0}, {1, 0, 0}, {0, 0, 1}}},    // 26 x-y,x,z
    {{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}},   // 27 -y,x-y,z
    {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},   // 28 -x,-y,z
    {{{-1, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},   // 29 -x+y,-x,z
    {{{0, 1, 0}, {-1, 1, 0}, {0, 0, 1}}},    // 30 y,-x+y,z
    {{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}},    // 31 y,x,-z
    {{{1, 0, 0}, {1, -1, 0}, {0, 0, -1}}},   // 32 x,x-y,-z
    {{{1, -1, 0}, {0, -1, 0}, {0, 0, -1}}},  // 33 x-y,-y,-z
    {{{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}},  // 34 -y,-x,-z
    {{{-1, 0, 0}, {-1, 1, 0}, {0, 0, -1}}},  // 35 -x,-x+y,-z
    {{{-1, 1, 0}, {0, 1, 0}, {0, 0, -1}}},   // 36 -x+y,y,-z
}};

// Rotations of the acentric point groups 1..31 (negative: negated matrix).
const std::vector<int>& point_group_list(int p) {
    static const std::array<std::vector<int>, 32> lists = [] {
        std::array<std::vector<int>, 32> l;
        l[1] = {1};
        l[2] = {1, -2};
        l[3] = {1, -3};
        l[4] = {1, -4};
        l[5] = {1, 2};
        l[6] = {1, 3};
        l[7] = {1, 4};
        l[8] = {1, 2, -3, -4};
        l[9] = {1, 3, -2, -4};
        l[10] = {1, 4, -2, -3};
        l[11] = {1, 4, 2, 3};
        l[12] = {1, 4, -15, -14};
        l[13] = {1, 4, 15, 14};
        l[14] = {1, 4, 15, 14, -2, -3, -13, -16};
        l[15] = {1, 4, 2, 3, -13, -16, -14, -15};
        l[16] = {1, 4, 13, 16, -2, -3, -14, -15};
        l[17] = {1, 4, 2, 3, 13, 16, 14, 15};
        l[18] = {1, 3, 5};
        l[19] = {1, 3, 5, -9, -11, -7};
        l[20] = {1, 3, 5, -10, -8, -12};
        l[21] = {1, 3, 5, 9, 11, 7};
        l[22] = {1, 3, 5, 10, 8, 12};
        l[23] = {1, 3, 5, -4, -2, -6};
        l[24] = {1, 4, 3, 5, 2, 6};
        l[25] = {1, 4, 3, 5, 2, 6, -9, -11, -7, -10, -8, -12};
        l[26] = {1, 3, 5, 10, 8, 12, -9, -11, -7, -4, -2, -6};
        l[27] = {1, 3, 5, 9, 11, 7, -10, -8, -12, -4, -2, -6};
        l[28] = {1, 4, 3, 5, 2, 6, 9, 11, 7, 10, 8, 12};
        l[29] = {1, 4, 2, 3, 5, 9, 7, 12, 8, 10, 6, 11};
        l[30] = l[29];
        for (int v : {-13, -16, -14, -15, -17, -21, -19, -24, -20, -22, -18, -23}) l[30].push_back(v);
        l[31] = l[29];
        for (int v : {13, 16, 14, 15, 17, 21, 19, 24, 20, 22, 18, 23}) l[31].push_back(v);
        return l;
    }();
    return lists[p];
}

// In 1/24 of a cell edge.
constexpr std::array<vec3i, 35> translation_table = {{
    {0, 0, 0},  // unused (codes are 1-based)
    {0, 0, 0},    {12, 0, 0}, {0, 12, 0}, {0, 0, 12}, {0, 12, 12}, {12, 0, 12}, {12, 12, 0},
    {12, 12, 12}, {0, 6, 6},  {6, 0, 6},  {6, 6, 0},  {6, 6, 6},   {18, 6, 6},  {0, 0, 4},
    {0, 0, 6},    {0, 0, 8},  {0, 0, 12}, {0, 0, 16}, {0, 0, 18},  {0, 0, 20},  {18, 6, 0},
    {18, 12, 6},  {18, 6, 3}, {18, 6, 9}, {0, 18, 0}, {0, 6, 0},   {0, 6, 3},   {6, 0, 0},
    {0, 12, 6},   {9, 9, 0},  {9, 0, 9},  {0, 9, 9},  {6, 18, 18}, {0, 18, 9},
}};

// Positions (in the operator list, doubled for centrosymmetric groups) that
// receive translation codes 1, 2, 3; 0 = no further generator.
vec3i generator_positions(int index) {
    if (index == 1) return {1, 0, 0};
    if (index >= 2 && index <= 7) return {2, 0, 0};
    if (index >= 8 && index <= 11) return {3, 4, 0};
    if (index == 12 || index == 13) return {3, 0, 0};
    if (index == 14) return {5, 7, 0};
    if (index == 15 || index == 16) return {5, 3, 0};
    if (index == 17) return {3, 5, 0};
    if (index == 18) return {2, 0, 0};
    if (index >= 19 && index <= 22) return {4, 2, 0};
    if (index == 23 || index == 24) return {5, 0, 0};
    if (index == 25) return {7, 10, 0};
    if (index == 26 || index == 27) return {7, 4, 0};
    if (index == 28) return {7, 10, 0};
    if (index == 29) return {2, 5, 0};
    if (index == 30 || index == 31) return {5, 14, 0};
    if (index == 32) return {2, 0, 0};
    if (index >= 33 && index <= 35) return {4, 2, 0};
    if (index == 36) return {7, 8, 6};
    if (index == 37) return {5, 0, 0};
    if (index == 38) return {6, 3, 0};
    if (index == 39) return {10, 11, 13};
    if (index == 40 || index == 41) return {10, 8, 0};
    if (index == 42) return {14, 19, 22};
    if (index == 43) return {8, 5, 0};
    if (index == 44) return {26, 37, 5};
    if (index == 45) return {14, 5, 0};
    return {0, 0, 0};
}

// Glide letters m a b c n d (rows) to translation codes per field, for
// families 1-3 and 4-6.
constexpr int glide_low[6][3] = {{1, 1, 1}, {0, 2, 2}, {3, 0, 3}, {4, 4, 0}, {5, 6, 7}, {9, 10, 11}};
constexpr int glide_high[6][3] = {{1, 1, 1}, {2, 0, 0}, {3, 3, 0}, {0, 4, 4}, {7, 5, 8}, {11, 0, 12}};

constexpr std::array<std::array<int, 2>, 78> origin_key_table = {{
    {2, 26},     {6, 11},     {5, 15},     {7, 26},     {435, 28},   {603, 1},    {453, 28},   {645, 15},
    {747, 26},   {771, 15},   {2287, 30},  {2383, 32},  {2299, 31},  {1622, 11},  {899, 9},    {1319, 10},
    {1209, 10},  {1749, 11},  {954, 9},    {1601, 11},  {898, 9},    {1221, 10},  {1770, 11},  {955, 9},
    {1307, 10},  {2401, 13},  {2547, 13},  {2421, 13},  {5105, 16},  {7303, 15},  {7205, 15},  {29187, 12},
    {29687, 12}, {31662, 12}, {13721, 21}, {13202, 11}, {13210, 21}, {13691, 22}, {17219, 21}, {17221, 15},
    {17223, 23}, {17227, 13}, {17229, 15}, {17231, 24}, {17721, 24}, {14137, 21}, {14147, 11}, {14164, 21},
    {14170, 21}, {14638, 3},  {14689, 25}, {14692, 26}, {15183, 15}, {15160, 21}, {15185, 13}, {16229, 15},
    {16228, 11}, {16230, 12}, {16729, 15}, {15708, 34}, {17122, 3},  {17149, 3},  {17102, 21}, {17129, 21},
    {17120, 11}, {17148, 11}, {17155, 3},  {17132, 3},  {17135, 21}, {17112, 11}, {17153, 11}, {17131, 11},
    {17603, 3},  {17659, 29}, {17662, 15}, {5204, 14},  {5104, 14},  {5205, 16},
}};

// Reduction vectors by letter number (A 2, B 3, C 4, F 5, I 6).
constexpr std::array<std::array<vec3i, 4>, 7> reduction_vectors = {{
    {},
    {},
    {{{0, 0, 0}, {0, 12, 12}, {0, 0, 0}, {0, 0, 0}}},
    {{{0, 0, 0}, {12, 0, 12}, {0, 0, 0}, {0, 0, 0}}},
    {{{0, 0, 0}, {12, 12, 0}, {0, 0, 0}, {0, 0, 0}}},
    {{{0, 0, 0}, {0, 12, 12}, {12, 0, 12}, {12, 12, 0}}},
    {{{0, 0, 0}, {12, 12, 12}, {0, 0, 0}, {0, 0, 0}}},
}};

constexpr std::array<int, 46> condition_by_index = {
    0,  1,  2,  3,  4,  5,  6,  7,  5,  6, 7, 8, 10, 9, 9,  10, 10, 10, 15, 15, 13, 11, 16,
    16, 13, 13, 16, 11, 11, 12, 12, 12, 8, 8, 8, 8,  8, 11, 10, 10, 11, 11, 11, 11, 12, 12};

struct condition_entry {
    const char* label;
    const char* condition;
    int columns[3][3];
};
constexpr std::array<condition_entry, 19> condition_table = {{
    {"", "", {}},
    {" 0 0 0", "          ", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {" g 0 0", "          ", {{96, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {" 0 g 0", "          ", {{1, 0, 0}, {0, 96, 0}, {0, 0, 1}}},
    {" 0 0 g", "          ", {{1, 0, 0}, {0, 1, 0}, {0, 0, 96}}},
    {" 0 g g", "          ", {{1, 0, 0}, {0, 96, 0}, {0, 0, 96}}},
    {" g 0 g", "          ", {{96, 0, 0}, {0, 1, 0}, {0, 0, 96}}},
    {" g g 0", "          ", {{96, 0, 0}, {0, 96, 0}, {0, 0, 1}}},
    {" g g g", "          ", {{96, 0, 0}, {0, 96, 0}, {0, 0, 96}}},
    {" h k 0", "h+k=2n    ", {{96, 96, 0}, {0, 0, 1}, {0, 0, 0}}},
    {" h k g", "h+k=2n    ", {{96, 96, 0}, {0, 0, 96}, {0, 0, 0}}},
    {" h k g", "          ", {{0, 0, 96}, {0, 0, 0}, {0, 0, 0}}},
    {" h k l", "h+k+l=2n  ", {{96, 96, 96}, {0, 0, 0}, {0, 0, 0}}},
    {" h k 0", "          ", {{0, 0, 1}, {0, 0, 0}, {0, 0, 0}}},
    {" h k g", "2h+4k+g=6n", {{64, 128, 32}, {0, 0, 0}, {0, 0, 0}}},
    {" h k 0", "2h+k=3n   ", {{128, 64, 0}, {0, 0, 1}, {0, 0, 0}}},
    {" h k g", "2h+k=3n   ", {{128, 64, 0}, {0, 0, 96}, {0, 0, 0}}},
    {" g g g", "h+k+l=4n  ", {{48, 48, 48}, {96, 0, 0}, {0, 96, 0}}},
    {" h k g", "2h+2k+g=4n", {{96, 96, 0}, {0, 96, 48}, {0, 0, 96}}},
}};

// Character codes of the symbol tokens; false when the character has none.
bool token_code(char c, int& code) {
    switch (c) {
        case 'm':
            code = -7;
            return true;
        case 'a':
            code = -6;
            return true;
        case 'b':
            code = -5;
            return true;
        case 'c':
            code = -4;
            return true;
        case 'n':
            code = -3;
            return true;
        case 'd':
            code = -2;
            return true;
        case '-':
            code = -1;
            return true;
        case '/':
            code = 7;
            return true;
        default:
            if (c >= '0' && c <= '6') {
                code = c - '0';
                return true;
            }
            return false;
    }
}

int mod24(int v) {
    return ((v % 24) + 24) % 24;
}

imat3 multiply(const imat3& a, const imat3& b) {
    imat3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}

imat3 negated(imat3 m) {
    for (auto& r : m)
        for (auto& v : r) v = -v;
    return m;
}

// r t; not named apply, which would lose to std::apply found through the std::array arguments.
vec3i rotate_vector(const imat3& r, const vec3i& t) {
    vec3i o{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) o[i] += r[i][j] * t[j];
    return o;
}

int lattice_points_of_letter(char c) {
    switch (lower(c)) {
        case 'a':
        case 'b':
        case 'c':
        case 'i':
            return 2;
        case 'r':
            return 3;
        case 'f':
            return 4;
        default:
            return 1;
    }
}

}  // namespace

void set_symmetry_symbol(std::string_view symbol) {
    auto& w = symmetry_area().sg_symbol_words;
    w.fill(' ');
    for (std::size_t i = 0; i < symbol.size() && i < w.size(); ++i) w[i] = lower(symbol[i]);
}

// ---------------------------------------------------------------------------
// Compact encoding
// ---------------------------------------------------------------------------

void encode_symmetry_operators() {
    auto& a = symmetry_area();
    if (a.op_count < 1 || a.op_count > SYMAREA_MAX_COMPACT) return;
    for (int k = 0; k < a.op_count; ++k) {
        a.op_codes[k] = {};
        a.op_shifts[k] = {};
        for (int r = 0; r < 3; ++r) {
            int found = 0;
            for (int c = 0; c < 3; ++c) {
                const int v = a.sg_rotations[k][r][c];
                if (v == 0) continue;
                const int slot = found == 0 ? 0 : 1;
                a.op_codes[k][2 * r + slot] = v * (c + 1);
                ++found;
            }
        }
        a.op_shifts[k] = a.sg_translations[k];
    }
}

// ---------------------------------------------------------------------------
// Services of the space-group determination code used here
// ---------------------------------------------------------------------------

void build_rhombohedral_operators() {
    auto& a = symmetry_area();
    std::string s(a.sg_symbol_words.begin(), a.sg_symbol_words.end());
    for (char& c : s) c = lower(c);
    if (!s.empty()) s[0] = static_cast<char>(s[0] == 'r' ? 'R' : s[0]);
    for (auto& r : a.sg_rotations) r = {};
    for (auto& t : a.sg_translations) t = {};
    a.sg_rotations[0] = rotation_matrix_table[0];
    std::string t = s;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    static const imat3 three1 = rotation_matrix_table[8];  // y,z,x
    static const imat3 three2 = rotation_matrix_table[4];  // z,x,y
    static const std::array<imat3, 3> twofolds = {rotation_matrix_table[12], rotation_matrix_table[16],
                                                 rotation_matrix_table[20]};  // -y,-x,-z; -x,-z,-y; -z,-y,-x
    static const std::array<imat3, 3> mirrors = {negated(twofolds[0]), negated(twofolds[1]),
                                                negated(twofolds[2])};
    int count = 1;
    bool centric = false, recognised = true, six = false, c_glide = false, use_twofolds = true;
    if (t == "R -3" || t == "R 3") {
        centric = t == "R -3";
    } else if (t == "R 3 2") {
        six = true;
    } else if (t == "R 3 m" || t == "R 3 c") {
        six = true;
        use_twofolds = false;
        c_glide = t == "R 3 c";
    } else if (t == "R -3 m" || t == "R -3 c") {
        six = centric = true;
        c_glide = t == "R -3 c";
    } else {
        recognised = false;
    }
    if (recognised) {
        a.sg_rotations[1] = three1;
        a.sg_rotations[2] = three2;
        count = 3;
        if (six) {
            for (int k = 0; k < 3; ++k) {
                a.sg_rotations[3 + k] = use_twofolds ? twofolds[k] : mirrors[k];
                if (c_glide) a.sg_translations[3 + k] = {0.5f, 0.5f, 0.5f};
            }
            count = 6;
        }
        a.op_count = count;
        a.centrosymmetric = centric ? 1 : 0;
        a.sg_family = 7;
    }
}

void order_symmetry_operators(int n) {
    auto& a = symmetry_area();
    static constexpr std::string_view letters = "pabcifr";
    const char first = lower(a.sg_symbol_words[0]);
    const auto pos = letters.find(first);
    a.lattice_type = pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
    n = std::clamp(n, 0, SYMAREA_MAX_OPERATORS);
    struct op {
        imat3 r;
        std::array<float, 3> t;
    };
    std::vector<op> work;
    for (int k = 0; k < n; ++k) work.push_back({a.sg_rotations[k], a.sg_translations[k]});
    // centring copies take part in the search for partners
    static const std::array<std::array<std::array<float, 3>, 3>, 8> centring = {{
        {},
        {},
        {{{0, 0.5f, 0.5f}}},
        {{{0.5f, 0, 0.5f}}},
        {{{0.5f, 0.5f, 0}}},
        {{{0.5f, 0.5f, 0.5f}}},
        {{{0, 0.5f, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0.5f, 0}}},
        {{{2.0f / 3, 1.0f / 3, 1.0f / 3}, {1.0f / 3, 2.0f / 3, 2.0f / 3}}},
    }};
    const int points = lattice_points_of_letter(first);
    if (points >= 2 && a.lattice_type >= 2) {
        for (int v = 0; v < points - 1; ++v)
            for (int k = 0; k < n; ++k) {
                op o = work[k];
                for (int c = 0; c < 3; ++c) {
                    const float x = o.t[c] + centring[a.lattice_type][v][c];
                    o.t[c] = x - static_cast<float>(static_cast<int>(x));
                }
                work.push_back(o);
            }
    }
    const int m = n / 2;
    for (int j = 0; j < m; ++j)
        for (int k = j + 1; k < static_cast<int>(work.size()); ++k) {
            if (k == m + j || work[k].r != negated(work[j].r)) continue;
            bool close = true;
            for (int c = 0; c < 3; ++c)
                if (std::abs(work[k].t[c] - work[j].t[c]) > 0.1f) close = false;
            if (close) std::swap(work[k], work[m + j]);
        }
    for (int k = 0; k < n; ++k) {
        a.sg_rotations[k] = work[k].r;
        a.sg_translations[k] = work[k].t;
    }
}

// ---------------------------------------------------------------------------
// Generation
// ---------------------------------------------------------------------------

void generate_group_from_symbol(int origin_given, const std::array<int, 3>& origin_shift, int& status) {
    auto& a = symmetry_area();
    // Working symbol; cubic "-3" read as "3"
    std::string w(a.sg_symbol_words.begin(), a.sg_symbol_words.end());
    for (char& c : w) c = lower(c);
    if (w.substr(4, 2) == "-3") w = w.substr(0, 4) + "3" + w.substr(6) + " ";

    // Reset (the working state of every call starts afresh)
    int codes[3] = {1, 1, 1};
    int N[3] = {1, 1, 1};
    vec3i origin{};
    int K[3][4] = {};
    bool pair = false, acentric = false;
    int hint = 2;
    int letter = 0;
    switch (w[0]) {
        case 'p':
            letter = 1;
            break;
        case 'a':
            letter = 2;
            break;
        case 'b':
            letter = 3;
            break;
        case 'c':
            letter = 4;
            break;
        case 'f':
            letter = 5;
            break;
        case 'i':
            letter = 6;
            break;
        case 'r':
            letter = 7;
            break;
        default:
            letter = 0;
            break;
    }

    // Tokens
    {
        int field = 1, position = 1;
        for (std::size_t p = 2; p < 16; ++p) {
            const char c = w[p];
            if (c == ' ') {
                ++field;
                position = 1;
                continue;
            }
            int code;
            if (token_code(c, code) && field <= 3 && position <= 4) K[field - 1][position - 1] = code;
            ++position;
            if (c == '3' || c == '6') hint = 5;
        }
    }
    auto field_empty = [&K](int i) { return K[i][0] == 0 && K[i][1] == 0 && K[i][2] == 0 && K[i][3] == 0; };

    // Family
    int family;
    if ((K[0][0] == 1 && field_empty(1)) || (K[0][0] == -1 && K[0][1] == 1)) {
        family = 1;
    } else if (K[1][0] == 3) {
        family = 6;
    } else if (K[0][0] == 4 || (K[0][0] == -1 && K[0][1] == 4)) {
        family = 4;
    } else if (hint == 2) {
        if (field_empty(1)) {  // short monoclinic symbol: b unique
            for (int p = 0; p < 4; ++p) {
                K[1][p] = K[0][p];
                K[0][p] = 0;
                K[2][p] = 0;
            }
            K[0][0] = 1;
            K[2][0] = 1;
        }
        family = (K[0][0] != 1 && K[1][0] != 1 && K[2][0] != 1) ? 3 : 2;
    } else {
        family = 5;
    }

    // Normalise the fields
    for (int i = 0; i < 3; ++i) {
        if (K[i][0] != 0) N[i] = K[i][0];
        if (K[i][0] == -1) N[i] = -K[i][1];
        if (K[i][0] < -1) {  // a plane letter
            N[i] = 7;
            K[i][3] = K[i][0];
            K[i][0] = 1;
        }
        if (K[i][1] == 7) {
            K[i][3] = K[i][2];
            K[i][2] = 7;
            K[i][1] = 0;
        }
    }

    // Pair flag
    pair = K[2][0] == 2 && (K[1][0] == 2 || K[1][0] == 3);

    // Point group
    const int code = 100 * N[0] + 10 * N[1] + N[2] + K[0][2] + K[1][2] + K[2][2];
    int index = 0;
    for (int i = 0; i < 45; ++i)
        if (point_group_codes[i].code == code) {
            index = i + 1;
            break;
        }
    int pg;
    if (index == 0) {
        index = 1;
        pg = 1;
        acentric = true;
    } else if (index <= 31) {
        pg = index;
        acentric = true;
    } else {
        pg = point_group_codes[index - 1].maps_to;
        acentric = false;
    }

    // Rotations and product table
    const auto& list = point_group_list(pg);
    int n = static_cast<int>(list.size());
    std::vector<imat3> R(n);
    for (int k = 0; k < n; ++k) {
        int e = list[k];
        const int base = std::abs(e) + (family == 5 ? 24 : 0);
        R[k] = rotation_matrix_table[base - 1];
        if (e < 0) R[k] = negated(R[k]);
    }
    auto& table = a.sg_product_table;
    for (auto& row : table) row.fill(0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const imat3 p = multiply(R[i], R[j]);
            for (int m = 0; m < n; ++m)
                if (R[m] == p) {
                    table[i][j] = m + 1;
                    break;
                }
        }
    if (!acentric) {
        for (int k = 0; k < n; ++k) R.push_back(negated(R[k]));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                table[i + n][j] = table[i][j] + n;
                table[i][j + n] = table[i][j] + n;
                table[i + n][j + n] = table[i][j];
            }
        n *= 2;
    }
    for (int k = 0; k < n; ++k) a.sg_rotations[k] = R[k];

    // Key code of the origin convention
    int key = 0;
    if (index == 11) {
        key = 4 * K[0][1] + 2 * K[1][1] + K[2][1];
    } else if (family == 5) {
        key = K[0][1] + K[1][0] + K[2][0] + 100 * index + 3000;
    } else if (family == 3) {
        key = 49 * K[0][3] + 7 * K[1][3] + K[2][3] + 400 * letter + 399;
    } else if (family == 4 || family == 6) {
        key = 5 * K[0][3] + K[1][3] + 2 * K[1][1] + 4 * K[0][1] + 100 * letter + 1000 * pg +
              25 * ((K[2][3] + 7) / 2) + 42;
    }

    // Translation codes from glide letters, then screw axes
    int ncodes = 0;
    auto append = [&](int c) {
        if (ncodes < 3) codes[ncodes++] = c;
    };
    for (int i = 0; i < 3; ++i) {
        if (K[i][3] == 0) continue;
        const int row = K[i][3] + 7;  // m a b c n d -> 0..5
        if (row < 0 || row > 5) continue;
        append(family <= 3 ? glide_low[row][i] : glide_high[row][i]);
    }
    if (index == 30 && K[2][3] == -2 && ncodes > 0) codes[ncodes - 1] = 13;
    // -4 3 m type: the glide of the third field belongs to the mirror, the second
    // generator; on the first generator (the three-fold axis) it would give a set
    // of operators that is not closed (P -4 3 n, F -4 3 c, I -4 3 d).
    if (index == 30 && ncodes == 1) {
        codes[1] = codes[0];
        codes[0] = 1;
        ncodes = 2;
    }
    if (ncodes < 2) {
        for (int i = 0; i < 3; ++i) {
            if (K[i][0] != 2) continue;
            int c;
            if (family == 6)
                c = 5 * K[i][1] + 1;
            else if (family >= 4)
                c = K[i][1] + 1;
            else
                c = (i + 1) * K[i][1] + 1;
            append(c);
        }
        const int order = K[0][0];
        const int s = K[0][1];
        if (order >= 3 && order <= 6 && s > 0) append(10 * s / order - 2 * s / order + 13);
    }

    // Correction vector: the third translation code, or for 4 3 2 a code
    // from the screw subscript of the four-fold axis
    int correction = codes[2];
    if (index == 31) {
        const int s = K[0][1];
        const int m = letter % 5;
        correction = ((10 * s - 42) * s + 43 + m) * s + 7 * (s / 2) + s / 3 + 1;
    }
    if (correction < 1 || correction > 34) correction = 1;  // only P, I and F define it

    // Generators
    std::vector<vec3i> T(n, vec3i{0, 0, 0});
    const vec3i gens = generator_positions(index);
    std::vector<int> listed;
    for (int j = 0; j < 3; ++j) {
        if (codes[j] <= 0 || codes[j] > 34) {
            std::string shown = w;
            while (!shown.empty() && shown.back() == ' ') shown.pop_back();
            if (!shown.empty() && shown[0] >= 'a' && shown[0] <= 'z')
                shown[0] = static_cast<char>(shown[0] - 32);
            show_message("ERROR", "Problematic Space Group Symbol: " + shown + " !!!", MSG_ERROR);
            status = -1;
            return;
        }
        const int g = gens[j];
        if (g == 0) break;
        if (g > n) continue;
        vec3i t = translation_table[codes[j]];
        if (j == 1 && pair) {
            const int c = family == 6 ? -1 : 1;
            const vec3i& corr = translation_table[correction];
            for (int q = 0; q < 3; ++q) t[q] -= c * corr[q];
        }
        if (!pair && family < 4 && letter != 5)
            for (int q = 0; q < 3; ++q) origin[q] += translation_table[codes[j]][q] / 2;
        for (int q = 0; q < 3; ++q) t[q] = mod24(t[q]);
        T[g - 1] = t;
        if (std::find(listed.begin(), listed.end(), g) == listed.end()) listed.push_back(g);
    }

    // Closure
    while (static_cast<int>(listed.size()) < n) {
        const std::vector<int> snapshot = listed;
        for (int b : snapshot)
            for (int c : snapshot) {
                const int m = table[b - 1][c - 1];
                if (m == 0 || std::find(listed.begin(), listed.end(), m) != listed.end()) continue;
                vec3i t = rotate_vector(R[b - 1], T[c - 1]);
                for (int q = 0; q < 3; ++q) t[q] = mod24(t[q] + T[b - 1][q]);
                T[m - 1] = t;
                listed.push_back(m);
            }
        if (listed.size() == snapshot.size()) break;  // the generators do not reach every operator
    }

    // Origin
    if (origin_given != 0) origin = origin_shift;
    int origin_code = 0;
    for (const auto& e : origin_key_table)
        if (e[0] == key) origin_code = e[1];
    if (origin_code > 0)
        for (int q = 0; q < 3; ++q) origin[q] += translation_table[origin_code][q];
    for (int k = 0; k < n; ++k) {
        const vec3i ro = rotate_vector(R[k], origin);
        for (int q = 0; q < 3; ++q) T[k][q] = mod24(T[k][q] - origin[q] + ro[q]);
    }

    // Reduction by the centring
    if (letter >= 2 && letter <= 6) {
        for (int k = 0; k < n; ++k) {
            vec3i best = T[k];
            int best_sum = 72;
            for (const auto& v : reduction_vectors[letter]) {
                vec3i c;
                for (int q = 0; q < 3; ++q) c[q] = mod24(T[k][q] + v[q]);
                const int sum = c[0] + c[1] + c[2];
                if (sum < best_sum) {
                    best_sum = sum;
                    best = c;
                }
            }
            T[k] = best;
        }
    }

    // Labels
    int condition = condition_by_index[index];
    if (letter == 5 && family == 6) condition = 8;
    if (letter == 5 && (index == 11 || index == 29 || index == 30)) condition = 17;
    if (letter == 6 && (index == 12 || index == 16)) condition = 18;
    if (letter == 7 && (index == 21 || index == 37 || index == 40)) condition = 14;
    const condition_entry& ce = condition_table[condition];
    a.sg_class_label = ce.label;
    a.sg_centring_condition = ce.condition;

    // Results
    a.op_count = n;
    a.sg_family = family;
    for (int col = 0; col < 3; ++col)
        for (int e = 0; e < 3; ++e) a.seminvariant_vectors[3 * e + col] = ce.columns[col][e];
    a.seminvariant_vectors[9] = 3;
    for (int k = 0; k < n; ++k)
        for (int q = 0; q < 3; ++q)
            a.sg_translations[k][q] = T[k][q] == 0 ? 0.0f : static_cast<float>(T[k][q]) / 24.0f;
    a.centrosymmetric = acentric ? 0 : 1;
    if (!acentric) {
        a.op_count = n / 2;
        order_symmetry_operators(n);
    }
    a.lattice_type = static_cast<unsigned char>(a.sg_symbol_words[0]);
    encode_symmetry_operators();

    // Seminvariant data. The running column sums start afresh at every
    // call, so that each group counts the columns of its own table entry.
    int reduced[3][3] = {};
    int running[3] = {0, 0, 0};
    a.sg_seminvariant_count = 0;
    for (int col = 0; col < 3; ++col) {
        int step = 256;
        for (int e = 0; e < 3; ++e)
            if (ce.columns[col][e] > 1) step = std::min(step, ce.columns[col][e]);
        for (int e = 0; e < 3; ++e) {
            const int v = ce.columns[col][e];
            reduced[col][e] = v == 1 ? 1 : v / step;
            running[col] += v;
        }
        a.sg_seminvariant_moduli[col] = 192 / step;
    }
    for (int col = 0; col < 3; ++col)
        if (running[col] > 0) a.sg_seminvariant_count = col + 1;
    for (int r = 0; r < 3; ++r) a.sg_seminvariant_sums[r] = reduced[0][r] + reduced[1][r] + reduced[2][r];
    auto& count = a.sg_seminvariant_count;
    auto& sums = a.sg_seminvariant_sums;
    auto& moduli = a.sg_seminvariant_moduli;
    switch (letter) {
        case 2:
        case 4:
        case 6: {
            const int cp = count - 1;
            if (cp <= 0) {
                count = cp;
                moduli = {1, 1, 1};
                break;
            }
            std::array<std::array<int, 2>, 2> pairs = {{{2, 2}, {1, 1}}};
            if (letter == 6 && cp == 2) pairs = {{{1, 2}, {2, 1}}};
            for (const auto& [k, j] : pairs)
                if (moduli[k - 1] != 0) {
                    sums[k - 1] = 0;
                    moduli[j - 1] = 0;
                    break;
                }
            if (letter == 2) {
                count = cp;
            } else if (letter == 4 || (letter == 6 && index != 12 && index != 16)) {
                count = cp;
                if (cp == 1) {
                    sums[0] = sums[1] = 0;
                } else {
                    moduli[1] = moduli[2];
                    moduli[2] = 0;
                }
            } else {
                count = 1;
                sums = {0, 2, -1};
                moduli = {4, 0, 0};
            }
            break;
        }
        case 3:
            break;
        case 5:
            count = 1;
            moduli[1] = moduli[2] = 0;
            if (index == 10) {
                sums[0] = sums[1] = 0;
                moduli[0] = 0;
            } else {
                sums[0] = sums[1] = 1;
                moduli[0] = acentric ? 4 : 2;
            }
            break;
        case 7:
            if (acentric && (index == 18 || index == 19)) {
                count = 1;
                sums[2] = 0;
            }
            break;
        default:
            if (acentric && (index == 22 || index == 23 || index == 26)) {
                count = 1;
                sums[1] = 4;
                sums[2] = 3;
                moduli[0] = 6;
                moduli[1] = 0;
            }
            break;
    }
}

// ---------------------------------------------------------------------------
// Interpretation
// ---------------------------------------------------------------------------

namespace {

// One operator of a full set: the rotation's nine elements and the
// translation in 24ths reduced to [0, 24).
using full_operator = std::array<int, 12>;

int in_24ths(float t) {
    const int v = static_cast<int>(std::lround(24.0f * t)) % 24;
    return v < 0 ? v + 24 : v;
}

full_operator full_op(const imat3& r, const std::array<float, 3>& t, const vec3f& centring, int sign) {
    full_operator o{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) o[static_cast<std::size_t>(3 * i + j)] = sign * r[i][j];
    for (int q = 0; q < 3; ++q) o[static_cast<std::size_t>(9 + q)] = in_24ths(sign * t[q] + centring[q]);
    return o;
}

// The full set of the area's first op_count operators: with their products
// by the inversion in a centrosymmetric group, and every centring vector of g.
std::vector<full_operator> full_set_of_area(const std::vector<std::array<float, 3>>& translations,
                                            const SPACEG_TYPE& g) {
    const auto& a = symmetry_area();
    std::vector<full_operator> set;
    for (int c = 0; c < std::max(g.n_centring, 1); ++c) {
        const vec3f v = g.n_centring > 0 ? g.centring_vectors[static_cast<std::size_t>(c)] : vec3f{};
        for (int k = 0; k < a.op_count; ++k) {
            const auto ku = static_cast<std::size_t>(k);
            set.push_back(full_op(a.sg_rotations[ku], translations[ku], v, 1));
            if (a.centrosymmetric != 0) set.push_back(full_op(a.sg_rotations[ku], translations[ku], v, -1));
        }
    }
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return set;
}

// Where the symmetry library holds the group of the symbol, the generated
// operators are given the library's translations: the generator places a few
// cubic groups with screw axes (P 41 3 2 and its kin) at another origin than
// the library, and the job must work in the library's setting. Nothing
// changes when the sets agree already, or when the library's translations
// do not make the same set with the generated rotations.
void keep_library_origin() {
    auto& a = symmetry_area();
    if (a.op_count < 1 || a.op_count > SYMAREA_MAX_OPERATORS) return;
    std::string symbol(a.sg_symbol_words.begin(), a.sg_symbol_words.end());
    while (!symbol.empty() && symbol.back() == ' ') symbol.pop_back();
    if (symbol.empty() || !spginfom_module().loaded) return;
    const SPACEG_TYPE g = make_space_group_by_symbol(symbol);
    if (spg_is_undefined(g) || g.n_operators < 1) return;
    std::vector<full_operator> library;
    for (int i = 0; i < g.n_operators; ++i) {
        const SYMOP_TYPE& op = g.operators[static_cast<std::size_t>(i)];
        library.push_back(full_op(op.rotation, op.translation, vec3f{}, 1));
    }
    std::sort(library.begin(), library.end());
    library.erase(std::unique(library.begin(), library.end()), library.end());
    const auto count = static_cast<std::size_t>(a.op_count);
    std::vector<std::array<float, 3>> t(a.sg_translations.begin(), a.sg_translations.begin() + count);
    if (full_set_of_area(t, g) == library) return;
    for (std::size_t k = 0; k < count; ++k) {
        bool found = false;
        for (int i = 0; i < g.n_operators && !found; ++i) {
            const SYMOP_TYPE& op = g.operators[static_cast<std::size_t>(i)];
            if (op.rotation != a.sg_rotations[k]) continue;
            t[k] = op.translation;
            found = true;
        }
        if (!found) return;
    }
    if (full_set_of_area(t, g) != library) return;
    std::copy(t.begin(), t.end(), a.sg_translations.begin());
    encode_symmetry_operators();
}

}  // namespace

void interpret_space_group_symbol(int origin_given, const std::array<int, 3>& origin_shift, int& status) {
    auto& a = symmetry_area();
    status = 0;
    if (a.sg_rhombohedral_axes != 0) {
        build_rhombohedral_operators();
        a.lattice_type = static_cast<unsigned char>(a.sg_symbol_words[0]);
        encode_symmetry_operators();
    } else {
        generate_group_from_symbol(origin_given, origin_shift, status);
        if (status >= 0 && origin_given == 0) keep_library_origin();
    }
    if (status < 0) return;
    a.lattice_points = 1.0f;
    static constexpr std::string_view letters = "pabcifr";
    const auto pos = letters.find(lower(static_cast<char>(a.lattice_type)));
    if (a.lattice_type <= 0 || a.lattice_type > 127 || pos == std::string_view::npos)
        engine_stop("Unknown lattice letter in space-group symbol", 0);
    const int lattice = static_cast<int>(pos) + 1;
    auto first_row_has = [&a](int value) {
        for (int k = 0; k < std::min(a.op_count, SYMAREA_MAX_COMPACT); ++k)
            if (std::abs(a.op_codes[k][0]) == value || std::abs(a.op_codes[k][1]) == value) return true;
        return false;
    };
    switch (lattice) {
        case 7:
            a.lattice_points = first_row_has(3) ? 1.0f : 3.0f;
            break;
        case 6:
            a.lattice_points = 4.0f;
            break;
        case 1:
            a.lattice_points = 1.0f;
            break;
        default:
            a.lattice_points = 2.0f;
            break;
    }
    if (first_row_has(3)) {
        if (lattice == 7) {
            a.crystal_system = 7;
            a.lattice_type = 1;
        } else {
            a.crystal_system = 8;
            a.lattice_type = lattice;
        }
    } else if (first_row_has(2)) {
        a.lattice_type = lattice;
        if (a.op_count == 4 || a.op_count == 8) {
            a.crystal_system = 4;
        } else {
            a.crystal_system = 5;
            if (a.op_count >= 2)
                for (int k = 1; k < std::min(a.op_count, SYMAREA_MAX_COMPACT); ++k) {
                    const auto& c = a.op_codes[k];
                    if (std::abs(c[0]) <= 1 && std::abs(c[1]) <= 1 && std::abs(c[2]) != 1 &&
                        std::abs(c[3]) != 1) {
                        a.crystal_system = 6;
                        break;
                    }
                }
        }
    } else {
        a.lattice_type = lattice;
        a.crystal_system = std::min(a.op_count, 3);
    }
    const auto& hooks = symmetry_area_hooks();
    if (hooks.set_lattice_centring_vectors) hooks.set_lattice_centring_vectors();
    if (hooks.compute_seminvariant_conditions)
        hooks.compute_seminvariant_conditions(static_cast<int>(a.lattice_points));
}

// ---------------------------------------------------------------------------
// Symbol cleaning and syntax check
// ---------------------------------------------------------------------------

void clean_space_group_symbol(std::string& text, int& count, int& status) {
    status = 0;
    const std::size_t limit = count != 0 ? 16 : text.size();
    std::string out;
    bool previous_blank = false;
    for (char c : text) {
        if (out.size() >= limit) break;
        if (c == ' ') {
            if (!previous_blank) out.push_back(' ');
            previous_blank = true;
        } else {
            out.push_back(c);
            previous_blank = false;
        }
    }
    out.resize(std::max(limit, out.size()), ' ');
    if (count != 0) {
        // the declared length of the caller's text is kept
        std::string kept = text;
        kept.resize(std::max(kept.size(), std::size_t{16}), ' ');
        for (std::size_t i = 0; i < 16; ++i) kept[i] = out[i];
        text = kept;
    } else {
        text = out.substr(0, text.size());
    }
    if (count == 0) {
        std::size_t n = text.size();
        while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
        count = static_cast<int>(n);
        return;
    }
    static constexpr std::string_view lattice = "pabcifr";
    if (text.size() < 2 || text[1] != ' ' || lattice.find(text[0]) == std::string_view::npos) {
        status = -1;
        return;
    }
    if (count < 2) return;
    enum { field_start, after_sign, after_digit, after_letter, after_slash } state = field_start;
    int blanks = 0, digits = 0, order = 0;
    bool sign_only = false;
    const int last = std::min<int>(count, static_cast<int>(text.size()));
    for (int p = 1; p < last; ++p) {
        const char c = text[p];
        if (c == ' ') {
            ++blanks;
            state = field_start;
            digits = 0;
            continue;
        }
        if (state == field_start) sign_only = false;  // a new field has begun
        if (blanks > 3) {
            status = -1;
            return;
        }
        if (std::string_view("mabcnd").find(c) != std::string_view::npos) {
            if (state != field_start && state != after_slash) {
                status = -1;
                return;
            }
            state = after_letter;
            sign_only = false;
        } else if (c == '-') {
            if (state != field_start) {
                status = -1;
                return;
            }
            ++digits;
            state = after_sign;
            sign_only = true;
        } else if (c >= '1' && c <= '6') {
            sign_only = false;
            if (state == field_start || state == after_sign) {
                if (c == '5') {
                    status = -1;
                    return;
                }
                order = c - '0';
            } else if (state == after_digit) {
                if (c - '0' >= order) {
                    status = -1;
                    return;
                }
            } else {
                status = -1;
                return;
            }
            if (++digits > 2) {
                status = -1;
                return;
            }
            state = after_digit;
        } else if (c == '/') {
            if (state != after_digit) {
                status = -1;
                return;
            }
            state = after_slash;
        } else {
            status = -1;
            return;
        }
    }
    if (sign_only) status = -1;
}

}  // namespace zarn
