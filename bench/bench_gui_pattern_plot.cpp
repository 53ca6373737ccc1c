// Publishing and replotting the pattern plot under a virtual X server:
// 5 curves of 20,000 points and 3 phases of 2,000 reflection ticks, sent as
// the engine sends them (clear, curves, ticks, refresh), then drawn; and one
// point edit (the engine republishes everything inside the mouse handler).
// Run with: xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_gui_pattern_plot
#include <QApplication>
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

#include "plot/pattern_engine.h"
#include "plot/xpd_view_widget.h"

namespace {

struct Pattern {
    std::vector<float> x;
    std::vector<std::vector<float>> curves;
    std::vector<std::vector<float>> ticks;
};

Pattern makePattern() {
    Pattern p;
    const int n = 20000;
    p.x.resize(n);
    for (int i = 0; i < n; ++i) p.x[i] = 5.0f + 0.0075f * float(i);
    for (int c = 0; c < 5; ++c) {
        std::vector<float> y(n);
        for (int i = 0; i < n; ++i)
            y[i] = 100.0f + 50.0f * c + 1000.0f * std::pow(std::sin(0.37f * p.x[i] + c), 40.0f);
        p.curves.push_back(std::move(y));
    }
    for (int ph = 0; ph < 3; ++ph) {
        std::vector<float> t(2000);
        for (int i = 0; i < 2000; ++i) t[i] = 5.1f + 0.074f * float(i) + 0.01f * ph;
        p.ticks.push_back(std::move(t));
    }
    return p;
}

const int kKinds[5] = {0, 1, 2, 4, 5};

void publish(zarn::gui::XpdViewWidget& plot, const Pattern& p) {
    plot.clearPlot();
    for (int c = 0; c < 5; ++c)
        plot.addPatternCurve(p.x.data(), p.curves[c].data(), int(p.x.size()), kKinds[c], 1, 1.54056f, QString());
    for (const auto& t : p.ticks) plot.addTickMarks(t.data(), int(t.size()), 6, 1, 1.54056f);
    plot.refreshPlot();
}

zarn::gui::XpdViewWidget& plotWidget() {
    static zarn::gui::XpdViewWidget* plot = [] {
        auto* w = new zarn::gui::XpdViewWidget;
        w->resize(1200, 700);
        w->show();
        QApplication::processEvents();
        return w;
    }();
    return *plot;
}

void BM_PublishAndReplot(benchmark::State& state) {
    const Pattern p = makePattern();
    auto& plot = plotWidget();
    for (auto _ : state) {
        publish(plot, p);
        plot.repaint();  // draws the replotted buffer now
    }
    state.SetLabel("5 x 20000 points + 3 x 2000 ticks");
}
BENCHMARK(BM_PublishAndReplot)->Unit(benchmark::kMillisecond);

void BM_PointEdit(benchmark::State& state) {
    const Pattern p = makePattern();
    auto& plot = plotWidget();
    publish(plot, p);
    zarn::gui::patternEngine().pointAction = [&](int, double, double, int* status) {
        *status = 0;
        publish(plot, p);  // the engine republishes the whole pattern
    };
    plot.setMouseAction(zarn::gui::XpdViewWidget::AddBackgroundPoint);
    const QPoint click = plot.axisRect()->rect().center();
    for (auto _ : state) {
        plot.addDeletePoint(click);
        plot.repaint();
    }
    zarn::gui::resetPatternEngine();
}
BENCHMARK(BM_PointEdit)->Unit(benchmark::kMillisecond);

void BM_AbscissaSwitch(benchmark::State& state) {
    const Pattern p = makePattern();
    auto& plot = plotWidget();
    publish(plot, p);
    int to = 1;
    for (auto _ : state) {
        plot.switchAbscissa(to);
        to = to == 1 ? 0 : 1;
    }
    plot.switchAbscissa(0);
}
BENCHMARK(BM_AbscissaSwitch)->Unit(benchmark::kMillisecond);

// The same publication with one line item per reflection tick, as a plain
// QCustomPlot would draw it: the reference for the tick-row graphs above.
void BM_TicksAsItemsReference(benchmark::State& state) {
    const Pattern p = makePattern();
    auto& plot = plotWidget();
    for (auto _ : state) {
        plot.clearGraphs();
        plot.clearItems();
        for (int c = 0; c < 5; ++c) {
            QVector<double> x(p.x.begin(), p.x.end()), y(p.curves[c].begin(), p.curves[c].end());
            plot.addGraph()->setData(x, y, true);
        }
        double base = 0.0;
        for (const auto& t : p.ticks) {
            for (float v : t) {
                auto* line = new QCPItemLine(&plot);
                line->start->setCoords(v, base);
                line->end->setCoords(v, base + 30.0);
            }
            base -= 40.0;
        }
        plot.replot();
        plot.repaint();
    }
    plot.clearItems();
}
BENCHMARK(BM_TicksAsItemsReference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("QV"));
    QApplication::setApplicationName(QStringLiteral("zarn-bench"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
