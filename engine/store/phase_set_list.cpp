#include "store/phase_set_list.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/hkl_code.h"
#include "store/list_store.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

constexpr int PHASE_SETS = 16;
constexpr int SNAPSHOTS = 17;

// A new set-list whose records are `records` blocks of `length` words, the
// preamble built at workspace word 1.
bool create_set_list(int type, int p_words, int records, long length, int word6, int word7, int word8, int& address,
                     long& first) {
    list_store_state& s = list_store();
    s.ws_next_free = 1;
    if (!workspace_room(1, p_words + length, type)) return false;
    for (int k = 1; k <= p_words + length; ++k) ws_word(k) = 0;
    std::array<std::int32_t, 5> head{};
    make_list_preamble(type, head);
    for (int k = 0; k < 5; ++k) ws_word(1 + k) = head[static_cast<std::size_t>(k)];
    const float words[6] = {static_cast<float>(word6), static_cast<float>(word7), static_cast<float>(word8), 15.0f,
                            static_cast<float>(p_words), static_cast<float>(records)};
    for (int k = 0; k < 6; ++k) set_ws_real(6 + k, words[k]);
    const long total = p_words + static_cast<long>(records) * length;
    int serial = 0, end = 0, preamble = 0, reserved = 0;
    address = -1;
    if (!reserve_list(total, type, serial, address, end, preamble, reserved)) return false;
    set_ws_real(3, static_cast<float>(serial));
    if (!store_workspace_span(address, 1, p_words)) return false;
    for (int k = 1; k <= records; ++k)
        if (!store_workspace_span(address + p_words + static_cast<long>(k - 1) * length, p_words + 1, length)) return false;
    first = address + p_words + static_cast<long>(records) * length;
    // Every record reaches the file before the index names the list.
    return register_list(type, serial, address, static_cast<int>(address + total - 1), p_words, static_cast<int>(total));
}

// Fetches a set-list preamble at position p; words 6-11 through the out values.
bool fetch_set_preamble(int type, int p, int& address, int& total, std::array<int, 6>& w) {
    int serial = 0, end = 0, preamble = 0;
    query_list_index(type, serial, address, end, preamble, total);
    int count = 0;
    if (!fetch_list(type, serial, p, count)) return false;
    for (int k = 0; k < 6; ++k) w[static_cast<std::size_t>(k)] = ws_trunc(p + 5 + k);
    const int length = -count;
    const int n = w[5];
    if (w[0] != SET_HEADER_WORDS || w[1] < 1 || w[2] < 0 || w[3] != 15 || w[4] != length || n < 0 ||
        15 + 2L * n > length)
        return list_store_fail(" requested list" + fio::fmt_i(type, 4) + " has been corrupted");
    return true;
}

bool open_sets(int p, std::span<float> figures, std::span<std::int32_t> set_numbers, int& n) {
    phase_set_state& st = phase_set_module();
    int address = -1, total = 0;
    std::array<int, 6> w{};
    st.open = false;
    if (!fetch_set_preamble(PHASE_SETS, p, address, total, w)) return false;
    n = w[5];
    if (static_cast<int>(figures.size()) < n || static_cast<int>(set_numbers.size()) < n)
        return list_store_fail(" The ranking arrays hold fewer than the" + fio::fmt_i(n, 6) + " ranked phase sets");
    for (int i = 0; i < n; ++i) {
        figures[static_cast<std::size_t>(i)] = ws_real(p + w[3] + i);
        set_numbers[static_cast<std::size_t>(i)] = ws_word(p + w[3] + n + i);
    }
    st.address = address;
    st.header_words = w[0];
    st.words_per_phase = w[1];
    st.phases = w[2];
    st.ranking_offset = w[3];
    st.preamble_length = w[4];
    st.record_length = w[0] + w[1] * w[2];
    st.sets = st.record_length > 0 ? (total - w[4]) / st.record_length : 0;
    st.first_record = address + w[4];
    st.preamble_position = p;
    st.buffer_position = p + w[4];
    st.phase_position = p + w[4] + w[0];
    if (!workspace_room(st.buffer_position, st.record_length, PHASE_SETS)) return false;
    st.open = true;
    return true;
}

bool set_in_range(int k) {
    const phase_set_state& st = phase_set_module();
    if (!st.open) return list_store_fail(missing_list_message(PHASE_SETS) + " The phase-set list is not open");
    if (k < 1 || k > st.sets)
        return list_store_fail(" Phase set" + fio::fmt_i(k, 8) + " is outside the list's" + fio::fmt_i(st.sets, 6) + " sets");
    return true;
}

bool fetch_set(int k) {
    const phase_set_state& st = phase_set_module();
    return fetch_span(st.first_record + static_cast<long>(k - 1) * st.record_length, st.buffer_position,
                      st.record_length);
}

bool store_set(int k) {
    const phase_set_state& st = phase_set_module();
    return store_workspace_span(st.first_record + static_cast<long>(k - 1) * st.record_length, st.buffer_position,
                                st.record_length) &&
           flush_store_pages();
}

bool ranking(int p, std::span<const float> figures, std::span<const std::int32_t> set_numbers, int n) {
    phase_set_state& st = phase_set_module();
    int address = -1, total = 0;
    std::array<int, 6> w{};
    if (!fetch_set_preamble(PHASE_SETS, p, address, total, w)) return false;
    st.header_words = w[0];
    st.words_per_phase = w[1];
    st.phases = w[2];
    st.ranking_offset = w[3];
    st.preamble_length = w[4];
    int c = w[5];
    if (n <= c) {
        c = std::max(n, 0);
        set_ws_real(p + 10, static_cast<float>(c));
    }
    if (static_cast<int>(figures.size()) < c || static_cast<int>(set_numbers.size()) < c)
        return list_store_fail(" The ranking arrays hold fewer than the" + fio::fmt_i(c, 6) + " ranked phase sets");
    for (int i = 0; i < c; ++i) {
        set_ws_real(p + 15 + i, figures[static_cast<std::size_t>(i)]);
        ws_word(p + 15 + c + i) = set_numbers[static_cast<std::size_t>(i)];
    }
    return store_workspace_span(address, p, w[4]) && flush_store_pages();
}

}  // namespace

phase_set_state& phase_set_module() {
    static phase_set_state state;
    return state;
}

trial_snapshot_state& trial_snapshot_module() {
    static trial_snapshot_state state;
    return state;
}

void phase_set_release() {
    phase_set_module() = phase_set_state{};
    trial_snapshot_module() = trial_snapshot_state{};
}

std::int32_t pack_phase_word(float weight, std::int32_t phase) {
    const float w = std::min(weight, 1.0f);
    return static_cast<std::int32_t>(std::lround(1000000.0f * w)) * 512 + phase;
}

void unpack_phase_word(std::int32_t word, float& weight, std::int32_t& phase) {
    const std::int32_t q = word / 512;
    phase = word - 512 * q;
    weight = static_cast<float>(q) / 1000000.0f;
}

bool store_phase_set_list(int m, int n) {
    phase_set_state& st = phase_set_module();
    if (m < 0 || n < 0) return list_store_fail(" A phase-set list needs a positive number of sets and phases");
    const int p = 2 * n + 15;
    const int r = SET_HEADER_WORDS + m;
    st = phase_set_state{};
    int address = -1;
    long first = 0;
    if (!create_set_list(PHASE_SETS, p, n, r, SET_HEADER_WORDS, 1, m, address, first)) return false;
    st.address = address;
    st.first_record = first;
    st.record_length = r;
    st.phases = m;
    st.preamble_length = p;
    st.sets = n;
    st.buffer_position = p + 1;
    st.phase_position = p + 12;
    list_store().ws_next_free = 1;
    return true;
}

bool store_unpacked_phase_set_list(int m, int n) {
    phase_set_state& st = phase_set_module();
    if (m < 0 || n < 0) return list_store_fail(" A phase-set list needs a positive number of sets and phases");
    const int p = 2 * n + 15;
    const int r = SET_HEADER_WORDS + 2 * m;
    st = phase_set_state{};
    int address = -1;
    long first = 0;
    if (!create_set_list(PHASE_SETS, p, n, r, SET_HEADER_WORDS, 2, m, address, first)) return false;
    st.address = address;
    st.first_record = first;
    st.record_length = r;
    st.words_per_phase = 2;
    st.phases = m;
    st.preamble_length = p;
    st.sets = n;
    list_store().ws_next_free = 1;
    return true;
}

bool open_phase_set_list(std::span<float> figures, std::span<std::int32_t> set_numbers, int& n) {
    list_store().ws_next_free = 1;
    if (!open_sets(1, figures, set_numbers, n)) return false;
    set_list_loaded(PHASE_SETS, 1);
    return true;
}

bool open_phase_set_list_at(std::span<float> figures, std::span<std::int32_t> set_numbers, int& n) {
    return open_sets(list_store().ws_next_free, figures, set_numbers, n);
}

bool read_phase_set(int k, std::span<std::int32_t, SET_HEADER_WORDS> header, std::span<float> weights,
                    std::span<std::int32_t> phases) {
    const phase_set_state& st = phase_set_module();
    if (!set_in_range(k)) return false;
    if (static_cast<int>(weights.size()) < st.phases || static_cast<int>(phases.size()) < st.phases)
        return list_store_fail(" The phase arrays hold fewer than the" + fio::fmt_i(st.phases, 6) + " phases of a set");
    if (!fetch_set(k)) return false;
    for (int i = 0; i < SET_HEADER_WORDS; ++i) header[static_cast<std::size_t>(i)] = ws_word(st.buffer_position + i);
    for (int i = 0; i < st.phases; ++i)
        unpack_phase_word(ws_word(st.phase_position + i), weights[static_cast<std::size_t>(i)],
                          phases[static_cast<std::size_t>(i)]);
    return true;
}

bool write_phase_set(int k, std::span<const std::int32_t, SET_HEADER_WORDS> header, std::span<float> weights,
                     std::span<const std::int32_t> phases) {
    const phase_set_state& st = phase_set_module();
    if (!set_in_range(k)) return false;
    if (static_cast<int>(weights.size()) < st.phases || static_cast<int>(phases.size()) < st.phases)
        return list_store_fail(" The phase arrays hold fewer than the" + fio::fmt_i(st.phases, 6) + " phases of a set");
    // The packed word keeps a phase code of 0..511 and a weight of 0..1; others would alias.
    for (int i = 0; i < st.phases; ++i) {
        const std::int32_t phi = phases[static_cast<std::size_t>(i)];
        if (phi < 0 || phi > 511 || !(weights[static_cast<std::size_t>(i)] >= 0.0f))
            return list_store_fail(" Phase" + fio::fmt_i(phi, 8) + " or its weight cannot be packed into a phase set");
    }
    for (int i = 0; i < SET_HEADER_WORDS; ++i) ws_word(st.buffer_position + i) = header[static_cast<std::size_t>(i)];
    for (int i = 0; i < st.phases; ++i) {
        float& w = weights[static_cast<std::size_t>(i)];
        if (w > 1.0f) w = 1.0f;
        ws_word(st.phase_position + i) = pack_phase_word(w, phases[static_cast<std::size_t>(i)]);
    }
    return store_set(k);
}

bool read_unpacked_phase_set(int k, std::span<std::int32_t, SET_HEADER_WORDS> header, std::span<float> weights,
                             std::span<std::int32_t> phases) {
    const phase_set_state& st = phase_set_module();
    if (!set_in_range(k)) return false;
    if (static_cast<int>(weights.size()) < st.phases || static_cast<int>(phases.size()) < st.phases)
        return list_store_fail(" The phase arrays hold fewer than the" + fio::fmt_i(st.phases, 6) + " phases of a set");
    if (!fetch_set(k)) return false;
    for (int i = 0; i < SET_HEADER_WORDS; ++i) header[static_cast<std::size_t>(i)] = ws_word(st.buffer_position + i);
    for (int i = 0; i < st.phases; ++i) {
        phases[static_cast<std::size_t>(i)] = ws_word(st.phase_position + 2 * i);
        weights[static_cast<std::size_t>(i)] = ws_real(st.phase_position + 2 * i + 1);
    }
    return true;
}

bool write_unpacked_phase_set(int k, std::span<const std::int32_t, SET_HEADER_WORDS> header,
                              std::span<const float> weights, std::span<const std::int32_t> phases) {
    const phase_set_state& st = phase_set_module();
    if (!set_in_range(k)) return false;
    if (static_cast<int>(weights.size()) < st.phases || static_cast<int>(phases.size()) < st.phases)
        return list_store_fail(" The phase arrays hold fewer than the" + fio::fmt_i(st.phases, 6) + " phases of a set");
    for (int i = 0; i < SET_HEADER_WORDS; ++i) ws_word(st.buffer_position + i) = header[static_cast<std::size_t>(i)];
    for (int i = 0; i < st.phases; ++i) {
        ws_word(st.phase_position + 2 * i) = phases[static_cast<std::size_t>(i)];
        set_ws_real(st.phase_position + 2 * i + 1, weights[static_cast<std::size_t>(i)]);
    }
    return store_set(k);
}

bool store_phase_set_ranking(std::span<const float> figures, std::span<const std::int32_t> set_numbers, int n) {
    list_store().ws_next_free = 1;
    return ranking(1, figures, set_numbers, n);
}

bool store_phase_set_ranking_at(std::span<const float> figures, std::span<const std::int32_t> set_numbers, int n) {
    return ranking(list_store().ws_next_free, figures, set_numbers, n);
}

// ---------------------------------------------------------------------------
// Trial reflection snapshots
// ---------------------------------------------------------------------------

namespace {

bool open_snapshots(int p) {
    trial_snapshot_state& t = trial_snapshot_module();
    int address = -1, total = 0;
    std::array<int, 6> w{};
    t.open = false;
    if (!fetch_set_preamble(SNAPSHOTS, p, address, total, w)) return false;
    if (w[1] != 13) return list_store_fail(" requested list  17 has been corrupted");
    const int n = w[5];
    if (n > SNAPSHOT_AREA) return list_store_fail(" The trial snapshots rank more than" + fio::fmt_i(SNAPSHOT_AREA, 5) + " trials");
    t.ranked_count = n;
    for (int i = 0; i < n; ++i) {
        t.first_array[static_cast<std::size_t>(i)] = ws_word(p + 15 + i);
        t.second_array[static_cast<std::size_t>(i)] = ws_word(p + 15 + n + i);
    }
    t.header_length = w[0];
    t.entry_length = w[1];
    t.entries = w[2];
    t.preamble_length = w[4];
    t.block_length = t.header_length + t.entry_length * t.entries;
    t.trials = t.block_length > 0 ? (total - t.preamble_length) / t.block_length : 0;
    t.first_block = address + t.preamble_length;
    t.image_position = p + t.preamble_length;
    t.base_position = t.image_position + t.header_length;
    if (!workspace_room(t.image_position, t.block_length, SNAPSHOTS)) return false;
    t.open = true;
    return true;
}

bool snapshot_usable(int n) {
    const trial_snapshot_state& t = trial_snapshot_module();
    if (!t.open) return list_store_fail(missing_list_message(SNAPSHOTS) + " The trial snapshots are not open");
    if (n < 1 || n > t.trials)
        return list_store_fail(" Trial block" + fio::fmt_i(n, 8) + " is outside the" + fio::fmt_i(t.trials, 6) + " blocks of the snapshots");
    const riflessi_state& r = riflessi_module();
    if (t.entries > 0 && (!r.refl_hkl_codes.present || r.refl_hkl_codes.rows < t.entries || r.refl_e.rows < t.entries))
        return list_store_fail(" The working reflection arrays hold fewer than the" + fio::fmt_i(t.entries, 8) +
                    " reflections of the snapshots");
    return true;
}

std::int32_t snapshot_code(std::int32_t h, std::int32_t k, std::int32_t l) {
    return std::abs(262144 * h + 512 * k + l) + 131328;
}

}  // namespace

void set_trial_run_count(int& words) {
    trial_snapshot_state& t = trial_snapshot_module();
    words = 20;
    t.trials_per_decomposition = 20;
    t.decomposition_count = t.trial_keeping_flags[0] == 1 ? 27 : 1;
}

bool open_trial_snapshots() {
    list_store().ws_next_free = 1;
    if (!open_snapshots(1)) return false;
    set_list_loaded(SNAPSHOTS, 1);
    return true;
}

bool open_trial_snapshots_at() {
    return open_snapshots(list_store().ws_next_free);
}

bool create_trial_snapshots(int short_entries) {
    trial_snapshot_state& t = trial_snapshot_module();
    // The snapshot records of this store have 13-word entries only.
    if (short_entries != 0) return list_store_fail(" Trial snapshots with short entries are not available in this build");
    const int trials = t.trials;
    if (trials < 0 || trials > SNAPSHOT_AREA)
        return list_store_fail(" The trial snapshots keep at most" + fio::fmt_i(SNAPSHOT_AREA, 5) + " trials");
    const int n = std::max(riflessi_module().refl_count, 0);
    const long b = 11 + 13L * n;
    const int p = 2 * trials + 15;
    int address = -1;
    long first = 0;
    if (!create_set_list(SNAPSHOTS, p, trials, b, 11, 13, n, address, first)) return false;
    return true;
}

bool prepare_trial_snapshots(int status) {
    trial_snapshot_state& t = trial_snapshot_module();
    if (list_loaded(SNAPSHOTS) != 0) return true;
    int per = 0;
    set_trial_run_count(per);
    if (status == -1) return true;
    if (t.decomposition_count == 1) {
        t.trials = per;
        for (int i = 1; i <= per; ++i) t.trial_block_map[static_cast<std::size_t>(i - 1)] = i;
    } else {
        t.trials = per * (t.decomposition_count + 1);
    }
    if (!create_trial_snapshots(0)) return false;
    if (!open_trial_snapshots()) return false;
    set_list_loaded(SNAPSHOTS, 1);
    return true;
}

bool write_trial_snapshot(int n, int form) {
    trial_snapshot_state& t = trial_snapshot_module();
    if (form != 0) return list_store_fail(" Trial snapshots with short entries are not available in this build");
    if (!snapshot_usable(n)) return false;
    riflessi_state& r = riflessi_module();
    set_ws_real(t.base_position, t.overall_temperature_factor);
    for (int i = 1; i <= t.entries; ++i) {
        const int e = t.base_position + 13 * (i - 1);
        ws_word(e + 1) = snapshot_code(r.refl_hkl_codes(i, 1), r.refl_hkl_codes(i, 2), r.refl_hkl_codes(i, 3));
        ws_word(e + 2) = snapshot_code(r.refl_hkl_copy(1, i), r.refl_hkl_copy(2, i), r.refl_hkl_copy(3, i));
        for (int c = 1; c <= 5; ++c) set_ws_real(e + 2 + c, r.refl_intensities(i, c));
        set_ws_real(e + 8, static_cast<float>(r.refl_hkl_codes(i, 4)));
        set_ws_real(e + 9, static_cast<float>(r.refl_hkl_codes(i, 5)));
        set_ws_real(e + 10, r.refl_f(i));
        set_ws_real(e + 11, r.refl_e(i));
        set_ws_real(e + 12, r.refl_aux1(i));
    }
    return store_workspace_span(t.first_block + static_cast<long>(n - 1) * t.block_length, t.image_position,
                                t.block_length) &&
           flush_store_pages();
}

bool read_trial_snapshot(int n, int form) {
    trial_snapshot_state& t = trial_snapshot_module();
    if (form != 0) return list_store_fail(" Trial snapshots with short entries are not available in this build");
    if (!snapshot_usable(n)) return false;
    if (!fetch_span(t.first_block + static_cast<long>(n - 1) * t.block_length, t.image_position, t.block_length))
        return false;
    riflessi_state& r = riflessi_module();
    t.overall_temperature_factor = ws_real(t.base_position);
    for (int i = 1; i <= t.entries; ++i) {
        const int e = t.base_position + 13 * (i - 1);
        std::int32_t h, k, l;
        hkl_code_unpack(ws_word(e + 1), h, k, l);
        r.refl_hkl_codes(i, 1) = h;
        r.refl_hkl_codes(i, 2) = k;
        r.refl_hkl_codes(i, 3) = l;
        hkl_code_unpack(ws_word(e + 2), h, k, l);
        r.refl_hkl_copy(1, i) = h;
        r.refl_hkl_copy(2, i) = k;
        r.refl_hkl_copy(3, i) = l;
        for (int c = 1; c <= 5; ++c) r.refl_intensities(i, c) = ws_real(e + 2 + c);
        r.refl_hkl_codes(i, 4) = ws_trunc(e + 8);
        r.refl_hkl_codes(i, 5) = ws_trunc(e + 9);
        r.refl_f(i) = ws_real(e + 10);
        r.refl_e(i) = ws_real(e + 11);
        r.refl_aux1(i) = ws_real(e + 12);
    }
    return true;
}

namespace {

bool trial_count(int p, int t_new) {
    trial_snapshot_state& t = trial_snapshot_module();
    int address = -1, total = 0;
    std::array<int, 6> w{};
    if (!fetch_set_preamble(SNAPSHOTS, p, address, total, w)) return false;
    t.preamble_length = w[4];
    int count = t.ranked_count;
    if (t_new > count) {
        count = w[5];
    } else {
        count = std::max(t_new, 0);
        set_ws_real(p + 10, static_cast<float>(count));
    }
    // The preamble holds at most its own ranked-trial count.
    count = std::min({count, w[5], SNAPSHOT_AREA});
    t.ranked_sets = count;
    for (int i = 0; i < count; ++i) {
        ws_word(p + 15 + i) = t.first_array[static_cast<std::size_t>(i)];
        ws_word(p + 15 + count + i) = t.second_array[static_cast<std::size_t>(i)];
    }
    return store_workspace_span(address, p, w[4]) && flush_store_pages();
}

}  // namespace

bool set_snapshot_trial_count(int t_new) {
    trial_snapshot_module().rewrite_position = 1;
    return trial_count(1, t_new);
}

bool set_snapshot_trial_count_at(int t_new) {
    return trial_count(trial_snapshot_module().rewrite_position, t_new);
}

}  // namespace zarn
