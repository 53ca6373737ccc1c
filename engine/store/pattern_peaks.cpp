#include "store/pattern_peaks.h"

#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "store/list_store.h"

namespace zarn {
namespace {

constexpr int PREAMBLE = 8;

bool count_in_range(int n) {
    if (n >= 0 && n <= PATTERN_PEAK_CAPACITY) return true;
    list_store().failed = true;
    show_message("ERROR",
                 " The pattern peaks list holds at most" + fio::fmt_i(PATTERN_PEAK_CAPACITY, 4) + " peaks, not" +
                     fio::fmt_i(n, 8),
                 MSG_ERROR);
    return false;
}

bool write_peaks(int record) {
    const pattern_peak_state& p = pattern_peak_module();
    const int n = p.found_peak_count;
    if (!count_in_range(n)) return false;
    list_store().ws_next_free = 1;
    std::vector<std::int32_t> w(static_cast<std::size_t>(PREAMBLE + PATTERN_PEAK_CAPACITY * record), 0);
    make_list_preamble(39, w);
    auto put = [&](int word, float v) { w[static_cast<std::size_t>(word - 1)] = real_as_word(v); };
    put(6, PREAMBLE);
    put(7, static_cast<float>(record));
    put(8, static_cast<float>(n));
    for (int i = 1; i <= n; ++i) {
        const int at = 9 + record * (i - 1);
        const auto k = static_cast<std::size_t>(i - 1);
        put(at, p.found_peak_2theta[k]);
        put(at + 1, p.found_peak_height[k]);
        put(at + 2, p.found_peak_fwhm[k]);
        if (record == 5) {
            put(at + 3, p.found_peak_asymmetry[k]);
            put(at + 4, static_cast<float>(p.found_peak_selected[k]));
        }
    }
    return store_list(39, w) && flush_store_pages();
}

bool read_peaks(bool all_words) {
    list_store_state& s = list_store();
    s.ws_next_free = 1;
    int serial = 0, first = 0, last = 0;
    if (!fetch_tracked_list(39, serial, first, last, 1)) return false;
    const int preamble = ws_trunc(first + 5);
    const int record = ws_trunc(first + 6);
    const int n = ws_trunc(first + 7);
    if (!count_in_range(n)) return false;
    // Records must lie inside the fetched list.
    const long end = static_cast<long>(first) + preamble + static_cast<long>(record) * n - 1;
    if (n > 0 && (preamble < 0 || record < 3 || end > last)) {
        s.failed = true;
        show_message("ERROR", missing_list_message(39), MSG_ERROR);
        return false;
    }
    pattern_peak_state& p = pattern_peak_module();
    p.found_peak_count = n;
    for (int i = 1; i <= n; ++i) {
        const int at = first + preamble + record * (i - 1);
        const auto k = static_cast<std::size_t>(i - 1);
        p.found_peak_2theta[k] = ws_real(at);
        p.found_peak_height[k] = ws_real(at + 1);
        p.found_peak_fwhm[k] = ws_real(at + 2);
        if (all_words && record >= 5) {
            p.found_peak_asymmetry[k] = ws_real(at + 3);
            p.found_peak_selected[k] = ws_trunc(at + 4);
        }
    }
    return true;
}

}  // namespace

pattern_peak_state& pattern_peak_module() {
    static pattern_peak_state state;
    return state;
}

void pattern_peak_release() {
    pattern_peak_module() = pattern_peak_state{};
}

bool store_pattern_peak_list() {
    return write_peaks(3);
}

bool store_flagged_peak_list() {
    return write_peaks(5);
}

bool read_pattern_peak_list() {
    return read_peaks(false);
}

bool read_flagged_peak_list() {
    return read_peaks(true);
}

}  // namespace zarn
