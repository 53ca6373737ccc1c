// MAD/SAD: E0a estimation on 3,000 two-wavelength reflections (one pass of
// the sigma-factor search), and the index matches of the remote-wavelength
// step, a hash on the packed indices against the scan over all pairs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "crystal/elements.h"
#include "crystal/symmetry_area.h"
#include "reciprocal/mad_e0a.h"
#include "reciprocal/mad_phasing.h"
#include "reciprocal/mad_state.h"

namespace {

constexpr int reflections = 3000;

zarn::element_list content() {
    zarn::element_list list;
    list.lower = 1;
    list.allocated = true;
    list.entries.resize(2);
    // Pb and O with four-Gaussian X-ray factors.
    zarn::ELEMENT_TYPE& pb = list.entries[0];
    const float apb[4] = {31.06f, 13.06f, 18.44f, 5.97f}, bpb[4] = {0.69f, 2.36f, 8.62f, 47.26f};
    const float ao[4] = {3.05f, 2.29f, 1.55f, 0.87f}, bo[4] = {13.28f, 5.70f, 0.32f, 32.91f};
    for (int t = 0; t < 4; ++t) {
        pb.xray_a[t] = apb[t];
        pb.xray_b[t] = bpb[t];
        list.entries[1].xray_a[t] = ao[t];
        list.entries[1].xray_b[t] = bo[t];
    }
    pb.xray_c = 13.41f;
    pb.cell_count = 8;
    pb.table_index = 82;
    pb.atomic_number = 82;
    list.entries[1].xray_c = 0.25f;
    list.entries[1].cell_count = 120;
    list.entries[1].table_index = 8;
    list.entries[1].atomic_number = 8;
    return list;
}

void set_up_job() {
    zarn::symmetry_area_release();
    zarn::mad_release();
    zarn::mad_state& m = zarn::mad_module();
    m.wavelength_count = 2;
    m.wavelength_list_count = 2;
    m.wavelength_list = {1, 2, 0, 0, 0};
    m.anomalous_species_count = 1;
    m.anomalous_keys[0] = 82;
    m.dispersion_terms[0][0] = -17.4f;
    m.dispersion_terms[0][1] = -7.2f;
    m.wilson_b = {1.0f, 1.0f, 0, 0, 0};
    zarn::alloc_mad_arrays(1, zarn::MAD_REFLECTION_CAPACITY);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < reflections; ++i) {
        zarn::mad_reflection r;
        r.h = 1 + i % 20;
        r.k = (i / 20) % 15;
        r.l = i / 300;
        r.s2 = 0.25f * (r.h * r.h / 400.0f + r.k * r.k / 225.0f + r.l * r.l / 100.0f);
        r.r_dip = std::sqrt(-std::log(u(rng) + 1e-7f));
        r.r_rem = r.r_dip * (0.9f + 0.2f * u(rng));
        r.f_dip = r.f_rem = 100.0f * r.r_dip;
        r.multiplicity = 2;
        m.reflections.push_back(r);
        m.wavelength_weights[static_cast<std::size_t>(i) * zarn::MAD_MAX_WAVELENGTHS] = 5.0f;
        m.wavelength_weights[static_cast<std::size_t>(i) * zarn::MAD_MAX_WAVELENGTHS + 1] = 5.0f;
    }
}

void BM_E0a_3000(benchmark::State& state) {
    set_up_job();
    const zarn::element_list species = content();
    zarn::e0a_counts counts;
    for (auto _ : state) {
        if (!zarn::estimate_e0a(species, 1.0f, 0, counts)) state.SkipWithError("E0a failed");
        benchmark::DoNotOptimize(zarn::mad_module().reflections[0].e2);
    }
    state.counters["reflections"] = counts.processed;
    zarn::mad_release();
}
BENCHMARK(BM_E0a_3000)->Unit(benchmark::kMillisecond);

std::vector<std::int32_t> keys(int n, int shift) {
    std::vector<std::int32_t> k;
    for (int i = 0; i < n; ++i) k.push_back(1050625 * (512 + (i + shift) % 20) + 1025 * (512 + (i + shift) / 20 % 15) + 512 + (i + shift) / 300);
    return k;
}

void BM_IndexMatch_Hash(benchmark::State& state) {
    const auto a = keys(reflections, 0), b = keys(reflections, 7);
    for (auto _ : state) benchmark::DoNotOptimize(zarn::match_packed_indices(a, b));
}
BENCHMARK(BM_IndexMatch_Hash)->Unit(benchmark::kMicrosecond);

void BM_IndexMatch_Scan(benchmark::State& state) {
    const auto a = keys(reflections, 0), b = keys(reflections, 7);
    for (auto _ : state) {
        std::vector<int> at(b.size(), 0);
        for (std::size_t i = 0; i < b.size(); ++i)
            for (std::size_t j = 0; j < a.size(); ++j)
                if (a[j] == b[i]) {
                    at[i] = static_cast<int>(j) + 1;
                    break;
                }
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(BM_IndexMatch_Scan)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
