// Clumps of overlapping reflections for the random decomposition, and the
// background adjustment by regions of the space-group ranking's run.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_internal.h"
#include "pattern/extraction/extraction_state.h"
#include "store/riflessi.h"

namespace zarn {

void apply_reflection_order(const std::vector<int>& order) {
    auto& ex = extraction_module();
    auto& r = riflessi_module();
    const int n = static_cast<int>(order.size());
    auto permute = [&](auto& v) {
        if (v.size() < order.size()) return;
        auto copy = v;
        for (std::size_t i = 0; i < order.size(); ++i) v[i] = copy[static_cast<std::size_t>(order[i])];
    };
    permute(ex.reflection_2theta);
    permute(ex.refl_intensity);
    permute(ex.refl_expected_intensity);
    permute(ex.refl_supplied_intensity);
    permute(ex.refl_width_shape);
    permute(ex.peak_coeff);
    permute(ex.refl_window_first);
    permute(ex.refl_window_last);
    permute(ex.refl_lp);
    for (auto* v : {&ex.refl_input_value, &ex.refl_input_fraction, &ex.refl_scaled_intensity,
                    &ex.refl_combined_intensity, &ex.refl_model_intensity, &ex.refl_expected_scaled, &ex.refl_calc_f,
                    &ex.reflection_independence})
        permute(*v);
    permute(ex.clump_size);
    permute(ex.refl_critical);
    const auto hkl = r.refl_hkl_codes;
    const auto mult = r.refl_multiplicity;
    const auto intensities = r.refl_intensities;
    for (int i = 1; i <= n; ++i) {
        const int o = order[static_cast<std::size_t>(i - 1)] + 1;
        for (int c = 1; c <= 5; ++c) {
            r.refl_hkl_codes(i, c) = hkl(o, c);
            if (intensities.allocated()) r.refl_intensities(i, c) = intensities(o, c);
        }
        r.refl_multiplicity(i) = mult(o);
        if (r.refl_hkl_copy.allocated())
            for (int c = 1; c <= 3; ++c) r.refl_hkl_copy(c, i) = hkl(o, c);
        if (r.refl_two_theta.allocated()) r.refl_two_theta(i) = ex.reflection_2theta[static_cast<std::size_t>(i - 1)];
    }
}

bool order_reflections_by_two_theta() {
    const auto& ex = extraction_module();
    const int n = ex.n_reflections;
    if (std::is_sorted(ex.reflection_2theta.begin(), ex.reflection_2theta.begin() + n)) return false;
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return ex.reflection_2theta[static_cast<std::size_t>(a)] <
                                                ex.reflection_2theta[static_cast<std::size_t>(b)]; });
    apply_reflection_order(order);
    return true;
}

bool find_overlap_clumps(int quiet) {
    auto& ex = extraction_module();
    const int e = ex.current_entry;
    const std::size_t eu = static_cast<std::size_t>(e - 1);
    const int N = ex.interval_entries;
    const int F = ex.interval_wide_first_reflection[eu], L = ex.interval_wide_last_reflection[eu];
    const int PF = ex.interval_wide_first_point[eu], PL = ex.interval_wide_last_point[eu];
    ex.clump_first_reflection.clear();
    ex.clump_last_reflection.clear();
    ex.clump_first_point.clear();
    ex.clump_last_point.clear();
    ex.clumps_found = 0;
    if (F < 1 || F >= L) return false;
    const bool list = quiet == 0;
    if (list && e == 2) {
        write_listing("");
        write_listing(std::string(10, ' ') + "***      Random Intensity Decomposition         ***");
        write_listing(std::string(10, ' ') + "***                  in Varno                   ***");
        write_listing("");
        write_listing("  The parameter used in the overlapping definition is" +
                      fio::fmt_f(ex.random_decomposition_value, 8, 2));
        write_listing("");
    }
    const bool reordered = order_reflections_by_two_theta();
    ex.clump_size.assign(static_cast<std::size_t>(ex.n_reflections), 1);
    const float p = std::min(1.0f, ex.random_decomposition_value);
    const auto tt = [&](int i) { return ex.reflection_2theta[static_cast<std::size_t>(i - 1)]; };
    const auto fwhm = [&](int i) { return ex.peak_coeff[static_cast<std::size_t>(i - 1)][5]; };
    const auto half = [&](int i) { return ex.peak_coeff[static_cast<std::size_t>(i - 1)][4]; };
    auto size = [&](int i) -> std::int32_t& { return ex.clump_size[static_cast<std::size_t>(i - 1)]; };
    std::vector<int> open(static_cast<std::size_t>(ex.n_reflections + 1), 1);
    // Runs of reflections each closer to the previous one than p times its width.
    auto group = [&](int first, int last, bool by_intensity) {
        for (int r = first; r <= last; ++r) open[static_cast<std::size_t>(r)] = 1, size(r) = 1;
        for (int k = first; k < last; ++k) {
            if (open[static_cast<std::size_t>(k)] == 0) continue;
            size(k) = 1;
            for (int j = k + 1; j <= last; ++j) {
                if (std::fabs(tt(j) - tt(j - 1)) > p * fwhm(j - 1)) break;
                if (by_intensity) {
                    const float a = ex.refl_intensity[static_cast<std::size_t>(j - 2)];
                    const float b = ex.refl_intensity[static_cast<std::size_t>(j - 1)];
                    if (b < 0.5f * a || b > 1.5f * a) break;
                }
                ++size(k);
                for (int m = k + 1; m <= j; ++m) size(m) = size(k);
                open[static_cast<std::size_t>(j)] = 0;
            }
        }
    };
    group(F, L, false);
    bool any = false;
    for (int r = F; r <= L; ++r) any = any || size(r) > 1;
    if (!any) return reordered;
    ex.clumps_found = 1;
    // Windows from background to background.
    auto y = [](int q) { return pattern_at(q, 2); };
    auto b = [](int q) { return background_at(q, 1); };
    std::vector<int> covered(static_cast<std::size_t>(ex.n_reflections + 1), 0);
    std::vector<std::array<int, 4>> clumps;  // first, last reflection; first, last point
    for (int k = F; k <= L; ++k) {
        if (size(k) == 1 || covered[static_cast<std::size_t>(k)] != 0) continue;
        const float lo = std::max(tt(k) - 0.8f * half(k), ex.twotheta_min);
        int q = std::clamp(nearest_point(lo), PF, PL);
        if (clumps.empty() || q >= clumps.back()[3] || k == L) {
            if (static_cast<int>(clumps.size()) >= EXTRACTION_CLUMPS) {
                show_message("Warning",
                             "The interval holds more than " + std::to_string(EXTRACTION_CLUMPS) +
                                 " clumps of overlapping reflections; the later ones are not decomposed",
                             MSG_WARNING);
                break;
            }
            // A new clump; a window edge inside a peak moves out to the background.
            std::array<int, 4> fresh{k, k, q, q};
            if (!clumps.empty() && 1.1f * b(q) < y(q)) {
                for (int s = q - 1; s >= clumps.back()[3]; --s)
                    if (y(s) <= 1.1f * b(s)) {
                        fresh[2] = s;
                        break;
                    }
            }
            for (int i = F; i <= k - 1; ++i)
                if (tt(i) >= pattern_at(fresh[2], 1)) {
                    fresh[0] = i;
                    break;
                }
            clumps.push_back(fresh);
        }
        // Otherwise the reflection joins the clump whose window it starts in.
        auto& c = clumps.back();
        const int m = std::min(k + size(k) - 1, L);
        c[1] = m;
        const float hi = std::min(tt(m) + 0.8f * half(m), ex.twotheta_max);
        q = std::min(nearest_point(hi), PL);
        c[3] = q;
        if (1.1f * b(q) < y(q) && q < PL)
            for (int s = q + 1; s <= PL; ++s)
                if (y(s) <= 1.1f * b(s)) {
                    c[3] = s;
                    break;
                }
        for (int i = L; i >= m + 1; --i)
            if (tt(i) <= pattern_at(c[3], 1)) {
                c[1] = i;
                break;
            }
        for (int i = c[0]; i <= c[1]; ++i) covered[static_cast<std::size_t>(i)] = 1;
    }
    // A clump starting inside the current one is merged into it.
    std::vector<std::array<int, 4>> merged;
    for (const auto& c : clumps) {
        if (!merged.empty() && c[2] <= merged.back()[2]) {
            merged.back()[1] = c[1];
            merged.back()[3] = c[3];
        } else {
            merged.push_back(c);
        }
    }
    if (list && e == 2) {
        write_listing("   The following clumps of reflections are considered:");
        write_listing("");
        write_listing("   2th-min   2th-max  nr. refl.  nr. overlapped refl.");
    }
    for (const auto& c : merged) {
        // Within a clump only runs of like intensity count as overlapped.
        group(c[0], c[1], true);
        int overlapped = 0;
        for (int i = c[0]; i <= c[1]; ++i) overlapped += size(i) != 1 ? 1 : 0;
        ex.clump_first_reflection.push_back(c[0]);
        ex.clump_last_reflection.push_back(c[1]);
        ex.clump_first_point.push_back(c[2]);
        ex.clump_last_point.push_back(c[3]);
        if (list)
            write_listing(fio::fmt_f(pattern_at(c[2], 1), 10, 3) + fio::fmt_f(pattern_at(c[3], 1), 10, 3) +
                          fio::fmt_i(c[1] - c[0] + 1, 6) + std::string(8, ' ') + fio::fmt_i(overlapped, 10));
    }
    if (list && e == N - 1) {
        write_listing("");
        write_listing(std::string(10, ' ') + "***" + std::string(45, ' ') + "***");
        write_listing("");
    }
    return reordered;
}

void adjust_background_by_regions() {
    auto& ex = extraction_module();
    const int n = ex.n_points;
    if (n < 1) return;
    std::vector<float> saved(static_cast<std::size_t>(n + 1));
    for (int p = 1; p <= n; ++p) {
        saved[static_cast<std::size_t>(p)] = background_at(p, 1);
        background_at(p, 2) = 0.0f;
    }
    auto x = [](int p) { return pattern_at(p, 7); };
    auto y = [](int p) { return pattern_at(p, 2); };
    // Regions at least 1° wide that end where the counts come back to the background.
    std::vector<float> start{x(1)}, end;
    for (;;) {
        int close = 0;
        for (int p = 1; p <= n; ++p)
            if (x(p) >= start.back() + 1.0f && 1.05f * background_at(p, 1) > y(p)) {
                close = p;
                break;
            }
        if (close == 0) break;
        end.push_back(x(close));
        start.push_back(x(close));
    }
    if (x(n) > start.back() + 1.0f || end.empty()) {
        end.push_back(x(n));
    } else {
        start.pop_back();
        end.back() = x(n);
    }
    for (std::size_t k = 0; k < start.size(); ++k) {
        const bool last = k + 1 == start.size();
        auto inside = [&](int p) { return x(p) >= start[k] && (x(p) < end[k] || (last && p == n)); };
        int count = 0, below = 0, monotone = 0;
        for (int p = 1; p <= n; ++p) {
            if (!inside(p)) continue;
            ++count;
            if (background_at(p, 1) >= y(p)) ++below;
            if (p <= 2 || (y(p) - y(p - 1)) * (y(p - 1) - y(p - 2)) > 0.0f) ++monotone;
        }
        if (count == 0) continue;
        const float fn = static_cast<float>(count);
        if (static_cast<float>(monotone) / fn >= 0.45f || static_cast<float>(below) / fn >= 0.1f) continue;
        bool found = false;
        for (int j = 1; j <= 50 && !found; ++j) {
            int at_or_below = 0;
            for (int p = 1; p <= n; ++p) {
                if (!inside(p)) continue;
                background_at(p, 1) = (1.0f + 0.5f * static_cast<float>(j)) * saved[static_cast<std::size_t>(p)];
                if (background_at(p, 1) >= y(p)) ++at_or_below;
            }
            const float f = static_cast<float>(at_or_below) / fn;
            found = f >= 0.1f && f < 0.2f;
        }
        if (!found)
            for (int p = 1; p <= n; ++p)
                if (inside(p)) background_at(p, 1) = saved[static_cast<std::size_t>(p)];
    }
    for (int p = 1; p <= n; ++p) {
        background_at(p, 1) = std::min(y(p), background_at(p, 1));
        background_at(p, 2) = background_at(p, 1);
    }
}

}  // namespace zarn
