#include "plot/xpd_view_widget.h"

#include <QDebug>
#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <limits>

#include "plot/plot_abscissa.h"

namespace zarn::gui {

namespace {
constexpr double kBig = std::numeric_limits<double>::max();
const char* const kTickProperty = "zarnTickRow";

QCPGraph::LineStyle lineStyleOf(int s) {
    return (s >= 0 && s <= 5) ? static_cast<QCPGraph::LineStyle>(s) : QCPGraph::lsLine;
}
}  // namespace

XpdViewWidget::XpdViewWidget(QWidget* parent)
    : CustomPlotZoom(parent), tickFloor(kBig), dataYMax(-kBig) {
    for (PlotCurve* c : {&calculatedCurve, &backgroundCurve, &backgroundPointCurve, &differenceCurve,
                         &cumulativeCurve, &peakCurve})
        c->loadStyle(-1);
    backgroundPointCurve.setPen(QPen(Qt::NoPen));
    backgroundPointCurve.setLineStyle(QCPGraph::lsNone);
    peakCurve.setLineStyle(QCPGraph::lsImpulse);
    QPen smooth(QColor(Qt::green), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    smoothingCurve.setPen(smooth);
    QCPScatterStyle unindexed(QCPScatterStyle::ssTriangleInverted, peakCurve.pen().color(),
                              peakCurve.pen().color(), 10);
    unindexedPeakCurve.setScatterStyle(unindexed);
    for (PlotCurve* c : {&unindexedPeakCurve, &absenceCurve, &selectedReflectionCurve, &selectedPeakCurve}) {
        c->setPen(QPen(Qt::NoPen));
        c->setLineStyle(QCPGraph::lsNone);
    }
    for (PlotCurve* c : allCurves()) c->setName(QString());
    currentSettings.readSettings();
    if (axisRect(0)) axisRect(0)->setVisible(false);
    QFont legendFont = font();
    legendFont.setPointSize(std::max(7, legendFont.pointSize() - 1));
    legend->setFont(legendFont);
}

QList<PlotCurve*> XpdViewWidget::allCurves() {
    QList<PlotCurve*> all;
    for (auto& c : observedCurves) all.append(&c);
    for (PlotCurve* c : {&calculatedCurve, &backgroundCurve, &backgroundPointCurve, &differenceCurve,
                         &cumulativeCurve, &peakCurve})
        all.append(c);
    for (auto& c : phaseCurves) all.append(&c);
    for (auto& c : profileCurves) all.append(&c);
    for (PlotCurve* c : {&smoothingCurve, &unindexedPeakCurve, &absenceCurve, &selectedReflectionCurve,
                         &selectedPeakCurve, &intervalCurve})
        all.append(c);
    return all;
}

PlotCurve& XpdViewWidget::curveOfKind(int kind) {
    switch (kind) {
        case 1: return calculatedCurve;
        case 2: return backgroundCurve;
        case 3: return backgroundPointCurve;
        case 4: return differenceCurve;
        case 5: return cumulativeCurve;
        case 7: return peakCurve;
        case 8: return smoothingCurve;
        case 9: return unindexedPeakCurve;
        case 10: return absenceCurve;
        case 11: return selectedReflectionCurve;
        case 12: return selectedPeakCurve;
        case 13: return intervalCurve;
        default: return observedCurves.isEmpty() ? calculatedCurve : observedCurves.first();
    }
}

bool XpdViewWidget::isTickGraph(int graphIndex) const {
    if (graphIndex < 0 || graphIndex >= graphCount()) return false;
    return graph(graphIndex)->property(kTickProperty).toBool();
}

void XpdViewWidget::toPlotKeys(QList<double>& keys, QList<double>* values, double wavelength) const {
    const int a = currentSettings.abscissa();
    if (a == TwoThetaAbscissa) return;
    for (double& k : keys) k = fromTwoTheta(k, wavelength, a);
    if (a == DAbscissa) {
        std::reverse(keys.begin(), keys.end());
        if (values) std::reverse(values->begin(), values->end());
    }
}

// ---- Publication ------------------------------------------------------------

void XpdViewWidget::addPatternCurve(const float* x, const float* y, int n, int kind, int visible,
                                    float wavelength, const QString& name) {
    QList<double> xs, ys;
    if (n > 0 && x && y) {
        xs.resize(n);
        ys.resize(n);
        for (int i = 0; i < n; ++i) {
            xs[i] = x[i];
            ys[i] = y[i];
        }
    }
    setCurve(xs, ys, kind, visible, wavelength, name);
}

void XpdViewWidget::setCurve(const QList<double>& x, const QList<double>& y, int kind, int visible,
                             float wavelength, const QString& name) {
    xAxis->setRangeReversed(currentSettings.abscissa() == DAbscissa);
    switch (kind) {
        case 0:
            addObservedCurve(x, y, visible, wavelength, name);
            return;
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 7:
        case 8:
        case 9: {
            PlotCurve& c = curveOfKind(kind);
            if (kind == 9) rescaleOnRefresh = false;
            c.setVisible(visible != 0);
            c.setWavelength(wavelength);
            c.setData(x, y);
            addCurveGraph(x, y, c);
            return;
        }
        case 14: {
            if (profileCount >= profileCurves.size()) {
                PlotCurve c(0, 0);
                c.loadStyle(profileCount);
                c.setName(name);
                profileCurves.append(c);
            }
            PlotCurve& c = profileCurves[profileCount];
            c.setWavelength(wavelength);
            c.setData(x, y);
            c.setVisible(visible != 0);
            addCurveGraph(x, y, c);
            graph(c.graphIndex())->removeFromLegend();
            ++profileCount;
            return;
        }
        default:
            return;
    }
}

void XpdViewWidget::addObservedCurve(const QList<double>& x, const QList<double>& y, int visible,
                                     float wavelength, const QString& name) {
    if (observedCount >= observedCurves.size()) {
        PlotCurve c(0, 0);
        c.loadStyle(observedCount);
        observedCurves.append(c);
    }
    PlotCurve& c = observedCurves[observedCount];
    c.setWavelength(wavelength);
    c.setData(x, y);
    c.setVisible(visible != 0);
    c.setName(name.isEmpty() ? QStringLiteral("Observed") : name);
    addCurveGraph(x, y, c);
    ++observedCount;
}

void XpdViewWidget::addCurveGraph(const QList<double>& x2theta, const QList<double>& y, PlotCurve& curve) {
    double lo = kBig, hi = -kBig;
    for (double v : y) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    curve.setYMin(lo);
    curve.setYMax(hi);
    curve.setGraphIndex(graphCount());
    graphWavelengths.append(curve.wavelength());
    QCPGraph* g = addGraph();
    g->setName(curve.name());
    QList<double> keys = x2theta, values = y;
    toPlotKeys(keys, &values, curve.wavelength());
    const bool sorted = std::is_sorted(keys.cbegin(), keys.cend());
    g->setData(QVector<double>(keys.cbegin(), keys.cend()), QVector<double>(values.cbegin(), values.cend()), sorted);
    g->setPen(curve.pen());
    g->setLineStyle(lineStyleOf(curve.lineStyle()));
    g->setScatterStyle(curve.scatterStyle());
    g->setVisible(curve.isVisible());
    if (!curve.isVisible()) g->removeFromLegend();
}

void XpdViewWidget::addTickMarks(const float* positions, int n, int kind, int visible, float wavelength) {
    QList<double> p;
    if (n > 0 && positions) {
        p.resize(n);
        for (int i = 0; i < n; ++i) p[i] = positions[i];
    }
    setMarkPositions(p, kind, visible, wavelength);
}

void XpdViewWidget::setMarkPositions(const QList<double>& positions, int kind, int visible, float wavelength) {
    if (kind == 6) {
        if (phaseCount >= phaseCurves.size()) {
            PlotCurve c(6, 0);
            c.loadStyle(phaseCount);
            c.setVisible(visible != 0);
            phaseCurves.append(c);
        }
        PlotCurve& c = phaseCurves[phaseCount];
        c.setWavelength(wavelength);
        c.setXValues(positions);
        if (phaseCount == 0) {
            c.setName(QString());
        } else if (phaseCount == 1) {
            phaseCurves[0].setName(QStringLiteral("Phase 1"));
            c.setName(QStringLiteral("Phase 2"));
        } else {
            c.setName(QStringLiteral("Phase %1").arg(phaseCount + 1));
        }
        ++phaseCount;
    } else if (kind == 13) {
        intervalCurve.setVisible(visible != 0);
        intervalCurve.setWavelength(wavelength);
        intervalCurve.setXValues(positions);
    }
}

QPair<double, double> XpdViewWidget::dataYRange() const {
    double lo = kBig, hi = -kBig;
    auto take = [&](const PlotCurve& c) {
        if (c.graphIndex() < 0 || !c.isVisible()) return;
        lo = std::min(lo, c.yMin());
        hi = std::max(hi, c.yMax());
    };
    for (const auto& c : observedCurves) take(c);
    for (const PlotCurve* c :
         {&backgroundCurve, &peakCurve, &calculatedCurve, &differenceCurve, &cumulativeCurve, &smoothingCurve})
        take(*c);
    return {lo, hi};
}

void XpdViewWidget::setTickGraphData(PlotCurve& phase, double base, double top) {
    if (phase.graphIndex() < 0 || phase.graphIndex() >= graphCount()) return;
    QList<double> keys = phase.xValues();
    toPlotKeys(keys, nullptr, phase.wavelength());
    // Each tick is three points of one key (foot, top, gap): the keys are
    // sorted here, since the graph's own sort may reorder equal keys and
    // join the segments of neighbouring ticks.
    std::sort(keys.begin(), keys.end());
    QVector<double> k, v;
    k.reserve(keys.size() * 3);
    v.reserve(keys.size() * 3);
    const double gap = std::numeric_limits<double>::quiet_NaN();
    for (double key : keys) {
        k << key << key << key;
        v << base << top << gap;
    }
    graph(phase.graphIndex())->setData(k, v, true);
    phase.setTickBase(base);
    phase.setTickHeight(top - base);
}

void XpdViewWidget::refreshPlot() {
    const auto [lo, hi] = dataYRange();
    dataYMin = lo;
    dataYMax = hi;
    const bool haveData = hi >= lo;
    const double h = haveData ? 0.04 * (hi - lo) : 0.0;
    int visiblePhases = 0;
    for (const auto& p : phaseCurves)
        if (p.isVisible()) ++visiblePhases;
    tickFloor = haveData ? lo - visiblePhases * h : 0.0;
    const int n = static_cast<int>(phaseCurves.size());
    for (int e = 0; e < n; ++e) {
        PlotCurve& c = phaseCurves[e];
        if (c.graphIndex() < 0) {
            c.setGraphIndex(graphCount());
            graphWavelengths.append(c.wavelength());
            QCPGraph* g = addGraph();
            g->setProperty(kTickProperty, true);
            g->setAdaptiveSampling(false);
            g->setLineStyle(QCPGraph::lsLine);
        }
        QCPGraph* g = graph(c.graphIndex());
        g->setName(c.name());
        g->setPen(c.pen());
        g->setVisible(c.isVisible());
        if (!c.isVisible()) g->removeFromLegend();
        const double base = tickFloor + (n - 1 - e) * h;
        setTickGraphData(c, base, base + 0.75 * h);
        c.firstItem = 0;
        c.lastItem = -1;
    }
    drawIntervals();
    if (haveData) {
        if (rescaleOnRefresh) {
            yAxis->setRange(tickFloor, dataYMax);
            updateKeyRange();
            xAxis->rescale(false);
        } else if (!phaseCurves.isEmpty()) {
            yAxis->setRange(tickFloor, dataYMax);
        }
    }
    setLegendDraggable(true);
    moveLegendTopRight(1, 0);
    replot();
}

void XpdViewWidget::relayoutTicks(bool recompute) {
    if (recompute) {
        const auto [lo, hi] = dataYRange();
        dataYMin = lo;
        dataYMax = hi;
    }
    if (dataYMax < dataYMin) return;
    const double h = 0.04 * (dataYMax - dataYMin);
    int v = 0;
    for (const auto& p : phaseCurves)
        if (p.isVisible()) ++v;
    tickFloor = dataYMin - v * h;
    for (auto& p : phaseCurves) {
        if (!p.isVisible()) continue;
        --v;
        const double base = tickFloor + v * h;
        setTickGraphData(p, base, base + 0.75 * h);
    }
    yAxis->setRange(tickFloor, dataYMax);
    updateKeyRange();
    replot();
}

void XpdViewWidget::autoscaleY() {
    const QCPRange xr = xAxis->range();
    double lo = kBig, hi = -kBig;
    for (int i = 0; i < graphCount(); ++i) {
        QCPGraph* g = graph(i);
        if (!g->visible() || g->data()->isEmpty() || isTickGraph(i)) continue;
        for (auto it = g->data()->findBegin(xr.lower, false); it != g->data()->constEnd(); ++it) {
            if (it->key >= xr.upper) break;
            if (it->key < xr.lower || std::isnan(it->value)) continue;
            lo = std::min(lo, it->value);
            hi = std::max(hi, it->value);
        }
    }
    if (hi < lo) return;  // nothing visible in the interval
    if (yAxis->range().upper == hi) return;
    const double oldMax = dataYMax;
    if (yAxis->range().lower == lo) {
        dataYMax = hi;
        relayoutTicks(false);
        dataYMax = oldMax;
        return;
    }
    const double oldFloor = tickFloor;
    dataYMin = lo;
    dataYMax = hi;
    relayoutTicks(false);
    tickFloor = oldFloor;
    dataYMax = oldMax;
}

void XpdViewWidget::setYOffset(double offset) {
    const double d = offset - appliedYOffset;
    for (int i = 1; i < graphCount(); ++i) {
        if (isTickGraph(i)) continue;
        auto data = graph(i)->data();
        for (auto it = data->begin(); it != data->end(); ++it) it->value += i * d;
    }
    if (graphCount() >= 2) dataYMax += (graphCount() - 1) * d;
    if (phaseCurves.isEmpty())
        yAxis->setRange(tickFloor, dataYMax);
    else
        relayoutTicks(false);
    appliedYOffset = offset;
}

void XpdViewWidget::resetZoom() {
    xAxis->rescale(false);
    relayoutTicks(true);
}

void XpdViewWidget::clearPlot() {
    hideTracer();
    clearGraphs();
    clearPlottables();
    clearItems();
    currentSettings.applyToPlot(this);
    if (axisRect(0)) axisRect(0)->setVisible(true);
    for (QCPAxis* a : {xAxis2, yAxis2}) {
        a->setVisible(true);
        a->setTickLabels(false);
        a->setTicks(false);
    }
    yAxis->grid()->setZeroLinePen(Qt::NoPen);
    observedCount = phaseCount = profileCount = 0;
    tickFloor = kBig;
    dataYMax = -kBig;
    for (PlotCurve* c : allCurves()) c->setGraphIndex(-1);
    absenceCurve.setVisible(false);
    intervalCurve.setVisible(false);
    graphWavelengths.clear();
}

void XpdViewWidget::setLegendVisible(bool on) {
    currentSettings.legendVisible = on;
    legend->setVisible(on);
    replot();
}

void XpdViewWidget::removeGraphAt(int index) {
    if (index < 0 || index >= graphCount()) return;
    removeGraph(index);
    if (index < graphWavelengths.size()) graphWavelengths.removeAt(index);
    // The graphs after it move down by one: keep every curve's index with its graph.
    for (PlotCurve* c : allCurves()) {
        if (c->graphIndex() == index)
            c->setGraphIndex(-1);
        else if (c->graphIndex() > index)
            c->setGraphIndex(c->graphIndex() - 1);
    }
}

void XpdViewWidget::removeCurveGraph(PlotCurve& curve) {
    if (curve.graphIndex() < 0) return;
    removeGraphAt(curve.graphIndex());
    legend->setMaximumSize(legend->minimumOuterSizeHint());
    replot();
    curve.setGraphIndex(-1);
}

void XpdViewWidget::setReadoutLabels(QLabel* pointer, QLabel* point, QLabel* reflection) {
    pointerLabel = pointer;
    pointLabel = point;
    reflectionLabel = reflection;
    connect(this, &QCustomPlot::mouseMove, this, &XpdViewWidget::myMoveEvent, Qt::UniqueConnection);
}

void XpdViewWidget::setScrollBar(QScrollBar* bar) {
    scrollBar = bar;
    if (!bar) return;
    bar->setPageStep(scrollSpan);
    bar->hide();
    connect(bar, &QScrollBar::valueChanged, this, &XpdViewWidget::horzScrollBarChanged, Qt::UniqueConnection);
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, &XpdViewWidget::xAxisChanged,
            Qt::UniqueConnection);
}

void XpdViewWidget::connectPointEdit() {
    connect(this, &CustomPlotZoom::addDeletePointAction, this, &XpdViewWidget::addDeletePoint, Qt::UniqueConnection);
}

void XpdViewWidget::connectSelection() {
    connect(this, &QCustomPlot::selectionChangedByUser, this, &XpdViewWidget::selectionChanged,
            Qt::UniqueConnection);
}

void XpdViewWidget::selectionChanged() {
    for (int i = 0; i < graphCount(); ++i) {
        QCPGraph* g = graph(i);
        if (!g->visible()) continue;
        QCPPlottableLegendItem* item = legend->itemWithPlottable(g);
        if (!item) continue;
        if (item->selected() || !g->selection().isEmpty()) {
            item->setSelected(true);
            g->setSelection(QCPDataSelection(QCPDataRange(0, g->dataCount())));
        }
    }
}

void XpdViewWidget::xAxisChanged(const QCPRange& range) {
    if (inXAxisChanged) return;
    double lo, hi;
    keyRange(lo, hi);
    if (!(hi > lo)) return;
    const double w = range.upper - range.lower;
    QCPRange r = range;
    if (w > hi - lo) {
        r = QCPRange(lo, hi);
    } else {
        if (lo > r.lower) r = QCPRange(lo, lo + w);
        if (hi < r.upper) r = QCPRange(hi - w, hi);
    }
    if (r != range) {
        inXAxisChanged = true;
        xAxis->setRange(r);
        inXAxisChanged = false;
    }
    if (!scrollBar) return;
    const double f = r.size() / (hi - lo);
    if (f > 0.9999) {
        scrollBar->hide();
        return;
    }
    scrollBar->show();
    const int page = static_cast<int>(std::lround(f * scrollSpan));
    QSignalBlocker block(scrollBar);
    scrollBar->setPageStep(page);
    scrollBar->setSingleStep(std::min(page, scrollSpan / 100));
    scrollBar->setRange(0, scrollSpan - page);
    const double offset = xAxis->rangeReversed() ? hi - r.upper : r.lower - lo;
    scrollBar->setValue(static_cast<int>(std::lround(offset * scrollSpan / (hi - lo))));
}

void XpdViewWidget::horzScrollBarChanged(int value) {
    double lo, hi;
    keyRange(lo, hi);
    const double e = (hi - lo) * value / scrollSpan;
    const double width = xAxis->range().size();
    const double lower = xAxis->rangeReversed() ? hi - e - width : lo + e;
    if (std::abs(lower - xAxis->range().lower) > 0.01) {
        xAxis->setRange(lower, lower + width);
        replot();
    }
}

}  // namespace zarn::gui
