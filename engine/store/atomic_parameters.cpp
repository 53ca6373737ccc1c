#include "store/atomic_parameters.h"

#include <bit>
#include <cmath>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "store/cell_list.h"
#include "store/list_store.h"
#include "store/model_lists.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

// Stores `length` workspace words from `start` as list type `type` at the
// free pointer, with word 2 rewritten.
bool save_copy(int start, int length, int type) {
    list_store_state& s = list_store();
    if (length <= 0) return true;
    const int p = s.ws_next_free;
    if (!workspace_room(start, length, type) || !workspace_room(p, length, type)) return false;
    std::vector<std::int32_t> words(&ws_word(start), &ws_word(start) + length);
    for (int k = 0; k < length; ++k) ws_word(p + k) = words[static_cast<std::size_t>(k)];
    set_ws_real(p + 1, static_cast<float>(type));
    return store_list(type, std::span<std::int32_t>(&ws_word(p), static_cast<std::size_t>(length))) &&
           flush_store_pages();
}

}  // namespace

atomic_parameters_state& atomic_parameters_module() {
    static atomic_parameters_state state;
    return state;
}

void atomic_parameters_release() {
    atomic_parameters_module() = atomic_parameters_state{};
}

bool start_atomic_parameters_list() {
    atomic_parameters_state& a = atomic_parameters_module();
    const int p = list_store().ws_next_free;
    if (!workspace_room(p, 42, 5)) return false;
    const float head[10] = {11111, 5, 1, 0, -100, 27, 1, 5, 41, 57};
    for (int k = 0; k < 10; ++k) set_ws_real(p + k, head[k]);
    for (int k = 11; k <= 42; ++k) set_ws_real(p + k - 1, 0.0f);
    set_ws_real(p + 13, a.module_flag == 1 ? 1.0f : 0.0f);
    set_ws_real(p + 14, 22.0f);
    set_ws_real(p + 15, 6.0f);
    const model_scalars& m = model_block_module().scalars;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) set_ws_real(p + 16 + 3 * i + j, m.matrix[static_cast<std::size_t>(i + 3 * j)]);
    set_ws_real(p + 25, 16.0f);
    set_ws_real(p + 26, 3.0f);
    const float s = std::bit_cast<float>(m.reals[2]);
    const bool in_range = s > 0.0f && s < 100.0f;
    set_ws_real(p + 27, in_range ? s : -1.0f);
    set_ws_real(p + 28, in_range ? refl_param_real(12) : 3.0f);
    a.first_record = p + 41;
    a.atoms = 0;
    a.end_records = a.first_record;
    a.scale_position = p + 27;
    a.matrix_position = p + 16;
    a.matrix_order = 3;
    a.list_start = p;
    a.list_length = 41;
    return true;
}

bool convert_displacement_parameters(int d, int c, int& changed) {
    atomic_parameters_state& a = atomic_parameters_module();
    const cell_pointer_block& cp = cell_list_module().pointers;
    changed = 0;
    if (d == 0 && c == 0) {
        a.end_records = a.first_record;
        return true;
    }
    if (cp.g < 1 || cp.derived < 1) return list_store_fail(" The cell list must be active to convert displacement parameters");
    if (a.atoms > 0 && !workspace_room(a.first_record, static_cast<long>(a.atoms) * a.record_words, 5)) return false;
    float k[6], g[9];
    for (int i = 0; i < 6; ++i) k[i] = ws_real(cp.derived + i);
    for (int i = 0; i < 9; ++i) g[i] = ws_real(cp.g + i);
    // Term order 11, 12, 13, 22, 23, 33 against K1, K6, K5, K2, K4, K3 and G11, G21, G31, G22, G32, G33.
    const float kk[6] = {k[0], k[5], k[4], k[1], k[3], k[2]};
    const float gg[6] = {g[0], g[1], g[2], g[4], g[5], g[8]};
    for (int i = 0; i < a.atoms; ++i) {
        const int r = a.first_record + a.record_words * i;
        auto w = [&](int word) -> int { return r + word - 1; };
        const bool aniso = ws_real(w(11)) > 0.0f;
        if (c != 0) {
            if (!aniso) continue;
            for (int t = 0; t < 6; ++t) {
                if (kk[t] == 0.0f) return list_store_fail(" A zero cell coefficient stops the conversion");
                const float f = c > 0 ? 78.95684f : 1.0f;
                set_ws_real(w(11 + t), ws_real(w(11 + t)) * f / -kk[t]);
                set_ws_real(w(34 + t), ws_real(w(34 + t)) * f / -kk[t]);
            }
            changed = 1;
        } else if (aniso) {
            const float factor = d < 0 ? 0.016886864f : 1.3333334f;
            float sum = 0.0f, esd = 0.0f;
            for (int t = 0; t < 6; ++t) {
                sum += ws_real(w(11 + t)) * gg[t];
                esd += (ws_real(w(34 + t)) * gg[t]) * (ws_real(w(34 + t)) * gg[t]);
            }
            set_ws_real(w(10), factor * sum);
            for (int t = 0; t < 6; ++t) set_ws_real(w(11 + t), 0.0f);
            set_ws_real(w(45), -1.0f);
            set_ws_real(w(33), factor * std::sqrt(esd));
            changed = 1;
        } else if (d < 0) {
            set_ws_real(w(10), ws_real(w(10)) / 78.95684f);
            set_ws_real(w(33), ws_real(w(33)) / 78.95684f);
        }
    }
    a.end_records = a.first_record + a.atoms * a.record_words;
    return true;
}

void clear_atom_marks() {
    atomic_parameters_state& a = atomic_parameters_module();
    if (a.atoms > 0 && workspace_room(a.first_record, static_cast<long>(a.atoms) * a.record_words, 5))
        for (int i = 0; i < a.atoms; ++i) set_ws_real(a.first_record + a.record_words * i + 44, 0.0f);
    a.end_records = a.first_record + a.atoms * a.record_words;
}

int atom_marked(int position) {
    if (position < 1 || position + 44 > workspace_limit()) return 0;
    return ws_real(position + 44) != 0.0f ? 1 : 0;
}

void set_atomic_parameters_loaded() {
    set_list_loaded(5, 1);
}

bool save_atomic_parameters_copy() {
    const atomic_parameters_state& a = atomic_parameters_module();
    return save_copy(a.list_start, a.list_length, 35);
}

bool load_atomic_parameters_copy() {
    atomic_parameters_state& a = atomic_parameters_module();
    list_store_state& s = list_store();
    const int p = s.ws_next_free;
    int serial = 0, count = 0;
    if (!fetch_list(35, serial, p, count)) return false;
    const int length = count < 0 ? -count : count;
    if (length < 11) return list_store_fail(" requested list  35 has been corrupted");
    a.copy_start = p;
    a.copy_scale = p + ws_trunc(p + 5);
    a.copy_first_record = p + ws_trunc(p + 8);
    a.copy_words[0] = ws_trunc(p + 6);
    a.copy_words[1] = ws_trunc(p + 7);
    a.copy_words[2] = ws_trunc(p + 9);
    a.copy_words[3] = ws_trunc(p + 10);
    a.copy_total = length;
    s.ws_next_free = p + length;
    return true;
}

bool restore_atomic_parameters() {
    const int p = list_store().ws_next_free;
    int serial = 0, count = 0;
    if (!fetch_list(35, serial, p, count)) return false;
    const int length = count < 0 ? -count : count;
    set_ws_real(p + 1, 5.0f);
    return store_list(5, std::span<std::int32_t>(&ws_word(p), static_cast<std::size_t>(length))) &&
           flush_store_pages();
}

bool save_block_copy() {
    const atomic_parameters_state& a = atomic_parameters_module();
    return save_copy(a.block_start, a.block_length, 36);
}

int load_block_copy() {
    atomic_parameters_state& a = atomic_parameters_module();
    list_store_state& s = list_store();
    const int p = s.ws_next_free;
    int serial = 0, count = 0;
    if (!fetch_list(36, serial, p, count)) return 0;
    const int length = count < 0 ? -count : count;
    if (length < 16 || ws_trunc(p + 1) > 36) {
        write_listing("");
        write_listing("");
        write_listing(" requested list" + fio::fmt_i(36, 4) + " has been corrupted");
        list_store_fail(missing_list_message(36));
        return 0;
    }
    a.block_copy_start = p;
    a.block_copy_length = length;
    a.block_copy_position = p + ws_trunc(p + 7);
    const int words[9] = {6, 7, 9, 10, 11, 12, 13, 14, 16};
    for (int k = 0; k < 9; ++k) a.block_copy_words[k] = ws_trunc(p + words[k] - 1);
    s.ws_next_free = p + length;
    return a.block_copy_words[8];
}

}  // namespace zarn
