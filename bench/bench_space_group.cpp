// Space-group determination: the extinction analysis and scoring of an
// orthorhombic reflection set of about 2,000 reflections (the statistics
// over the mmm equivalents, the 111 figures of merit), the reflection
// conditions of one symbol over the same set, the loading of a reflection
// file of an F-centred cubic crystal (12,500 and 50,000 observations, to
// show how the time grows), and the whole determination of the program on a
// simulated 5,000-point pattern of a P 21/c model, with the rank of its
// extinction symbol. No peer runs these steps.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/current_crystal.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"
#include "driver/data_command.h"
#include "driver/engine_reset.h"
#include "driver/reflection_file_input.h"
#include "driver/space_group_install.h"
#include "pattern/extinction_analysis.h"
#include "pattern/extinction_conditions.h"
#include "store/riflessi.h"

namespace {

using namespace zarn;

// P b c a-like absences on a pseudo-random E-squared distribution.
std::vector<absence_survey_reflection> reflections() {
    std::vector<absence_survey_reflection> out;
    unsigned seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 8) & 0xffff) / 65536.0f;
    };
    for (int h = 0; h <= 14 && out.size() < 2000; ++h)
        for (int k = 0; k <= 12 && out.size() < 2000; ++k)
            for (int l = 0; l <= 12 && out.size() < 2000; ++l) {
                if (h + k + l == 0) continue;
                const bool absent = (h == 0 && k % 2) || (k == 0 && l % 2) || (l == 0 && h % 2);
                out.push_back({h, k, l, absent ? 0.0f : -std::log(1e-6f + next()), 1.0f, 0, 1});
            }
    return out;
}

std::vector<SYMOP_TYPE> mmm() {
    std::vector<SYMOP_TYPE> ops;
    for (int s = 0; s < 8; ++s) {
        SYMOP_TYPE op;
        for (int i = 0; i < 3; ++i) op.rotation[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = (s >> i) & 1 ? -1 : 1;
        ops.push_back(op);
    }
    return ops;
}

void BM_ExtinctionAnalysisAndScoring(benchmark::State& state) {
    const auto refl = reflections();
    const auto ops = mmm();
    for (auto _ : state) {
        extinction_analysis_module().laue_code = 4;
        extinction_analysis(refl, ops, {}, 0, 1);
        benchmark::DoNotOptimize(extinction_analysis_module().results[0].data());
    }
    state.counters["reflections"] = static_cast<double>(refl.size());
}
BENCHMARK(BM_ExtinctionAnalysisAndScoring)->Unit(benchmark::kMillisecond);

void BM_AbsencesOfOneSymbol(benchmark::State& state) {
    const auto refl = reflections();
    std::vector<std::array<int, 3>> hkl;
    for (const auto& r : refl) hkl.push_back({r.h, r.k, r.l});
    std::vector<std::int32_t> overlap(hkl.size(), 1);
    std::vector<float> values(hkl.size(), 1.0f);
    SPACEG_TYPE g;
    g.n_operators = 8;
    const auto ops = mmm();
    for (int m = 0; m < 8; ++m) g.operators[static_cast<std::size_t>(m)] = ops[static_cast<std::size_t>(m)];
    for (auto _ : state) {
        analyse_extinctions("P b c a", hkl, 3, overlap, values, g);
        benchmark::DoNotOptimize(extinction_conditions_module().absence_flags.data());
    }
}
BENCHMARK(BM_AbsencesOfOneSymbol)->Unit(benchmark::kMillisecond);

namespace fs = std::filesystem;

bool bench_library_loaded() {
    spginfom_state& s = spginfom_module();
    if (!s.loaded) {
        ERROR_TYPE error;
        s.library_file_name = "/usr/share/ccp4/syminfo.lib";
        read_syminfo(error);
        if (error.error) return false;
    }
    return true;
}

// A reflection file of `count` observations of an F-centred cubic crystal
// (a = 60 Å): every index triple of a half sphere with unmixed parity, so
// each unique reflection comes with its equivalents.
void write_cubic_reflections(const fs::path& file, int count) {
    std::ofstream out(file);
    int written = 0;
    char line[64];
    for (int n = 1; written < count; ++n)
        for (int h = -n; h <= n && written < count; ++h)
            for (int k = -n; k <= n && written < count; ++k)
                for (int l = -n; l <= n && written < count; ++l) {
                    if (std::max({std::abs(h), std::abs(k), std::abs(l)}) != n) continue;
                    if (l < 0 || (l == 0 && (k < 0 || (k == 0 && h < 0)))) continue;
                    if ((h & 1) != (k & 1) || (k & 1) != (l & 1)) continue;
                    std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f\n", h, k, l,
                                  1000.0 / (1.0 + 0.01 * (h * h + k * k + l * l)), 1.0);
                    out << line;
                    ++written;
                }
}

void BM_LoadCubicReflectionFile(benchmark::State& state) {
    if (!bench_library_loaded()) {
        state.SkipWithError("space-group library /usr/share/ccp4/syminfo.lib missing");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const fs::path dir = fs::temp_directory_path() / ("zarn_bench_sg_load_" + std::to_string(count));
    fs::create_directories(dir);
    const fs::path file = dir / "cubic.hkl";
    write_cubic_reflections(file, count);
    reset_engine_for_new_job();
    fio::open_unit(engine_listing().listing_unit, dir / "load.out", fio::open_mode::replace);
    install_job_cell({60.0f, 60.0f, 60.0f, 90.0f, 90.0f, 90.0f});
    install_chosen_space_group(make_space_group_by_symbol("F m -3 m"), SG_INSTALL_QUIET);
    riflessi_module().working_wavelength = 0.7f;
    int status = 0;
    for (auto _ : state) {
        status = 0;
        load_reflection_list(file.string(), status);
        benchmark::DoNotOptimize(riflessi_module().refl_count);
    }
    fio::close_unit(engine_listing().listing_unit);
    if (status != 0) state.SkipWithError("the reflection file was not loaded");
    state.counters["observations"] = count;
    state.counters["unique"] = riflessi_module().refl_count;
    reset_engine_for_new_job();
    fs::remove_all(dir);
}
BENCHMARK(BM_LoadCubicReflectionFile)->Arg(12500)->Arg(50000)->Unit(benchmark::kMillisecond);

// A 5,000-point pattern (5° to 55°, step 0.01°, Cu Kα1) of ten carbon atoms
// in P 21/c (a 7.1, b 9.3, c 10.2 Å, β 105°): |F|² over the group's
// operators, Lorentz-polarisation, Gaussian peaks of 0.08° and a flat
// background with a little deterministic noise.
bool write_simulated_pattern(const fs::path& file) {
    const SPACEG_TYPE g = make_space_group_by_symbol("P 1 21/c 1");
    if (spg_is_undefined(g)) return false;
    const double a = 7.1, b = 9.3, c = 10.2, beta = 105.0 * M_PI / 180.0, lambda = 1.5406;
    unsigned seed = 2024u;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0;
    };
    std::vector<std::array<double, 3>> atoms(10);
    for (auto& x : atoms) x = {next(), next(), next()};
    const int n = 5001;
    std::vector<double> y(static_cast<std::size_t>(n), 0.0);
    const double sb = std::sin(beta), cb = std::cos(beta);
    for (int h = -8; h <= 8; ++h)
        for (int k = -10; k <= 10; ++k)
            for (int l = -11; l <= 11; ++l) {
                if (h == 0 && k == 0 && l == 0) continue;
                // 1/d² of a monoclinic cell (unique axis b).
                const double s2 = (h * h / (a * a) + l * l / (c * c) - 2.0 * h * l * cb / (a * c)) / (sb * sb) +
                                  k * k / (b * b);
                const double st = 0.5 * lambda * std::sqrt(s2);
                if (st >= 1.0) continue;
                const double tt = 2.0 * std::asin(st) * 180.0 / M_PI;
                if (tt < 4.0 || tt > 56.0) continue;
                double re = 0.0, im = 0.0;
                for (const auto& x : atoms)
                    for (int m = 0; m < g.n_operators; ++m) {
                        const SYMOP_TYPE& op = g.operators[static_cast<std::size_t>(m)];
                        double phase = 0.0;
                        const int hkl[3] = {h, k, l};
                        for (int i = 0; i < 3; ++i) {
                            double xi = op.translation[static_cast<std::size_t>(i)];
                            for (int j = 0; j < 3; ++j)
                                xi += op.rotation[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] *
                                      x[static_cast<std::size_t>(j)];
                            phase += hkl[i] * xi;
                        }
                        re += std::cos(2.0 * M_PI * phase);
                        im += std::sin(2.0 * M_PI * phase);
                    }
                const double f = 6.0 * std::exp(-3.0 * 0.25 * s2);
                const double th = tt * M_PI / 360.0;
                const double lp = (1.0 + std::cos(2.0 * th) * std::cos(2.0 * th)) /
                                  (std::sin(th) * std::sin(th) * std::cos(th));
                const double intensity = f * f * (re * re + im * im) * lp;
                const double sigma = 0.08 / 2.3548;
                for (int p = 0; p < n; ++p) {
                    const double x = 5.0 + 0.01 * p - tt;
                    if (std::fabs(x) > 6.0 * sigma) continue;
                    y[static_cast<std::size_t>(p)] += intensity * std::exp(-0.5 * x * x / (sigma * sigma));
                }
            }
    double top = 0.0;
    for (double v : y) top = std::max(top, v);
    std::ofstream out(file);
    char line[64];
    for (int p = 0; p < n; ++p) {
        const double counts = 100.0 + 20000.0 * y[static_cast<std::size_t>(p)] / top;
        const double noisy = counts + std::sqrt(counts) * (next() - 0.5);
        std::snprintf(line, sizeof line, "%9.3f %12.2f\n", 5.0 + 0.01 * p, noisy);
        out << line;
    }
    return true;
}

// The rank of `symbol` in the listing's table of extinction groups (0: not listed).
int extinction_symbol_rank(const std::string& listing, const std::string& symbol) {
    const auto at = listing.find(" Extinction Group         Fig.Mer    \n");
    if (at == std::string::npos) return 0;
    std::istringstream rows(listing.substr(at));
    std::string row;
    std::getline(rows, row);
    for (int rank = 1; std::getline(rows, row) && !row.empty(); ++rank)
        if (row.find(symbol) != std::string::npos) return rank;
    return 0;
}

void BM_WholeDeterminationOfASimulatedPattern(benchmark::State& state) {
    if (!bench_library_loaded()) {
        state.SkipWithError("space-group library /usr/share/ccp4/syminfo.lib missing");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / "zarn_bench_sg_pattern";
    fs::remove_all(dir);
    fs::create_directories(dir / "xdg");
    if (!write_simulated_pattern(dir / "sim.xy")) {
        state.SkipWithError("P 1 21/c 1 is not in the library");
        return;
    }
    std::ofstream(dir / "job.zar") << "%data\n pattern sim.xy\n wave 1.5406\n cell 7.1 9.3 10.2 90 105 90\n"
                                      " cont C40\n find\n%end\n";
    const std::string command = "cd '" + dir.string() + "' && env -u DISPLAY XDG_DATA_HOME='" +
                                (dir / "xdg").string() + "' '" + ZARN_PROGRAM + "' --nogui job.zar > run.txt 2>&1";
    int rc = 0;
    for (auto _ : state) rc = std::system(command.c_str());
    if (rc != 0) {
        state.SkipWithError("the program did not end ok (see run.txt)");
        return;
    }
    std::ifstream in(dir / "job.out");
    const std::string listing((std::istreambuf_iterator<char>(in)), {});
    state.counters["rank_of_P_1_21/c_1"] = extinction_symbol_rank(listing, "P 1 21/c 1");
    state.counters["points"] = 5001;
    fs::remove_all(dir);
}
BENCHMARK(BM_WholeDeterminationOfASimulatedPattern)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

/// CPU seconds (user and system) the children of this process have used.
double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Runs the program on the cimetidine pattern (synchrotron, 7,699 points)
// with the given %data lines and commands, in a fresh folder, once per
// iteration. Returns the listing of the last run, with cpu_s set to the
// program's own CPU time per run (whatever the machine's load); empty, with
// the state marked, when the pattern is missing or a run did not end ok.
std::string run_cimetidine_job(benchmark::State& state, const std::string& folder, const std::string& job) {
    const fs::path data = fs::path(ZARN_SHARED_DATA) / "powder" / "cimetidine" / "cime.dat";
    if (!fs::exists(data)) {
        state.SkipWithError("the cimetidine pattern is missing");
        return {};
    }
    const fs::path dir = fs::temp_directory_path() / folder;
    fs::remove_all(dir);
    fs::create_directories(dir / "xdg");
    fs::copy_file(data, dir / "cime.dat");
    std::ofstream(dir / "job.zar") << "%nowindow\n%job cimetidine bench\n%data\n   pattern cime.dat\n"
                                      "   wavelength 1.52904\n   content C40 H64 N24 S4\n" + job + "%end\n";
    const std::string command = "cd '" + dir.string() + "' && env -u DISPLAY XDG_DATA_HOME='" +
                                (dir / "xdg").string() + "' '" + ZARN_PROGRAM + "' --nogui job.zar > run.txt 2>&1";
    int rc = 0, runs = 0;
    const double before = children_cpu_seconds();
    for (auto _ : state) {
        rc = std::system(command.c_str());
        ++runs;
    }
    const double cpu = (children_cpu_seconds() - before) / std::max(runs, 1);
    if (rc != 0) {
        state.SkipWithError("the program did not end ok (see run.txt)");
        return {};
    }
    std::ifstream in(dir / "job.out");
    std::string listing((std::istreambuf_iterator<char>(in)), {});
    state.counters["cpu_s"] = cpu;
    fs::remove_all(dir);
    return listing;
}

// Indexing then determination: the program's %kalvor on the cimetidine
// pattern, whose cells are each scored by a silent space-group
// determination (the bulk of the time).
void BM_KalvorDeterminationOfCimetidine(benchmark::State& state) {
    const std::string listing = run_cimetidine_job(state, "zarn_bench_kalvor_cimetidine", "%kalvor\n");
    if (listing.empty()) return;
    state.counters["ends_ok"] = listing.find("ends ok") != std::string::npos ? 1 : 0;
}
BENCHMARK(BM_KalvorDeterminationOfCimetidine)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// The space-group determination alone, beside the whole job above: the
// data command on the same pattern with the published cell and "find" (one
// determination, with the job's start-up and pattern loading, which the
// %kalvor job pays too).
void BM_DeterminationOfTheCimetidineCell(benchmark::State& state) {
    const std::string listing = run_cimetidine_job(state, "zarn_bench_determination_cimetidine",
                                                   "   cell 10.394 18.819 6.825 90 106.44 90\n   find\n");
    if (listing.empty()) return;
    state.counters["rank_of_P_1_21/a_1"] = extinction_symbol_rank(listing, "P 1 21/a 1");
}
BENCHMARK(BM_DeterminationOfTheCimetidineCell)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
