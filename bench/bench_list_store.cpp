// The list store on a real structure file: one page frame (the pool size
// of the original layout) against the larger pool, for the store's heavy
// traffic. Each benchmark reports the page reads and writes of one
// iteration as counters.
//
//   triplets   store and load a 500,000-record triplet list
//   reflections create and update a 20,000-reflection list
//   phase_sets write 300 sets of 500 phases and read them in rank order
//   mixed      read the reflections list while writing another list
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <random>
#include <vector>

#include "store/data_modules.h"
#include "store/invariant_lists.h"
#include "store/list_store.h"
#include "store/phase_set_list.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

using namespace zarn;

namespace {

std::filesystem::path bench_file() {
    return std::filesystem::temp_directory_path() / "zarn_bench_list_store.bin";
}

void open_store(int frames) {
    list_store_release();
    set_store_frame_count(frames);
    data_modules().workspace_words = STORE_WORKSPACE_WORDS;
    std::int32_t mode = 1;
    allocate_workspace(mode);
    int status = 0;
    open_fresh_list_store(bench_file(), status);
    if (status != 0) std::abort();
}

void close_store() {
    close_list_store(true);
    list_store_release();
}

void report(benchmark::State& state, long reads, long writes) {
    state.counters["page_reads"] = static_cast<double>(reads) / static_cast<double>(state.iterations());
    state.counters["page_writes"] = static_cast<double>(writes) / static_cast<double>(state.iterations());
}

// The working arrays of n reflections in a cubic 40-index box.
void reflections(int n) {
    riflessi_release();
    riflessi_state& r = riflessi_module();
    r.refl_count = n;
    alloc_riflessi_arrays(1);
    set_refl_param(5, 40);
    set_refl_param(6, 40);
    set_refl_param(7, 40);
    int i = 0;
    for (int h = 0; h <= 40 && i < n; ++h)
        for (int k = -40; k <= 40 && i < n; ++k)
            for (int l = 1; l <= 40 && i < n; ++l) {
                ++i;
                r.refl_hkl_codes(i, 1) = h;
                r.refl_hkl_codes(i, 2) = k;
                r.refl_hkl_codes(i, 3) = l;
                r.refl_hkl_codes(i, 4) = 1;
                r.refl_intensities(i, 4) = static_cast<float>(i % 997);
                r.refl_two_theta(i) = 5.0f + 0.001f * static_cast<float>(i);
                r.refl_multiplicity(i) = 2;
                r.refl_key(i) = reflection_key(h, k, l);
                r.refl_phasing_order(i) = static_cast<float>(i);
            }
}

void BM_Triplets(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const int n = 500000;
    std::vector<std::int32_t> in(3 * static_cast<std::size_t>(n)), out(in.size());
    std::iota(in.begin(), in.end(), 1);
    open_store(frames);
    long reads = 0, writes = 0;
    for (auto _ : state) {
        reset_store_counters();
        if (!store_invariant_list(0, 8, n, {n, 0, 0, 0}, in)) state.SkipWithError("store failed");
        std::array<std::int32_t, 5> w{};
        list_store().ws_next_free = 1;
        if (!load_invariant_list(0, 8, w, 1, out)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(out.data());
        reads += list_store().page_reads;
        writes += list_store().page_writes;
    }
    if (out != in) state.SkipWithError("round trip differs");
    report(state, reads, writes);
    close_store();
}
BENCHMARK(BM_Triplets)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_Reflections(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    open_store(frames);
    long reads = 0, writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reflections(20000);
        state.ResumeTiming();
        reset_store_counters();
        if (!create_reflection_list()) state.SkipWithError("create failed");
        // The phasing code sorts its arrays: reverse them, then update.
        riflessi_state& r = riflessi_module();
        std::reverse(r.refl_key.data.begin(), r.refl_key.data.end());
        std::reverse(r.refl_e.data.begin(), r.refl_e.data.end());
        if (!update_reflection_list(67543)) state.SkipWithError("update failed");
        reads += list_store().page_reads;
        writes += list_store().page_writes;
    }
    report(state, reads, writes);
    close_store();
    riflessi_release();
}
BENCHMARK(BM_Reflections)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_PhaseSets(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const int sets = 300, phases = 500;
    open_store(frames);
    std::vector<float> weights(phases, 0.75f), figures(sets);
    std::vector<std::int32_t> values(phases), numbers(sets);
    for (int i = 0; i < phases; ++i) values[static_cast<std::size_t>(i)] = (7 * i) % 360;
    std::iota(numbers.begin(), numbers.end(), 1);
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(3));
    std::array<std::int32_t, SET_HEADER_WORDS> header{};
    long reads = 0, writes = 0;
    for (auto _ : state) {
        reset_store_counters();
        if (!store_phase_set_list(phases, sets)) state.SkipWithError("make failed");
        int n = 0;
        if (!open_phase_set_list(figures, numbers, n)) state.SkipWithError("open failed");
        for (int k = 1; k <= sets; ++k) write_phase_set(k, header, weights, values);
        std::vector<std::int32_t> ranked(sets);
        std::iota(ranked.begin(), ranked.end(), 1);
        std::shuffle(ranked.begin(), ranked.end(), std::mt19937(3));
        store_phase_set_ranking(figures, ranked, sets);
        open_phase_set_list(figures, numbers, n);
        for (int i = 0; i < n; ++i) read_phase_set(numbers[static_cast<std::size_t>(i)], header, weights, values);
        reads += list_store().page_reads;
        writes += list_store().page_writes;
    }
    report(state, reads, writes);
    close_store();
}
BENCHMARK(BM_PhaseSets)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

// Walks the reflections list record by record while each record is copied
// into a second list far behind it in the file.
void BM_ReadWhileWrite(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    open_store(frames);
    reflections(20000);
    create_reflection_list();
    std::vector<std::int32_t> triplets(3 * 20000);
    std::iota(triplets.begin(), triplets.end(), 0);
    store_invariant_list(0, 10, 20000, {20000, 0, 0, 0}, triplets);
    const int other = list_address(10) + 19;
    long reads = 0, writes = 0;
    for (auto _ : state) {
        reset_store_counters();
        list_store().ws_next_free = 1;
        open_reflection_list();
        reflection_record rec{};
        std::int32_t status = 0;
        long at = other;
        while (next_list_record(status, rec) == 0) {
            const std::array<std::int32_t, 3> w{static_cast<std::int32_t>(rec[0]), static_cast<std::int32_t>(rec[1]),
                                                static_cast<std::int32_t>(rec[2])};
            store_span(at, w.data(), 3);
            at += 3;
        }
        flush_store_pages();
        reads += list_store().page_reads;
        writes += list_store().page_writes;
    }
    report(state, reads, writes);
    close_store();
    riflessi_release();
}
BENCHMARK(BM_ReadWhileWrite)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
