// The normalisation and extraction reports on large synthetic lists:
// - independent observations on 3,000 heavily overlapped reflections;
// - the doublet-threshold search (which used to step through over a million
//   thresholds) on 3,000 reflections;
// - the pseudo-translation test on 3,000 reflections in F-centred cubic
//   symmetry (48 rotations, 192 operators with the centring);
// - Wilson fit, scaling and E statistics on 5,000 reflections in P1 and in
//   Fd-3m (the numerical core of `normal`).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "pattern/extraction/extraction_reports.h"
#include "pattern/normalisation.h"

using namespace zarn;

namespace {

void BM_IndependentObservations(benchmark::State& state) {
    const int nr = static_cast<int>(state.range(0));
    std::vector<float> points;
    for (int i = 0; i < 12000; ++i) points.push_back(5.0f + 0.01f * static_cast<float>(i));
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(6.0f, 124.0f);
    std::vector<float> tt(static_cast<std::size_t>(nr)), in(static_cast<std::size_t>(nr), 100.0f),
        lp(static_cast<std::size_t>(nr), 2.0f);
    std::vector<std::int32_t> m(static_cast<std::size_t>(nr), 4);
    for (auto& t : tt) t = pos(rng);
    std::sort(tt.begin(), tt.end());
    const float h = 0.3f;
    std::vector<profile_coefficients> c(static_cast<std::size_t>(nr),
                                        profile_coefficients{0.939437f / h, 2.77259f / (h * h), 0, 0, 0.5f, h});
    independent_observation_data d;
    d.point_2theta = points;
    d.point_spacing_2theta = points;
    d.two_theta_min = points.front();
    d.two_theta_max = points.back();
    d.step = 0.01f;
    d.shape.kind = EXTRACTION_GAUSSIAN;
    d.refl_2theta = tt;
    d.intensity = in;
    d.multiplicity = m;
    d.lp = lp;
    d.coefficients = c;
    const double independent = count_independent_observations(d, false).independent;
    for (auto _ : state) {
        const auto r = count_independent_observations(d, false);
        benchmark::DoNotOptimize(r.fraction.data());
    }
    state.counters["independent"] = independent;
}
BENCHMARK(BM_IndependentObservations)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_DoubletSearch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> e(0.0f, 1.5f);
    std::vector<doublet_reflection> r(static_cast<std::size_t>(n));
    float x = 5.0f;
    for (auto& q : r) {
        x += 0.04f;
        q.two_theta = x;
        q.width = 0.1f;
        q.e = e(rng);
    }
    long long steps = 0;
    for (auto _ : state) {
        const auto s = find_severe_doublets(r);
        steps = s.iterations;
        benchmark::DoNotOptimize(s.threshold);
    }
    state.counters["threshold_steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_DoubletSearch)->Arg(3000)->Unit(benchmark::kMillisecond);

std::vector<rotation_matrix> cubic_rotations() {
    // The 24 proper rotations of m-3m: signed permutation matrices of determinant +1.
    std::vector<rotation_matrix> ops;
    const int perm[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}};
    for (int p = 0; p < 6; ++p)
        for (int s = 0; s < 8; ++s) {
            rotation_matrix r{};
            int sign_product = 1;
            for (int i = 0; i < 3; ++i) {
                const int sg = (s >> i) & 1 ? -1 : 1;
                sign_product *= sg;
                r[static_cast<std::size_t>(3 * i + perm[p][i])] = sg;
            }
            const int parity = p < 3 ? 1 : -1;
            if (sign_product * parity == 1) ops.push_back(r);
        }
    return ops;
}

std::vector<normalisation_column> random_table(int n, bool face_centred, unsigned seed) {
    std::mt19937 rng(seed);
    std::exponential_distribution<float> z(1.0f);
    std::vector<normalisation_column> t;
    for (int h = 0; static_cast<int>(t.size()) < n; ++h)
        for (int k = 0; k <= h && static_cast<int>(t.size()) < n; ++k)
            for (int l = 0; l <= k && static_cast<int>(t.size()) < n; ++l) {
                if (h + k + l == 0) continue;
                if (face_centred && !((h + k) % 2 == 0 && (h + l) % 2 == 0)) continue;
                normalisation_column c;
                c.h = h;
                c.k = k;
                c.l = l;
                c.multiplicity = 48;
                c.s2 = 0.25f * static_cast<float>(h * h + k * k + l * l) / 900.0f;  // a = 30 Å
                c.e2 = z(rng);
                c.f = std::sqrt(c.e2 * 100.0f * std::exp(-4.0f * c.s2));
                t.push_back(c);
            }
    return t;
}

void BM_PseudoTranslationTestFm3m(benchmark::State& state) {
    const auto table = random_table(static_cast<int>(state.range(0)), true, 7);
    const auto ops = cubic_rotations();
    for (auto _ : state) {
        const auto r = pseudo_translation_test(table, ops, true, 50.0f, false);
        benchmark::DoNotOptimize(r.fsp);
    }
}
BENCHMARK(BM_PseudoTranslationTestFm3m)->Arg(3000)->Unit(benchmark::kMillisecond);

void normal_core(benchmark::State& state, bool cubic) {
    const auto base = random_table(static_cast<int>(state.range(0)), cubic, 9);
    const std::vector<rotation_matrix> p1 = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    const auto ops = cubic ? cubic_rotations() : p1;
    expected_intensity_table sigma{};
    for (int i = 0; i < 142; ++i) sigma[static_cast<std::size_t>(i)] = 100.0f;
    for (auto _ : state) {
        auto t = base;
        compute_intensity_ratios(t, sigma, cubic ? 4.0f : 1.0f, ops, cubic);
        const auto fit = fit_wilson_plot(t, cubic ? 4.0f : 1.0f, wilson_shell_count(static_cast<int>(t.size())));
        float k = fit.scale;
        apply_wilson_scale(t, k, 2.0f * fit.b, -1);
        e_statistics_settings s;
        s.requested = 400;
        s.scale = k;
        const auto st = analyze_e_values(t, s, false);
        benchmark::DoNotOptimize(st.to_phase);
    }
}
void BM_NormalCoreP1(benchmark::State& state) { normal_core(state, false); }
void BM_NormalCoreFd3m(benchmark::State& state) { normal_core(state, true); }
BENCHMARK(BM_NormalCoreP1)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalCoreFd3m)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
