#include "store/counts_list.h"

#include <algorithm>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "store/data_modules.h"
#include "store/list_store.h"

namespace zarn {
namespace {

constexpr int COUNTS = 37;
constexpr int PREAMBLE = 320;
constexpr int RECORD = 11;

struct counts_cursor {
    long address = -1;
    long write_address = 0;
    long read_address = 0;
    int buffer = 0;
    int points = 0;
    int read = 0;
};

counts_cursor& cursor() {
    static counts_cursor c;
    return c;
}

// Preamble word k as a real in the workspace from position 1.
void put(int k, float v) {
    set_ws_real(k, v);
}

float get(int k) {
    return ws_real(k);
}

int whole(int k) {
    return ws_trunc(k);
}

}  // namespace

extraction_setup_state& extraction_setup() {
    static extraction_setup_state state;
    return state;
}

void extraction_setup_release() {
    extraction_setup() = extraction_setup_state{};
    cursor() = counts_cursor{};
}

bool store_counts_list(int n) {
    const data_modules_state& m = data_modules();
    const extraction_setup_state& e = extraction_setup();
    const std::int32_t rows = std::max(m.pattern_point_count, 0);
    if (n < 0 || n > rows || static_cast<long>(m.pattern_count_table.size()) < 7L * rows)
        return list_store_fail(" The working pattern holds" + fio::fmt_i(rows, 8) + " points, not" + fio::fmt_i(n, 8));
    list_store().ws_next_free = 1;
    if (!workspace_room(1, PREAMBLE + RECORD, COUNTS)) return false;
    std::array<std::int32_t, 5> head{};
    make_list_preamble(COUNTS, head);
    for (int k = 0; k < 5; ++k) ws_word(1 + k) = head[static_cast<std::size_t>(k)];
    for (int k = 6; k <= PREAMBLE; ++k) put(k, 0.0f);
    put(6, 12);
    put(7, RECORD);
    put(8, static_cast<float>(n));
    put(10, PREAMBLE);
    put(11, e.twotheta_min);
    put(12, e.twotheta_max);
    put(13, e.twotheta_step);
    put(16, e.asymmetry);
    put(17, static_cast<float>(e.profile_kind));
    for (int k = 0; k < 3; ++k) {
        put(18 + k, e.fwhm_coeff[static_cast<std::size_t>(k)]);
        put(21 + k, e.shape_coeff[static_cast<std::size_t>(k)]);
    }
    put(24, e.recip_cell[0]);
    put(25, e.recip_cell[1]);
    put(26, e.peak_width_factor);
    put(27, e.scale_factor);
    put(28, static_cast<float>(e.first_point));
    put(29, static_cast<float>(e.last_point));
    put(30, e.pseudo_value);
    put(31, e.recip_cell[2]);
    for (int k = 0; k < 3; ++k) put(32 + k, e.recip_cell[static_cast<std::size_t>(3 + k)]);
    put(35, static_cast<float>(e.completed_runs));
    put(36, static_cast<float>(e.interval_entries));
    for (int k = 0; k < 6; ++k) {
        put(37 + k, e.working_cell[static_cast<std::size_t>(k)]);
        put(44 + k, e.extraction_metric[static_cast<std::size_t>(k)]);
    }
    put(43, static_cast<float>(m.max_profile_points));
    for (int row = 0; row < INTERVAL_ROWS; ++row) {
        const interval_row& r = e.intervals[static_cast<std::size_t>(row)];
        const int at = 51 + 27 * row;
        const float cols[15] = {r.start_2theta, r.end_2theta, static_cast<float>(r.first_point),
                                static_cast<float>(r.last_point), static_cast<float>(r.first_reflection),
                                static_cast<float>(r.last_reflection), r.wide_start_2theta, r.wide_end_2theta,
                                static_cast<float>(r.wide_first_point), static_cast<float>(r.wide_last_point),
                                static_cast<float>(r.wide_first_reflection), static_cast<float>(r.wide_last_reflection),
                                0.0f, r.scale, 0.0f};
        for (int c = 0; c < 15; ++c) put(at + c, cols[c]);
    }
    put(309, e.r_profile);
    const long total = 11L * n + 331;
    int serial = 0, address = -1, end = 0, preamble = 0, reserved = 0;
    if (!reserve_list(total, COUNTS, serial, address, end, preamble, reserved)) return false;
    put(3, static_cast<float>(serial));
    if (!store_workspace_span(address, 1, PREAMBLE)) return false;
    counts_cursor& c = cursor();
    c.address = address;
    c.write_address = address + PREAMBLE;
    c.buffer = PREAMBLE + 1;
    list_store().ws_next_free = PREAMBLE + RECORD + 1;
    auto col = [&](int i, int column) {
        return m.pattern_count_table[static_cast<std::size_t>(column - 1) * static_cast<std::size_t>(rows) +
                                     static_cast<std::size_t>(i - 1)];
    };
    auto companion = [&](int i) {
        return m.conteggi_2.present && m.conteggi_2.rows >= i ? m.conteggi_2(i, 2) : 0.0f;
    };
    for (int i = 1; i <= n; ++i) {
        for (int k = 0; k < RECORD; ++k) ws_word(c.buffer + k) = 0;
        put(c.buffer, col(i, 1));
        put(c.buffer + 1, col(i, 2));
        put(c.buffer + 2, col(i, 3));
        put(c.buffer + 3, col(i, 7));
        put(c.buffer + 4, col(i, 5));
        put(c.buffer + 5, companion(i));
        put(c.buffer + 6, col(i, 4));
        if (!store_workspace_span(c.write_address, c.buffer, RECORD)) return false;
        c.write_address += RECORD;
    }
    for (int k = 0; k < RECORD; ++k) ws_word(c.buffer + k) = 0;
    put(c.buffer, static_cast<float>(STORE_PREAMBLE_MARK));
    if (!store_workspace_span(c.write_address, c.buffer, RECORD)) return false;
    // The points reach the file before the index names the list.
    return register_list(COUNTS, serial, address, static_cast<int>(address + total - 1), PREAMBLE,
                         static_cast<int>(total));
}

bool open_counts_list(int& n) {
    list_store().ws_next_free = 1;
    int serial = 0, address = -1, end = 0, preamble = 0, total = 0;
    query_list_index(COUNTS, serial, address, end, preamble, total);
    int count = 0;
    if (!fetch_list(COUNTS, serial, 1, count)) return false;
    const int points = whole(8);
    if (-count != PREAMBLE || whole(10) != PREAMBLE || whole(7) != RECORD || points < 0 ||
        11L * points + 331 > total)
        return list_store_fail(" requested list  37 has been corrupted");
    extraction_setup_state& e = extraction_setup();
    e.twotheta_min = get(11);
    e.twotheta_max = get(12);
    e.twotheta_step = get(13);
    e.asymmetry = get(16);
    e.profile_kind = whole(17);
    for (int k = 0; k < 3; ++k) {
        e.fwhm_coeff[static_cast<std::size_t>(k)] = get(18 + k);
        e.shape_coeff[static_cast<std::size_t>(k)] = get(21 + k);
    }
    e.recip_cell[0] = get(24);
    e.recip_cell[1] = get(25);
    e.peak_width_factor = get(26);
    e.scale_factor = get(27);
    e.first_point = whole(28);
    e.last_point = whole(29);
    e.pseudo_value = get(30);
    e.recip_cell[2] = get(31);
    for (int k = 0; k < 3; ++k) e.recip_cell[static_cast<std::size_t>(3 + k)] = get(32 + k);
    e.completed_runs = whole(35);
    e.interval_entries = whole(36);
    for (int k = 0; k < 6; ++k) {
        e.working_cell[static_cast<std::size_t>(k)] = get(37 + k);
        e.extraction_metric[static_cast<std::size_t>(k)] = get(44 + k);
    }
    data_modules().max_profile_points = whole(43);
    for (int row = 0; row < INTERVAL_ROWS; ++row) {
        interval_row& r = e.intervals[static_cast<std::size_t>(row)];
        const int at = 51 + 27 * row;
        r.start_2theta = get(at);
        r.end_2theta = get(at + 1);
        r.first_point = whole(at + 2);
        r.last_point = whole(at + 3);
        r.first_reflection = whole(at + 4);
        r.last_reflection = whole(at + 5);
        r.wide_start_2theta = get(at + 6);
        r.wide_end_2theta = get(at + 7);
        r.wide_first_point = whole(at + 8);
        r.wide_last_point = whole(at + 9);
        r.wide_first_reflection = whole(at + 10);
        r.wide_last_reflection = whole(at + 11);
        r.scale = get(at + 13);
    }
    e.r_profile = get(309);
    counts_cursor& c = cursor();
    c.address = address;
    c.read_address = address + PREAMBLE;
    c.buffer = PREAMBLE + 1;
    c.points = points;
    c.read = 0;
    list_store().ws_next_free = PREAMBLE + 1 + RECORD + 12;
    if (!workspace_room(1, PREAMBLE + RECORD + 12, COUNTS)) return false;
    n = points;
    return true;
}

bool read_next_count_record(std::array<float, 9>& record) {
    counts_cursor& c = cursor();
    if (c.address < 0 || c.read >= c.points) return list_store_fail(" The counts list has no further point to read");
    if (!fetch_span(c.read_address, c.buffer, RECORD)) return false;
    c.read_address += RECORD;
    ++c.read;
    for (int k = 0; k < 7; ++k) record[static_cast<std::size_t>(k)] = ws_real(c.buffer + k);
    record[7] = record[8] = 0.0f;
    return true;
}

}  // namespace zarn
