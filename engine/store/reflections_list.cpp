#include "base/text_common.h"
#include "store/reflections_list.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/crystal_phase.h"
#include "crystal/reflection_type_util.h"
#include "store/cell_list.h"
#include "store/list_store.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

// Parameter mirrored by setting s (1-based).
constexpr int MIRROR_PARAMETER[MIRRORED_SETTING_COUNT] = {15, 16, 19, 18, 36, 37, 38, 29, 35,
                                                          30, 31, 32, 34, 33, 41, 39, 40, 42};

void settings_to_parameters(int first, int last) {
    riflessi_state& r = riflessi_module();
    for (int s = first; s <= last; ++s)
        r.parameters[static_cast<std::size_t>(MIRROR_PARAMETER[s - 1] - 1)] = r.mirrored_settings[static_cast<std::size_t>(s - 1)];
}

void parameter_to_setting(int s) {
    riflessi_state& r = riflessi_module();
    r.mirrored_settings[static_cast<std::size_t>(s - 1)] = r.parameters[static_cast<std::size_t>(MIRROR_PARAMETER[s - 1] - 1)];
}

std::int32_t stored(int k) {
    return ws_word(reflection_list_module().buffer_position + k - 1);
}

float stored_real(int k) {
    return std::bit_cast<float>(stored(k));
}

bool is_end_word(std::int32_t w) {
    return w == STORE_END_MARKER || w == STORE_PREAMBLE_MARK ||
           w == std::bit_cast<std::int32_t>(static_cast<float>(STORE_PREAMBLE_MARK)) ||
           w == std::bit_cast<std::int32_t>(static_cast<float>(STORE_END_MARKER));
}

int whole(float v) {
    return store_whole(v);
}

// Word 5 of a record: phase × 32 + code, kept inside the int range.
std::int32_t phase_code_word(float phase, float code) {
    const long long w = 32LL * whole(phase) + whole(code);
    return static_cast<std::int32_t>(std::clamp<long long>(w, INT32_MIN + 1LL, INT32_MAX));
}

// Reflection parameters 5-7: the largest |h|, |k| and |l| of the first n
// reflections of the working arrays, which the list's index lookup and the
// direct-methods steps size their tables by.
void set_index_limits_from_arrays(std::int32_t n) {
    const riflessi_state& r = riflessi_module();
    std::array<std::int32_t, 3> largest{0, 0, 0};
    for (std::int32_t i = 1; i <= n; ++i)
        for (int a = 0; a < 3; ++a)
            largest[static_cast<std::size_t>(a)] =
                std::max(largest[static_cast<std::size_t>(a)], std::abs(r.refl_hkl_codes(i, a + 1)));
    for (int a = 0; a < 3; ++a) set_refl_param(5 + a, largest[static_cast<std::size_t>(a)]);
}

// The arrays the list operations read and write hold at least n rows.
void ensure_arrays(std::int32_t n) {
    riflessi_state& r = riflessi_module();
    if (n > 0 && (!r.refl_hkl_codes.present || r.refl_hkl_codes.rows != n || !r.refl_e.present)) alloc_riflessi_arrays(1);
}

// The preamble words 10-52 from the working parameters (reals).
void parameters_into_preamble(int position) {
    reflection_list_state& st = reflection_list_module();
    for (int p = 1; p <= REFLECTION_PARAMETER_COUNT; ++p) {
        st.saved_parameters[static_cast<std::size_t>(p - 1)] = refl_param_as_real(p);
        set_ws_real(position + 8 + p, st.saved_parameters[static_cast<std::size_t>(p - 1)]);
    }
}

// Record i of the arrays as the list's creation fills it.
void record_from_arrays(std::int32_t i, reflection_record& rec) {
    riflessi_state& r = riflessi_module();
    rec.fill(0.0f);
    const std::int32_t h = r.refl_hkl_codes(i, 1), k = r.refl_hkl_codes(i, 2), l = r.refl_hkl_codes(i, 3);
    rec[0] = static_cast<float>(h);
    rec[1] = static_cast<float>(k);
    rec[2] = static_cast<float>(l);
    float s = 0.0f;
    if (r.remote_wavelength_flag == 1) {
        rec[8] = static_cast<float>(r.refl_phase(i));
        rec[9] = static_cast<float>(r.refl_restriction(i));
        s = inverse_d_spacing(cell_list_module().resolution_coefficients, h, k, l);
    } else {
        const std::int32_t w = r.refl_hkl_codes(i, 5);
        rec[8] = static_cast<float>(w / 32);
        rec[9] = static_cast<float>(w % 32);
        if (r.working_wavelength > 0.0f) s = std::sin(0.008726647f * r.refl_two_theta(i)) / r.working_wavelength;
    }
    r.refl_intensities(i, 5) = s * s;
    rec[3] = r.refl_e(i);
    rec[4] = r.refl_f(i) * r.refl_f(i);
    rec[5] = r.refl_aux1(i);
    rec[6] = static_cast<float>(r.refl_multiplicity(i));
    rec[7] = r.refl_hkl_codes(i, 4) != 0 ? r.refl_intensities(i, 1) : 0.0f;
    rec[10] = r.refl_intensities(i, 2);
    rec[11] = r.refl_aux2(i);
    rec[12] = 0.0f;
    rec[13] = s;
    rec[14] = static_cast<float>(r.refl_hkl_codes(i, 4));
    rec[15] = 0.0f;
    rec[16] = r.refl_width(i);
    rec[17] = r.refl_aux3(i);
    rec[18] = r.refl_two_theta(i);
    rec[19] = r.refl_prior(i);
    rec[20] = r.refl_intensities(i, 4);
    rec[21] = r.refl_phasing_order(i);
}

bool write_records_from_arrays() {
    riflessi_state& r = riflessi_module();
    reflection_list_state& st = reflection_list_module();
    reflection_record rec{};
    for (std::int32_t i = 1; i <= r.refl_count; ++i) {
        record_from_arrays(i, rec);
        std::copy(rec.begin(), rec.end(), st.record_area.begin());
        if (!rewrite_list_record(0, rec)) return false;
    }
    return true;
}

}  // namespace

reflection_list_state& reflection_list_module() {
    static reflection_list_state state;
    return state;
}

void reflection_list_release() {
    reflection_list_module() = reflection_list_state{};
}

float sigma_pair_of(float sigma_f, float scaled_aux4) {
    const float low = std::trunc(std::min(1000.0f * sigma_f, 32767.0f));
    const float high = std::trunc(std::min(1000.0f * scaled_aux4, 32767.0f));
    return low + 32768.0f * high;
}

bool open_reflection_list() {
    reflection_list_state& st = reflection_list_module();
    list_store_state& s = list_store();
    st.address = list_address(REFLECTIONS_LIST_TYPE);
    const int p = s.ws_next_free;
    int serial = 0, count = 0;
    if (!fetch_list(REFLECTIONS_LIST_TYPE, serial, p, count)) return false;
    const int record = ws_trunc(p + 6);
    const int preamble = ws_trunc(p + 7);
    if (record != REFLECTIONS_RECORD || preamble != REFLECTIONS_PREAMBLE || -count != preamble)
        return list_store_fail(" requested list   6 has been corrupted");
    st.record_length = record;
    st.preamble_length = preamble;
    st.preamble_position = p;
    for (int k = 0; k < REFLECTION_PARAMETER_COUNT; ++k) st.saved_parameters[static_cast<std::size_t>(k)] = ws_real(p + 9 + k);
    st.count_copy = refl_param(2);
    st.buffer_position = p + preamble + 1;
    if (!workspace_room(st.buffer_position, record, REFLECTIONS_LIST_TYPE)) return false;
    s.ws_next_free = st.buffer_position + record;
    set_list_loaded(REFLECTIONS_LIST_TYPE, 1);
    st.read_cursor = st.write_cursor = st.first_record_mark = st.address + preamble;
    return true;
}

bool open_reflection_list_parameters(std::int32_t& tag) {
    if (!open_reflection_list()) return false;
    tag = refl_param(43);
    for (int setting = 1; setting <= 13; ++setting) parameter_to_setting(setting);
    return true;
}

int next_list_record(std::int32_t& status, reflection_record& record) {
    reflection_list_state& st = reflection_list_module();
    record.fill(0.0f);
    if (st.buffer_position < 1 || st.address < 0 ||
        !fetch_span(st.read_cursor, st.buffer_position, st.record_length)) {
        record[0] = record[1] = record[2] = static_cast<float>(HKL_KEY_OFFSET);
        if (st.buffer_position < 1 || st.address < 0) list_store().failed = true;
        return -1;
    }
    st.read_cursor += st.record_length;
    if (is_end_word(stored(1))) {
        record[0] = record[1] = record[2] = static_cast<float>(HKL_KEY_OFFSET);
        return -1;
    }
    status = stored(14);
    std::int32_t h = 0, k = 0, l = 0;
    unpack_reflection_key(stored(1), h, k, l);
    record[0] = static_cast<float>(h);
    record[1] = static_cast<float>(k);
    record[2] = static_cast<float>(l);
    record[3] = stored_real(2);
    record[4] = stored_real(3);
    record[5] = stored_real(4);
    const std::int32_t word = stored(5);
    record[8] = static_cast<float>(word / 32);
    record[9] = static_cast<float>(word % 32);
    record[10] = stored_real(6);
    record[11] = stored_real(7);
    record[12] = stored_real(8);
    record[13] = stored_real(9);
    record[14] = stored_real(10);
    record[7] = stored_real(11);
    record[15] = stored_real(11);
    record[16] = stored_real(12);
    record[17] = stored_real(13);
    record[6] = stored_real(15);
    record[18] = stored_real(16);
    record[19] = stored_real(17);
    record[20] = stored_real(18);
    record[21] = stored_real(19);
    return 0;
}

int next_unflagged_record(std::int32_t& status, reflection_record& record) {
    reflection_list_state& st = reflection_list_module();
    while (true) {
        const int result = next_list_record(status, record);
        if (result != 0 || status == 0) return result;
        st.write_cursor += st.record_length;
    }
}

bool rewrite_list_record(std::int32_t status, const reflection_record& record) {
    reflection_list_state& st = reflection_list_module();
    if (st.buffer_position < 1 || st.address < 0) return list_store_fail(missing_list_message(REFLECTIONS_LIST_TYPE));
    std::copy(record.begin(), record.end(), st.record_area.begin());
    const std::int32_t h = whole(record[0]), k = whole(record[1]), l = whole(record[2]);
    // The key holds indices of -512..512 only; anything else would alias.
    auto outside = [](std::int32_t i) { return i < -HKL_KEY_OFFSET || i > HKL_KEY_OFFSET; };
    if (outside(h) || outside(k) || outside(l))
        return list_store_fail(" Reflection" + fio::fmt_i(h, 5) + fio::fmt_i(k, 5) + fio::fmt_i(l, 5) +
                    " lies outside the indices the reflections list can hold (-512 .. 512)");
    const int b = st.buffer_position;
    auto put = [&](int word, float v) { set_ws_real(b + word - 1, v); };
    ws_word(b) = reflection_key(h, k, l);
    put(2, record[3]);
    put(3, record[4]);
    put(4, record[5]);
    ws_word(b + 4) = phase_code_word(record[8], record[9]);
    put(6, record[10]);
    put(7, record[11]);
    put(8, record[12]);
    put(9, record[13]);
    put(10, record[14]);
    put(11, record[7]);
    put(12, record[16]);
    put(13, record[17]);
    ws_word(b + 13) = status;
    put(15, record[6]);
    put(16, record[18]);
    put(17, record[19]);
    put(18, record[20]);
    put(19, record[21]);
    if (!store_workspace_span(st.write_cursor, b, st.record_length)) return false;
    st.write_cursor += st.record_length;
    return true;
}

bool close_reflection_list() {
    reflection_list_state& st = reflection_list_module();
    if (st.buffer_position < 1 || st.address < 0) return list_store_fail(missing_list_message(REFLECTIONS_LIST_TYPE));
    for (int k = 0; k < st.record_length; ++k) ws_word(st.buffer_position + k) = STORE_END_MARKER;
    if (!store_workspace_span(st.write_cursor, st.buffer_position, st.record_length)) return false;
    st.write_cursor += st.record_length;
    if (!flush_store_pages()) return false;
    if (st.registration_pending) {
        st.registration_pending = false;
        return register_list(REFLECTIONS_LIST_TYPE, st.pending_serial, st.address, st.address + st.pending_total - 1,
                             REFLECTIONS_PREAMBLE, st.pending_total);
    }
    return true;
}

bool write_reflection_preamble() {
    reflection_list_state& st = reflection_list_module();
    list_store_state& s = list_store();
    const int p = s.ws_next_free;
    if (!workspace_room(p, REFLECTIONS_PREAMBLE + 1 + REFLECTIONS_RECORD, REFLECTIONS_LIST_TYPE)) return false;
    st.preamble_position = p;
    for (int k = 0; k < REFLECTIONS_PREAMBLE; ++k) ws_word(p + k) = 0;
    const float head[9] = {static_cast<float>(STORE_PREAMBLE_MARK), 6.0f, 1.0f, 0.0f, -100.0f, 12.0f, 19.0f, 73.0f, 53.0f};
    for (int k = 0; k < 9; ++k) set_ws_real(p + k, head[k]);
    st.record_length = REFLECTIONS_RECORD;
    st.preamble_length = REFLECTIONS_PREAMBLE;
    parameters_into_preamble(p);
    const long n = std::max(refl_param(1), 0);
    const long total = REFLECTIONS_RECORD * (n + 1) + REFLECTIONS_PREAMBLE;
    int serial = 0, address = -1, end = 0, preamble = 0, reserved = 0;
    if (!reserve_list(total, REFLECTIONS_LIST_TYPE, serial, address, end, preamble, reserved)) return false;
    set_ws_real(p + 2, static_cast<float>(serial));
    st.address = address;
    if (!store_workspace_span(address, p, REFLECTIONS_PREAMBLE)) return false;
    st.registration_pending = true;
    st.pending_serial = serial;
    st.pending_total = static_cast<int>(total);
    st.buffer_position = p + REFLECTIONS_PREAMBLE + 1;
    s.ws_next_free = st.buffer_position + REFLECTIONS_RECORD;
    st.read_cursor = st.write_cursor = st.first_record_mark = address + REFLECTIONS_PREAMBLE;
    return true;
}

bool create_reflection_list() {
    riflessi_state& r = riflessi_module();
    reflection_list_state& st = reflection_list_module();
    st.record_area.fill(0.0f);
    list_store().ws_next_free = 1;
    ensure_arrays(r.refl_count);
    set_refl_param(1, r.refl_count);
    set_index_limits_from_arrays(r.refl_count);
    if (refl_param_real(13) < 0.0f) {
        set_refl_param_real(12, 3.0f);
        set_refl_param_real(13, -99.0f);
    }
    settings_to_parameters(3, MIRRORED_SETTING_COUNT);
    set_refl_param(21, 0);
    set_refl_param_real(22, 0.0f);
    if (!write_reflection_preamble()) return false;
    if (!write_records_from_arrays()) {
        st.registration_pending = false;
        return false;
    }
    return close_reflection_list();
}

bool rewrite_reflection_preamble() {
    reflection_list_state& st = reflection_list_module();
    int serial = 0, address = -1, end = 0, preamble = 0, total = 0;
    query_list_index(REFLECTIONS_LIST_TYPE, serial, address, end, preamble, total);
    st.address = address;
    if (address < 0) return list_store_fail(missing_list_message(REFLECTIONS_LIST_TYPE));
    const int p = list_store().ws_next_free;
    st.preamble_position = p;
    int count = 0;
    if (!fetch_list(REFLECTIONS_LIST_TYPE, serial, p, count)) return false;
    if (preamble < 9 + REFLECTION_PARAMETER_COUNT) return list_store_fail(" requested list   6 has been corrupted");
    parameters_into_preamble(p);
    return store_workspace_span(address, p, preamble) && flush_store_pages();
}

bool start_reflection_list(std::int32_t tag, std::int32_t largest, std::int32_t smallest) {
    set_refl_param(43, tag);
    set_refl_param(3, largest);
    set_refl_param(4, smallest);
    return rewrite_reflection_preamble();
}

bool update_reflection_list(std::int32_t tag) {
    set_refl_param(43, tag);
    settings_to_parameters(1, MIRRORED_SETTING_COUNT);
    return rewrite_reflection_preamble() && update_reflection_records();
}

bool update_reflection_records() {
    riflessi_state& r = riflessi_module();
    reflection_list_state& st = reflection_list_module();
    list_store().ws_next_free = 1;
    st.record_area.fill(0.0f);
    if (!open_reflection_list()) return false;
    const std::int32_t n = r.refl_count;
    ensure_arrays(n);
    for (std::int32_t i = 1; i <= n; ++i) {
        r.saved_e(i) = r.refl_e(i);
        r.saved_phase_word(i) = r.refl_symmetry_word(i);
        r.saved_f(i) = r.refl_f(i);
        r.sigma_pair(i) = sigma_pair_of(r.refl_sigma_f(i), r.refl_width_x10(i));
        r.saved_flag(i) = r.refl_group_word(i);
        r.saved_aux1(i) = r.refl_aux1(i);
    }
    // Slot table of the index triples: a triple and its opposite share a slot.
    const long hm = refl_param(5), km = refl_param(6), lm = refl_param(7);
    const long b = 2 * lm + 1, a = (2 * km + 1) * b;
    const long slots = hm * a + km * b + lm;
    if (hm < 0 || km < 0 || lm < 0 || slots > 200000000L)
        return list_store_fail(" The index limits of the reflections list are out of range");
    r.hkl_lookup.assign(static_cast<std::size_t>(std::max(slots, 0L)), 0);
    auto slot_of = [&](long h, long k, long l) -> long {
        if (std::labs(h) > hm || std::labs(k) > km || std::labs(l) > lm) return -1;
        const long slot = std::labs(h * a + k * b + l);
        return slot >= 1 && slot <= slots ? slot : -1;
    };
    for (std::int32_t j = 1; j <= n; ++j) {
        const long slot = slot_of(r.refl_hkl_codes(j, 1), r.refl_hkl_codes(j, 2), r.refl_hkl_codes(j, 3));
        if (slot < 0) {
            std::vector<std::int32_t>().swap(r.hkl_lookup);
            return list_store_fail(" Reflection" + fio::fmt_i(r.refl_hkl_codes(j, 1), 5) + fio::fmt_i(r.refl_hkl_codes(j, 2), 5) +
                        fio::fmt_i(r.refl_hkl_codes(j, 3), 5) + " lies outside the index limits of the list");
        }
        r.hkl_lookup[static_cast<std::size_t>(slot - 1)] = j;
    }
    for (std::int32_t i = 1; i <= n; ++i) {
        std::int32_t h = 0, k = 0, l = 0;
        unpack_reflection_key(r.refl_key(i), h, k, l);
        const long slot = slot_of(h, k, l);
        const std::int32_t j = slot < 0 ? 0 : r.hkl_lookup[static_cast<std::size_t>(slot - 1)];
        if (j < 1 || j > n) {
            std::vector<std::int32_t>().swap(r.hkl_lookup);
            return list_store_fail(" Reflection" + fio::fmt_i(h, 5) + fio::fmt_i(k, 5) + fio::fmt_i(l, 5) +
                        " of the working arrays is not in the reflections list");
        }
        r.refl_e(j) = r.saved_e(i);
        r.refl_f(j) = r.saved_f(i);
        r.refl_phasing_order(i) = static_cast<float>(j);
        r.list_sigma_pair(j) = r.sigma_pair(i);
        r.refl_group_word(j) = r.saved_flag(i);
        r.refl_aux1(j) = r.saved_aux1(i);
        r.refl_symmetry_word(j) = r.saved_phase_word(i);
    }
    reflection_record rec{};
    std::int32_t status = 0;
    bool ok = true;
    for (std::int32_t k = 1; k <= n && ok; ++k) {
        if (next_list_record(status, rec) != 0) break;
        rec[3] = r.refl_e(k);
        rec[4] = r.refl_f(k) * r.refl_f(k);
        rec[5] = r.refl_aux1(k);
        rec[8] = static_cast<float>(r.refl_symmetry_word(k) / 32);
        rec[9] = static_cast<float>(r.refl_symmetry_word(k) % 32);
        rec[12] = static_cast<float>(r.refl_group_word(k));
        rec[21] = r.refl_phasing_order(k);
        ok = rewrite_list_record(status, rec);
    }
    std::vector<std::int32_t>().swap(r.hkl_lookup);
    return ok && !store_failed() && flush_store_pages();
}

bool rebuild_reflection_list_from_phase() {
    riflessi_state& r = riflessi_module();
    reflection_list_state& st = reflection_list_module();
    const std::int32_t n = r.refl_count;
    const phase_list& phases = crystal_phase_module().phases;
    if (phases.size() < 1 || phases(1).phase_reflection_count() < n)
        return list_store_fail(" The crystal phase holds fewer reflections than the working arrays");
    const reflection_list& list = phases(1).reflections;
    ensure_arrays(n);
    for (std::int32_t i = 1; i <= n; ++i) {
        const REFLECTION_TYPE& x = list[static_cast<std::size_t>(i - 1)];
        r.refl_hkl_codes(i, 1) = x.h;
        r.refl_hkl_codes(i, 2) = x.k;
        r.refl_hkl_codes(i, 3) = x.l;
        r.refl_hkl_codes(i, 4) = 1;
        r.refl_two_theta(i) = x.two_theta[0];
        r.refl_multiplicity(i) = x.multiplicity;
        r.refl_width(i) = x.width[0];
        r.refl_intensities(i, 1) = x.f_obs * x.f_obs * static_cast<float>(x.multiplicity);
        r.refl_intensities(i, 4) = x.f_obs * x.f_obs;
        r.refl_intensities(i, 5) = x.stol2;
        r.refl_phase(i) = x.phase_ref;
        r.refl_phase_f_calc(i) = x.f_calc;
        r.refl_phase_lp(i) = x.lp[0];
    }
    r.refl_aux2 = r.refl_phase_f_calc;
    st.record_area.fill(0.0f);
    list_store().ws_next_free = 1;
    set_refl_param(1, n);
    set_index_limits_from_arrays(n);
    if (refl_param_real(13) < 0.0f) {
        set_refl_param_real(12, 3.0f);
        set_refl_param_real(13, -99.0f);
    }
    settings_to_parameters(3, MIRRORED_SETTING_COUNT);
    set_refl_param(21, 0);
    set_refl_param_real(22, 0.0f);
    if (!write_reflection_preamble()) return false;
    if (!write_records_from_arrays()) {
        st.registration_pending = false;
        return false;
    }
    if (!close_reflection_list()) return false;
    amplitudes_from_intensities();
    set_refl_param(43, 67543);
    settings_to_parameters(1, MIRRORED_SETTING_COUNT);
    return rewrite_reflection_preamble() && update_reflection_records();
}

bool update_reflection_words(int mode, std::span<const std::int32_t> word12, std::span<const std::int32_t> word13,
                             std::span<const std::int32_t> word15) {
    reflection_list_state& st = reflection_list_module();
    if (!open_reflection_list()) return false;
    reflection_record rec{};
    std::int32_t status = 0;
    std::size_t next = 0;
    bool ok = true;
    while (ok && next_list_record(status, rec) == 0) {
        if (mode == 10 && status != 0) {
            st.write_cursor += st.record_length;
            continue;
        }
        if (next >= word12.size() || next >= word13.size() || next >= word15.size()) {
            ok = list_store_fail(" The arrays of the reflection-word update are shorter than the list");
            break;
        }
        rec[11] = std::bit_cast<float>(word12[next]);
        rec[12] = static_cast<float>(word13[next]);
        rec[14] = std::bit_cast<float>(word15[next]);
        ++next;
        ok = rewrite_list_record(status, rec);
    }
    if (!ok) return false;
    for (int k = 0; k < st.record_length; ++k) ws_word(st.buffer_position + k) = STORE_END_MARKER;
    return store_workspace_span(st.write_cursor, st.buffer_position, st.record_length) && flush_store_pages();
}

bool reflection_list_to_arrays() {
    riflessi_state& r = riflessi_module();
    reflection_list_state& st = reflection_list_module();
    if (!open_reflection_list()) return false;
    if (r.mode_reset_switch == 1) set_refl_param(24, 0);
    st.record_area.fill(0.0f);
    for (int setting : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15}) parameter_to_setting(setting);
    const std::int32_t n = r.refl_count;
    ensure_arrays(n);
    reflection_record rec{};
    std::int32_t status = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        if (next_list_record(status, rec) != 0) break;
        const std::int32_t h = whole(rec[0]), k = whole(rec[1]), l = whole(rec[2]);
        r.refl_hkl_codes(i, 1) = h;
        r.refl_hkl_codes(i, 2) = k;
        r.refl_hkl_codes(i, 3) = l;
        r.refl_hkl_copy(1, i) = h;
        r.refl_hkl_copy(2, i) = k;
        r.refl_hkl_copy(3, i) = l;
        r.refl_e(i) = rec[3];
        r.refl_f(i) = std::sqrt(std::max(rec[4], 0.0f));
        r.refl_aux1(i) = rec[5];
        r.refl_multiplicity(i) = whole(rec[6]);
        r.refl_intensities(i, 1) = rec[7];
        const std::int32_t word = phase_code_word(rec[8], rec[9]);
        r.refl_hkl_codes(i, 5) = word;
        r.refl_phase(i) = word / 32;
        r.refl_phase_copy(i) = word / 32;
        r.refl_intensities(i, 2) = rec[10];
        r.refl_aux2(i) = rec[11];
        r.refl_intensities(i, 5) = rec[13] * rec[13];
        r.refl_hkl_codes(i, 4) = text_detail::nint(rec[14]);
        r.refl_width(i) = rec[16];
        r.refl_aux3(i) = rec[17];
        r.refl_two_theta(i) = rec[18];
        r.refl_prior(i) = rec[19];
        r.refl_intensities(i, 4) = rec[20];
        r.refl_phasing_order(i) = rec[21];
    }
    return !store_failed();
}

bool reflection_list_to_phasing_table() {
    riflessi_state& r = riflessi_module();
    reflection_list_state& st = reflection_list_module();
    list_store().ws_next_free = 1;
    st.record_area.fill(0.0f);
    if (!open_reflection_list()) return false;
    if (r.mode_reset_switch == 1) set_refl_param(24, 0);
    const std::int32_t n = r.refl_count;
    ensure_arrays(n);
    module_array<float>& t = r.phasing_table;
    if (!t.present || t.rows != 15 || t.cols != n) {
        t.release();
        t.data.assign(static_cast<std::size_t>(15) * static_cast<std::size_t>(std::max(n, 0)), 0.0f);
        t.present = true;
        t.rows = 15;
        t.cols = n;
    }
    reflection_record rec{};
    std::int32_t status = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        if (next_list_record(status, rec) != 0) break;
        for (int w = 1; w <= 6; ++w) t(w, i) = rec[static_cast<std::size_t>(w - 1)];
        t(7, i) = rec[12];
        t(8, i) = rec[8];
        t(9, i) = rec[9];
        t(10, i) = rec[10];
        t(11, i) = rec[13] * rec[13];
        t(15, i) = rec[21];
    }
    for (std::int32_t place = 1; place <= n; ++place) {
        const int src = text_detail::nint(t(15, place));
        if (src < 1 || src > n)
            return list_store_fail(" The phasing order of the reflections list names record" + fio::fmt_i(src, 8) +
                        ", outside the list");
        r.refl_hkl_copy(1, place) = text_detail::nint(t(1, src));
        r.refl_hkl_copy(2, place) = text_detail::nint(t(2, src));
        r.refl_hkl_copy(3, place) = text_detail::nint(t(3, src));
        const float f = std::sqrt(std::max(t(5, src), 0.0f));
        r.phasing_f(place) = f;
        r.refl_f(place) = f;
        r.refl_group_word(place) = text_detail::nint(t(7, src));
        r.refl_e(place) = t(4, src);
        r.phasing_e(place) = t(4, src);
        r.refl_aux1(place) = t(6, src);
        r.refl_phase(place) = text_detail::nint(t(8, src));
        r.refl_restriction(place) = text_detail::nint(t(9, src));
        r.phasing_sigma(place) = t(10, src);
        r.phasing_resolution(place) = t(11, src);
        if (r.remote_wavelength_flag == 1) {
            r.anomalous_source_rows(place) = src;
            for (int table = 0; table < 2; ++table) {
                auto& dst = r.anomalous_pairs[static_cast<std::size_t>(table)];
                const auto& from = r.anomalous_pair_sources[static_cast<std::size_t>(table)];
                if (static_cast<std::size_t>(place) <= dst.size() && static_cast<std::size_t>(src) <= from.size())
                    dst[static_cast<std::size_t>(place - 1)] = from[static_cast<std::size_t>(src - 1)];
            }
        }
    }
    return !store_failed();
}

}  // namespace zarn
