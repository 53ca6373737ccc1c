// Impurity peaks: maxima of the pattern that no reflection of the cell
// explains are listed and a Gaussian of their height and width is taken
// out of the counts before the whole range is fitted.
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
#include "store/pattern_peaks.h"

namespace zarn {

void remove_impurity_peaks(std::vector<float>& fwhm) {
    auto& ex = extraction_module();
    const auto& pk = pattern_peak_module();
    const int n = ex.n_reflections;
    if (n < 1 || static_cast<int>(fwhm.size()) < n) return;
    // Reflections in ascending 2θ with their widths.
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return ex.reflection_2theta[static_cast<std::size_t>(a)] < ex.reflection_2theta[static_cast<std::size_t>(b)];
    });
    std::vector<float> tt(static_cast<std::size_t>(n)), width(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        tt[static_cast<std::size_t>(i)] = ex.reflection_2theta[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
        width[static_cast<std::size_t>(i)] = fwhm[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
    }
    fwhm = width;
    struct suspect {
        float two_theta, height, fwhm;
    };
    std::vector<suspect> suspects;
    ex.suspect_peak_reflection.clear();
    bool full = false;
    auto room = [&] {
        if (static_cast<int>(suspects.size()) < EXTRACTION_SUSPECT_PEAKS) return true;
        if (!full)
            show_message("Warning",
                         "More than " + std::to_string(EXTRACTION_SUSPECT_PEAKS) +
                             " peaks may be impurities; the later ones are not removed",
                         MSG_WARNING);
        full = true;
        return false;
    };
    // Peaks of the peak search farther from their nearest reflection than its width.
    for (int i = 0; i < pk.found_peak_count && i < PATTERN_PEAK_CAPACITY; ++i) {
        const float x = pk.found_peak_2theta[static_cast<std::size_t>(i)];
        int j = 0;
        float best = 1e8f;
        for (int r = 0; r < n; ++r)
            if (std::fabs(x - tt[static_cast<std::size_t>(r)]) < best) best = std::fabs(x - tt[static_cast<std::size_t>(r)]), j = r;
        if (!(best > width[static_cast<std::size_t>(j)])) continue;
        if (!room()) break;
        suspects.push_back({x, pk.found_peak_height[static_cast<std::size_t>(i)], pk.found_peak_fwhm[static_cast<std::size_t>(i)]});
        ex.suspect_peak_reflection.push_back(j + 1);
        write_listing("");
        write_listing("Be careful1 the peak in " + fio::fmt_f(x, 7, 3) + " can be an impurity." + " It has FWHM =" +
                      fio::fmt_f(pk.found_peak_fwhm[static_cast<std::size_t>(i)], 7, 3) + "  came to the peaksearch ");
    }
    // Maxima in the gaps between neighbouring reflections.
    auto taken = [&](int r) {
        return std::find(ex.suspect_peak_reflection.begin(), ex.suspect_peak_reflection.end(), r + 1) !=
               ex.suspect_peak_reflection.end();
    };
    for (int r = 0; r + 1 < n && !full; ++r) {
        if (taken(r) || taken(r + 1)) continue;
        const float ta = tt[static_cast<std::size_t>(r)], tb = tt[static_cast<std::size_t>(r + 1)];
        const float ha = width[static_cast<std::size_t>(r)], hb = width[static_cast<std::size_t>(r + 1)];
        const float gap = tb - ta;
        if (!(gap > 0.5f * (ha + hb) && gap < 1.3f)) continue;
        const bool narrow = ha < 0.1f || hb < 0.1f;
        const float f = narrow ? 0.9f : 0.5f, q = narrow ? 0.45f : 0.25f;
        const int plo = nearest_point(ta + f * ha), phi = nearest_point(tb - f * hb);
        const int pa = nearest_point(ta), pb = std::min(nearest_point(tb), ex.n_points);
        int pmax = pa;
        float ymax = -9999999.0f;
        for (int p = pa; p <= pb; ++p)
            if (pattern_at(p, 2) > ymax) ymax = pattern_at(p, 2), pmax = p;
        const float xmax = pattern_at(pmax, 7);
        if (xmax - ta < q * ha || tb - xmax < q * hb) continue;
        const float ya = pattern_at(pa, 2), yb = pattern_at(pb, 2);
        bool above = false;
        for (int p = plo; p <= phi && !above; ++p)
            above = pattern_at(p, 2) >= 1.05f * ya && pattern_at(p, 2) >= 1.05f * yb;
        if (!above) continue;
        if (!room()) break;
        suspects.push_back({xmax, ymax, 0.5f * (ha + hb)});
        write_listing("");
        write_listing("Be careful1 the peak in " + fio::fmt_f(xmax, 7, 3) + " can be an impurity." + " It has FWHM =" +
                      fio::fmt_f(0.5f * (ha + hb), 7, 3));
    }
    // A Gaussian of each suspect's height and width out of the counts, never
    // below the background nor below the smallest count of its range.
    for (const suspect& s : suspects) {
        if (s.two_theta < pattern_at(1, 7) || s.fwhm == 0.0f || !(ex.twotheta_step > 0.0f)) continue;
        const int p0 = nearest_point(s.two_theta);
        const int w = static_cast<int>(std::lround(s.fwhm / ex.twotheta_step));
        const int lo = std::max(p0 - w, 1), hi = std::min(p0 + w, ex.n_points);
        float ymin = 1e9f;
        for (int p = lo; p <= hi; ++p) ymin = std::min(ymin, pattern_at(p, 2));
        for (int p = lo; p <= hi; ++p) {
            const float d = pattern_at(p, 7) - s.two_theta;
            const float g = s.height * std::exp(-2.7725887f * d * d / (s.fwhm * s.fwhm));
            pattern_at(p, 2) = std::max(background_at(p, 1), std::max(ymin, pattern_at(p, 2) - g));
        }
    }
    for (int p = 1; p <= ex.n_points; ++p) pattern_at(p, 5) = pattern_at(p, 2);
}

}  // namespace zarn
