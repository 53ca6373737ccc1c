// The pattern plot: publication and tick layout, zoom thresholds, point
// edits against a fake engine, graph bookkeeping, read-outs and abscissae.
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "plot/pattern_engine.h"
#include "plot/plot_abscissa.h"
#include "plot/xpd_view_widget.h"

namespace zarn::gui {
namespace {

struct PlotFixture : ::testing::Test {
    void SetUp() override {
        testing::clearSettings();
        resetPatternEngine();
        plot = std::make_unique<XpdViewWidget>();
        plot->resize(800, 500);
        plot->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(plot.get()));
    }
    void TearDown() override { resetPatternEngine(); }

    // A pattern from x0 to x1 (step) with counts between lo and hi.
    void publish(double x0, double x1, double step, double lo, double hi, int phases = 0) {
        std::vector<float> x, y;
        for (double v = x0; v <= x1 + 1e-9; v += step) {
            x.push_back(float(v));
            y.push_back(float(lo + (hi - lo) * (0.5 + 0.5 * std::sin(v))));
        }
        y.front() = float(lo);
        y.back() = float(hi);
        plot->clearPlot();
        plot->addPatternCurve(x.data(), y.data(), int(x.size()), 0, 1, 1.54056f, QString());
        for (int p = 0; p < phases; ++p) {
            std::vector<float> ticks;
            for (double t = x0 + 1 + p; t < x1; t += 3) ticks.push_back(float(t));
            plot->addTickMarks(ticks.data(), int(ticks.size()), 6, 1, 1.54056f);
        }
        plot->refreshPlot();
    }
    std::unique_ptr<XpdViewWidget> plot;
};

TEST_F(PlotFixture, TickRowsSitUnderTheDataOnePerPhase) {
    publish(10, 40, 0.02, 100, 1100, 2);
    EXPECT_DOUBLE_EQ(plot->tickFloorValue(), 20.0);
    EXPECT_DOUBLE_EQ(plot->yAxis->range().lower, 20.0);
    EXPECT_DOUBLE_EQ(plot->yAxis->range().upper, 1100.0);
    ASSERT_EQ(plot->phases().size(), 2);
    EXPECT_DOUBLE_EQ(plot->phases()[0].tickBase(), 60.0);
    EXPECT_DOUBLE_EQ(plot->phases()[0].tickHeight(), 30.0);
    EXPECT_DOUBLE_EQ(plot->phases()[1].tickBase(), 20.0);
    EXPECT_EQ(plot->phases()[0].name(), QStringLiteral("Phase 1"));
    EXPECT_EQ(plot->phases()[1].name(), QStringLiteral("Phase 2"));
    // Every tick of a phase is one segment of its row's graph.
    const int g = plot->phases()[0].graphIndex();
    ASSERT_TRUE(plot->isTickGraph(g));
    EXPECT_EQ(plot->graph(g)->dataCount(), 3 * plot->phases()[0].pointCount());
    EXPECT_EQ(plot->wavelengths().size(), plot->graphCount());
    publish(10, 40, 0.02, 100, 1100, 1);
    EXPECT_EQ(plot->phases()[0].name(), QStringLiteral("Reflections"));
}

TEST_F(PlotFixture, TicksOutOfOrderStillDrawOneSegmentEach) {
    publish(10, 40, 0.02, 100, 1100, 0);
    // The engine's reflections need not come in 2θ order.
    const std::vector<float> ticks = {30.5f, 12.0f, 19.5f, 16.4f, 31.6f, 25.0f, 12.0f};
    plot->addTickMarks(ticks.data(), int(ticks.size()), 6, 1, 1.54056f);
    plot->refreshPlot();
    QCPGraph* g = plot->graph(plot->phases()[0].graphIndex());
    ASSERT_EQ(g->dataCount(), 3 * int(ticks.size()));
    // Foot, top and gap of one tick follow each other, at one key.
    const double base = plot->phases()[0].tickBase();
    for (int i = 0; i < g->dataCount(); i += 3) {
        const auto foot = g->data()->at(i), top = g->data()->at(i + 1), gap = g->data()->at(i + 2);
        EXPECT_DOUBLE_EQ(foot->value, base) << i;
        EXPECT_GT(top->value, base) << i;
        EXPECT_TRUE(std::isnan(gap->value)) << i;
        EXPECT_EQ(foot->key, top->key);
        EXPECT_EQ(top->key, gap->key);
    }
    // The reflection positions keep the engine's order for the marks.
    EXPECT_DOUBLE_EQ(plot->phases()[0].xValue(1), 12.0);
}

TEST_F(PlotFixture, RubberBandZoomNeedsMoreThanThreePixels) {
    publish(10, 40, 0.02, 100, 1100);
    plot->setMouseAction(XpdViewWidget::RectangleZoom);
    const QCPRange before = plot->xAxis->range();
    const QPoint start = plot->axisRect()->rect().center();
    auto drag = [&](QPoint d) {
        QTest::mousePress(plot.get(), Qt::LeftButton, Qt::NoModifier, start);
        QMouseEvent move(QEvent::MouseMove, start + d, plot->mapToGlobal(start + d), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(plot.get(), &move);
        QTest::mouseRelease(plot.get(), Qt::LeftButton, Qt::NoModifier, start + d);
    };
    drag(QPoint(3, 50));
    EXPECT_EQ(plot->xAxis->range(), before);
    drag(QPoint(5, 5));
    EXPECT_LT(plot->xAxis->range().size(), before.size() / 10);
}

TEST_F(PlotFixture, DeletePeakSendsTheNearestPeakTiesToTheLaterOne) {
    std::vector<float> x = {5, 10, 15, 20, 25}, y = {1, 100, 1, 100, 1}, px = {10, 20}, py = {100, 100};
    plot->clearPlot();
    plot->addPatternCurve(x.data(), y.data(), 5, 0, 1, 1.54056f, QString());
    plot->addPatternCurve(px.data(), py.data(), 2, 7, 1, 1.54056f, QString());
    plot->refreshPlot();
    plot->xAxis->setRange(5, 25);
    plot->replot();
    QList<double> sent;
    int republished = 0;
    patternEngine().pointAction = [&](int action, double px0, double, int* status) {
        sent.append(action);
        sent.append(px0);
        *status = 0;
        // The engine republishes inside the call: the graphs the click used are gone.
        plot->clearPlot();
        plot->addPatternCurve(x.data(), y.data(), 5, 0, 1, 1.54056f, QString());
        plot->refreshPlot();
        ++republished;
    };
    plot->setMouseAction(XpdViewWidget::DeletePeak);
    const int peakGraph = plot->curveOfKind(7).graphIndex();
    EXPECT_EQ(plot->nearestKey(15.0, peakGraph), 20.0);  // a tie goes to the later peak
    EXPECT_EQ(plot->nearestKey(5.0, peakGraph), 10.0);
    EXPECT_EQ(plot->nearestKey(25.0, peakGraph), 20.0);
    EXPECT_EQ(plot->nearestKey(15.0, plot->graphCount()), -1.0);
    const int column = int(plot->xAxis->coordToPixel(16.0));
    plot->addDeletePoint(QPoint(column, plot->axisRect()->rect().center().y()));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0], 7.0);
    EXPECT_NEAR(sent[1], 20.0, 0.05);
    EXPECT_EQ(republished, 1);
    EXPECT_TRUE(plot->tracerIsActive());
    // Without a peak graph a delete sends nothing.
    ASSERT_LT(plot->curveOfKind(7).graphIndex(), 0);
    plot->addDeletePoint(QPoint(column, 100));
    EXPECT_EQ(sent.size(), 2);
}

TEST_F(PlotFixture, RemovingAGraphKeepsIndexesAndWavelengthsTogether) {
    std::vector<float> x = {10, 20, 30}, y = {1, 5, 2};
    plot->clearPlot();
    plot->addPatternCurve(x.data(), y.data(), 3, 0, 1, 1.5f, QString());
    plot->addPatternCurve(x.data(), y.data(), 3, 7, 1, 1.6f, QString());   // peaks
    plot->addPatternCurve(x.data(), y.data(), 3, 1, 1, 1.7f, QString());   // calculated
    plot->refreshPlot();
    plot->showSelectedPeaks({0, 2});
    PlotCurve& peaks = plot->curveOfKind(7);
    plot->removeCurveGraph(peaks);
    EXPECT_EQ(plot->wavelengths().size(), plot->graphCount());
    const PlotCurve& calc = plot->curveOfKind(1);
    ASSERT_GE(calc.graphIndex(), 0);
    EXPECT_DOUBLE_EQ(plot->wavelengths()[calc.graphIndex()], 1.7f);
    EXPECT_EQ(plot->graph(calc.graphIndex())->name(), QStringLiteral("Calculated"));
    const PlotCurve& selected = plot->curveOfKind(12);
    ASSERT_GE(selected.graphIndex(), 0);
    EXPECT_LT(selected.graphIndex(), plot->graphCount());
    EXPECT_DOUBLE_EQ(plot->wavelengths()[selected.graphIndex()], -1.0);
}

TEST_F(PlotFixture, ReadOutsNameThePointAndItsDSpacing) {
    std::vector<float> x = {20, 30, 40}, y = {10, 50, 10};
    plot->clearPlot();
    plot->addPatternCurve(x.data(), y.data(), 3, 0, 1, 1.54056f, QStringLiteral("PbSO4"));
    plot->refreshPlot();
    const QStringList t = plot->readoutTexts(30.2, 49.0);
    EXPECT_TRUE(t[1].startsWith(QStringLiteral("Count: #2 (30, 50) d: 2.97613 Graph: PbSO4"))) << t[1].toStdString();
    EXPECT_TRUE(t[0].startsWith(QStringLiteral("2") + QChar(0x03B8) + QStringLiteral(": 30.2 I: 49")));
    plot->switchAbscissa(DAbscissa);
    const QStringList d = plot->readoutTexts(2.97613, 50.0);
    EXPECT_TRUE(d[1].contains(QStringLiteral(": 30 Graph"))) << d[1].toStdString();
}

TEST_F(PlotFixture, AbscissaSwitchConvertsGraphsAndTicksAndBack) {
    publish(10, 40, 0.5, 100, 1100, 1);
    const int g = plot->observed()[0].graphIndex();
    const double firstKey = plot->graph(g)->data()->constBegin()->key;
    plot->switchAbscissa(DAbscissa);
    EXPECT_TRUE(plot->xAxis->rangeReversed());
    EXPECT_EQ(plot->xAxis->label(), QStringLiteral("d"));
    // Keys ascend in d: the highest angle comes first.
    EXPECT_NEAR(plot->graph(g)->data()->constBegin()->key, dSpacing(40.0, 1.54056), 1e-6);
    const int t = plot->phases()[0].graphIndex();
    EXPECT_NEAR(plot->graph(t)->data()->constBegin()->key,
                dSpacing(plot->phases()[0].xValues().last(), 1.54056), 1e-6);
    plot->switchAbscissa(InverseDAbscissa);
    EXPECT_FALSE(plot->xAxis->rangeReversed());
    EXPECT_NEAR(plot->graph(g)->data()->constBegin()->key, 1.0 / dSpacing(10.0, 1.54056), 1e-6);
    plot->switchAbscissa(TwoThetaAbscissa);
    EXPECT_NEAR(plot->graph(g)->data()->constBegin()->key, firstKey, 1e-9);
}

}  // namespace
}  // namespace zarn::gui
