// Peak search drivers and settings, and the measurement and selection of the
// peaks found.
#include "pattern/peaks/peak_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/bragg.h"
#include "base/numeric_routines.h"
#include "pattern/peaks/peak_points.h"

namespace zarn {

PEAK_SEARCH_TYPE job_default_search_settings() {
    PEAK_SEARCH_TYPE s;
    s.max_peaks = 70;
    s.min_peaks = 20;
    s.refine_positions = true;
    s.auto_smooth = true;
    return s;
}

peak_search_state& peak_search_module() {
    static peak_search_state state;
    return state;
}

void peak_search_release() {
    peak_search_module() = peak_search_state{};
}

namespace {

using peak_points::at;

/// Half-window of the smoothing for a width over the points of x (mean step).
std::int32_t window_from_width(std::span<const float> x, float width, std::int32_t limit) {
    const std::size_t n = x.size();
    if (n < 2) return 2;
    double sum = 0.0;
    for (std::size_t j = 1; j < n; ++j) sum += x[j] - x[j - 1];
    const float step = static_cast<float>(sum / static_cast<double>(n - 1));
    if (!(step > 0.0f)) return 2;  // a pattern without spread cannot size a window
    std::int32_t p = static_cast<std::int32_t>(std::lround(width / step));
    p = std::min(p, 100);
    if (p == 0) p = 2;
    if (2 * p < limit) p = (p + 1) / 2 + 1;
    return p;
}

/// The window's part of x and y, from point i1 to point i2 (1-based).
std::span<const float> part(std::span<const float> a, std::int32_t i1, std::int32_t i2) {
    return a.subspan(at(i1), static_cast<std::size_t>(i2 - i1 + 1));
}

}  // namespace

std::int32_t smooth_points_from_fwhm(std::span<const float> tth, const PEAK_SEARCH_TYPE& settings,
                                     std::int32_t limit) {
    return window_from_width(tth, settings.expected_fwhm, limit);
}

void peak_search(std::span<const float> tth, std::span<const float> counts, peak_array& peaks,
                 PEAK_SEARCH_TYPE& settings, float wavelength, peak_array* found) {
    const std::int32_t n = static_cast<std::int32_t>(std::min(tth.size(), counts.size()));
    if (n < 2) return;
    const std::int32_t i1 = settings.tth_min < 0.0f ? 1 : find_nearest_index(tth.first(at(n + 1)), settings.tth_min);
    const std::int32_t i2 = settings.tth_max < 0.0f ? n : find_nearest_index(tth.first(at(n + 1)), settings.tth_max);
    if (i2 - i1 < 1) return;
    float largest = counts[0];
    for (std::int32_t i = 1; i <= n; ++i) largest = std::max(largest, counts[at(i)]);
    // A pattern without a positive count has no peak; a unit scale keeps the
    // scaled counts finite so that the loop finds none.
    const float scale = largest > 0.0f ? 1000.0f / largest : 1.0f;
    const auto x = part(tth, i1, i2);
    const auto y = part(counts, i1, i2);
    if (settings.auto_smooth) settings.smooth_points = window_from_width(x, settings.expected_fwhm, 3);
    std::int32_t count = 0;
    // The threshold holds: a search that finds few peaks does not go on to
    // weaker ones, which are noise as often as lines.
    detect_peaks(settings, x, y, peaks, count, scale, found);
    for (PEAK_TYPE& p : peaks) p.d_spacing = d_from_two_theta(p.two_theta, wavelength);
    if (found)
        for (PEAK_TYPE& p : *found) p.d_spacing = d_from_two_theta(p.two_theta, wavelength);
}

float estimate_peak_width(std::span<const float> tth, std::span<const float> counts, float wavelength) {
    PEAK_SEARCH_TYPE local;  // the type defaults: whole pattern, 1.5 %, no second pass, no cut
    local.expected_fwhm = scale_angular_width(0.15f, 1.54056f, wavelength, 4.0f);
    peak_array list;
    peak_search(tth, counts, list, local, wavelength);
    if (list.empty()) return local.expected_fwhm;
    sort_peak_list(list, -2);
    const std::int32_t k = std::min<std::int32_t>(list.size(), 3);
    float sum = 0.0f;
    for (std::int32_t i = 1; i <= k; ++i) sum += list(i).fwhm;
    return 0.9f * sum / static_cast<float>(k);
}

// ---------------------------------------------------------------------------
// Measurement and selection
// ---------------------------------------------------------------------------

void peak_background_area(peak_array& peaks, std::span<const float> x, std::span<const float> y) {
    const std::int32_t m = peaks.size();
    if (m == 0 || x.empty()) return;
    std::vector<std::int32_t> lo(static_cast<std::size_t>(m)), pos(lo.size()), hi(lo.size());
    for (std::int32_t k = 1; k <= m; ++k) {
        const PEAK_TYPE& p = peaks(k);
        lo[at(k)] = find_nearest_index(x, p.two_theta - 2.0f * p.fwhm);
        hi[at(k)] = find_nearest_index(x, p.two_theta + 2.0f * p.fwhm);
        pos[at(k)] = find_nearest_index(x, p.two_theta);
    }
    // First point of smallest y in a..b (a when the range is empty).
    auto lowest = [&](std::int32_t a, std::int32_t b) {
        std::int32_t best = a;
        for (std::int32_t i = a + 1; i <= b; ++i)
            if (y[at(i)] < y[at(best)]) best = i;
        return best;
    };
    for (std::int32_t k = 1; k <= m; ++k) {
        PEAK_TYPE& p = peaks(k);
        const std::int32_t pk = pos[at(k)];
        std::int32_t left = lowest(lo[at(k)], pk);
        for (std::int32_t j = k - 1; j >= 1 && pos[at(j)] >= left; --j) {
            if (peaks(j).height > p.height) {
                left = lowest(pos[at(j)], pk);
                break;
            }
        }
        std::int32_t right = lowest(pk, hi[at(k)]);
        for (std::int32_t j = k + 1; j <= m && pos[at(j)] <= right; ++j) {
            if (peaks(j).height > p.height) {
                right = lowest(pk, pos[at(j)]);
                break;
            }
        }
        const auto line = line_through_points(x[at(left)], y[at(left)], x[at(right)], y[at(right)]);
        p.height = p.height - (line[1] + line[0] * p.two_theta);
        p.area = right > left ? integrate_trapezoid(x, y, left, right) : 0.0f;
    }
}

void peak_heights_from_pattern(peak_array& peaks, std::span<const float> x, std::span<const float> y,
                               std::span<const float> bg) {
    for (PEAK_TYPE& p : peaks) p.height = pattern_value_at(p.two_theta, x, y, bg);
}

void filter_peaks(peak_array& peaks, float fraction, std::int32_t& count, int mode) {
    if (peaks.empty() || (mode != 1 && mode != 2)) return;
    auto measure = [mode](const PEAK_TYPE& p) { return mode == 1 ? p.height : p.height / p.fwhm; };
    float largest = 0.0f;
    bool any = false;
    for (const PEAK_TYPE& p : peaks) {
        const float v = measure(p);
        if (std::isnan(v)) continue;
        if (!any || v > largest) largest = v;
        any = true;
    }
    std::vector<PEAK_TYPE> kept;
    // Without a positive largest measure there is no relative height to keep
    // a peak by (the division would give infinities or signs flipped).
    if (any && largest > 0.0f) {
        for (const PEAK_TYPE& p : peaks)
            if (measure(p) / largest >= fraction) kept.push_back(p);
    }
    count = static_cast<std::int32_t>(kept.size());
    if (count == peaks.size()) return;
    if (kept.empty())
        peaks.release();
    else
        peaks.values() = std::move(kept);
}

void filter_peaks_by_height(peak_array& peaks, float fraction, std::int32_t& count) {
    filter_peaks(peaks, fraction, count, 1);
}

std::int32_t drop_unsupported_peaks(peak_array& peaks, std::span<const float> x, std::span<const float> y) {
    const std::int32_t m = peaks.size();
    const std::int32_t n = static_cast<std::int32_t>(std::min(x.size(), y.size()));
    if (m == 0 || n < 3) return 0;
    // The counting noise of a point from the median absolute difference of
    // neighbouring points (0.954 σ for independent Gaussian errors).
    constexpr std::int32_t reach = 50;
    auto noise_at = [&](std::int32_t p) {
        const std::int32_t lo = std::max<std::int32_t>(p - reach, 1), hi = std::min<std::int32_t>(p + reach, n - 1);
        std::vector<float> d;
        for (std::int32_t i = lo; i <= hi; ++i) d.push_back(std::fabs(y[at(i + 1)] - y[at(i)]));
        if (d.empty()) return 0.0f;
        std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2), d.end());
        return d[d.size() / 2] / 0.954f;
    };
    float largest = 0.0f;
    for (const PEAK_TYPE& p : peaks) largest = std::max(largest, p.height);
    std::vector<float> clear;
    for (const PEAK_TYPE& p : peaks)
        if (p.height >= 0.1f * largest && p.fwhm > 0.0f) clear.push_back(p.fwhm);
    float width_limit = std::numeric_limits<float>::infinity();
    if (clear.size() >= 3) {
        std::nth_element(clear.begin(), clear.begin() + static_cast<std::ptrdiff_t>(clear.size() / 2), clear.end());
        width_limit = 3.0f * clear[clear.size() / 2];
    }
    const float step = (x[at(n)] - x[at(1)]) / static_cast<float>(n - 1);
    // Mean of y over points a..b, clipped to the pattern; NaN when empty.
    auto mean = [&](std::int32_t a, std::int32_t b) {
        a = std::max<std::int32_t>(a, 1);
        b = std::min(b, n);
        if (b < a) return std::numeric_limits<float>::quiet_NaN();
        double sum = 0.0;
        for (std::int32_t i = a; i <= b; ++i) sum += y[at(i)];
        return static_cast<float>(sum / (b - a + 1));
    };
    std::int32_t removed = 0;
    for (PEAK_TYPE& p : peaks) {
        const std::int32_t k = find_nearest_index(x.first(static_cast<std::size_t>(n)), p.two_theta);
        const float sigma = noise_at(k);
        // The mean over the line's top (its FWHM) above the straight
        // background through the means of its flanks (2 to 3 FWHM away),
        // in units of the noise of that mean.
        const std::int32_t half = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(0.5f * p.fwhm / step)));
        const std::int32_t near = 4 * half, far = 6 * half;
        const float top = mean(k - half, k + half);
        const float left = mean(k - far, k - near), right = mean(k + near, k + far);
        const float background = std::isnan(left) ? right : std::isnan(right) ? left : 0.5f * (left + right);
        // A line on the flank of a stronger one stands far above its lower flank.
        const float lower = std::isnan(left) ? right : std::isnan(right) ? left : std::min(left, right);
        const float unit = sigma / std::sqrt(static_cast<float>(std::min(k + half, n) - std::max(k - half, 1) + 1));
        const bool significant = !(sigma > 0.0f) || std::isnan(background) || top - background >= 6.0f * unit ||
                                 top - lower >= 20.0f * unit;
        if (!significant || p.fwhm > width_limit) {
            p.mark = PEAK_REMOVE_MARK;
            ++removed;
        }
    }
    if (removed > 0) purge_marked_peaks(peaks);
    return removed;
}

std::int32_t drop_unresolved_peaks(peak_array& peaks) {
    const std::int32_t m = peaks.size();
    std::int32_t removed = 0;
    std::int32_t kept = 0;  // the last peak kept, 0 none
    for (std::int32_t k = 1; k <= m; ++k) {
        PEAK_TYPE& p = peaks(k);
        if (p.mark == PEAK_REMOVE_MARK) continue;
        if (kept > 0) {
            PEAK_TYPE& q = peaks(kept);
            const float limit = 0.25f * (p.fwhm + q.fwhm);
            if (p.fwhm > 0.0f && q.fwhm > 0.0f && p.two_theta - q.two_theta < limit) {
                PEAK_TYPE& weaker = p.height > q.height ? q : p;
                weaker.mark = PEAK_REMOVE_MARK;
                ++removed;
                if (&weaker == &q) kept = k;
                continue;
            }
        }
        kept = k;
    }
    if (removed > 0) purge_marked_peaks(peaks);
    return removed;
}

void drop_close_peaks(peak_array& peaks, float tolerance) {
    const std::int32_t m = peaks.size();
    for (std::int32_t k = 1; k < m; ++k)
        if (std::fabs(peaks(k + 1).two_theta - peaks(k).two_theta) <= tolerance) peaks(k + 1).mark = PEAK_REMOVE_MARK;
    purge_marked_peaks(peaks);
}

std::int32_t drop_second_wavelength_peaks(peak_array& peaks, float ratio) {
    if (!(ratio > 1.0f) || !std::isfinite(ratio)) return 0;
    const std::int32_t m = peaks.size();
    std::int32_t removed = 0;
    for (std::int32_t j = 1; j <= m; ++j) {
        const PEAK_TYPE& first = peaks(j);
        if (first.mark == PEAK_REMOVE_MARK) continue;
        const double s = std::sin(first.two_theta * M_PI / 360.0) * ratio;
        if (!(s < 1.0)) continue;
        const double second = 360.0 / M_PI * std::asin(s);
        const double tolerance = 0.5 * first.fwhm;
        for (std::int32_t k = 1; k <= m; ++k) {
            PEAK_TYPE& other = peaks(k);
            if (k == j || other.mark == PEAK_REMOVE_MARK || other.two_theta <= first.two_theta) continue;
            if (std::fabs(other.two_theta - second) <= tolerance && other.height < first.height) {
                other.mark = PEAK_REMOVE_MARK;
                ++removed;
            }
        }
    }
    if (removed > 0) purge_marked_peaks(peaks);
    return removed;
}

}  // namespace zarn
