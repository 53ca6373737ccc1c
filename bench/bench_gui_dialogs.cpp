// The solution road's tables and waits under a virtual X server: filling and
// sorting 500 cells and 1,000 trials, and the window's own CPU time while a
// 5 s outside program runs under the process dialog (the wait is a local
// event loop, so it should stay near zero).
// Run with: xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_gui_dialogs
#include <QApplication>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <cstring>
#include <ctime>
#include <vector>

#include "dialogs/cell_list_dialog.h"
#include "dialogs/process_dialog.h"
#include "dialogs/trial_dialogs.h"

namespace {

void BM_FillAndSortCells(benchmark::State& state) {
    std::vector<zarn::CELL_LIST_ROW> rows(500);
    for (int i = 0; i < 500; ++i) {
        auto& r = rows[static_cast<std::size_t>(i)];
        for (int w = 0; w < 17; ++w) r.values[w] = 5.0f + 0.37f * static_cast<float>((i * 7 + w * 13) % 101);
        r.program = 1 + i % 3;
        std::strcpy(r.system_code, "OR");
        std::strcpy(r.symmetry, "P m m m");
    }
    zarn::gui::CellListDialog dialog;
    for (auto _ : state) {
        dialog.setCells(rows.data(), 500, 0);
        dialog.tableView()->sortByColumn(8, Qt::AscendingOrder);
    }
}
BENCHMARK(BM_FillAndSortCells)->Unit(benchmark::kMillisecond);

void BM_FillAndSortTrials(benchmark::State& state) {
    std::vector<zarn::trial_row> rows(1000);
    for (int i = 0; i < 1000; ++i)
        rows[static_cast<std::size_t>(i)] = {i + 1, 0.5f + 0.001f * static_cast<float>(i % 97), i % 2,
                                             0.2f + 0.0003f * static_cast<float>(i)};
    zarn::gui::ExploreTrialsDialog dialog;
    for (auto _ : state) {
        dialog.setTrials(2, 0, 1000, 0, rows.data());
        dialog.tableView()->sortByColumn(2, Qt::DescendingOrder);
    }
}
BENCHMARK(BM_FillAndSortTrials)->Unit(benchmark::kMillisecond);

// The window's CPU seconds while a program sleeps for 5 s.
void BM_WaitForOutsideProgram(benchmark::State& state) {
    for (auto _ : state) {
        const std::clock_t start = std::clock();
        zarn::gui::ProcessDialog dialog;
        dialog.setProgramName(QStringLiteral("sleep"));
        dialog.run("/bin/sleep", {"5"}, "", "", "", 0.0f);
        state.counters["window_cpu_s"] = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    }
}
BENCHMARK(BM_WaitForOutsideProgram)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
