// Alternative peak-detection loops: second-derivative runs, a traced
// first-derivative search, and the plain maxima of a pattern.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/fortran_io.h"
#include "pattern/pattern_smoothing.h"
#include "pattern/peaks/peak_points.h"
#include "pattern/peaks/peak_search.h"

namespace zarn {

namespace {

using peak_points::at;
using peak_points::first_maximum;

/// Mean step and the nearest whole number of steps in the expected width.
std::int32_t width_in_steps(std::span<const float> x, float width, float& step) {
    const std::size_t n = x.size();
    step = 0.0f;
    if (n < 2) return 0;
    double sum = 0.0;
    for (std::size_t j = 1; j < n; ++j) sum += x[j] - x[j - 1];
    step = static_cast<float>(sum / static_cast<double>(n - 1));
    if (!(step > 0.0f)) return 0;
    return static_cast<std::int32_t>(std::lround(width / step));
}

void grow(peak_array& peaks, std::int32_t count, std::int32_t& capacity) {
    if (count > capacity) {
        capacity += 100;
        resize_peak_list(peaks, capacity);
    }
}

/// The list rules after a detection loop: resize, purge, sort, background and
/// area, copy to `found`, relative-height filter, max_peaks cut, final sort.
void finish_detection(PEAK_SEARCH_TYPE& s, std::span<const float> x, std::span<const float> y,
                      peak_array& peaks, std::int32_t& count, peak_array* found) {
    resize_peak_list(peaks, count);
    purge_marked_peaks(peaks);
    sort_peak_list(peaks, 1);
    peak_background_area(peaks, x, y);
    if (found) copy_peak_list(*found, peaks);
    count = peaks.size();
    filter_peaks_by_height(peaks, s.threshold / 100.0f, count);
    if (s.max_peaks > 0 && s.max_peaks < count) {
        sort_peak_list(peaks, -2);
        s.threshold = 100.0f * peaks(s.max_peaks + 1).height / peaks(1).height;
        count = s.max_peaks;
        resize_peak_list(peaks, count);
    }
    sort_peak_list(peaks, 1);
}

}  // namespace

void detect_peaks_second_derivative(PEAK_SEARCH_TYPE& s, std::span<const float> x, std::span<const float> y,
                                    peak_array& peaks, std::int32_t& count, float scale, peak_array* found) {
    const std::int32_t n = static_cast<std::int32_t>(std::min(x.size(), y.size()));
    reset_peak_list(peaks, 100);
    std::int32_t capacity = 100;
    count = 0;
    std::vector<float> ys(static_cast<std::size_t>(n)), d2(ys.size());
    for (std::int32_t i = 1; i <= n; ++i) ys[at(i)] = scale * y[at(i)];
    float step = 0.0f;
    const std::int32_t p0 = std::min(width_in_steps(x, s.expected_fwhm, step), 100);
    std::int32_t nl = p0, limit = 2 * p0;
    if (2 * p0 < 2) {
        const std::int32_t half = (p0 + 1) / 2;  // ceil(P0 / 2) for P0 >= 0
        nl = half + 1;
        limit = 2 * half + 2;
    }
    if (n > 0) savgol_smooth(d2, ys, nl, nl, 2, std::min(s.max_order, limit));
    std::int32_t last = -1;
    for (std::int32_t k = 3; k <= n - 3; ++k) {
        if (!(d2[at(k)] < 0.0f)) continue;
        const std::int32_t s0 = k;
        bool ended = false;
        while (d2[at(k)] <= 0.0f) {
            ++k;
            if (k >= n - 2) {
                ended = true;
                break;
            }
        }
        if (ended) break;  // a run still open near the end is dropped with the rest of the scan
        const std::int32_t p = first_maximum(y, std::max(s0 - 2, 1), k);
        if (p != last) {
            last = p;
            if (std::fabs(d2[at(p)]) >= 0.01f) {
                ++count;
                grow(peaks, count, capacity);
                PEAK_TYPE fresh;
                fresh.two_theta = x[at(p)];
                fresh.height = y[at(p)];
                fresh.fwhm = x[at(k)] - x[at(s0 - 1)];
                peaks(count) = fresh;
            }
        }
    }
    finish_detection(s, x, y, peaks, count, found);
}

void detect_peaks_traced(PEAK_SEARCH_TYPE& s, std::span<const float> x, std::span<const float> y,
                         peak_array& peaks, std::int32_t& count, float scale) {
    const std::int32_t n = static_cast<std::int32_t>(std::min(x.size(), y.size()));
    reset_peak_list(peaks, 100);
    std::int32_t capacity = 100;
    count = 0;
    std::vector<float> ys(static_cast<std::size_t>(n)), d1(ys.size());
    for (std::int32_t i = 1; i <= n; ++i) ys[at(i)] = scale * y[at(i)];
    float step = 0.0f;
    std::int32_t nl = width_in_steps(x, s.expected_fwhm, step);
    if (nl < 1) {
        // A width below half a step gives no window at all, which no
        // derivative filter accepts: one point on each side is the least.
        fio::write_line(0, fio::list_directed({"npoints below 1, raised to 1 for the width", s.expected_fwhm}));
        nl = 1;
    }
    const std::int32_t order = std::min(s.max_order, 2 * nl);
    fio::write_line(0, fio::list_directed({"npoints=", nl, step, order}));
    if (n > 0) savgol_smooth(d1, ys, nl, nl, 1, order);
    float dmax = 0.0f;
    for (float& v : d1) {
        v = -v;
        dmax = std::max(dmax, std::fabs(v));
    }
    if (dmax > 0.0f)
        for (float& v : d1) v = 100.0f * v / dmax;
    const std::int32_t v = nl / 2 <= 4 ? 3 : static_cast<std::int32_t>(std::lround(0.7f * static_cast<float>(nl)));
    fio::write_line(0, fio::list_directed({"NPRANGE=", v}));
    std::int32_t last = -1, skipped = 0;
    for (std::int32_t w = 1; w <= n - 1; ++w) {
        if (!(d1[at(w)] < 0.0f && 0.0f < d1[at(w + 1)] && d1[at(w + 1)] - d1[at(w)] > s.min_rise &&
              ys[at(w)] > 10.0f * s.threshold))
            continue;
        const std::int32_t e = std::max(w - v, 1), f = std::min(w + v, n);
        float tt = 0.0f, height = 0.0f, width = 0.0f;
        std::int32_t p = 0;
        if (f - e < 3) {
            p = first_maximum(ys, e, f);
            if (p == last) continue;
            tt = x[at(p)];
            height = y[at(p)];
            width = 0.1f;
            last = p;
        } else {
            float fit = std::numeric_limits<float>::quiet_NaN();
            for (std::int32_t h = v + 5; h >= std::max(v - 5, 3); --h) {
                float c = 0.0f, ht = 0.0f, fw = 0.0f;
                std::int32_t failed = 0;
                fit_gaussian_peak(x, y, w, h, c, ht, fw, failed);
                if (!std::isnan(fw)) {
                    fit = fw;
                    break;
                }
            }
            p = first_maximum(ys, e, f);
            if (p == e || p == f || p - last < v) continue;
            last = p;
            const bool outside = x[at(p)] < x[at(e)] || x[at(p)] > x[at(f)];
            if (fit > 2.0f || outside) {
                tt = x[at(p)];
                height = y[at(p)];
                width = 0.1f;
                fio::write_line(0, fio::list_directed({"peak recomupeted=", tt, height, 0.1f, outside}));
            } else {
                tt = x[at(p)];
                height = y[at(p)];
                width = fit;
            }
        }
        if (std::isnan(width) || scale * height < 10.0f * s.threshold) {
            fio::write_line(0, fio::list_directed({"skip this peak:", tt, height, std::isnan(width), std::isnan(tt),
                                                   std::isnan(height), scale * height}));
            ++skipped;
            continue;
        }
        ++count;
        grow(peaks, count, capacity);
        PEAK_TYPE fresh;
        fresh.two_theta = tt;
        fresh.height = height;
        fresh.fwhm = width;
        peaks(count) = fresh;
    }
    resize_peak_list(peaks, count);
    if (s.max_peaks > 0 && s.max_peaks < count) {
        sort_peak_list(peaks, -2);
        s.threshold = scale * peaks(s.max_peaks + 1).height / 10.0f;
        count = s.max_peaks;
        resize_peak_list(peaks, count);
    }
    sort_peak_list(peaks, 1);
    if (skipped >= 1) {
        // With no peak kept the share is that of every candidate.
        const float share = count > 0 ? 100.0f * static_cast<float>(skipped) / static_cast<float>(count) : 100.0f;
        fio::write_line(6, fio::list_directed({"NAN_peaks=", skipped, share}));
    }
}

void find_pattern_maxima(std::span<const float> x, std::span<const float> y, std::int32_t smooth_points,
                         point_list& points, std::int32_t& count) {
    const std::int32_t n = static_cast<std::int32_t>(std::min(x.size(), y.size()));
    allocate_points(points, 100);
    std::int32_t capacity = 100;
    count = 0;
    // Order 2 needs at least one point on each side of the centre.
    const std::int32_t sp = std::max(smooth_points, 1);
    std::vector<float> d1(static_cast<std::size_t>(n));
    if (n > 0) savgol_smooth(d1, y, sp, sp, 1, 2);
    const std::int32_t c = static_cast<std::int32_t>(std::lround(static_cast<float>(sp) / 2.0f));
    std::int32_t last = -1;
    for (std::int32_t k = 2; k <= n; ++k) {
        if (!(d1[at(k - 1)] > 0.0f && d1[at(k)] < 0.0f)) continue;
        const std::int32_t p = first_maximum(y, std::max(k - c, 1), std::min(k + c, n));
        if (p == last) continue;
        ++count;
        if (count > capacity) {
            capacity += 100;
            resize_points_keep(points, capacity);
        }
        points[at(count)] = POINT_TYPE{x[at(p)], y[at(p)]};
        last = p;
    }
    resize_points_keep(points, count);
}

}  // namespace zarn
