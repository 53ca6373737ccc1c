// Checks of the interval limits the user sets in the interval dialog: each
// extraction interval wide enough, a narrow single peak, reflections in
// every interval and no gap between neighbours; a change that breaks a rule
// is put back with a warning, an accepted one refreshes the table and, when
// the single peak moved, measures it again.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "base/arrayutil.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_internal.h"
#include "pattern/extraction/extraction_state.h"

namespace zarn {

namespace {

void interval_warning(const std::string& text, const char* title = "warning") {
    show_message(title, text.substr(0, 256), MSG_WARNING);
}

void put_back_entry(int entry) {
    auto& ex = extraction_module();
    const std::size_t e = static_cast<std::size_t>(entry - 1);
    const auto& s = ex.saved_interval_points[e];
    ex.interval_first_point[e] = s[0];
    ex.interval_last_point[e] = s[1];
    ex.interval_wide_first_point[e] = s[2];
    ex.interval_wide_last_point[e] = s[3];
}

// The point nearest to x in column 7, or 0 / n_points + 1 beyond the ends.
int nearest_or_outside(float x) {
    const auto& ex = extraction_module();
    if (x < pattern_at(1, 7) - 0.5f * ex.twotheta_step) return 0;
    if (x > pattern_at(ex.n_points, 7) + 0.5f * ex.twotheta_step) return ex.n_points + 1;
    return nearest_point(x);
}

// The single peak measured again on entry 1: zero shift, width and shape
// laws restarted from it.
void measure_single_peak() {
    auto& ex = extraction_module();
    const int f = ex.interval_first_point[0], l = ex.interval_last_point[0];
    ex.interval_wide_first_point[0] = f;
    ex.interval_wide_last_point[0] = l;
    float ymax = -1e10f, xmax = 0.0f, ymin = 1e10f;
    for (int p = f; p <= l; ++p) {
        if (pattern_at(p, 2) > ymax) ymax = pattern_at(p, 2), xmax = pattern_at(p, 1);
        ymin = std::min(ymin, pattern_at(p, 2));
    }
    const int r = ex.interval_first_reflection[0];
    if (r > 0) ex.zero_shift = 0.5f * (xmax - ex.reflection_2theta[static_cast<std::size_t>(r - 1)]);
    const float h = 0.5f * (ymax - ymin);
    float left = 0.0f, right = 0.0f, bl = 1e11f, br = 1e11f;
    for (int p = f; p <= l; ++p) {
        const float x = pattern_at(p, 1), d = std::fabs(pattern_at(p, 2) - ymin - h);
        if (d < bl && x < xmax) bl = d, left = x;
        else if (d < br && x > xmax) br = d, right = x;
    }
    const float fwhm = right - left;
    ex.single_peak_fwhm = fwhm;
    ex.fwhm_coeff = {fwhm * fwhm, 0.0f, 0.0f};
    ex.shape_coeff = {ex.profile_kind == 4 ? 0.5f : (ex.radiation_kind == 1 ? 1.6f : 0.8f), 0.0f, 0.0f};
    if (fwhm > 0.0f) ex.peak_width_factor = (ex.interval_end_2theta[0] - ex.interval_start_2theta[0]) / fwhm;
}

}  // namespace

void refresh_interval_table(int& empty_found, int& empty_interval) {
    auto& ex = extraction_module();
    const int N = ex.interval_entries;
    if (N < 2) return;
    const auto tt = [&](int j) { return ex.reflection_2theta[static_cast<std::size_t>(j - 1)]; };
    auto first_at_or_above = [&](float x) {
        for (int j = 1; j <= ex.n_reflections; ++j)
            if (tt(j) >= x) return j;
        return 0;
    };
    auto last_at_or_below = [&](float x) {
        for (int j = ex.n_reflections; j >= 1; --j)
            if (tt(j) <= x) return j;
        return 0;
    };
    for (int i = 1; i <= N - 1; ++i) {
        const std::size_t e = static_cast<std::size_t>(i - 1);
        const int fp = ex.interval_first_point[e], lp = ex.interval_last_point[e];
        const float s = pattern_at(fp, 7), en = pattern_at(lp, 7);
        ex.interval_start_2theta[e] = s;
        ex.interval_end_2theta[e] = en;
        ex.interval_wide_last_point[e] = lp;
        ex.interval_first_reflection[e] = first_at_or_above(s);
        ex.interval_last_reflection[e] = last_at_or_below(en);
        // An entry above the last reflection or below the first has none either.
        if (ex.interval_first_reflection[e] == 0 || ex.interval_last_reflection[e] == 0 ||
            ex.interval_first_reflection[e] > ex.interval_last_reflection[e]) {
            empty_found = 1;
            empty_interval = i - 1;
        }
        float ws = s, we = en;
        int wf = fp, wl = lp;
        const bool upward_only = i == 2 || (i == 1 && ex.no_single_peak != 0);
        if (N == 3 && i == 2) {
            // A single extraction interval keeps its own limits.
        } else if (upward_only) {
            we = en + 3.0f;
            const int q = nearest_or_outside(en + 3.0f);
            wl = q > ex.n_points ? lp : q;
            if (we > ex.twotheta_max) we = en;
        } else if (i == N - 1) {
            ws = s - 3.0f;
            const int q = nearest_or_outside(s - 3.0f);
            wf = q < 1 ? fp : q;
            if (ws < 1.0f) ws = s;
        } else {
            ws = s - 3.0f;
            we = en + 3.0f;
            const int q1 = nearest_or_outside(s - 3.0f), q2 = nearest_or_outside(en + 3.0f);
            wf = q1 < 1 ? fp : q1;
            wl = q2 > ex.n_points ? lp : q2;
            if (ws < 1.0f) ws = s;
            if (we > ex.twotheta_max) we = en;
        }
        ex.interval_wide_start_2theta[e] = ws;
        ex.interval_wide_end_2theta[e] = we;
        ex.interval_wide_first_point[e] = wf;
        ex.interval_wide_last_point[e] = wl;
        ex.interval_wide_first_reflection[e] = first_at_or_above(ws);
        ex.interval_wide_last_reflection[e] = last_at_or_below(we);
    }
    const std::size_t n = static_cast<std::size_t>(N - 1), a = 1, b = static_cast<std::size_t>(N - 2);
    ex.interval_start_2theta[n] = ex.interval_start_2theta[a];
    ex.interval_wide_start_2theta[n] = ex.interval_wide_start_2theta[a];
    ex.interval_first_reflection[n] = ex.interval_first_reflection[a];
    ex.interval_wide_first_reflection[n] = ex.interval_wide_first_reflection[a];
    ex.interval_first_point[n] = ex.interval_first_point[a];
    ex.interval_wide_first_point[n] = ex.interval_wide_first_point[a];
    ex.interval_end_2theta[n] = ex.interval_end_2theta[b];
    ex.interval_wide_end_2theta[n] = ex.interval_wide_end_2theta[b];
    ex.interval_last_reflection[n] = ex.interval_last_reflection[b];
    ex.interval_wide_last_reflection[n] = ex.interval_wide_last_reflection[b];
    ex.interval_last_point[n] = ex.interval_last_point[b];
    ex.interval_wide_last_point[n] = ex.interval_wide_last_point[b];
}

void check_intervals(int& status) {
    auto& ex = extraction_module();
    const int N = ex.interval_entries;
    if (N < 3 || N > EXTRACTION_ENTRIES) return;
    ex.min_interval_range = ex.radiation_kind == 1 ? 19.0f : (ex.synchrotron ? 4.0f : 8.0f);
    const float widest_peak = ex.radiation_kind == 0 ? 3.0f : 4.0f;
    auto changed = [&](int entry) {
        const std::size_t e = static_cast<std::size_t>(entry - 1);
        return ex.interval_first_point[e] != ex.saved_interval_points[e][0] ||
               ex.interval_last_point[e] != ex.saved_interval_points[e][1];
    };
    bool intervals_changed = false;
    for (int i = 2; i <= N - 1; ++i) {
        const std::size_t e = static_cast<std::size_t>(i - 1);
        intervals_changed = intervals_changed || changed(i);
        const float range = pattern_at(ex.interval_last_point[e], 7) - pattern_at(ex.interval_first_point[e], 7);
        if (range <= ex.min_interval_range && ex.twotheta_max - ex.twotheta_min > ex.min_interval_range) {
            interval_warning("You have selected the interval " + fio::fmt_i(i - 1, 3) + " whose range is less than" +
                             fio::fmt_f(ex.min_interval_range, 8, 2) + " degrees : modify again");
            put_back_entry(i);
            status = -1;
            return;
        }
    }
    bool peak_moved = false;
    if (!changed(1)) {
        if (!intervals_changed) {
            // Nothing changed: the single peak as it stands is accepted again.
            ex.accepted_single_peak = {ex.interval_start_2theta[0], ex.interval_end_2theta[0]};
            ex.accepted_single_peak_points = {ex.interval_first_point[0], ex.interval_last_point[0]};
            return;
        }
    } else {
        const float width = pattern_at(ex.interval_last_point[0], 1) - pattern_at(ex.interval_first_point[0], 1);
        if (width > widest_peak && ex.no_single_peak == 0) {
            interval_warning("You selected a single peak whose range is greater than" + fio::fmt_f(widest_peak, 6, 3) +
                                 " degrees :try again to modify it",
                             "Warning");
            put_back_entry(1);
            status = -1;
            return;
        }
        peak_moved = true;
    }
    int empty = 0, which = 0;
    refresh_interval_table(empty, which);
    if (empty != 0) {
        if (which == 0)
            interval_warning("You have selected the single peak interval  without reflections:try again to modify it");
        else
            interval_warning("You have selected the interval " + fio::fmt_i(which, 3) +
                             " without reflections:try again to modify it");
        put_back_entry(which + 1);
        int ignored = 0, unused = 0;
        refresh_interval_table(ignored, unused);
        status = -1;
        return;
    }
    if (peak_moved && ex.no_single_peak == 0) measure_single_peak();
    for (int i = 2; i <= N - 1; ++i) {
        const std::size_t e = static_cast<std::size_t>(i - 1);
        if (i + 1 <= N - 1 && ex.interval_last_point[e] < ex.interval_first_point[e + 1]) {
            interval_warning("The selected intervals" + fio::fmt_i(i - 1, 3) + fio::fmt_i(i, 3) +
                             " are not in overlapping :try again to modify them");
            put_back_entry(i);
            put_back_entry(i + 1);
            int ignored = 0, unused = 0;
            refresh_interval_table(ignored, unused);
            status = -1;
            return;
        }
    }
    ex.accepted_single_peak = {ex.interval_start_2theta[0], ex.interval_end_2theta[0]};
    ex.accepted_single_peak_points = {ex.interval_first_point[0], ex.interval_last_point[0]};
}

void apply_interval_limits(std::span<const float> start, std::span<const float> end) {
    auto& ex = extraction_module();
    for (int e = 0; e < EXTRACTION_ENTRIES; ++e) {
        const std::size_t u = static_cast<std::size_t>(e);
        ex.saved_interval_points[u] = {ex.interval_first_point[u], ex.interval_last_point[u],
                                       ex.interval_wide_first_point[u], ex.interval_wide_last_point[u]};
    }
    const std::size_t count = std::min({start.size(), end.size(), static_cast<std::size_t>(EXTRACTION_ENTRIES - 1)});
    int kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        ex.interval_first_point[i] = nearest_point(start[i]);
        ex.interval_last_point[i] = nearest_point(end[i]);
        kept = static_cast<int>(i) + 1;
        if (i > 0 && end[i] >= ex.twotheta_max) break;
    }
    if (kept >= 2) ex.interval_entries = kept + 1;
    int status = 0;
    check_intervals(status);
}

}  // namespace zarn
