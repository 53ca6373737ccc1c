#include "base/text_common.h"
#include "store/symmetry_list.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "store/dm_data_modules.h"
#include "store/list_store.h"

namespace zarn {
namespace {

// Lattice code of the list from the area's lattice index (p a b c i f r).
constexpr int LIST_CODE_OF_INDEX[8] = {0, 1, 5, 6, 7, 2, 4, 3};
// The area's lattice index from the list's lattice code (P I R F A B C).
constexpr int INDEX_OF_LIST_CODE[8] = {0, 1, 5, 7, 6, 2, 3, 4};

std::int32_t char_word(char c1, char c2 = ' ') {
    const unsigned char b[4] = {static_cast<unsigned char>(c1), static_cast<unsigned char>(c2), ' ', ' '};
    std::int32_t w;
    std::memcpy(&w, b, 4);
    return w;
}

char word_char(std::int32_t w, int k) {
    unsigned char b[4];
    std::memcpy(b, &w, 4);
    return static_cast<char>(b[k]);
}

// Lattice points from the list's lattice code: 2 for A, B, C, 1 below 0.1.
float lattice_points_of(float code) {
    if (code > 4.5f) return 2.0f;
    if (code < 0.1f) return 1.0f;
    return code;
}

}  // namespace

symmetry_list_state& symmetry_list_module() {
    static symmetry_list_state state;
    return state;
}

void symmetry_list_release() {
    symmetry_list_module() = symmetry_list_state{};
}

bool space_group_is_set() {
    const auto& words = symmetry_area().sg_symbol_words;
    const bool has_symbol = std::any_of(words.begin(), words.end(), [](char c) { return c != ' ' && c != '\0'; });
    return has_symbol && symmetry_list_module().space_group_defined == 1;
}

bool store_symmetry_list() {
    const symmetry_area_type& area = symmetry_area();
    symmetry_list_state& sl = symmetry_list_module();
    const int n = area.op_count;
    const int m = 1 + (area.centrosymmetric == 1 ? 1 : 0);
    if (n < 1 || n * m > SYMAREA_MAX_GENERATED)
        return list_store_fail(" The symmetry list holds 1 to 48 operators with their inversions, not" + fio::fmt_i(n * m, 5));
    const int b = 18 + 12 * n;
    const int total = 17 + 12 * n + 41 + (n - 1) + (n * m) * (n * m);
    list_store().ws_next_free = 1;
    if (!workspace_room(1, total, 2)) return false;
    std::vector<std::int32_t> w(static_cast<std::size_t>(total), 0);
    auto real = [&](int word, float v) { w[static_cast<std::size_t>(word - 1)] = real_as_word(v); };
    make_list_preamble(2, w);
    const int index = area.lattice_type;
    real(6, static_cast<float>(index >= 1 && index <= 7 ? LIST_CODE_OF_INDEX[index] : 0));
    real(7, static_cast<float>(m));
    real(8, static_cast<float>(n));
    real(9, static_cast<float>(area.crystal_system));
    real(10, static_cast<float>(area.sg_seminvariant_count));
    real(11, 17.0f);
    real(12, 0.0f);
    real(13, static_cast<float>(12 * n + 17));
    real(14, static_cast<float>(area.sg_rhombohedral_axes));
    real(15, 1.0f);
    real(16, static_cast<float>(area.sg_family));
    real(17, static_cast<float>(sl.library_entry));
    for (int k = 1; k <= n; ++k) {
        const int at = 18 + 12 * (k - 1);
        const auto& rot = area.sg_rotations[static_cast<std::size_t>(k - 1)];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) real(at + 3 * i + j, static_cast<float>(rot[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]));
        for (int i = 0; i < 3; ++i) real(at + 9 + i, area.sg_translations[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(i)]);
    }
    auto raw = [&](int word, std::int32_t v) { w[static_cast<std::size_t>(word - 1)] = v; };
    for (int k = 0; k < 16; ++k) raw(b + k, char_word(area.sg_symbol_words[static_cast<std::size_t>(k)]));
    for (int k = 0; k < 10; ++k) raw(b + 16 + k, area.seminvariant_vectors[static_cast<std::size_t>(k)]);
    const std::string codes = (area.sg_class_label + std::string(6, ' ')).substr(0, 6) +
                              (area.sg_centring_condition + std::string(10, ' ')).substr(0, 10);
    for (int k = 0; k < 8; ++k) raw(b + 26 + k, char_word(codes[static_cast<std::size_t>(2 * k)], codes[static_cast<std::size_t>(2 * k + 1)]));
    for (int k = 0; k < 3; ++k) {
        raw(b + 34 + k, area.sg_seminvariant_moduli[static_cast<std::size_t>(k)]);
        raw(b + 37 + k, area.sg_seminvariant_sums[static_cast<std::size_t>(k)]);
    }
    raw(b + 40, 1);
    // Inverse of every operator among the stored ones.
    for (int k = 2; k <= n; ++k) {
        const auto& r = area.sg_rotations[static_cast<std::size_t>(k - 1)];
        auto e = [&](int i, int j) { return r[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; };
        const int det = e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
                        e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
        if (det == 0) stop_on_allocation_error("333 ");
        int inv[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
                inv[i][j] = (e(i1, j1) * e(i2, j2) - e(i1, j2) * e(i2, j1)) / det;
            }
        int found = 0;
        for (int q = 1; q <= n && found == 0; ++q) {
            const auto& s = area.sg_rotations[static_cast<std::size_t>(q - 1)];
            bool same = true;
            for (int i = 0; i < 3 && same; ++i)
                for (int j = 0; j < 3 && same; ++j) same = s[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] == inv[i][j];
            if (same) found = q;
        }
        // The stored operators are not a group.
        if (found == 0) stop_on_allocation_error("333 ");
        raw(b + 41 + (k - 2), found);
    }
    const int nm = n * m;
    for (int l = 1; l <= nm; ++l)
        for (int j = 1; j <= nm; ++j)
            raw(b + 40 + n + (l - 1) * nm + (j - 1), area.sg_product_table[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(j - 1)]);
    for (int k = 0; k < total; ++k) ws_word(1 + k) = w[static_cast<std::size_t>(k)];
    if (!store_list(2, std::span<std::int32_t>(&ws_word(1), static_cast<std::size_t>(total)))) return false;
    if (!load_list_index()) return false;
    if (index_entry_count() >= 1 && list_address(1) > 0) {
        int result = 0;
        if (!read_spg_library_entry(result)) return false;
    }
    sl.space_group_defined = 1;
    return true;
}

bool load_symmetry_list() {
    list_store_state& s = list_store();
    symmetry_list_state& sl = symmetry_list_module();
    symmetry_area_type& area = symmetry_area();
    if (!load_list_index()) return false;
    int serial = 0, address = -1, end = 0, preamble = 0, total = 0;
    if (index_entry_count() < 2) return true;
    query_list_index(2, serial, address, end, preamble, total);
    if (address <= 0) return true;
    const int c = s.ws_next_free;
    if (!register_loaded_list(2, serial, c, c + total - 1)) return false;
    int count = 0;
    if (!fetch_list(2, serial, c, count)) return false;
    auto word = [&](int k) { return ws_real(c + k - 1); };
    auto whole = [&](int k) { return ws_trunc(c + k - 1); };
    auto raw = [&](int k) { return ws_word(c + k - 1); };
    const int n = whole(8);
    const int m = whole(7);
    // Everything the list says about its own size must agree before a word is taken from it.
    if (n < 1 || n > SYMAREA_MAX_GENERATED || (m != 1 && m != 2) || n * m > SYMAREA_MAX_GENERATED ||
        total != 17 + 12 * n + 41 + (n - 1) + (n * m) * (n * m) || !workspace_room(c, total + 10L * n, 2))
        return list_store_fail(" requested list   2 has been corrupted");
    const int b = 18 + 12 * n;
    // Rotation entries are small whole numbers.
    for (int k = 0; k < n; ++k)
        for (int e = 0; e < 9; ++e)
            if (const int v = whole(18 + 12 * k + e); v < -3 || v > 3)
                return list_store_fail(" requested list   2 has been corrupted");
    area.sg_seminvariant_count = whole(10);
    area.sg_rhombohedral_axes = text_detail::nint(word(14));
    area.sg_family = text_detail::nint(word(16));
    sl.library_entry = text_detail::nint(word(17));
    area.crystal_system = whole(9);
    sl.pointers.crystal_system = area.crystal_system;
    sl.pointers.word12 = whole(12);
    area.op_count = n;
    area.centrosymmetric = m - 1;
    const int code = whole(6);
    if (code >= 1 && code <= 7) area.lattice_type = INDEX_OF_LIST_CODE[code];
    for (int k = 1; k <= n; ++k) {
        const int at = 18 + 12 * (k - 1);
        auto& rot = area.sg_rotations[static_cast<std::size_t>(k - 1)];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) rot[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = whole(at + 3 * i + j);
        for (int i = 0; i < 3; ++i) area.sg_translations[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(i)] = word(at + 9 + i);
    }
    for (int k = 0; k < 16; ++k) area.sg_symbol_words[static_cast<std::size_t>(k)] = word_char(raw(b + k), 0);
    for (int k = 0; k < 10; ++k) {
        area.seminvariant_vectors[static_cast<std::size_t>(k)] = raw(b + 16 + k);
        sl.pointers.grid_factor_copy[static_cast<std::size_t>(k)] = raw(b + 16 + k);
    }
    std::string codes;
    for (int k = 0; k < 8; ++k) {
        codes += word_char(raw(b + 26 + k), 0);
        codes += word_char(raw(b + 26 + k), 1);
    }
    area.sg_class_label = codes.substr(0, 6);
    area.sg_centring_condition = codes.substr(6, 10);
    for (int k = 0; k < 3; ++k) {
        area.sg_seminvariant_moduli[static_cast<std::size_t>(k)] = raw(b + 34 + k);
        area.sg_seminvariant_sums[static_cast<std::size_t>(k)] = raw(b + 37 + k);
    }
    const int nm = n * m;
    for (int l = 1; l <= nm; ++l)
        for (int j = 1; j <= nm; ++j)
            area.sg_product_table[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(j - 1)] = raw(b + 40 + n + (l - 1) * nm + (j - 1));
    symmetry_pointer_block& p = sl.pointers;
    p.centrosymmetry = m;
    p.lattice_code = code;
    p.first_operator = c + 17;
    p.operator_count = n;
    p.descriptor = c + b - 1;
    p.descriptor_2 = p.descriptor;
    p.after_list = c + total;
    p.product_table = p.descriptor + 40 + n;
    p.table_end = p.product_table + nm * nm;
    p.grid_factors = p.descriptor + 16;
    p.seminvariant_condition = p.descriptor + 26;
    p.first_triple = p.descriptor + 34;
    p.last_words_2 = p.descriptor + 40;
    p.constant_3 = 3;
    p.lattice_points = code >= 0 && code <= 4 ? code : 2;
    std::array<float, 12> vectors{};
    centring_vectors(vectors);
    const float points = lattice_points_of(word(6));
    area.lattice_points = points;
    p.multiplicity = points * word(7);
    if (!register_loaded_list(2, serial, c, c + total - 1 + 10 * n)) return false;
    encode_symmetry_operators();
    p.operator_count_copy = n;
    p.centric_copy = area.centrosymmetric;
    if (list_address(1) > 0) {
        if (!(index_entry_count() >= 14 && list_address(14) > 0)) {
            int result = 0;
            if (!read_spg_library_entry(result)) return false;
        }
        if (!activate_map_limits()) return false;
    }
    expand_symmetry_operators(static_cast<int>(area.lattice_points));
    set_list_loaded(2, 1);
    return true;
}

bool load_symmetry_operators() {
    list_store_state& s = list_store();
    symmetry_list_state& sl = symmetry_list_module();
    const int a = s.ws_next_free;
    int serial = 0, count = 0;
    if (!fetch_list(2, serial, a, count)) return false;
    const int length = count < 0 ? -count : count;
    auto word = [&](int k) { return ws_real(a + k - 1); };
    auto whole = [&](int k) { return ws_trunc(a + k - 1); };
    const int n = whole(8);
    // The operators and the descriptor lie where the list's layout puts them.
    if (n < 1 || n > SYMAREA_MAX_GENERATED || length < 17 + 12 * n + 41 || whole(11) != 17 ||
        whole(13) != 12 * n + 17 || (whole(7) != 1 && whole(7) != 2))
        return list_store_fail(" requested list   2 has been corrupted");
    symmetry_pointer_block& p = sl.pointers;
    p.lattice_code = whole(6);
    p.centrosymmetry = whole(7) - 1;
    p.multiplicity = lattice_points_of(word(6)) * word(7);
    p.crystal_system = whole(9);
    p.word12 = whole(12);
    p.first_operator = a + whole(11);
    p.operator_count = n;
    p.operator_count_copy = n;
    p.descriptor = a + whole(13);
    p.descriptor_2 = p.descriptor;
    p.after_list = a + length + 1;
    p.product_table = p.descriptor + 40 + n;
    p.grid_factors = p.descriptor + 16;
    p.seminvariant_condition = p.descriptor + 26;
    p.first_triple = p.descriptor + 34;
    p.last_words = p.descriptor + 37;
    p.last_words_2 = p.descriptor + 40;
    // The symbol words in lower case.
    for (int k = 0; k < 16; ++k) {
        std::int32_t& w = ws_word(p.descriptor + k);
        unsigned char bytes[4];
        std::memcpy(bytes, &w, 4);
        for (unsigned char& ch : bytes) ch = static_cast<unsigned char>(std::tolower(ch));
        std::memcpy(&w, bytes, 4);
    }
    const int next = a + length + 1 + 10 * n;
    if (!workspace_room(a, length + 1L + 10L * n, 2)) return false;
    s.ws_next_free = next;
    if (!register_loaded_list(2, serial, a, next - 1)) return false;
    set_list_loaded(2, 1);
    return true;
}

void centring_vectors(std::span<float, 12> vectors) {
    symmetry_list_state& sl = symmetry_list_module();
    auto set = [&](int v, float x, float y, float z) {
        vectors[static_cast<std::size_t>(3 * (v - 1))] = x;
        vectors[static_cast<std::size_t>(3 * (v - 1) + 1)] = y;
        vectors[static_cast<std::size_t>(3 * (v - 1) + 2)] = z;
    };
    set(1, 0, 0, 0);
    switch (sl.pointers.lattice_code) {
        case 2: set(2, 0.5f, 0.5f, 0.5f); break;
        case 5: set(2, 0, 0.5f, 0.5f); break;
        case 6: set(2, 0.5f, 0, 0.5f); break;
        case 7: set(2, 0.5f, 0.5f, 0); break;
        case 3:
            set(2, 1.0f / 3, 2.0f / 3, 2.0f / 3);
            set(3, 2.0f / 3, 1.0f / 3, 1.0f / 3);
            break;
        case 4:
            set(2, 0, 0.5f, 0.5f);
            set(3, 0.5f, 0, 0.5f);
            set(4, 0.5f, 0.5f, 0);
            break;
        default: break;
    }
    for (int v = 0; v < 4; ++v)
        for (int i = 0; i < 3; ++i) sl.centring[static_cast<std::size_t>(v)][static_cast<std::size_t>(i)] = vectors[static_cast<std::size_t>(3 * v + i)];
    sl.pointers.constant_3 = 3;
    const int code = sl.pointers.lattice_code;
    sl.pointers.lattice_points = code >= 0 && code <= 4 ? code : 2;
}

}  // namespace zarn
