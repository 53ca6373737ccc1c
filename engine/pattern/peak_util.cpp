#include "pattern/peak_util.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/bragg.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/numeric_routines.h"
#include "base/numlib_sort.h"
#include "base/text_edit.h"
#include "base/text_fields.h"
#include "pattern/fileutil.h"

namespace zarn {

peak_util_state& peak_util_module() {
    static peak_util_state state;
    return state;
}

void peak_util_release() {
    auto& m = peak_util_module();
    m.peak_list.release();
    m.found_peak_list.release();
}

namespace {

float background_at(std::span<const float> bg, std::int32_t k) {
    return bg.empty() ? 0.0f : bg[static_cast<std::size_t>(k - 1)];
}

}  // namespace

// ---------------------------------------------------------------------------
// One peak
// ---------------------------------------------------------------------------

std::pair<std::int32_t, std::int32_t> peak_index_range(const PEAK_TYPE& peak, std::span<const float> x) {
    return {find_nearest_index(x, peak.two_theta - 2.0f * peak.fwhm),
            find_nearest_index(x, peak.two_theta + 2.0f * peak.fwhm)};
}

void peak_take_from_pattern(PEAK_TYPE& peak, std::span<const float> x, std::span<const float> y,
                            std::span<const float> bg) {
    const std::int32_t k = find_nearest_index(x, peak.two_theta);
    if (k < 1) return;
    peak.height = y[static_cast<std::size_t>(k - 1)] - background_at(bg, k);
}

void peak_integrate(PEAK_TYPE& peak, std::span<const float> x, std::span<const float> y,
                    std::span<const float> bg) {
    const auto [i1, i2] = peak_index_range(peak, x);
    if (i1 < 1 || i2 <= i1) {
        peak.area = 0.0f;
        return;
    }
    double sum = 0.0;
    for (std::int32_t i = i1 + 1; i <= i2; ++i) {
        const float a = y[static_cast<std::size_t>(i - 2)] - background_at(bg, i - 1);
        const float b = y[static_cast<std::size_t>(i - 1)] - background_at(bg, i);
        sum += 0.5f * (a + b) * (x[static_cast<std::size_t>(i - 1)] - x[static_cast<std::size_t>(i - 2)]);
    }
    peak.area = static_cast<float>(sum);
}

float peak_update_d(PEAK_TYPE& peak, float wavelength) {
    peak.d_spacing = d_from_two_theta(peak.two_theta, wavelength);
    return peak.d_spacing;
}

void set_peak_2theta(PEAK_TYPE& peak, float value, float wavelength) {
    peak.two_theta = value;
    peak_update_d(peak, wavelength);
}

// ---------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------

std::int32_t peak_list_size(const peak_array& list) {
    return list.size();
}

void resize_peak_list(peak_array& list, std::int32_t n, bool keep) {
    if (n == 0) {
        list.release();
        return;
    }
    if (!list.allocated() || !keep) {
        list.allocate(n);
        return;
    }
    if (n == list.size()) return;
    list.values().resize(static_cast<std::size_t>(std::max(n, 0)));
}

void reset_peak_list(peak_array& list, std::int32_t n) {
    if (n < 0 || (list.allocated() && n == list.size())) return;
    if (n == 0) {
        list.release();
        return;
    }
    list.allocate(n);
}

void copy_peak_list(peak_array& destination, const peak_array& source) {
    destination = source;
}

void free_peak_list(peak_array& list) {
    list.release();
}

void append_peak_list(peak_array& list, const peak_array& more) {
    if (more.empty() && list.allocated()) return;
    const std::vector<PEAK_TYPE> add = more.values();  // `more` may be `list` itself
    resize_peak_list(list, list.size() + static_cast<std::int32_t>(add.size()));
    std::copy(add.begin(), add.end(), list.values().end() - static_cast<std::ptrdiff_t>(add.size()));
}

void add_peak(peak_array& list, const PEAK_TYPE& peak, int mode) {
    if (list.empty()) {
        list = peak_array{peak};
        return;
    }
    auto& v = list.values();
    if (mode == 1) {
        v.push_back(peak);
    } else if (mode == 2) {
        const std::vector<float> tt = peak_positions(list);
        std::int32_t k = find_nearest_index(tt, peak.two_theta);
        if (peak.two_theta > tt[static_cast<std::size_t>(k - 1)]) ++k;
        v.insert(v.begin() + (k - 1), peak);
    }
}

void move_peak(peak_array& list, std::int32_t i, std::int32_t j) {
    auto& v = list.values();
    if (i == j || i < 1 || j < 1 || i > list.size() || j > list.size() + 1) return;
    const PEAK_TYPE p = v[static_cast<std::size_t>(i - 1)];
    v.erase(v.begin() + (i - 1));
    const std::int32_t target = i < j ? j - 1 : j;
    v.insert(v.begin() + (target - 1), p);
}

void replace_peak_ordered(peak_array& list, const PEAK_TYPE& peak, std::int32_t k) {
    if (k < 1 || k > list.size()) return;
    const std::vector<float> tt = peak_positions(list);
    std::int32_t f = find_nearest_index(tt, peak.two_theta);
    if (peak.two_theta > tt[static_cast<std::size_t>(f - 1)]) ++f;
    list(k) = peak;
    if (f == k || f == k + 1) return;
    move_peak(list, k, f);
}

void remove_peak_at(peak_array& list, std::int32_t k) {
    if (k < 1 || k > list.size()) return;
    auto& v = list.values();
    v.erase(v.begin() + (k - 1));
    if (v.empty()) list.release();
}

void remove_peak_at_2theta(peak_array& list, float t) {
    if (list.empty()) return;
    const std::vector<float> tt = peak_positions(list);
    const std::int32_t k = find_nearest_index(tt, t);
    if (std::fabs(tt[static_cast<std::size_t>(k - 1)] - t) <= PEAK_POSITION_TOLERANCE) remove_peak_at(list, k);
}

void remove_peak_indices(peak_array& list, std::span<const std::int32_t> positions) {
    if (list.empty() || positions.empty()) return;
    for (std::int32_t p : positions)
        if (p >= 1 && p <= list.size()) list(p).mark = PEAK_REMOVE_MARK;
    purge_marked_peaks(list);
}

void purge_marked_peaks(peak_array& list) {
    if (!list.allocated()) return;
    std::erase_if(list.values(), [](const PEAK_TYPE& p) { return p.mark == PEAK_REMOVE_MARK; });
    if (list.empty()) list.release();
}

void mark_peaks_in_range(peak_array& list, float t1, float t2, std::int32_t value, bool outside) {
    if (t1 > t2) return;
    for (PEAK_TYPE& p : list) {
        const bool inside = p.two_theta >= t1 && p.two_theta <= t2;
        const bool beyond = p.two_theta <= t1 || p.two_theta >= t2;
        if (outside ? beyond : inside) p.mark = value;
    }
}

void clear_peak_marks(peak_array& list) {
    for (PEAK_TYPE& p : list) p.mark = 0;
}

void sort_peak_list(peak_array& list, int key) {
    const int k = std::abs(key);
    if (list.empty() || k < 1 || k > 3) return;
    const std::size_t n = static_cast<std::size_t>(list.size());
    std::vector<float> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        const PEAK_TYPE& p = list[i];
        keys[i] = k == 1 ? p.two_theta : k == 2 ? p.height : p.height / p.fwhm;
    }
    std::vector<int> index(n);
    indexx_sp(keys, index);
    if (key < 0) std::reverse(index.begin(), index.end());
    std::vector<PEAK_TYPE> sorted(n);
    for (std::size_t i = 0; i < n; ++i) sorted[i] = list[static_cast<std::size_t>(index[i] - 1)];
    list.values() = std::move(sorted);
}

bool same_peak_2theta(const PEAK_TYPE& a, const PEAK_TYPE& b) {
    return std::fabs(a.two_theta - b.two_theta) <= PEAK_POSITION_TOLERANCE;
}

bool same_peak_d(const PEAK_TYPE& a, const PEAK_TYPE& b) {
    return std::fabs(a.d_spacing - b.d_spacing) <= PEAK_POSITION_TOLERANCE;
}

bool contains_2theta(std::span<const float> values, float v) {
    return std::any_of(values.begin(), values.end(),
                       [v](float t) { return std::fabs(t - v) <= PEAK_POSITION_TOLERANCE; });
}

std::vector<float> peak_positions(const peak_array& list) {
    std::vector<float> tt;
    tt.reserve(static_cast<std::size_t>(list.size()));
    for (const PEAK_TYPE& p : list) tt.push_back(p.two_theta);
    return tt;
}

float fwhm_at(const peak_array& list, float t) {
    const std::int32_t n = list.size();
    if (n == 0) return 0.2f;
    if (n == 1) return list(1).fwhm;
    const std::int32_t k = find_nearest_index(peak_positions(list), t);
    auto mean = [&](std::int32_t a, std::int32_t b) { return 0.5f * (list(a).fwhm + list(b).fwhm); };
    if (k == 1) return list(1).two_theta > t ? list(1).fwhm : mean(1, 2);
    if (k == n) return t >= list(n).two_theta ? list(n).fwhm : mean(n, n - 1);
    return t >= list(k).two_theta ? mean(k, k + 1) : mean(k, k - 1);
}

float pattern_value_at(float t, std::span<const float> x, std::span<const float> y, std::span<const float> bg) {
    const std::int32_t k = find_nearest_index(x, t);
    if (k < 1) return 0.0f;
    return y[static_cast<std::size_t>(k - 1)] - background_at(bg, k);
}

void set_peak_list_columns(peak_array& list, std::optional<std::int32_t> n, const peak_columns& c) {
    if (n) reset_peak_list(list, *n);
    const std::size_t m = static_cast<std::size_t>(list.size());
    auto fits = [m](auto span) { return !span.empty() && span.size() >= m; };
    for (std::size_t i = 0; i < m; ++i) {
        PEAK_TYPE& p = list[i];
        if (fits(c.two_theta) && c.wavelength) {
            p.two_theta = c.two_theta[i];
            p.d_spacing = d_from_two_theta(p.two_theta, *c.wavelength);
        }
        if (fits(c.height)) p.height = c.height[i];
        if (fits(c.fwhm)) p.fwhm = c.fwhm[i];
        if (fits(c.aux_value)) p.aux_value = c.aux_value[i];
        if (fits(c.mark)) p.mark = c.mark[i];
        if (c.refine_flag) p.refine_flag = *c.refine_flag;
    }
}

std::int32_t get_peak_list_columns(const peak_array& list, std::span<float> two_theta, std::span<float> height,
                                   std::span<float> fwhm, std::span<float> aux_value,
                                   std::span<std::int32_t> mark) {
    const std::size_t count = std::min(two_theta.size(), static_cast<std::size_t>(list.size()));
    for (std::size_t i = 0; i < count; ++i) {
        const PEAK_TYPE& p = list[i];
        two_theta[i] = p.two_theta;
        if (i < height.size()) height[i] = p.height;
        if (i < fwhm.size()) fwhm[i] = p.fwhm;
        if (i < aux_value.size()) aux_value[i] = p.aux_value;
        if (i < mark.size()) mark[i] = p.mark;
    }
    return static_cast<std::int32_t>(count);
}

// ---------------------------------------------------------------------------
// The "Peak positions" table
// ---------------------------------------------------------------------------

void print_peak_table(const peak_array& list, std::optional<int> unit, std::optional<std::string_view> file_name,
                      std::optional<std::int32_t> first, std::optional<std::int32_t> last,
                      std::optional<std::string_view> title) {
    const std::int32_t n = list.size();
    if (n == 0) return;
    FILE_HANDLE handle;
    std::optional<int> out = unit;
    bool opened = false;
    if (file_name) {
        open_file_handle(handle, *file_name, "w");
        if (file_handle_ok(handle)) {
            out = file_handle_unit(handle);
            opened = true;
        } else {
            // The user chose this file: a failed open must not pass unnoticed.
            const std::string why = trimmed_text(handle.message);
            show_message("ERROR",
                         "The peak table cannot be written to " + trimmed_text(*file_name) +
                             (why.empty() ? std::string() : ": " + why),
                         MSG_ERROR);
        }
    }
    if (!out) return;
    const std::int32_t i1 = std::max<std::int32_t>(1, first.value_or(1));
    const std::int32_t i2 = std::min<std::int32_t>(last.value_or(n), n);
    float imax = -std::numeric_limits<float>::infinity();
    for (const PEAK_TYPE& p : list) imax = std::max(imax, p.height);
    const std::string rule = "  " + std::string(63, '-');
    fio::write_line(*out, rule);
    if (title)
        fio::write_line(*out, "  " + center_text(trimmed_text(*title), 63));
    else
        fio::write_line(*out, "                          Peak positions");
    fio::write_line(*out, rule);
    fio::write_line(*out, "             2theta           d            FWHM     100.*I/Imax");
    fio::write_line(*out, rule);
    for (std::int32_t i = i1; i <= i2; ++i) {
        const PEAK_TYPE& p = list(i);
        // A list of zero heights has no relative intensities: they print as 0.
        const float rel = imax != 0.0f && std::isfinite(imax) ? 100.0f * p.height / imax : 0.0f;
        fio::write_line(*out, fio::format("(I5,')',4X,F10.4,2X,F12.6,4X,F10.4,4X,F8.2)",
                                          {i, p.two_theta, p.d_spacing, p.fwhm, rel}));
    }
    if (opened) close_file_handle(handle);
}

// ---------------------------------------------------------------------------
// Project-file section
// ---------------------------------------------------------------------------

void write_peak_section(fio::record_writer& out, const peak_array& list) {
    const std::int32_t n = peak_list_size(list);
    out.put(n);
    out.end_record();
    if (n <= 0) return;
    for (const PEAK_TYPE& p : list) {
        out.put(p.two_theta).put(p.d_spacing).put(p.height).put(p.area).put(p.fwhm).put(p.aux_value);
        out.put(p.mark).put(p.refine_flag).put(p.unindexed_mark);
    }
    out.end_record();
}

void read_peak_section(fio::record_reader& in, peak_array& list, ERROR_TYPE& status) {
    clear_error(status);
    status.code = 0;
    auto fail = [&] {
        list.release();
        set_error(status, "Error on reading peak positions");
    };
    std::int32_t n = 0;
    if (!in.next_record() || !in.get(n)) return fail();
    if (n == 0) return;
    // The count must match the next record before any storage is taken, so
    // that a damaged count cannot ask for a huge list.
    if (n < 0 || !in.next_record() || in.record_length() != static_cast<std::size_t>(n) * PEAK_RECORD_BYTES)
        return fail();
    peak_array read;
    read.allocate(n);
    for (PEAK_TYPE& p : read) {
        if (!(in.get(p.two_theta) && in.get(p.d_spacing) && in.get(p.height) && in.get(p.area) &&
              in.get(p.fwhm) && in.get(p.aux_value) && in.get(p.mark) && in.get(p.refine_flag) &&
              in.get(p.unindexed_mark)))
            return fail();
    }
    list = std::move(read);
}

}  // namespace zarn
