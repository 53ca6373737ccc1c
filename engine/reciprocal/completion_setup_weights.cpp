// Overlap clusters of the working reflections, the observation weights of
// the model least squares and the re-partition of overlapped amplitudes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/lsq.h"
#include "reciprocal/completion_setup.h"
#include "reciprocal/completion_state.h"

namespace zarn {

namespace {

inline constexpr std::int32_t weights_cluster_limit = 7;

/// The cluster rule over the first flags.size() reflections of the list.
void weights_mark_clusters(const reflection_list& r, std::span<std::int32_t> flags, float tolerance) {
    const std::size_t n = std::min(flags.size(), static_cast<std::size_t>(r.size()));
    std::fill(flags.begin(), flags.end(), 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (flags[i] == 0) continue;
        flags[i] = 1;
        for (std::size_t j = i + 1; j < n; ++j) {
            const float gap = std::fabs(r[j].two_theta[0] - r[j - 1].two_theta[0]);
            if (!(tolerance * r[j].width[0] >= gap)) break;  // a NaN fails
            flags[i] += 1;
            flags[j] = 0;
            if (flags[i] >= weights_cluster_limit) break;
        }
    }
}

/// Reliability weights and least-squares weights of observation mode 1.
void compute_reliability_and_lsq_weights() {
    completion_state& s = completion_module();
    const reflection_list& r = s.work_reflections;
    const std::int32_t n = std::clamp(s.reflection_count, 0, r.size());
    std::vector<std::int32_t> flags(static_cast<std::size_t>(n));
    weights_mark_clusters(r, flags, 0.7f);
    std::vector<float> share(flags.size(), 0.0f);
    for (std::size_t f = 0; f < flags.size();) {
        const std::size_t size = static_cast<std::size_t>(std::max(flags[f], 1));
        const std::size_t last = std::min(f + size, flags.size());
        for (std::size_t h = f; h < last; ++h) {
            float sum = 0.0f;
            for (std::size_t j = f; j < last; ++j) {
                const float d = std::min(1.0f, std::fabs(r[j].two_theta[0] - r[h].two_theta[0]) / r[h].width[0]);
                sum += static_cast<float>(r[j].multiplicity) * r[j].lp[0] * r[j].f_obs * r[j].f_obs * (1.0f - d * d);
            }
            share[h] = sum;
        }
        f = last;
    }
    double_array& w = lsq_module().funcls_weights;
    const std::int32_t rows = std::min(n, w.size());
    for (std::int32_t h = 1; h <= n; ++h) {
        const REFLECTION_TYPE& x = r(h);
        const auto k = static_cast<std::size_t>(h - 1);
        const float mlp = static_cast<float>(x.multiplicity) * x.lp[0];
        const double intensity = static_cast<double>(mlp * x.f_obs * x.f_obs);
        double a = 0.0;
        if (intensity > 0.0) {
            const double ratio = share[k] > 0.0f ? std::sqrt(intensity / static_cast<double>(share[k])) : 1.0;
            a = std::max(0.2, ratio) * static_cast<double>(std::exp(-x.stol2 / 2.0f));
        }
        s.reliability_weights[k] = static_cast<float>(a);
        if (h <= rows) {
            const double kh = static_cast<double>(mlp * x.f_obs);
            w(h) = intensity > 0.0 ? std::sqrt(a / (1.0 + 4.0 * kh * kh)) : 0.0;
        }
    }
}

}  // namespace

void mark_overlap_clusters(std::span<std::int32_t> flags, float tolerance) {
    weights_mark_clusters(completion_module().work_reflections, flags, tolerance);
}

void compute_observation_weights() {
    completion_state& s = completion_module();
    const std::int32_t n = std::clamp(s.reflection_count, 0, s.work_reflections.size());
    s.reliability_weights.resize(static_cast<std::size_t>(n));
    std::fill(s.reliability_weights.begin(), s.reliability_weights.end(), 1.0f);
    if (s.observation_mode == 1) compute_reliability_and_lsq_weights();
}

void repartition_overlapped_amplitudes(std::span<const std::int32_t> flags, std::span<const float> fo,
                                       std::span<const float> fo_ref, std::span<const float> fc,
                                       std::span<const std::int32_t> multiplicity, std::span<const float> lp,
                                       std::span<float> fo_new, std::int32_t cycle) {
    completion_state& s = completion_module();
    std::size_t n = static_cast<std::size_t>(std::max(s.reflection_count, 0));
    n = std::min({n, flags.size(), fo.size(), fo_ref.size(), fc.size(), multiplicity.size(), lp.size(),
                  fo_new.size()});
    if (n == 0) return;

    float sum_fo = 0.0f, sum_fc = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        sum_fo += fo[i];
        sum_fc += fc[i];
    }
    const float k = sum_fc != 0.0f ? sum_fo / sum_fc : 0.0f;
    float dev = 0.0f;
    for (std::size_t i = 0; i < n; ++i) dev += std::fabs(fo[i] - k * fc[i]);
    const float r_now = sum_fo != 0.0f ? dev / sum_fo : 0.0f;
    if (cycle == 1) s.best_amplitude_r = r_now;
    const float r_ref = s.best_amplitude_r;

    std::vector<std::int32_t> size(n);
    std::vector<float> q(n), o(n), c(n);
    for (std::size_t i = 0; i < n; ++i) {
        size[i] = flags[i] != 0 ? flags[i] : (i > 0 ? size[i - 1] : 1);
        q[i] = static_cast<float>(multiplicity[i]) * lp[i];
        c[i] = fc[i] * fc[i];
        o[i] = fo_ref[i] * fo_ref[i];
    }
    float sqo = 0.0f, sqc = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        sqo += q[i] * o[i];
        sqc += q[i] * c[i];
    }
    const float k2 = sqc != 0.0f ? sqo / sqc : 0.0f;
    for (float& v : c) v *= k2;

    const float f = 1.0f - 0.15f * static_cast<float>(cycle - 2);
    const std::vector<float>& a = s.reliability_weights;
    std::vector<float> t(n);
    for (std::size_t start = 0; start < n;) {
        const std::size_t end = std::min(n, start + static_cast<std::size_t>(std::max(size[start], 1)));
        float tc = f;
        if (r_now > 1.005f * r_ref) tc = 1.0f;
        if (cycle > s.cycle_count / 2) tc = 0.0f;
        float so = 0.0f, sc = 0.0f;
        for (std::size_t j = start; j < end; ++j) {
            const float aj = j < a.size() ? a[j] : 1.0f;
            t[j] = std::min(1.0f, std::max(0.0f, tc)) * aj;
            so += (1.0f - t[j]) * q[j] * o[j];
            sc += (1.0f - t[j]) * q[j] * c[j];
        }
        for (std::size_t j = start; j < end; ++j)
            fo_new[j] = sc == 0.0f ? fo[j] : std::sqrt(t[j] * o[j] + (1.0f - t[j]) * (so / sc) * c[j]);
        start = end;
    }
    s.best_amplitude_r = std::min(r_now, r_ref);
}

}  // namespace zarn
