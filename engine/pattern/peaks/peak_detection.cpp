// The peak detection loop: candidates at the zero crossings of a smoothed
// third derivative, placed at a local maximum, with a Gaussian width.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/fortran_io.h"
#include "base/lsq.h"
#include "pattern/pattern_smoothing.h"
#include "pattern/peaks/peak_points.h"
#include "pattern/peaks/peak_search.h"

namespace zarn {

namespace {

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

using peak_points::at;
using peak_points::first_maximum;

/// Gaussian estimate over points i1..i2 (1-based); every output is not a
/// number when a count is not positive or the parabola does not open downward.
void gaussian_estimate(std::span<const float> x, std::span<const float> y, std::int32_t i1, std::int32_t i2,
                       float& centre, float& height, float& fwhm) {
    centre = height = fwhm = NOT_A_NUMBER;
    const std::size_t m = static_cast<std::size_t>(i2 - i1 + 1);
    std::vector<float> z(m);
    for (std::size_t j = 0; j < m; ++j) {
        const float v = y[at(i1) + j];
        // The logarithm of a count of 0 or less fails the whole estimate
        // (checked here, so that the fit never sees a value that is not a number).
        if (!(v > 0.0f)) return;
        z[j] = std::log(v);
    }
    float a[3];
    float stats[2];
    fit_linear_svd(x.subspan(at(i1), m), z, a, stats);
    const float mean = stats[0], sd = stats[1];
    centre = mean - a[1] * sd / (2.0f * a[2]);
    height = std::exp(a[0] - a[1] * a[1] / (4.0f * a[2]));
    fwhm = 2.35482f * sd / std::sqrt(-2.0f * a[2]);  // not a number for a2 >= 0
}

}  // namespace

void fit_gaussian_peak(std::span<const float> x, std::span<const float> y, std::int32_t i, std::int32_t h,
                       float& centre, float& height, float& fwhm, std::int32_t& failed) {
    const std::int32_t n = static_cast<std::int32_t>(std::min(x.size(), y.size()));
    const std::int32_t i1 = std::max(i - h, 1), i2 = std::min(i + h, n);
    if (i2 < i1) {
        centre = height = fwhm = NOT_A_NUMBER;
    } else {
        gaussian_estimate(x, y, i1, i2, centre, height, fwhm);
    }
    failed = std::isnan(centre) || std::isnan(height) || std::isnan(fwhm) ? 1 : 0;
}

std::int32_t interior_maximum(std::span<const float> a, std::int32_t i, std::int32_t j) {
    for (;;) {
        const std::int32_t p = first_maximum(a, i, j);
        if (i >= j) return p;
        if (p == i)
            ++i;
        else if (p == j)
            --j;
        else
            return p;
    }
}

float neighbour_mean_fwhm(std::int32_t i, std::span<const PEAK_TYPE> peaks, std::int32_t k) {
    const std::int32_t m = static_cast<std::int32_t>(peaks.size());
    if (m <= 1) return 0.2f;
    float sum = 0.0f;
    std::int32_t n = 0;
    auto add = [&](std::int32_t a, std::int32_t b) {
        for (std::int32_t j = a; j <= b; ++j) {
            sum += peaks[at(j)].fwhm;
            ++n;
        }
    };
    if (i == 1) {
        add(2, std::min(k + 1, m));
    } else if (i == m) {
        add(std::max(m - k, 1), m - 1);
    } else {
        add(std::max(i - k, 1), i - 1);
        add(i + 1, std::min(i + k, m));
    }
    return n > 0 ? sum / static_cast<float>(n) : 0.2f;
}

void report_fwhm_anomalies(const peak_array& peaks, float factor) {
    const std::int32_t m = peaks.size();
    for (std::int32_t i = 1; i <= m; ++i) {
        const PEAK_TYPE& p = peaks(i);
        const float mean = neighbour_mean_fwhm(i, peaks.values(), 1);
        fio::write_line(0, fio::list_directed({"FW :       ", i, mean, p.fwhm, p.two_theta}));
        if (factor * mean < p.fwhm)
            fio::write_line(0, fio::list_directed({"FW ANOMALA:", i, mean, p.fwhm, p.two_theta}));
    }
}

void detect_peaks(PEAK_SEARCH_TYPE& s, std::span<const float> x, std::span<const float> y, peak_array& peaks,
                  std::int32_t& count, float scale, peak_array* found) {
    const std::int32_t n = static_cast<std::int32_t>(std::min(x.size(), y.size()));
    reset_peak_list(peaks, 100);
    std::int32_t capacity = 100;
    count = 0;
    if (n < 1) {
        resize_peak_list(peaks, 0);
        if (found) copy_peak_list(*found, peaks);
        return;
    }
    std::vector<float> ys(static_cast<std::size_t>(n)), d3(ys.size());
    for (std::int32_t i = 1; i <= n; ++i) ys[at(i)] = scale * y[at(i)];
    const std::int32_t sp = s.smooth_points;
    savgol_smooth(d3, ys, sp, sp, 3, std::min(s.max_order, 2 * sp));
    float dmax = 0.0f;
    for (float v : d3) dmax = std::max(dmax, std::fabs(v));
    // A flat pattern has no crossing: the normalisation would divide by zero.
    if (dmax > 0.0f)
        for (float& v : d3) v = 100.0f * v / dmax;
    else
        std::fill(d3.begin(), d3.end(), 0.0f);

    const std::int32_t g = static_cast<std::int32_t>(std::floor(std::max(0.7f * static_cast<float>(sp), 2.0f)));
    const std::int32_t h_lo = std::max(g - 6, 3), h_hi = g + 6;
    std::int32_t last = -n;
    const float width_threshold = (s.threshold / 100.0f) / (3.0f * s.expected_fwhm);
    auto accepted = [&]() { return std::span<const PEAK_TYPE>(peaks.values().data(), at(count + 1)); };
    auto fallback_width = [&]() {
        return count == 0 ? 1.1f * s.expected_fwhm : neighbour_mean_fwhm(count, accepted(), 5);
    };

    for (std::int32_t i = 1; i <= n - 1; ++i) {
        if (!(d3[at(i)] < 0.0f && d3[at(i + 1)] > 0.0f && d3[at(i + 1)] - d3[at(i)] > s.min_rise &&
              ys[at(i)] > 0.0f))
            continue;
        const std::int32_t lo = std::max(i - g, 1), hi = std::min(i + g, n);
        std::int32_t p = 0;
        float w = NOT_A_NUMBER;
        if (hi - lo <= 2) {
            p = first_maximum(ys, lo, hi);
            if (p == last) continue;
            w = fallback_width();
        } else {
            for (std::int32_t h = h_lo; h <= h_hi; ++h) {
                float c = 0.0f, ht = 0.0f, f = 0.0f;
                gaussian_estimate(x, y, std::max(i - h, 1), std::min(i + h, n), c, ht, f);
                if (!std::isnan(f)) {
                    w = f;
                    break;
                }
            }
            p = interior_maximum(ys, lo, hi);
            const float xp = x[at(p)];
            bool duplicate = false;
            for (std::int32_t k = 1; k <= count; ++k)
                if (std::fabs(peaks(k).two_theta - xp) <= PEAK_POSITION_TOLERANCE) duplicate = true;
            if (duplicate) continue;
            if (count > 0) {
                PEAK_TYPE& q = peaks(count);
                if (0.15f * (w + q.fwhm) > std::fabs(q.two_theta - xp)) {
                    if (q.height >= y[at(p)]) continue;
                    q.mark = PEAK_REMOVE_MARK;  // stays even if a later test drops the candidate
                }
            }
            if (width_threshold > ys[at(p)] / w) continue;
            if (w > 2.0f || xp > x[at(hi)] || xp < x[at(lo)]) {
                p = first_maximum(ys, lo, hi);
                w = fallback_width();
            }
        }
        if (std::isnan(w)) continue;
        ++count;
        if (count > capacity) {
            capacity += 100;
            resize_peak_list(peaks, capacity);
        }
        PEAK_TYPE fresh;
        fresh.two_theta = x[at(p)];
        fresh.d_spacing = 0.0f;
        fresh.height = y[at(p)];
        fresh.area = 0.0f;
        fresh.fwhm = w;
        fresh.aux_value = 0.0f;
        fresh.mark = 0;
        fresh.refine_flag = 1;
        fresh.unindexed_mark = 0;
        peaks(count) = fresh;
        last = p;
    }

    resize_peak_list(peaks, count);
    purge_marked_peaks(peaks);
    sort_peak_list(peaks, 1);
    peak_background_area(peaks, x, y);
    drop_unsupported_peaks(peaks, x, y);
    drop_unresolved_peaks(peaks);
    if (found) copy_peak_list(*found, peaks);
    count = peaks.size();
    filter_peaks_by_height(peaks, s.threshold / 100.0f, count);
    if (s.max_peaks > 0 && s.max_peaks < count) {
        sort_peak_list(peaks, -2);
        const float largest = peaks(1).height;
        s.threshold = 100.0f * peaks(s.max_peaks + 1).height / largest;
        count = s.max_peaks;
        resize_peak_list(peaks, count);
    }
    sort_peak_list(peaks, 1);
}

}  // namespace zarn
