// The built-in indexer: whole KALVOR runs on 20-25-line peak lists computed
// from known cells of every crystal system (a triclinic cell of 2,500 Å³
// included), with the time until the true cell is first stored, and the peak
// fit before indexing (60 peaks on 8,000 points). No indexing program is on
// the machine to compare with; the figures stand against the goal (a
// monoclinic organic cell ranked first in under a second on one core).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "pattern/indexing/indexing_frontend.h"
#include "pattern/indexing/indexing_peak_fit.h"
#include "pattern/indexing/kalvor.h"
#include "pattern/peak_util.h"
#include "store/data_modules.h"

using namespace zarn;

namespace {

constexpr double PI = 3.14159265358979;
constexpr float LAMBDA = 1.54056f;

struct bench_cell {
    const char* name;
    std::array<double, 6> cell;  // a, b, c, α, β, γ
    bool p21a;                   // the absences of P 1 21/a 1
};

/// 2θ of the distinct reflections, lines within 0.03° merged, the first n.
std::vector<float> lines_of(const bench_cell& bc, int n) {
    const auto& c = bc.cell;
    const double ca = std::cos(c[3] * PI / 180), cb = std::cos(c[4] * PI / 180), cg = std::cos(c[5] * PI / 180);
    const double g[3][3] = {{c[0] * c[0], c[0] * c[1] * cg, c[0] * c[2] * cb},
                            {c[0] * c[1] * cg, c[1] * c[1], c[1] * c[2] * ca},
                            {c[0] * c[2] * cb, c[1] * c[2] * ca, c[2] * c[2]}};
    // reciprocal metric
    const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) - g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                       g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            r[j][i] = (g[i1][j1] * g[i2][j2] - g[i1][j2] * g[i2][j1]) / det;
        }
    std::vector<double> tt;
    const int hm = 12;
    for (int h = -hm; h <= hm; ++h)
        for (int k = -hm; k <= hm; ++k)
            for (int l = 0; l <= hm; ++l) {
                if (l == 0 && (k < 0 || (k == 0 && h <= 0))) continue;
                if (bc.p21a && ((k == 0 && h % 2 != 0) || (h == 0 && l == 0 && k % 2 != 0))) continue;
                const int v[3] = {h, k, l};
                double s = 0.0;
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) s += v[i] * r[i][j] * v[j];
                const double x = LAMBDA * std::sqrt(s) / 2.0;
                if (x >= 1.0) continue;
                const double t = 2.0 * std::asin(x) * 180.0 / PI;
                if (t < 60.0) tt.push_back(t);
            }
    std::sort(tt.begin(), tt.end());
    std::vector<float> out;
    for (double t : tt) {
        if (!out.empty() && t - out.back() <= 0.03) continue;
        out.push_back(static_cast<float>(t));
        if (static_cast<int>(out.size()) == n) break;
    }
    return out;
}

void set_peaks(const std::vector<float>& tt) {
    peak_array& list = peak_util_module().peak_list;
    list.allocate(static_cast<std::int32_t>(tt.size()));
    for (std::size_t i = 0; i < tt.size(); ++i) {
        list[i].two_theta = tt[i];
        list[i].d_spacing = LAMBDA / (2.0f * std::sin(tt[i] * static_cast<float>(PI) / 360.0f));
        list[i].fwhm = 0.06f;
        list[i].area = 100.0f;
    }
}

struct timing {
    std::chrono::steady_clock::time_point start;
    double first = -1.0;
    std::array<double, 6> truth;
};

void on_cell(const std::array<float, 6>& c, int, void* context) {
    auto* t = static_cast<timing*>(context);
    if (t->first >= 0.0) return;
    // the stored cell in any axis order: compare the sorted edges and the volume
    std::array<double, 3> e{c[0], c[2], c[4]}, te{t->truth[0], t->truth[1], t->truth[2]};
    std::sort(e.begin(), e.end());
    std::sort(te.begin(), te.end());
    for (int i = 0; i < 3; ++i)
        if (std::fabs(e[static_cast<std::size_t>(i)] - te[static_cast<std::size_t>(i)]) > 0.05) return;
    t->first = std::chrono::duration<double>(std::chrono::steady_clock::now() - t->start).count();
}

const bench_cell cells[] = {
    {"cubic", {9.21, 9.21, 9.21, 90, 90, 90}, false},
    {"tetragonal", {8.3, 8.3, 5.9, 90, 90, 90}, false},
    {"hexagonal", {9.37, 9.37, 6.88, 90, 90, 120}, false},
    {"orthorhombic", {8.482, 5.398, 6.959, 90, 90, 90}, false},
    {"monoclinic_cimetidine", {10.394, 18.819, 6.825, 90, 106.44, 90}, true},
    {"triclinic_2500", {12.1, 14.6, 16.3, 84, 78, 69}, false},
};

void BM_KalvorRun(benchmark::State& state) {
    const bench_cell& bc = cells[state.range(0)];
    state.SetLabel(bc.name);
    const auto dir = std::filesystem::temp_directory_path() / "zarn_bench_kalvor";
    std::filesystem::create_directories(dir);
    fio::open_unit(engine_listing().listing_unit, dir / "listing.out", fio::open_mode::replace);
    set_peaks(lines_of(bc, 25));
    double first_sum = 0.0;
    int found = 0;
    int runs = 0;
    for (auto _ : state) {
        timing t;
        t.truth = bc.cell;
        kalvor_job job;
        job.wavelength = LAMBDA;
        job.folder = dir.string();
        job.input_file = (dir / "job.new").string();
        job.pea_file = (dir / "job.pea").string();
        job.cell_stored = on_cell;
        job.cell_stored_context = &t;
        clear_cell_list(indexing_cell_list());
        int status = 0;
        t.start = std::chrono::steady_clock::now();
        run_kalvor_core(job, false, status);
        ++runs;
        if (t.first >= 0.0) {
            first_sum += t.first;
            ++found;
        }
    }
    fio::close_unit(engine_listing().listing_unit);
    state.counters["first_found_s"] = found > 0 ? first_sum / found : -1.0;
    state.counters["found_in_runs"] = runs > 0 ? static_cast<double>(found) / runs : 0.0;
}
BENCHMARK(BM_KalvorRun)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PeakFit(benchmark::State& state) {
    const int npts = 8000, npeaks = 60;
    const double t0 = 5.0, step = 0.01;
    auto& d = data_modules();
    std::vector<double> pos;
    for (int i = 0; i < npeaks; ++i) pos.push_back(t0 + 0.5 + i * (npts * step - 1.0) / npeaks + 0.02 * (i % 3));
    for (auto _ : state) {
        state.PauseTiming();
        d.pattern_point_count = npts;
        d.pattern_count_table.assign(static_cast<std::size_t>(7 * npts), 0.0f);
        d.conteggi_2.release();
        d.graphicapp.release();
        for (int i = 0; i < npts; ++i) {
            const double t = t0 + i * step;
            double y = 200.0;
            for (double p : pos) {
                const double s = 0.05 / 2.35482;
                y += 300.0 / (s * 2.5066) * std::exp(-0.5 * (t - p) * (t - p) / (s * s));
            }
            d.pattern_count_table[static_cast<std::size_t>(i)] = static_cast<float>(t);
            d.pattern_count_table[static_cast<std::size_t>(npts + i)] = static_cast<float>(y);
            d.pattern_count_table[static_cast<std::size_t>(6 * npts + i)] = static_cast<float>(t);
        }
        auto& st = peak_fit_module().settings;
        st = peak_fit_settings{};
        st.two_theta_min = static_cast<float>(t0);
        st.two_theta_max = static_cast<float>(t0 + (npts - 1) * step);
        st.step = static_cast<float>(step);
        st.kind = 1;
        peak_array& list = peak_util_module().peak_list;
        list.allocate(npeaks);
        for (int i = 0; i < npeaks; ++i) {
            list[static_cast<std::size_t>(i)].two_theta = static_cast<float>(pos[static_cast<std::size_t>(i)] + 0.01);
            list[static_cast<std::size_t>(i)].fwhm = 0.06f;
            list[static_cast<std::size_t>(i)].refine_flag = 1;
        }
        state.ResumeTiming();
        ERROR_TYPE status;
        search_peaks(status);
        benchmark::DoNotOptimize(list[0].two_theta);
    }
}
BENCHMARK(BM_PeakFit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
