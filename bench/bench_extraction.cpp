// Intensity extraction: a whole decomposition of a simulated 10,000-point
// orthorhombic pattern (about 1,500 reflections, 8 intervals), and the
// background roads on 50,000 points. Counters: time per cycle per 1,000
// reflections and the final Rp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "crystal/current_crystal.h"
#include "pattern/datasetmod.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/pattern_job.h"
#include "store/data_modules.h"
#include "store/riflessi.h"

using namespace zarn;

namespace {

struct bench_job {
    float first = 0, last = 0, step = 0, wavelength = 1.5406f;
    int radiation = 0, synchrotron = 0, bars = 3, peaks = 0;
} job;

std::vector<std::string> directives;

int quiet_messages(std::string_view, std::string_view, int) {
    return 1;
}

void install_job() {
    auto& h = pattern_job_hooks();
    h.pattern_first_2theta = &job.first;
    h.pattern_last_2theta = &job.last;
    h.pattern_step = &job.step;
    h.radiation = &job.radiation;
    h.synchrotron = &job.synchrotron;
    h.alpha2_bars = &job.bars;
    h.peaks_request = &job.peaks;
    riflessi_module().working_wavelength = job.wavelength;
    extraction_hooks().directive_lines = [] { return directives; };
    extraction_hooks().hkl_file_name = [] { return std::string("/tmp/zarn_bench_extraction.hkl"); };
    set_show_message_handler(quiet_messages);
}

void install_pattern(const std::vector<float>& x, const std::vector<float>& y) {
    auto& dm = data_modules();
    alloc_conteggi_arrays(2);
    alloc_graphicapp_arrays(2);
    alloc_varnoindix_arrays(2);
    dm.pattern_point_count = static_cast<std::int32_t>(x.size());
    alloc_conteggi_arrays(1);
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        dm.pattern_count_table[i] = x[i];
        dm.pattern_count_table[n + i] = y[i];
        dm.pattern_count_table[6 * n + i] = x[i];
    }
    job.first = x.front();
    job.last = x.back();
    job.step = x[1] - x[0];
    DATASET_TYPE ds;
    const float wl[] = {1.5406f};
    set_dataset_wavelengths(ds, 1, wl, std::span<const float>());
    set_dataset_pattern(ds, x, y, static_cast<int>(n), "/bench/sample.xy", 1);
    engine_datasets().clear();
    engine_datasets().push_back(ds);
}

struct refl {
    int h, k, l, m;
    float tt;
};

// A primitive orthorhombic cell 15.1 × 13.2 × 12.9 Å between 5° and 105°
// 2θ in steps of 0.01°, Pearson-like peaks on a curved background.
std::vector<refl> simulate(int points, float last) {
    const float a = 15.1f, b = 13.2f, c = 12.9f, lam = 1.5406f;
    const float first = 5.0f, step = (last - first) / static_cast<float>(points - 1);
    std::vector<refl> list;
    for (int h = 0; h <= 20; ++h)
        for (int k = 0; k <= 20; ++k)
            for (int l = 0; l <= 20; ++l) {
                if (h + k + l == 0) continue;
                const float s = 0.5f * std::sqrt(h * h / (a * a) + k * k / (b * b) + l * l / (c * c));
                if (s * lam >= 1.0f) continue;
                const float tt = 2.0f * std::asin(s * lam) * 57.29578f;
                if (tt < first + 1.0f || tt > last - 1.0f) continue;
                // Keep the reflections of a glide-plane group so that about 1,500 remain.
                if (h == 0 && (k + l) % 2 != 0) continue;
                if (k == 0 && h % 2 != 0) continue;
                list.push_back({h, k, l, (h ? 2 : 1) * (k ? 2 : 1) * (l ? 2 : 1), tt});
            }
    std::sort(list.begin(), list.end(), [](const refl& x, const refl& y) { return x.tt < y.tt; });
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.05f, 1.0f);
    std::vector<float> x(static_cast<std::size_t>(points)), y(static_cast<std::size_t>(points));
    for (int i = 0; i < points; ++i) {
        x[static_cast<std::size_t>(i)] = first + step * static_cast<float>(i);
        const float t = x[static_cast<std::size_t>(i)] / 55.0f - 1.0f;
        y[static_cast<std::size_t>(i)] = 300.0f + 120.0f * t + 200.0f * t * t;
    }
    for (const auto& r : list) {
        const float I = 3000.0f * u(rng) * static_cast<float>(r.m);
        const float H = std::sqrt(0.003f + 0.002f * std::tan(r.tt * 0.0087266f));
        const int c0 = static_cast<int>((r.tt - first) / step);
        const int half = static_cast<int>(8.0f * H / step) + 1;
        for (int i = std::max(0, c0 - half); i <= std::min(points - 1, c0 + half); ++i) {
            const float d = x[static_cast<std::size_t>(i)] - r.tt;
            y[static_cast<std::size_t>(i)] += I * 0.93943727f / H * std::exp(-2.7725887f * d * d / (H * H));
        }
    }
    install_pattern(x, y);
    auto& rf = riflessi_module();
    rf.refl_count = static_cast<int>(list.size());
    alloc_riflessi_arrays(1);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int j = static_cast<int>(i + 1);
        rf.refl_hkl_codes(j, 1) = list[i].h;
        rf.refl_hkl_codes(j, 2) = list[i].k;
        rf.refl_hkl_codes(j, 3) = list[i].l;
        rf.refl_hkl_codes(j, 4) = 1;
        rf.refl_multiplicity(j) = list[i].m;
    }
    current_crystal().current_cell = {a, b, c, 90.0f, 90.0f, 90.0f};
    current_crystal().current_space_group.crystal_system_code = 3;
    return list;
}

void BM_ExtractionSimulated(benchmark::State& state) {
    install_job();
    double cycles = 0, reflections = 0, rp = 0;
    for (auto _ : state) {
        state.PauseTiming();
        extraction_release();
        riflessi_release();
        const auto list = simulate(10000, 105.0f);
        // Argument 1: the random decomposition of the clumps as well.
        directives = {"gaus", "inte 8"};
        if (state.range(0) == 1) directives.push_back("rand 0.5");
        state.ResumeTiming();
        int stop = 0, status = 0;
        extract_intensities(1, 0, stop, status);
        state.PauseTiming();
        const auto& ex = extraction_module();
        reflections = static_cast<double>(list.size());
        // 60 cycles on each of the 8 intervals and the standard peak, 8 on the whole range.
        cycles = 60.0 * (ex.interval_entries - 1) + 8.0;
        rp = ex.r_profile;
        if (status != 0) state.SkipWithError("extraction failed");
        state.ResumeTiming();
    }
    state.counters["reflections"] = reflections;
    state.counters["Rp"] = rp;
    state.counters["s_per_cycle_per_1000_refl"] =
        benchmark::Counter(cycles * reflections / 1000.0, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExtractionSimulated)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_IntervalBackground50k(benchmark::State& state) {
    install_job();
    extraction_release();
    riflessi_release();
    simulate(50000, 105.0f);
    directives = {"gaus", "inte 8"};
    float width = 0;
    int bkgs = 0, status = 0;
    extraction_setup(0, 1, 0, width, bkgs, status);
    for (auto _ : state) {
        estimate_interval_background(0.3f, status);
        benchmark::DoNotOptimize(extraction_module().n_background_points);
    }
}
BENCHMARK(BM_IntervalBackground50k)->Unit(benchmark::kMillisecond);

// The automatic background of the intervals (valleys, choice of terms,
// outliers and level) after the interval estimate.
void BM_AutomaticBackground50k(benchmark::State& state) {
    install_job();
    extraction_release();
    riflessi_release();
    simulate(50000, 105.0f);
    directives = {"gaus", "inte 8"};
    float width = 0;
    int bkgs = 0, status = 0;
    extraction_setup(0, 1, 0, width, bkgs, status);
    for (auto _ : state) {
        state.PauseTiming();
        estimate_interval_background(0.3f, status);
        state.ResumeTiming();
        auto_interval_background(status, 1);
        benchmark::DoNotOptimize(extraction_module().n_background_points);
    }
    if (status < 0) state.SkipWithError("automatic background failed");
}
BENCHMARK(BM_AutomaticBackground50k)->Unit(benchmark::kMillisecond);

// FFT smoothing of the counts (the smoothed estimate of bkgs).
void BM_FftSmoothing50k(benchmark::State& state) {
    install_job();
    extraction_release();
    riflessi_release();
    simulate(50000, 105.0f);
    const auto& dm = data_modules();
    std::vector<float> counts(dm.pattern_count_table.begin() + 50000, dm.pattern_count_table.begin() + 100000);
    std::vector<float> work(3 * counts.size());
    for (auto _ : state) {
        std::copy(counts.begin(), counts.end(), work.begin());
        benchmark::DoNotOptimize(smooth_by_fft(work, 50000, 4.0f));
    }
}
BENCHMARK(BM_FftSmoothing50k)->Unit(benchmark::kMillisecond);

void BM_ClippingBackground50k(benchmark::State& state) {
    install_job();
    extraction_release();
    riflessi_release();
    simulate(50000, 105.0f);
    for (auto _ : state) estimate_background_by_clipping(0.3f);
}
BENCHMARK(BM_ClippingBackground50k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
