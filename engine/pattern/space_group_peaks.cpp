#include "pattern/space_group_peaks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/arrayutil.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "store/data_modules.h"

namespace zarn {

namespace {

/// A recorded peak of the search.
struct sg_peak_row {
    float position = 0.0f;
    int point = 0;
    float height = 0.0f, fwhm = 0.0f, mean_level = 0.0f;
    int isolated = 1, strong = 0;
};

/// The counts and 2θ of the working pattern (1-based points).
struct sg_peak_pattern {
    int n = 0;
    const float* counts = nullptr;  // column 5
    const float* two_theta = nullptr;  // column 7
    float c(int i) const { return counts[i - 1]; }
    float t(int i) const { return two_theta[i - 1]; }
    int nearest(float x) const { return find_nearest_index(std::span<const float>(two_theta, static_cast<std::size_t>(n)), x); }
};

/// The region of a point (bounded by the first higher counts on each side,
/// else by 20 reference widths) and the mean counts between the lowest
/// points of its two sides.
struct sg_peak_region {
    int left_min = 0, right_min = 0;
    float mean_level = 0.0f;
};

sg_peak_region region_of(const sg_peak_pattern& p, int at, int reference_width) {
    int left = 0;
    for (int j = at - 1; j >= 1; --j)
        if (p.c(j) > p.c(at)) {
            left = j - 1;
            break;
        }
    if (left <= 0) left = std::max(at - 20 * reference_width, 1);
    int right = 0;
    for (int j = at + 1; j <= p.n; ++j)
        if (p.c(j) > p.c(at)) {
            right = j - 1;
            break;
        }
    if (right <= 0) right = std::min(at + 20 * reference_width, p.n);
    sg_peak_region r;
    float lowest = 1e8f;
    r.left_min = left;
    for (int j = left; j <= at; ++j)
        if (p.c(j) < lowest) {
            lowest = p.c(j);
            r.left_min = j;
        }
    lowest = 1e8f;
    r.right_min = right;
    for (int j = at; j <= right; ++j)
        if (p.c(j) < lowest) {
            lowest = p.c(j);
            r.right_min = j;
        }
    double sum = 0.0;
    for (int j = r.left_min; j <= r.right_min; ++j) sum += p.c(j);
    r.mean_level = static_cast<float>(sum / std::max(r.right_min - r.left_min + 1, 1));
    return r;
}

/// True when some point strictly between a and b has counts below 0.9 × level.
bool dips_between(const sg_peak_pattern& p, int a, int b, float level) {
    for (int j = a + 1; j < b; ++j)
        if (p.c(j) < 0.9f * level) return true;
    return false;
}

}  // namespace

std::vector<space_group_peak> peak_search_for_space_group(std::span<const float> refl_two_theta, float step,
                                                          bool listing) {
    auto& dm = data_modules();
    const int n = dm.pattern_point_count;
    if (listing) {
        write_listing(" ***************************************");
        write_listing(" *Peach Search Analysis for Space Group*");
        write_listing(" ***************************************");
    }
    std::vector<space_group_peak> out;
    const std::size_t rows = static_cast<std::size_t>(std::max(n, 0));
    const bool pattern = n >= 1 && dm.pattern_count_table.size() >= 7 * rows && dm.conteggi_2.present &&
                         dm.conteggi_2.rows >= n;
    if (!pattern) {
        if (listing) write_listing(std::string(15, ' '));
        return out;
    }
    sg_peak_pattern p{n, dm.pattern_count_table.data() + 4 * rows, dm.pattern_count_table.data() + 6 * rows};
    const int limit = std::min(static_cast<int>(refl_two_theta.size()), 200);
    // The net profile over the background, lowered to the counts.
    std::vector<float> net(rows + 1, 0.0f);
    for (int i = 1; i <= n; ++i) {
        float& b = dm.conteggi_2(i, 1);
        b = std::min(b, p.c(i));
        net[static_cast<std::size_t>(i)] = std::max(0.0f, p.c(i) - b);
    }
    // Reference width: the half-height width of the highest net point.
    int top = 0;
    float best = 0.0f;
    for (int i = 1; i <= n; ++i)
        if (net[static_cast<std::size_t>(i)] > best) {
            best = net[static_cast<std::size_t>(i)];
            top = i;
        }
    int reference_width = 0;
    if (top > 0) {
        int lc = 0, rc = 0;
        for (int j = top - 1; j >= 1 && lc == 0; --j)
            if (net[static_cast<std::size_t>(j)] < 0.5f * best) lc = j;
        for (int j = top + 1; j <= n && rc == 0; ++j)
            if (net[static_cast<std::size_t>(j)] < 0.5f * best) rc = j;
        reference_width = lc > 0 && rc > 0 ? rc - lc : std::min(top + 9, n) - std::max(top - 9, 1);
    }
    const int minimum_width = reference_width / 2 + 1;
    if (listing) write_listing(std::string(15, ' '));

    std::vector<sg_peak_row> found;
    for (int iteration = 1; iteration <= n && n >= 2; ++iteration) {
        int c = 0;
        float h = 0.0f;
        for (int i = 2; i <= n - 1; ++i)
            if (net[static_cast<std::size_t>(i)] > h) {
                h = net[static_cast<std::size_t>(i)];
                c = i;
            }
        if (c == 0) break;
        int jl = 0, jr = 0;
        for (int j = c - 1; j >= 1; --j)
            if (net[static_cast<std::size_t>(j)] < 0.5f * h) {
                jl = j - 1;
                break;
            }
        for (int j = c + 1; j <= n; ++j)
            if (net[static_cast<std::size_t>(j)] < 0.5f * h) {
                jr = j - 1;
                break;
            }
        const sg_peak_region region = region_of(p, c, reference_width);
        const bool peak = jl > 0 && jr > 0 && jr - jl >= minimum_width && jr - jl <= 20 * minimum_width &&
                          1.1f * region.mean_level <= p.c(c);
        if (!peak) {
            for (int j = c - 1; j <= c + 1; ++j) net[static_cast<std::size_t>(j)] = 0.0f;
            continue;
        }
        if (static_cast<int>(found.size()) >= limit) break;
        sg_peak_row row;
        row.position = p.t(c);
        row.point = c;
        row.height = p.c(c);
        row.fwhm = p.t(jr) - p.t(jl);
        found.push_back(row);
        const float f = row.fwhm;
        const int reach = step > 0.0f ? static_cast<int>(2.0f * f / step) : 0;
        for (int j = std::max(c - reach, 1); j <= std::min(c + reach, n); ++j) {
            const float d = p.t(j) - p.t(c);
            const float g = f > 0.0f ? h * std::exp(-2.7725887f * d * d / (f * f)) : (j == c ? h : 0.0f);
            net[static_cast<std::size_t>(j)] = std::max(0.0f, net[static_cast<std::size_t>(j)] - g);
        }
        net[static_cast<std::size_t>(c)] = 0.0f;
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const sg_peak_row& a, const sg_peak_row& b) { return a.position < b.position; });

    const int nr = static_cast<int>(refl_two_theta.size());
    const int count = static_cast<int>(found.size());
    for (int k = 0; k < count; ++k) {
        sg_peak_row& row = found[static_cast<std::size_t>(k)];
        // Separation from the neighbouring peaks.
        const int pk = p.nearest(row.position);
        const float level = p.c(pk);
        bool left = k == 0, right = k == count - 1;
        if (!left) {
            const int pl = p.nearest(found[static_cast<std::size_t>(k - 1)].position);
            left = pl >= n || pk <= 1 || dips_between(p, pl, pk, level);
        }
        if (!right) {
            const int pr = p.nearest(found[static_cast<std::size_t>(k + 1)].position);
            right = pk >= n || pr <= 1 || dips_between(p, pk, pr, level);
        }
        if (!(left && right)) row.isolated = 0;
        // Contrast and a smooth flank.
        const sg_peak_region region = region_of(p, row.point, reference_width);
        row.mean_level = region.mean_level;
        int smooth = 0;
        for (int j = std::max(row.point - 10, 1); j <= std::min(row.point + 10, n); ++j) {
            if (j <= 2) {
                ++smooth;
                continue;
            }
            const float a = p.c(j - 2), b = p.c(j - 1), cc = p.c(j);
            if ((a < b && b < cc) || (a > b && b > cc)) ++smooth;
        }
        const float lo = std::min(p.c(region.left_min), p.c(region.right_min));
        const float hi = std::max(p.c(region.left_min), p.c(region.right_min));
        const float factor = lo <= 0.0f ? 1.2f : (hi / lo < 1.05f ? 1.25f : 1.15f);
        if (factor * row.mean_level > row.height || static_cast<float>(smooth) / 21.0f < 0.5f) row.isolated = 0;
        // Strong, or its nearest reflection separated from the ones beside it.
        if (row.height > 3.0f * row.mean_level) {
            row.strong = 1;
            continue;
        }
        if (nr == 0) continue;
        int r = 1;
        float nearest = 9999.9f;
        for (int i = 1; i <= nr; ++i) {
            const float d = std::fabs(refl_two_theta[static_cast<std::size_t>(i - 1)] - row.position);
            if (d < nearest) {
                nearest = d;
                r = i;
            }
        }
        const int pr = p.nearest(refl_two_theta[static_cast<std::size_t>(r - 1)]);
        const float at = p.c(pr);
        bool below = r == 1;
        if (!below) {
            const int lo_point = std::max(std::min(p.nearest(refl_two_theta[static_cast<std::size_t>(r - 2)]), pr - 2), 1);
            for (int j = lo_point; j <= pr && !below; ++j) below = p.c(j) < 0.9f * at;
        }
        bool above = r == nr;
        if (!above) {
            const int hi_point = std::min(std::max(p.nearest(refl_two_theta[static_cast<std::size_t>(r)]), pr + 2), n);
            for (int j = pr; j <= hi_point && !above; ++j) above = p.c(j) < 0.9f * at;
        }
        if (!(below && above)) row.isolated = 0;
    }
    for (const sg_peak_row& row : found) {
        if (row.isolated != 1) continue;
        out.push_back({row.position, row.height, row.fwhm, row.strong});
        if (listing)
            write_listing(" ** Peak**" + fio::fmt_i(static_cast<int>(out.size()), 4) + fio::fmt_f(row.position, 15, 3) +
                          fio::fmt_f(row.height, 15, 3) + fio::fmt_f(row.fwhm, 15, 3));
    }
    return out;
}

}  // namespace zarn
