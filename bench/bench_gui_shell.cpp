// The application shell under a virtual X server: cold start of the program
// to its visible window beside FOX (polled every 10 ms with xwininfo), and
// the cost of the bridge's progress and information-table calls that the
// engine makes in its loops.
// Run with: xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_gui_shell
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <string>

#include "base/frontend_bridge.h"
#include "shell/main_window.h"

namespace {

// Whether a top-level window whose name contains `title` is mapped.
bool windowShown(const QString& title) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!info.waitForFinished(2000)) return false;
    const QString tree = QString::fromLocal8Bit(info.readAllStandardOutput());
    for (const QString& line : tree.split(QLatin1Char('\n')))
        if (line.contains(QLatin1Char('"') + title) && !line.contains(QStringLiteral("has no name"))) {
            // Unmapped windows are listed too; ask for the map state.
            const QString id = line.trimmed().section(QLatin1Char(' '), 0, 0);
            QProcess state;
            state.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
            state.waitForFinished(2000);
            if (QString::fromLocal8Bit(state.readAllStandardOutput()).contains(QStringLiteral("IsViewable")))
                return true;
        }
    return false;
}

// Milliseconds from the start of `program` to its visible window (-1: none
// within 20 s); the program is killed afterwards.
double coldStart(const QString& program, const QStringList& arguments, const QString& title) {
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) return -1.0;
    double shown = -1.0;
    while (clock.elapsed() < 20000) {
        if (windowShown(title)) {
            shown = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
        QThread::msleep(10);
    }
    process.kill();
    process.waitForFinished(5000);
    return shown;
}

void runColdStart(benchmark::State& state, const QString& program, const QStringList& arguments,
                  const QString& title) {
    if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty() ||
        QStandardPaths::findExecutable(program).isEmpty()) {
        state.SkipWithError("xwininfo or the program is missing");
        return;
    }
    for (auto _ : state) {
        const double ms = coldStart(program, arguments, title);
        if (ms < 0) {
            state.SkipWithError("no window appeared");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}

void BM_ColdStartZarn(benchmark::State& state) {
    runColdStart(state, QStringLiteral(ZARN_BINARY_DIR "/bin/zarn"), {}, QStringLiteral("zarn"));
}
BENCHMARK(BM_ColdStartZarn)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ColdStartFox(benchmark::State& state) {
    runColdStart(state, QStringLiteral("fox"), {}, QStringLiteral("FOX"));
}
BENCHMARK(BM_ColdStartFox)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

zarn::gui::MainWindow& window() {
    static zarn::gui::MainWindow* w = [] {
        auto* m = new zarn::gui::MainWindow;
        zarn::frontend().setGuiPresent();  // as the engine's start does
        m->show();
        QApplication::processEvents();
        return m;
    }();
    return *w;
}

void BM_SetProgress(benchmark::State& state) {
    window();
    const auto call = zarn::frontend().setProgress;
    int i = 0;
    for (auto _ : state) call(i++ % 1000, 1000, 0);
}
BENCHMARK(BM_SetProgress)->Iterations(100000)->Unit(benchmark::kMicrosecond);

void BM_SetInfoTableText(benchmark::State& state) {
    window();
    const auto call = zarn::frontend().setInfoTableText;
    const std::string lines[3] = {"Best selected trial:   12", "Residual R:  0.2134", "Fourier recycling"};
    int i = 0;
    for (auto _ : state) {
        call(lines[i % 3], 1 + i % 12, 0);
        ++i;
    }
}
BENCHMARK(BM_SetInfoTableText)->Iterations(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The program's settings go to a scratch home, not the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zarn"));
    QApplication::setOrganizationName(QStringLiteral("QV"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
