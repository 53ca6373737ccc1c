#include "base/stat.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"

namespace zarn {

void stat_reset(STAT_TYPE& s) {
    s.n_values = 0;
    s.shifted_sum = 0.0;
    s.shifted_sum_squares = 0.0;
}

void stat_add(STAT_TYPE& s, double value) {
    if (s.n_values == 0) s.shift_value = value;
    const double d = value - s.shift_value;
    s.n_values += 1;
    s.shifted_sum += d;
    s.shifted_sum_squares += d * d;
}

double stat_mean(const STAT_TYPE& s) {
    return s.shifted_sum / s.n_values + s.shift_value;
}

double stat_variance(const STAT_TYPE& s) {
    const double n = s.n_values;
    return (s.shifted_sum_squares - s.shifted_sum * s.shifted_sum / n) / (n - 1.0);
}

std::int32_t stat_count(const STAT_TYPE& s) {
    return s.n_values;
}

void mean_and_variance(std::span<const float> x, float& mean, float& variance) {
    const auto n = static_cast<float>(x.size());
    float sum = 0.0f;
    for (float v : x) sum += v;
    mean = sum / n;
    float sd = 0.0f, sd2 = 0.0f;
    for (float v : x) {
        const float d = v - mean;
        sd += d;
        sd2 += d * d;
    }
    variance = (sd2 - sd * sd / n) / (n - 1.0f);
}

void sigma_clipped_mean(std::span<const float> x, float k, float& mean, std::int32_t* rejected) {
    float m = 0.0f, var = 0.0f;
    mean_and_variance(x, m, var);
    const float threshold = k * std::sqrt(var);
    float sum = 0.0f;
    std::int32_t kept = 0;
    for (float v : x) {
        if (std::fabs(v - m) <= threshold) {
            sum += v;
            ++kept;
        }
    }
    mean = kept > 0 ? sum / static_cast<float>(kept) : m;
    if (rejected) *rejected = static_cast<std::int32_t>(x.size()) - kept;
}

float scaled_r_factor(std::span<const float> a, std::span<const float> b) {
    float sa = 0.0f, sb = 0.0f;
    for (float v : a) sa += v;
    for (float v : b) sb += v;
    const float s = sa / sb;
    float num = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) num += std::fabs(a[i] - s * b[i]);
    return num / sa * 100.0f;
}

void shell_sort_with_companion(std::int32_t direction, std::span<float> x, std::int32_t first, std::int32_t n,
                               std::span<std::int32_t> c) {
    if (n == 1) return;
    n = std::min(n, static_cast<std::int32_t>(x.size()));
    first = std::max(first, 1);
    for (std::int32_t m = 2;; m *= 2) {
        const std::int32_t gap = std::max(n / m, 1);
        bool exchanged = true;
        while (exchanged) {
            exchanged = false;
            for (std::int32_t i = first; i <= n - gap; ++i) {
                float& xi = x[static_cast<std::size_t>(i - 1)];
                float& xj = x[static_cast<std::size_t>(i - 1 + gap)];
                const bool out_of_order = direction < 0 ? xi < xj : xi > xj;
                if (!out_of_order) continue;
                std::swap(xi, xj);
                if (static_cast<std::size_t>(i - 1 + gap) < c.size())
                    std::swap(c[static_cast<std::size_t>(i - 1)], c[static_cast<std::size_t>(i - 1 + gap)]);
                exchanged = true;
            }
        }
        if (gap == 1) break;
    }
}

namespace {

// Phase difference folded into 0..180 degrees.
float phase_error(float a, float b) {
    float e = std::fabs(std::fmod(a - b, 360.0f));
    if (e > 180.0f) e = 360.0f - e;
    return e;
}

struct error_bin {
    std::int32_t count = 0;
    float err1 = 0.0f, err2 = 0.0f, werr1 = 0.0f, werr2 = 0.0f, wsum = 0.0f;
    void add(const error_bin& o) {
        count += o.count;
        err1 += o.err1;
        err2 += o.err2;
        werr1 += o.werr1;
        werr2 += o.werr2;
        wsum += o.wsum;
    }
    std::array<float, 4> means() const {
        if (count == 0) return {0.0f, 0.0f, 0.0f, 0.0f};
        const auto nf = static_cast<float>(count);
        return {err1 / nf, wsum > 0.0f ? werr1 / wsum : 0.0f, err2 / nf, wsum > 0.0f ? werr2 / wsum : 0.0f};
    }
};

}  // namespace

void print_error_histogram(std::string_view title, std::span<const float> key,
                           std::span<const std::int32_t> indices, std::int32_t n, std::int32_t first,
                           std::span<const float> phase1, std::span<const float> phase2,
                           const std::array<float, 3>& shift, std::span<const float> weight,
                           std::int32_t number_of_bins, float upper_limit) {
    const auto& listing = engine_listing();
    const int level = listing.listing_detail_level;
    if (level == 0 || n < 1) return;
    const std::int32_t nb = number_of_bins < 1 ? 10 : number_of_bins;

    // Only reflections whose every array entry exists take part.
    const auto available =
        static_cast<std::int32_t>(std::min({key.size(), phase1.size(), phase2.size(), weight.size(),
                                            indices.size() / 3, static_cast<std::size_t>(n)}));
    std::vector<float> keys;
    std::vector<std::int32_t> refl;
    for (std::int32_t r = std::max(first, 1); r <= available; ++r) {
        if (!(weight[static_cast<std::size_t>(r - 1)] > 0.0f)) continue;
        keys.push_back(key[static_cast<std::size_t>(r - 1)]);
        refl.push_back(r);
    }
    if (keys.empty()) return;
    float lo = *std::min_element(keys.begin(), keys.end());
    float hi = *std::max_element(keys.begin(), keys.end());
    if (hi == lo) return;
    shell_sort_with_companion(1, keys, 1, static_cast<std::int32_t>(keys.size()), refl);

    // Bounds B(1..nb+2), stored 0-based.
    std::vector<float> bound(static_cast<std::size_t>(nb) + 2);
    float t = upper_limit > 0.0f ? upper_limit : hi;
    if (lo >= 0.0f) {
        const float span = t - lo;
        const auto rounded = static_cast<std::int32_t>(std::lround(span));
        const float v = rounded < 1 ? span / static_cast<float>(nb)
                                    : static_cast<float>(rounded) / static_cast<float>(nb);
        const float c = std::trunc(10.0f * lo) / 10.0f;
        bound[0] = lo;
        for (std::int32_t j = 2; j <= nb; ++j)
            bound[static_cast<std::size_t>(j - 1)] = c + static_cast<float>(j - 1) * v;
    } else {
        // Keys of both signs: a symmetric range split into nb equal bins.
        hi = std::max(hi, std::fabs(lo));
        lo = -hi;
        if (!(upper_limit > 0.0f)) t = hi;
        bound[0] = lo;
        for (std::int32_t j = 2; j <= nb; ++j)
            bound[static_cast<std::size_t>(j - 1)] =
                lo + static_cast<float>(j - 1) * (t - lo) / static_cast<float>(nb);
    }
    bound[static_cast<std::size_t>(nb)] = t;
    bound[static_cast<std::size_t>(nb) + 1] = hi;

    std::vector<error_bin> bins(static_cast<std::size_t>(nb) + 2);  // bins 1..nb+2, 0-based
    std::int32_t j = 2;
    for (std::size_t q = 0; q < keys.size(); ++q) {
        const auto r = static_cast<std::size_t>(refl[q] - 1);
        const float p = 360.0f * (shift[0] * static_cast<float>(indices[3 * r]) +
                                  shift[1] * static_cast<float>(indices[3 * r + 1]) +
                                  shift[2] * static_cast<float>(indices[3 * r + 2])) +
                        phase1[r];
        const float e1 = phase_error(p, phase2[r]);
        const float e2 = phase_error(p, -phase2[r]);
        while (j < nb + 2 && bound[static_cast<std::size_t>(j - 1)] < keys[q]) ++j;
        auto& b = bins[static_cast<std::size_t>(j - 1)];
        const float w = weight[r];
        b.count += 1;
        b.err1 += e1;
        b.err2 += e2;
        b.werr1 += w * e1;
        b.werr2 += w * e2;
        b.wsum += w;
    }
    error_bin total;
    for (std::int32_t k = 2; k <= nb + 2; ++k) total.add(bins[static_cast<std::size_t>(k - 1)]);
    if (total.count == 0) return;

    const int unit = listing.listing_unit;
    if (level == 1) {
        std::string header = fio::fmt_x(11) + fio::fmt_a(title, 11) + fio::fmt_x(6);
        header += "HIS  <er1> <w-er1> <er2> <w-er2>|   CUM  <er1> <w-er1> <er2> <w-er2>";
        fio::write_line(unit, header);
    }
    for (std::int32_t k = 2; k <= nb + 2; ++k) {
        const auto& b = bins[static_cast<std::size_t>(k - 1)];
        if (b.count == 0) continue;
        error_bin cum;
        for (std::int32_t u = k; u <= nb + 2; ++u) cum.add(bins[static_cast<std::size_t>(u - 1)]);
        const float b_lo = bound[static_cast<std::size_t>(k - 2)],
                    b_hi = bound[static_cast<std::size_t>(k - 1)];
        if (level >= 1) {
            const auto m = b.means();
            const auto cm = cum.means();
            fio::write_line(unit, fio::format("(F10.4,'  - ',F10.4,I7,4F7.2,' |',I7,4F7.2)",
                                              {b_lo, b_hi, b.count, m[0], m[1], m[2], m[3], cum.count, cm[0],
                                               cm[1], cm[2], cm[3]}));
        } else {
            fio::write_line(unit,
                            fio::format("(F10.4,'  - ',F10.4,I7,' |',I7)", {b_lo, b_hi, b.count, cum.count}));
        }
    }
    fio::write_line(unit, fio::fmt_x(24) + std::string(42, '.'));
    if (level >= 1) {
        const auto m = total.means();
        fio::write_line(unit, fio::format("(24X,I7,4F7.2)", {total.count, m[0], m[1], m[2], m[3]}));
    } else {
        fio::write_line(unit, fio::format("(24X,I7)", {total.count}));
    }
}

}  // namespace zarn
