// Record-by-record operations on the reflections list: the phase rewrite,
// the rows of reals and the restricted-phase listing.
#include <cmath>
#include <cstdlib>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

constexpr int ROW = 12;

bool end_list() {
    reflection_list_state& st = reflection_list_module();
    for (int k = 0; k < st.record_length; ++k) ws_word(st.buffer_position + k) = STORE_END_MARKER;
    if (!store_workspace_span(st.write_cursor, st.buffer_position, st.record_length)) return false;
    st.write_cursor += st.record_length;
    return flush_store_pages();
}

bool selected(int selection, std::int32_t status) {
    switch (selection) {
        case 0: return status == 0;
        case -1: return status != 1;
        case -2: return status >= 0;
        case -3: return status == 1;
        default: return true;
    }
}

bool rows_fit(std::size_t p, std::span<float> rows) {
    if (p + ROW <= rows.size()) return true;
    return list_store_fail(" The row array is shorter than the reflections it is to hold");
}

}  // namespace

bool rewrite_reflection_phases(std::span<const std::int32_t> phases) {
    if (!open_reflection_list()) return false;
    reflection_record rec{};
    std::int32_t status = 0;
    std::size_t i = 0;
    while (next_list_record(status, rec) == 0) {
        if (i >= phases.size()) return list_store_fail(" The phase array is shorter than the reflections list");
        rec[8] = static_cast<float>(phases[i++]);
        if (!rewrite_list_record(status, rec)) return false;
    }
    return !store_failed() && end_list();
}

bool copy_reflections_to_rows(int mode, int selection, int pack, std::span<float> rows) {
    reflection_list_state& st = reflection_list_module();
    if (st.buffer_position < 1 || st.address < 0) return list_store_fail(missing_list_message(6));
    st.write_cursor = st.read_cursor = st.first_record_mark;
    reflection_record rec{};
    std::int32_t status = 0;
    std::size_t p = 0;
    while (next_list_record(status, rec) == 0) {
        if (selection == 0 && status != 0) {
            st.write_cursor += st.record_length;
            continue;
        }
        if (!selected(selection, status)) continue;
        if (mode == 2) {
            rec[11] = rec[11] * rec[11];
            rec[10] = rec[21];
            rec[4] = rec[20];
        }
        if (!rows_fit(p, rows)) return false;
        float* r = rows.data() + p;
        r[0] = rec[0];
        r[1] = rec[1];
        r[2] = rec[2];
        r[3] = rec[4];
        for (int k = 0; k < 8; ++k) r[4 + k] = rec[static_cast<std::size_t>(10 + k)];
        if (pack == 1) {
            const int t = static_cast<int>(1000.0f * rec[17]);
            r[11] = static_cast<float>(status + 10 + 100 * t);
        }
        p += ROW;
    }
    if (store_failed()) return false;
    if (p >= rows.size()) return list_store_fail(" The row array has no room for its closing word");
    rows[p] = static_cast<float>(HKL_KEY_OFFSET);
    return true;
}

bool copy_rows_to_reflections(int start, int selection, int pack, std::span<float> rows) {
    reflection_list_state& st = reflection_list_module();
    if (st.buffer_position < 1 || st.address < 0) return list_store_fail(missing_list_message(6));
    st.write_cursor = st.read_cursor = st.first_record_mark;
    reflection_record rec{};
    std::int32_t status = 0;
    std::size_t p = start >= 1 ? static_cast<std::size_t>(start - 1) : 0;
    while (next_list_record(status, rec) == 0) {
        if (selection == 0 && status != 0) {
            st.write_cursor += st.record_length;
            continue;
        }
        if (!selected(selection, status)) {
            if (!rewrite_list_record(status, rec)) return false;
            continue;
        }
        if (!rows_fit(p, rows)) return false;
        float* r = rows.data() + p;
        if (pack == 1) {
            const int v = static_cast<int>(r[11]);
            const int q = v / 100;
            r[11] = static_cast<float>(q) / 1000.0f;
            status = v - 100 * q - 10;
        }
        for (int k = 0; k < 3; ++k) rec[static_cast<std::size_t>(k)] = static_cast<float>(static_cast<int>(r[k]));
        rec[4] = r[3];
        for (int k = 0; k < 8; ++k) rec[static_cast<std::size_t>(10 + k)] = r[4 + k];
        if (!rewrite_list_record(status, rec)) return false;
        p += ROW;
    }
    return !store_failed() && end_list();
}

bool snap_restricted_phases() {
    if (!open_reflection_list()) return false;
    reflection_record rec{};
    std::int32_t status = 0;
    while (next_list_record(status, rec) == 0) {
        const int a = std::abs(static_cast<int>(rec[9]));
        const int theta = static_cast<int>(rec[12]);
        int c = theta;
        if (a != 1) {
            const int c0 = 15 * ((a - 1) % 12);
            auto distance = [&](int x) {
                const int d = std::abs(x - theta);
                return std::min(d, 360 - d);
            };
            c = distance(c0) < distance(c0 + 180) ? c0 : c0 + 180;
        }
        int phi = (c + 36000) % 360;
        if (phi <= 0) phi += 360;
        rec[8] = static_cast<float>(phi);
        fio::write_line(77, fio::fmt_i(static_cast<int>(rec[0]), 4) + fio::fmt_i(static_cast<int>(rec[1]), 4) +
                                fio::fmt_i(static_cast<int>(rec[2]), 4) + fio::fmt_f(rec[11], 8, 2) +
                                fio::fmt_f(rec[10], 8, 2) + fio::fmt_i(phi, 4));
        if (!rewrite_list_record(status, rec)) return false;
    }
    return !store_failed() && end_list();
}

}  // namespace zarn
