#include "base/text_common.h"
#include "store/model_lists.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/atomi.h"
#include "store/list_store.h"

namespace zarn {
namespace {

int slots_of(const atomi_state& a) {
    return static_cast<int>(std::min({a.work_coords.size(), a.work_element_code.size(), a.work_label.size(),
                                      a.work_fragment.size()}));
}

// The block's arrays hold the working arrays' capacity.
void size_block(atom_block& b) {
    const std::size_t n = static_cast<std::size_t>(std::max(atomi_module().work_atom_capacity, 0));
    if (b.code.size() < n) {
        b.code.resize(n, 0);
        b.fragment.resize(n, 0);
        b.label.resize(n);
        b.coords.resize(n, {});
    }
    if (b.species.size() < static_cast<std::size_t>(WORK_BOND_PAIR_SIZE)) b.species.resize(WORK_BOND_PAIR_SIZE, 0);
}

bool count_fits(int count, std::size_t slots, const char* what) {
    if (count >= 0 && static_cast<std::size_t>(count) <= slots) return true;
    return list_store_fail(std::string(" ") + what + " holds" + fio::fmt_i(static_cast<long long>(slots), 6) + " atoms, not" +
                fio::fmt_i(count, 8));
}

bool species_fits(std::int32_t n, std::size_t words) {
    if (n >= 0 && 3L * n + 1 <= static_cast<long>(words)) return true;
    return list_store_fail(" The species pair table holds" + fio::fmt_i(static_cast<long long>(words), 6) + " words, not" +
                fio::fmt_i(3L * n + 1, 8));
}

void copy_block(const atom_block& from, atom_block& to, bool species) {
    to.count = from.count;
    to.reals = from.reals;
    to.phase_set_number = from.phase_set_number;
    to.flag = from.flag;
    to.integers = from.integers;
    to.matrix = from.matrix;
    for (int i = 0; i < from.count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        to.code[k] = from.code[k];
        to.fragment[k] = from.fragment[k];
        to.label[k] = from.label[k];
        to.coords[k] = from.coords[k];
    }
    if (species) std::copy(from.species.begin(), from.species.end(), to.species.begin());
}

std::array<std::int32_t, 2> label_words(const std::string& label) {
    std::string s = (label + std::string(8, ' ')).substr(0, 8);
    std::array<std::int32_t, 2> w{};
    std::memcpy(w.data(), s.data(), 8);
    return w;
}

std::string label_of(std::int32_t w1, std::int32_t w2) {
    char c[8];
    std::memcpy(c, &w1, 4);
    std::memcpy(c + 4, &w2, 4);
    return std::string(c, 8) + std::string(8, ' ');
}

// Builds a peak list of `record` words per atom at workspace word 1.
bool build_peak_list(int type, int record, float word9, int flag) {
    const atomi_state& a = atomi_module();
    model_block_state& m = model_block_module();
    const int count = a.work_atom_count;
    if (!count_fits(count, static_cast<std::size_t>(slots_of(a)), "The working atom set")) return false;
    const long species = flag == 1 ? 1L + 3L * std::max(a.work_bond_pairs.empty() ? 0 : a.work_bond_pairs[0], 0) : 0;
    if (flag == 1 && !a.work_bond_pairs.empty() && !species_fits(a.work_bond_pairs[0], a.work_bond_pairs.size()))
        return false;
    const long need = 30L + static_cast<long>(record) * count + species;
    // The list is 30000 words: a set that does not fit is refused, never cut.
    if (need > PEAK_LIST_WORDS)
        return list_store_fail(" The atom set needs" + fio::fmt_i(need, 8) + " words, more than the" +
                    fio::fmt_i(PEAK_LIST_WORDS, 6) + " of a peak list");
    list_store().ws_next_free = 1;
    if (!workspace_room(1, PEAK_LIST_WORDS, type)) return false;
    for (int k = 1; k <= PEAK_LIST_WORDS; ++k) ws_word(k) = 0;
    std::array<std::int32_t, 5> head{};
    make_list_preamble(type, head);
    for (int k = 0; k < 5; ++k) ws_word(1 + k) = head[static_cast<std::size_t>(k)];
    const model_scalars& s = m.scalars;
    set_ws_real(6, 30.0f);
    set_ws_real(7, static_cast<float>(record));
    set_ws_real(8, static_cast<float>(count));
    set_ws_real(9, word9);
    set_ws_real(10, static_cast<float>(flag));
    ws_word(11) = s.reals[0];
    ws_word(12) = s.integers[0];
    ws_word(13) = s.integers[1];
    ws_word(14) = s.reals[1];
    ws_word(15) = s.reals[2];
    for (int k = 0; k < 3; ++k) ws_word(16 + k) = s.grid_divisions[static_cast<std::size_t>(k)];
    // The matrix by rows from its column order.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) set_ws_real(19 + 3 * i + j, s.matrix[static_cast<std::size_t>(i + 3 * j)]);
    m.peak_preamble_length = 30;
    for (int i = 1; i <= count; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        std::int32_t big = 0, small = 0;
        split_atom_code(a.work_element_code[k], big, small);
        m.peak_record.fill(0);
        m.peak_record[0] = big;
        m.peak_record[1] = i;
        m.peak_record[2] = small;
        for (int c = 0; c < 5; ++c) m.peak_record[static_cast<std::size_t>(3 + c)] = std::bit_cast<std::int32_t>(a.work_coords[k][static_cast<std::size_t>(c)]);
        m.peak_record[8] = a.work_fragment[k];
        const auto lw = label_words(a.work_label[k]);
        m.peak_record[9] = lw[0];
        m.peak_record[10] = lw[1];
        for (int w = 0; w < record; ++w) ws_word(31 + record * (i - 1) + w) = m.peak_record[static_cast<std::size_t>(w)];
    }
    if (flag == 1 && !a.work_bond_pairs.empty()) {
        const int at = 31 + record * count;
        for (long w = 0; w < species; ++w) ws_word(at + static_cast<int>(w)) = a.work_bond_pairs[static_cast<std::size_t>(w)];
    }
    return store_list(type, std::span<std::int32_t>(&ws_word(1), PEAK_LIST_WORDS)) && flush_store_pages();
}

// Reads a peak list of the type fetched at the free pointer into the
// working atoms from slot `start`; the species table when `species`.
bool read_peak_list(int type, int start, bool species, int& flag_out, bool read_word9_as_set) {
    atomi_state& a = atomi_module();
    model_block_state& m = model_block_module();
    const int k0 = list_store().ws_next_free;
    int serial = 0, first = 0, last = 0;
    if (!fetch_tracked_list(type, serial, first, last, k0)) return false;
    auto word = [&](int w) { return ws_real(k0 + w - 1); };
    const int p = static_cast<int>(word(6)), r = static_cast<int>(word(7)), count = static_cast<int>(word(8));
    const int length = last - first + 1;
    if (p != 30 || r < 11 || count < 0 || 30L + static_cast<long>(r) * count > length)
        return list_store_fail(" requested list" + fio::fmt_i(type, 4) + " has been corrupted");
    if (!count_fits(start - 1 + count, static_cast<std::size_t>(slots_of(a)), "The working atom set")) return false;
    m.peak_preamble_length = p;
    model_scalars& s = m.scalars;
    for (int k = 0; k < 3; ++k) s.grid_divisions[static_cast<std::size_t>(k)] = ws_word(k0 + 15 + k);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s.matrix[static_cast<std::size_t>(i + 3 * j)] = word(19 + 3 * i + j);
    a.work_atom_count = count;
    if (read_word9_as_set)
        s.phase_set_number = static_cast<int>(word(9));
    else
        s.source_set_number = static_cast<int>(word(9));
    flag_out = static_cast<int>(word(10));
    s.reals[0] = ws_word(k0 + 10);
    s.integers[0] = ws_word(k0 + 11);
    s.integers[1] = ws_word(k0 + 12);
    s.reals[1] = ws_word(k0 + 13);
    s.reals[2] = ws_word(k0 + 14);
    for (int i = 1; i <= count; ++i) {
        for (int w = 0; w < std::min(r, 15); ++w) m.peak_record[static_cast<std::size_t>(w)] = ws_word(k0 + p + r * (i - 1) + w);
        const auto k = static_cast<std::size_t>(start + i - 2);
        a.work_element_code[k] = join_atom_code(m.peak_record[0], m.peak_record[2]);
        for (int c = 0; c < 5; ++c) a.work_coords[k][static_cast<std::size_t>(c)] = std::bit_cast<float>(m.peak_record[static_cast<std::size_t>(3 + c)]);
        a.work_fragment[k] = m.peak_record[8];
        a.work_label[k] = label_of(m.peak_record[9], m.peak_record[10]);
    }
    if (species) {
        const int at = k0 + p + r * count;
        const std::int32_t n = at <= last ? ws_word(at) : -1;
        if (n < 0 || at + 3L * n > last) return list_store_fail(" requested list" + fio::fmt_i(type, 4) + " has been corrupted");
        if (!species_fits(n, a.work_bond_pairs.size())) return false;
        for (long w = 0; w <= 3L * n; ++w) a.work_bond_pairs[static_cast<std::size_t>(w)] = ws_word(at + static_cast<int>(w));
    }
    return true;
}

}  // namespace

model_block_state& model_block_module() {
    static model_block_state state;
    return state;
}

void model_block_release() {
    model_block_module() = model_block_state{};
}

void split_atom_code(std::int32_t code, std::int32_t& s, std::int32_t& u) {
    if (std::abs(code) >= 100) {
        s = std::abs(code) / 100;
        u = code >= 0 ? code % 100 : 0;
    } else {
        s = std::abs(code);
        u = 0;
    }
}

std::int32_t join_atom_code(std::int32_t s, std::int32_t u) {
    if (u == 0 && s > 0) return -100 * s;
    return 100 * s + u;
}

bool copy_atoms_to_model_block(int flag) {
    const atomi_state& a = atomi_module();
    model_block_state& m = model_block_module();
    atom_block& b = m.block;
    size_block(b);
    const int count = a.work_atom_count;
    if (!count_fits(count, std::min(b.code.size(), static_cast<std::size_t>(slots_of(a))), "The structure-model atom block"))
        return false;
    const bool species = flag == 1 && !a.work_bond_pairs.empty() && a.work_bond_pairs[0] >= 0;
    if (species && !species_fits(a.work_bond_pairs[0], std::min(a.work_bond_pairs.size(), b.species.size()))) return false;
    b.count = count;
    b.reals = m.scalars.reals;
    b.phase_set_number = static_cast<float>(m.scalars.phase_set_number);
    b.flag = static_cast<float>(flag);
    b.integers = {static_cast<float>(m.scalars.integers[0]), static_cast<float>(m.scalars.integers[1])};
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        b.code[k] = a.work_element_code[k];
        b.fragment[k] = a.work_fragment[k];
        b.label[k] = a.work_label[k];
        b.coords[k] = a.work_coords[k];
    }
    b.matrix = m.scalars.matrix;
    if (species) std::copy_n(a.work_bond_pairs.begin(), 3 * a.work_bond_pairs[0] + 1, b.species.begin());
    set_list_loaded(15, 1);
    return true;
}

bool copy_model_block_to_atoms(int& flag) {
    atomi_state& a = atomi_module();
    model_block_state& m = model_block_module();
    atom_block& b = m.block;
    size_block(b);
    if (!count_fits(b.count, static_cast<std::size_t>(slots_of(a)), "The working atom set")) return false;
    const int rounded = text_detail::nint(b.flag);
    const bool species = rounded == 1;
    if (species && !species_fits(b.species[0], std::min(a.work_bond_pairs.size(), b.species.size()))) return false;
    m.scalars.phase_set_number = text_detail::nint(b.phase_set_number);
    flag = rounded;
    m.scalars.integers = {text_detail::nint(b.integers[0]), text_detail::nint(b.integers[1])};
    m.scalars.reals = b.reals;
    a.work_atom_count = b.count;
    for (int i = 0; i < b.count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        a.work_element_code[k] = b.code[k];
        a.work_fragment[k] = b.fragment[k];
        a.work_label[k] = b.label[k];
        a.work_coords[k] = b.coords[k];
    }
    m.scalars.matrix = b.matrix;
    if (species) std::copy_n(b.species.begin(), 3 * b.species[0] + 1, a.work_bond_pairs.begin());
    if (b.count > 0) set_list_loaded(15, 1);
    return true;
}

bool copy_model_block_to_saved() {
    model_block_state& m = model_block_module();
    size_block(m.block);
    size_block(m.saved);
    if (!count_fits(m.block.count, m.saved.code.size(), "The saved atom-set copy")) return false;
    copy_block(m.block, m.saved, text_detail::nint(m.block.flag) == 1);
    set_list_loaded(30, 1);
    return true;
}

bool copy_saved_to_model_block() {
    model_block_state& m = model_block_module();
    size_block(m.block);
    size_block(m.saved);
    if (!count_fits(m.saved.count, m.block.code.size(), "The structure-model atom block")) return false;
    copy_block(m.saved, m.block, text_detail::nint(m.saved.flag) == 1);
    return true;
}

bool load_saved_atom_set(int& count, int& set_number, int& flag) {
    model_block_state& m = model_block_module();
    size_block(m.saved);
    count = m.saved.count;
    set_number = text_detail::nint(m.block.phase_set_number);
    flag = text_detail::nint(m.block.flag);
    dm_atom_set& d = m.dm_set;
    const std::size_t capacity = static_cast<std::size_t>(std::max(atomi_module().work_atom_capacity, 0));
    if (d.code.size() < capacity) {
        d.code.resize(capacity, 0);
        d.fragment.resize(capacity, 0);
        d.label.resize(capacity);
        d.coords.resize(capacity, {});
    }
    if (!count_fits(std::max(count, 0), d.code.size(), "The density-modification atom set")) return false;
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        d.code[k] = m.saved.code[k];
        d.fragment[k] = m.saved.fragment[k];
        d.label[k] = m.saved.label[k];
        d.coords[k] = m.saved.coords[k];
    }
    return true;
}

bool store_current_atoms(int count, int flag) {
    atomi_module().work_atom_count = count;
    if (!copy_atoms_to_model_block(flag)) return false;
    model_block_module().scalars.model_atom_count = atomi_module().work_atom_count;
    return true;
}

bool restore_current_atoms(int& count, int /*ignored*/, int& flag) {
    if (!copy_model_block_to_atoms(flag)) return false;
    count = atomi_module().work_atom_count;
    return true;
}

bool save_atom_set_copy() {
    return copy_model_block_to_saved();
}

bool restore_atom_set_copy() {
    return copy_saved_to_model_block();
}

bool hand_over_saved_atoms(int& count, int /*ignored*/, int& set_number, int& flag) {
    return load_saved_atom_set(count, set_number, flag);
}

bool store_peak_list(int flag) {
    return build_peak_list(15, 15, static_cast<float>(model_block_module().scalars.source_set_number), flag);
}

bool load_peak_list(int& start, int& flag) {
    if (start < 1 || start > PEAK_SLOT_LIMIT) start = 1;
    if (!read_peak_list(15, start, false, flag, false)) return false;
    // The species table only with flag 1.
    if (flag == 1) {
        atomi_state& a = atomi_module();
        const int k0 = list_store().ws_next_free;
        const int at = k0 + 30 + 15 * a.work_atom_count;
        const loaded_list_entry* e = loaded_list(15);
        const std::int32_t n = e && at <= e->last ? ws_word(at) : -1;
        if (n < 0 || !e || at + 3L * n > e->last) return list_store_fail(" requested list  15 has been corrupted");
        if (!species_fits(n, a.work_bond_pairs.size())) return false;
        for (long w = 0; w <= 3L * n; ++w) a.work_bond_pairs[static_cast<std::size_t>(w)] = ws_word(at + static_cast<int>(w));
    }
    return copy_atoms_to_model_block(flag);
}

bool store_short_peak_list() {
    return build_peak_list(32, 12, static_cast<float>(model_block_module().scalars.phase_set_number), 1);
}

bool load_short_peak_list() {
    int flag = 0;
    if (!read_peak_list(32, 1, true, flag, true)) return false;
    return copy_atoms_to_model_block(1);
}

bool store_peak_list_copy() {
    const int k0 = list_store().ws_next_free;
    int serial = 0, first = 0, last = 0;
    if (!fetch_tracked_list(15, serial, first, last, k0)) return false;
    set_ws_real(k0 + 1, 30.0f);
    return store_list(30, std::span<std::int32_t>(&ws_word(first), static_cast<std::size_t>(last - first + 1))) &&
           flush_store_pages();
}

void put_peak_record(int position, int n) {
    if (n <= 0) return;
    n = std::min(n, 15);
    if (!workspace_room(position, n, 15)) return;
    for (int k = 0; k < n; ++k) ws_word(position + k) = model_block_module().peak_record[static_cast<std::size_t>(k)];
}

}  // namespace zarn
