#include "pattern/peaks/extraction_peak_search.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "base/arrayutil.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/pattern_job.h"
#include "pattern/peaks/pattern_operations.h"
#include "pattern/peaks/peak_points.h"
#include "store/data_modules.h"
#include "store/pattern_peaks.h"

namespace zarn {

namespace {

using peak_points::at;

struct found_peak {
    float two_theta = 0, height = 0, fwhm = 0.5f, asymmetry = 0;
    std::int32_t flag = 0;
};

/// Writes the peaks into the pattern peaks arrays (at most 200).
void put_peaks(const std::vector<found_peak>& peaks) {
    auto& pp = pattern_peak_module();
    pp.found_peak_count = static_cast<std::int32_t>(std::min<std::size_t>(peaks.size(), PATTERN_PEAK_CAPACITY));
    for (std::int32_t i = 0; i < pp.found_peak_count; ++i) {
        const found_peak& p = peaks[static_cast<std::size_t>(i)];
        pp.found_peak_2theta[static_cast<std::size_t>(i)] = p.two_theta;
        pp.found_peak_height[static_cast<std::size_t>(i)] = p.height;
        pp.found_peak_fwhm[static_cast<std::size_t>(i)] = p.fwhm;
        pp.found_peak_asymmetry[static_cast<std::size_t>(i)] = p.asymmetry;
        pp.found_peak_selected[static_cast<std::size_t>(i)] = p.flag;
    }
}

}  // namespace

void cubic_peak_test(std::int32_t g, std::span<const float> x, std::span<const float> y, std::int32_t m,
                     std::int32_t c) {
    bool solved = false;
    if (fitted_cubic_has_maximum(x, y, m, c, false, solved) || !solved) return;
    if (g >= 1 && g <= PATTERN_PEAK_CAPACITY) pattern_peak_module().found_peak_selected[at(g)] = 0;
}

void store_flagged_peaks() {
    auto& pp = pattern_peak_module();
    std::vector<found_peak> kept;
    for (std::int32_t i = 1; i <= pp.found_peak_count; ++i)
        if (pp.found_peak_selected[at(i)] == 1)
            kept.push_back({pp.found_peak_2theta[at(i)], pp.found_peak_height[at(i)], pp.found_peak_fwhm[at(i)],
                            pp.found_peak_asymmetry[at(i)], 1});
    put_peaks(kept);
    store_pattern_peak_list();
}

void extraction_peak_search(std::int32_t& status) {
    auto& pp = pattern_peak_module();
    pp.found_peak_selected.fill(0);
    const bool neutrons = job_radiation() == 1;
    const float strength = neutrons ? 0.0f : 2.0f, background = neutrons ? 1.0f : 2.0f;
    search_and_reject_peaks(pattern_first_2theta(), pattern_last_2theta(), strength, background, status);
    if (status != 0) return;
    store_flagged_peaks();
}

void search_and_reject_peaks(float& first_2theta, float& last_2theta, float strength, float background_factor,
                             std::int32_t& status) {
    auto& dm = data_modules();
    auto& pp = pattern_peak_module();
    const std::int32_t n = dm.pattern_point_count;
    const std::size_t rows = static_cast<std::size_t>(std::max(n, 0));
    if (n < 1 || dm.pattern_count_table.size() < rows * 7) {
        write_listing(fio::list_directed({" ***  All peaks are rejected   ***"}));
        status = 1111;
        put_peaks({});
        return;
    }
    auto col = [&](int c) { return dm.pattern_count_table.data() + static_cast<std::size_t>(c - 1) * rows; };
    float* x = col(1);
    float* c = col(2);
    float* residual = col(5);
    const float lo = std::max(x[0], first_2theta), hi = std::min(x[n - 1], last_2theta);
    first_2theta = x[0];
    last_2theta = x[n - 1];
    const float s = pattern_step();
    float v = 1.0e8f;
    for (std::int32_t i = 0; i < n; ++i)
        if (x[i] >= lo && x[i] <= hi) v = std::min(v, c[i]);
    for (std::int32_t i = 0; i < n; ++i) residual[i] = x[i] >= lo && x[i] <= hi ? c[i] - v : 0.0f;

    // Strip phase.
    std::vector<found_peak> found;
    for (std::int32_t round = 0; n >= 2 && round < n; ++round) {
        std::int32_t e = 0;
        for (std::int32_t i = 2; i <= n - 1; ++i)
            if (residual[at(i)] > 0.0f && c[at(i)] >= c[at(i - 1)] && c[at(i)] >= c[at(i + 1)] &&
                (e == 0 || residual[at(i)] > residual[at(e)]))
                e = i;
        if (e == 0 || found.size() >= 100) break;
        found_peak p;
        p.two_theta = x[at(e)];
        p.height = c[at(e)];
        const float h = residual[at(e)];
        const float t = std::tan(p.two_theta * 0.008726647f);
        float sum = 0.0f;
        int count = 0;
        for (int j : {-3, -2, -1, 1, 2, 3}) {
            const std::int32_t q = e + j;
            if (q < 1 || q > n) continue;
            ++count;
            const float r = residual[at(q)];
            if (r > 0.0f && r < h) sum += std::sqrt(2.7725887f * (j * s) * (j * s) / std::log(h / r));
        }
        float W = count > 0 ? sum / static_cast<float>(count) : 0.0f;
        float asum = 0.0f;
        int acount = 0;
        for (int j = 3; j >= 1; --j) {
            if (e - j < 1) continue;
            ++acount;
            const float a = residual[at(e - j)], b = residual[at(std::min(e + j, n))];
            if (std::fabs(a + b) > 0.0f) asum += ((a - b) / (a + b)) / ((j * s) * (j * s) / t);
        }
        const float A = acount > 0 ? asum / static_cast<float>(acount) : 0.0f;
        if (!(W > 0.0f)) W = 10.0f * s;
        const float F = std::min({0.5f, 10.0f * s, W});
        p.fwhm = F;
        p.asymmetry = A;
        found.push_back(p);
        // A step of zero gives no window to subtract over: the peak's own point goes.
        const std::int32_t q = s > 0.0f ? static_cast<std::int32_t>(F * 2.0f / s) : 0;
        for (std::int32_t i = std::max(e - q, 1); i <= std::min(e + q, n); ++i) {
            const float d = x[at(i)] - p.two_theta;
            const float sign = d < 0.0f ? -1.0f : 1.0f;
            const float profile = h * std::exp(-2.7725887f * d * d / (F * F)) * (1.0f - A * d * d * sign / t);
            residual[at(i)] = std::max(0.0f, residual[at(i)] - std::max(0.0f, profile));
        }
        if (q == 0) residual[at(e)] = 0.0f;
    }

    // Merging and strength.
    std::vector<found_peak> table;
    if (!found.empty()) {
        std::vector<std::size_t> order(found.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return found[a].height > found[b].height;
        });
        std::vector<bool> kept(found.size(), true);
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (!kept[order[i]]) continue;
            const found_peak& strong = found[order[i]];
            for (std::size_t j = i + 1; j < order.size(); ++j)
                if (kept[order[j]] && std::fabs(found[order[j]].two_theta - strong.two_theta) <= 0.5f * strong.fwhm)
                    kept[order[j]] = false;
        }
        std::vector<std::size_t> top;
        for (std::size_t i : order)
            if (kept[i] && top.size() < 50) top.push_back(i);
        float hmax = 0.0f;
        for (std::size_t i : top) hmax = std::max(hmax, found[i].height);
        std::stable_sort(top.begin(), top.end(),
                         [&](std::size_t a, std::size_t b) { return found[a].two_theta < found[b].two_theta; });
        for (std::size_t i : top)
            if (hmax > 0.0f && 100.0f * found[i].height / hmax > strength) {
                found_peak p = found[i];
                p.flag = 1;
                table.push_back(p);
            }
    }

    // Rejection.
    const std::int32_t count = static_cast<std::int32_t>(table.size());
    if (!dm.smoothing.allocated()) alloc_smoothing_arrays(1);
    std::vector<float> y(c, c + rows);
    std::vector<bool> second(table.size(), true);
    for (std::int32_t g = 1; g <= count - 1; ++g) {
        if (!second[at(g)]) continue;
        for (std::int32_t j = g + 1; j <= count; ++j) {
            if (table[at(j)].two_theta - table[at(g)].two_theta >= 2.0f * table[at(g)].fwhm) continue;
            const float hg = table[at(g)].height, hj = table[at(j)].height;
            // A pair whose weaker member has no positive height forms no ratio:
            // it is left alone.
            if (hg > hj && hj > 0.0f) {
                if (hg / hj > 30.0f) second[at(j)] = false;
            } else if (hg <= hj && hg > 0.0f) {
                if (hj / hg > 30.0f) {
                    second[at(g)] = false;
                    break;
                }
            }
        }
    }
    put_peaks(table);
    const std::span<const float> column1(x, rows);
    for (std::int32_t g = 1; g <= count; ++g) {
        if (!second[at(g)]) {
            pp.found_peak_selected[at(g)] = 0;
            continue;
        }
        const std::int32_t p0 = find_nearest_index(column1, table[at(g)].two_theta);
        const float d = first_2theta > 0.0f ? first_2theta : (p0 < n ? x[at(p0 + 1)] - x[at(p0)] : 1.0f);
        std::vector<float> sx, sy;
        std::int32_t centre = 0;
        for (std::int32_t q = p0 - 4; q <= p0 + 4; ++q) {
            if (q < 1 || q > n) continue;
            sx.push_back((x[at(q)] - x[at(p0)]) / d);
            sy.push_back(y[at(q)]);
            if (q == p0) centre = static_cast<std::int32_t>(sx.size());
        }
        if (sy.size() >= 2 && sy.back() > sy[sy.size() - 2]) {
            if (centre == static_cast<std::int32_t>(sx.size())) centre = 0;
            sx.pop_back();
            sy.pop_back();
        }
        const std::int32_t m = static_cast<std::int32_t>(sy.size());
        if (m == 0) {
            pp.found_peak_selected[at(g)] = 0;
            continue;
        }
        double mean = 0.0;
        float vmin = sy[0], vmax = sy[0];
        for (float val : sy) {
            mean += val;
            vmin = std::min(vmin, val);
            vmax = std::max(vmax, val);
        }
        const float avg = static_cast<float>(mean / m);
        vmin = std::trunc(vmin);
        vmax = std::trunc(vmax);
        bool edge = false;
        if (m >= 4)
            for (std::int32_t i = 2; i + 1 <= m - 1; ++i) {
                const float a = sy[at(i)], b = sy[at(i + 1)];
                if ((a == vmin && b == vmax) || (a == vmax && b == vmin)) edge = true;
            }
        if (edge || v * background_factor > avg)
            pp.found_peak_selected[at(g)] = 0;
        else if (centre >= 1)
            cubic_peak_test(g, sx, sy, m, centre);
    }
    alloc_smoothing_arrays(2);
    if (dm.smoothing.allocated()) write_listing(fio::list_directed({" Deallocation problems"}));

    // Width check and zero widths.
    for (std::int32_t i = 1; i <= count; ++i) table[at(i)].flag = pp.found_peak_selected[at(i)];
    float wmin = 999999.0f;
    for (const found_peak& p : table)
        if (p.flag > 0 && p.fwhm > 1e-8f) wmin = std::min(wmin, p.fwhm);
    if (job_radiation() >= 2)
        for (found_peak& p : table)
            if (p.fwhm > 5.0f * wmin) p.flag = 0;
    for (std::int32_t i = 1; i <= count; ++i) {
        if (table[at(i)].fwhm >= 1e-9f) continue;
        std::int32_t below = 0, above = 0;
        for (std::int32_t j = i - 1; j >= 1 && below == 0; --j)
            if (table[at(j)].fwhm > 1e-9f) below = j;
        for (std::int32_t j = i + 1; j <= count && above == 0; ++j)
            if (table[at(j)].fwhm > 1e-9f) above = j;
        std::int32_t pick = above;
        if (below > 0 && (above == 0 || table[at(i)].two_theta - table[at(below)].two_theta <
                                            table[at(above)].two_theta - table[at(i)].two_theta))
            pick = below;
        if (pick > 0) table[at(i)].fwhm = table[at(pick)].fwhm;
    }

    // Compaction, order and background test.
    std::vector<found_peak> kept;
    for (const found_peak& p : table)
        if (p.flag > 0) kept.push_back(p);
    if (kept.empty()) {
        write_listing(fio::list_directed({" ***  All peaks are rejected   ***"}));
        status = 1111;
        put_peaks({});
        return;
    }
    std::stable_sort(kept.begin(), kept.end(), [](const found_peak& a, const found_peak& b) { return a.height > b.height; });
    for (found_peak& p : kept) p.flag = 1;
    if (peaks_request() > 0) {
        const std::string pad(16, ' ');
        write_listing(pad + "* Number of selected peaks  " + std::string(6, ' ') + "=" +
                      fio::fmt_i(static_cast<long long>(kept.size()), 10) + std::string(6, ' ') + "*");
        write_listing(pad + "*" + std::string(50, ' ') + "*");
        put_peaks(kept);
        return;
    }
    put_peaks(kept);
    // Background test against a clipping estimate of the counts from their minimum.
    std::vector<float> saved(c, c + rows);
    std::copy(saved.begin(), saved.end(), col(3));
    float m = 1.0e8f;
    for (float val : saved) m = std::min(m, val);
    for (std::int32_t i = 0; i < n; ++i) c[i] = saved[static_cast<std::size_t>(i)] - m;
    estimate_background_by_clipping(7.5f * kept.front().fwhm);
    std::copy(saved.begin(), saved.end(), c);
    std::vector<float> column7(col(7), col(7) + rows);
    auto& bg = dm.conteggi_2;
    std::vector<found_peak> survivors;
    for (const found_peak& p : kept) {
        const std::int32_t pt = find_nearest_index(column7, p.two_theta);
        const float b = pt >= 1 && pt <= bg.rows ? bg(pt, 1) : 0.0f;
        if (p.height - m > 1.5f * b) survivors.push_back(p);
    }
    for (std::int32_t i = 1; i <= bg.rows; ++i) bg(i, 1) = 0.0f;
    put_peaks(survivors);
    store_flagged_peak_list();
}

}  // namespace zarn
