// Markers, mouse actions, read-outs and the abscissa of the pattern plot.
#include <QDebug>
#include <QFontMetrics>
#include <algorithm>
#include <cmath>

#include "common/engine_guard.h"
#include "plot/pattern_engine.h"
#include "plot/plot_abscissa.h"
#include "plot/xpd_view_widget.h"

namespace zarn::gui {

namespace {
void compactLegend(QCPLegend* legend) { legend->setMaximumSize(legend->minimumOuterSizeHint()); }
}  // namespace

QCPGraph* XpdViewWidget::createMarkerGraph(PlotCurve& curve, const QString& name,
                                           QCPScatterStyle::ScatterShape shape, const QColor& colour) {
    if (curve.graphIndex() >= 0 && curve.graphIndex() < graphCount()) return graph(curve.graphIndex());
    curve.setGraphIndex(graphCount());
    graphWavelengths.append(-1.0);
    QCPGraph* g = addGraph();
    g->setName(name);
    g->setPen(curve.pen());
    g->setLineStyle(QCPGraph::lsNone);
    const QCPScatterStyle style(shape, colour, colour, 8);
    curve.setScatterStyle(style);
    g->setScatterStyle(style);
    return g;
}

void XpdViewWidget::setSelectedReflections(const QList<int>& indexes) {
    if (phaseCurves.isEmpty()) return;
    const PlotCurve& first = phaseCurves.first();
    QList<double> x;
    for (int i : indexes)
        if (i >= 0 && i < first.pointCount()) x.append(first.xValue(i));
    selectedReflectionCurve.setXValues(x);
}

void XpdViewWidget::showSelectedReflections() {
    if (selectedReflectionCurve.pointCount() < 1 || phaseCurves.isEmpty()) return;
    const PlotCurve& first = phaseCurves.first();
    QCPGraph* g = createMarkerGraph(selectedReflectionCurve, selectedReflectionCurve.name(),
                                    QCPScatterStyle::ssTriangleInverted, first.pen().color());
    QList<double> keys = selectedReflectionCurve.xValues();
    toPlotKeys(keys, nullptr, first.wavelength());
    const double y = first.tickBase() + first.tickHeight();
    g->setData(QVector<double>(keys.cbegin(), keys.cend()), QVector<double>(keys.size(), y));
    replot();
}

void XpdViewWidget::hideSelectedReflections() { removeCurveGraph(selectedReflectionCurve); }

void XpdViewWidget::setSystematicAbsences(const QList<int>& indexes) {
    if (phaseCurves.isEmpty()) return;
    const PlotCurve& first = phaseCurves.first();
    QList<double> x;
    for (int i : indexes)
        if (i >= 0 && i < first.pointCount()) x.append(first.xValue(i));
    absenceCurve.setXValues(x);
}

void XpdViewWidget::showSystematicAbsences() {
    if (phaseCurves.isEmpty()) return;
    const PlotCurve& first = phaseCurves.first();
    const bool created = absenceCurve.graphIndex() < 0;
    QCPGraph* g = createMarkerGraph(absenceCurve, QStringLiteral("Systematic Absences"), QCPScatterStyle::ssDiamond,
                                    first.pen().color());
    if (created) compactLegend(legend);
    QList<double> keys = absenceCurve.xValues();
    toPlotKeys(keys, nullptr, first.wavelength());
    const double y = first.tickBase() + 0.5 * first.tickHeight();
    g->setData(QVector<double>(keys.cbegin(), keys.cend()), QVector<double>(keys.size(), y));
    replot();
}

void XpdViewWidget::hideSystematicAbsences() {
    if (absenceCurve.graphIndex() < 0) return;
    removeGraphAt(absenceCurve.graphIndex());
    replot();
    absenceCurve.setGraphIndex(-1);
}

void XpdViewWidget::showSelectedPeaks(const QList<int>& indexes) {
    if (indexes.isEmpty() || peakCurve.graphIndex() < 0 || peakCurve.graphIndex() >= graphCount()) return;
    QCPGraph* g = createMarkerGraph(selectedPeakCurve, selectedPeakCurve.name(),
                                    QCPScatterStyle::ssTriangleInverted, peakCurve.pen().color());
    selectedPeakCurve.setIndexes(indexes);
    const auto data = graph(peakCurve.graphIndex())->data();
    const int n = data->size();
    QVector<double> keys, values;
    if (n > 0) {
        for (int i : indexes) {
            // The graph runs backwards when the abscissa is d.
            int j = std::clamp(i, 0, n - 1);
            if (abscissa() == DAbscissa) j = n - 1 - j;
            const auto it = data->at(j);
            keys << it->key;
            values << it->value;
        }
    }
    g->setData(keys, values);
    compactLegend(legend);
    replot();
}

void XpdViewWidget::deleteSelectedPeaks() {
    if (selectedPeakCurve.indexCount() == 0) return;
    auto& engine = patternEngine();
    if (engine.removePeaks) {
        const QList<int> idx = selectedPeakCurve.indexes();
        guardedEngineCall([&] { engine.removePeaks(idx.constData(), static_cast<int>(idx.size())); });
    }
    if (selectedPeakCurve.graphIndex() >= 0) {
        removeGraphAt(selectedPeakCurve.graphIndex());
        compactLegend(legend);
        replot();
        selectedPeakCurve.setGraphIndex(-1);
    }
}

void XpdViewWidget::refreshPeaks() {
    auto& engine = patternEngine();
    if (!engine.markerCount || !engine.markerPoints) return;
    int n = 0;
    if (!guardedEngineCall([&] { n = engine.markerCount(7); })) return;
    if (n <= 0) {
        removeCurveGraph(peakCurve);
        return;
    }
    std::vector<float> x(n), y(n);
    float wl = 0.0f;
    if (!guardedEngineCall([&] { engine.markerPoints(x.data(), y.data(), &wl, 7); })) return;
    QList<double> xs(x.begin(), x.end()), ys(y.begin(), y.end());
    if (peakCurve.graphIndex() < 0) {
        peakCurve.setWavelength(wl);
        peakCurve.setVisible(true);
        peakCurve.setData(xs, ys);
        addCurveGraph(xs, ys, peakCurve);
    } else {
        peakCurve.setData(xs, ys);
        QList<double> keys = xs, values = ys;
        toPlotKeys(keys, &values, peakCurve.wavelength());
        graph(peakCurve.graphIndex())
            ->setData(QVector<double>(keys.cbegin(), keys.cend()), QVector<double>(values.cbegin(), values.cend()),
                      std::is_sorted(keys.cbegin(), keys.cend()));
    }
    compactLegend(legend);
    replot();
}

void XpdViewWidget::drawIntervals() {
    if (!intervalCurve.isVisible()) return;
    const double lowest = dataYMin;
    const double extent = dataYMax - dataYMin;
    QList<double> keys = intervalCurve.xValues();
    // Intervals are drawn pair by pair in their own order: convert each bound.
    for (double& k : keys) k = fromTwoTheta(k, intervalCurve.wavelength(), abscissa());
    for (int k = 0; 2 * k + 1 < keys.size(); ++k) {
        auto* line = new QCPItemLine(this);
        const bool even = k % 2 == 0;
        line->setPen(QPen(even ? Qt::gray : Qt::black));
        const double lift = even ? 0.01 * extent : 0.0;
        line->setHead(QCPLineEnding(QCPLineEnding::esSpikeArrow, 8, 10, false));
        line->setTail(QCPLineEnding(QCPLineEnding::esSpikeArrow, 8, 10, false));
        line->start->setCoords(keys.at(2 * k), lowest + lift);
        line->end->setCoords(keys.at(2 * k + 1), lowest + lift);
    }
}

// ---- Mouse ------------------------------------------------------------------

void XpdViewWidget::setMouseAction(MouseAction action) {
    currentAction = action;
    if (action < NoZoom || action > DeletePeak) return;
    QCPAxisRect* ar = axisRect(0);
    switch (action) {
        case NoZoom:
            setMouseMode(pmNone);
            setInteractions(QCP::iRangeZoom | QCP::iSelectPlottables | QCP::iSelectLegend);
            if (ar) ar->setRangeZoom(Qt::Horizontal);
            break;
        case HorizontalZoom:
            setMouseMode(pmHorizontalZoom);
            setInteractions(QCP::iRangeZoom);
            if (ar) ar->setRangeZoom(Qt::Horizontal);
            break;
        case RectangleZoom:
            setMouseMode(pmRectangleZoom);
            setInteractions(QCP::iRangeZoom);
            break;
        case Pan:
            setMouseMode(pmPan);
            setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
            if (ar) {
                ar->setRangeZoom(Qt::Horizontal);
                ar->setRangeDrag(Qt::Horizontal);
            }
            break;
        default:
            setMouseMode(pmPointEdit);
            setInteractions(QCP::iRangeZoom);
            if (ar) ar->setRangeZoom(Qt::Horizontal);
            break;
    }
    if (action <= Pan)
        unsetCursor();
    else
        setCursor(Qt::CrossCursor);
    if (action == AddPeak || action == DeletePeak) {
        showTracer(peakCurve.pen().color());
        if (graphCount() > 0) setTracerGraph(graph(0));
    } else {
        hideTracer();
    }
}

void XpdViewWidget::addDeletePoint(QPoint p) {
    auto& engine = patternEngine();
    if (!engine.pointAction) return;
    // The engine republishes the whole pattern inside the call (clear, curves,
    // refresh): every value is taken before it and no graph or item pointer is
    // used after it.
    const int action = currentAction;
    double x = 0.0, y = 0.0;
    switch (currentAction) {
        case AddBackgroundPoint:
        case AddPeak:
            x = xAxis->pixelToCoord(p.x());
            y = yAxis->pixelToCoord(p.y());
            break;
        case DeleteBackgroundPoint: {
            const auto kv = nearestDataPoint(p, backgroundPointCurve.graphIndex());
            if (kv.first == 0.0 && kv.second == 0.0) return;
            x = kv.first;
            y = kv.second;
            break;
        }
        case DeletePeak:
            if (peakCurve.graphIndex() < 0) return;
            x = nearestKey(xAxis->pixelToCoord(p.x()), peakCurve.graphIndex());
            y = 0.0;
            break;
        default:
            return;
    }
    int status = 0;
    guardedEngineCall([&] { engine.pointAction(action, x, y, &status); });
    if (action == AddPeak || action == DeletePeak) {
        showTracer(peakCurve.pen().color());
        if (graphCount() > 0) setTracerGraph(graph(0));
    }
}

void XpdViewWidget::setLabelText(QLabel* label, const QString& text) {
    if (!label) return;
    const QFontMetrics fm(font());
    label->setText(fm.elidedText(text, Qt::ElideRight, std::max(0, label->width() - 10)));
}

QStringList XpdViewWidget::readoutTexts(double x, double y) {
    QStringList texts = {QString(), QString(), QString()};
    const double upper = xAxis->range().upper;
    int bestGraph = -1, bestPoint = -1;
    double bestDistance = std::numeric_limits<double>::max();
    double bestKey = 0.0, bestValue = 0.0;
    for (int i = 0; i < graphCount(); ++i) {
        if (isTickGraph(i)) continue;
        const auto data = graph(i)->data();
        const int n = data->size();
        if (n == 0) continue;
        int j;
        if (x > upper) {
            j = n - 1;
        } else {
            j = static_cast<int>(data->findBegin(x, true) - data->constBegin());
            j = std::clamp(j, 0, n - 1);
            if (j + 1 < n && std::abs(data->at(j + 1)->key - x) <= std::abs(data->at(j)->key - x)) ++j;
        }
        const auto it = data->at(j);
        if (std::isnan(it->value)) continue;
        const double dist = (it->value - y) * (it->value - y) + (it->key - x) * (it->key - x);
        if (dist < bestDistance) {
            bestDistance = dist;
            bestGraph = i;
            bestPoint = j;
            bestKey = it->key;
            bestValue = it->value;
        }
    }
    const int a = abscissa();
    double lambda = -1.0;
    if (bestGraph >= 0 && bestGraph < graphWavelengths.size()) lambda = graphWavelengths.at(bestGraph);
    if (bestGraph >= 0 && lambda > 0) {
        texts[0] = QStringLiteral("%1: %2 I: %3").arg(abscissaTitle(a)).arg(x).arg(y);
        QString otherTitle;
        double other;
        if (a == TwoThetaAbscissa) {
            otherTitle = QStringLiteral("d");
            other = dSpacing(bestKey, lambda);
        } else {
            otherTitle = abscissaTitle(TwoThetaAbscissa);
            other = toTwoTheta(bestKey, lambda, a);
        }
        texts[1] = QStringLiteral("Count: #%1 (%2, %3) %4: %5 Graph: %6")
                       .arg(bestPoint + 1)
                       .arg(bestKey)
                       .arg(bestValue)
                       .arg(otherTitle)
                       .arg(other)
                       .arg(graph(bestGraph)->name());
    }
    auto& engine = patternEngine();
    if (!phaseCurves.isEmpty() && engine.reflectionInfo) {
        QList<double> rows;
        for (const auto& p : phaseCurves) rows.append(p.tickBase());
        const int phase = nearestIndex(rows, y);
        bool haveT = true;
        double t = x;
        if (a != TwoThetaAbscissa) {
            if (lambda > 0)
                t = toTwoTheta(x, lambda, a);
            else
                haveT = false;
        }
        const PlotCurve& pc = phaseCurves.at(phase);
        if (haveT && pc.pointCount() > 0) {
            const int refl = pc.indexOfX(t);
            int hkl[3] = {0, 0, 0};
            float tt = 0.0f, d = 0.0f;
            int status = 1;
            guardedEngineCall([&] { engine.reflectionInfo(phase + 1, refl + 1, hkl, &tt, &d, &status); });
            if (status == 0)
                texts[2] = QStringLiteral("Refl: #%1 H: %2 K: %3 L: %4 %5: %6 d: %7 Phase: %8")
                               .arg(refl + 1)
                               .arg(hkl[0])
                               .arg(hkl[1])
                               .arg(hkl[2])
                               .arg(abscissaTitle(TwoThetaAbscissa))
                               .arg(double(tt))
                               .arg(double(d))
                               .arg(phase + 1);
        }
    }
    return texts;
}

void XpdViewWidget::myMoveEvent(QMouseEvent* event) {
    if (!event || graphCount() == 0) return;
    const double x = xAxis->pixelToCoord(event->pos().x());
    const double y = yAxis->pixelToCoord(event->pos().y());
    const QStringList texts = readoutTexts(x, y);
    if (!texts.at(0).isEmpty()) setLabelText(pointerLabel, texts.at(0));
    if (!texts.at(1).isEmpty()) setLabelText(pointLabel, texts.at(1));
    if (!texts.at(2).isEmpty()) setLabelText(reflectionLabel, texts.at(2));
}

// ---- Abscissa ---------------------------------------------------------------

void XpdViewWidget::convertAbscissa(int from, int to) {
    if (from == to) return;
    const bool needsWavelength = from == TwoThetaAbscissa || to == TwoThetaAbscissa;
    const bool reverse = conversionReverses(from, to);
    for (int i = 0; i < graphCount(); ++i) {
        const double lambda = i < graphWavelengths.size() ? graphWavelengths.at(i) : -1.0;
        if (needsWavelength && lambda <= 0) continue;
        if (isTickGraph(i) && needsWavelength) qInfo() << "Refl to convert with wave: " << lambda;
        const auto data = graph(i)->data();
        QVector<double> keys, values;
        keys.reserve(data->size());
        values.reserve(data->size());
        for (auto it = data->constBegin(); it != data->constEnd(); ++it) {
            keys << convertAbscissaValue(it->key, lambda, from, to);
            values << it->value;
        }
        if (reverse) {
            std::reverse(keys.begin(), keys.end());
            std::reverse(values.begin(), values.end());
        }
        graph(i)->setData(keys, values, std::is_sorted(keys.cbegin(), keys.cend()));
    }
    xAxis->setLabel(abscissaTitle(to));
}

void XpdViewWidget::reshowMarkers() {
    if (selectedReflectionCurve.graphIndex() >= 0) showSelectedReflections();
    if (absenceCurve.graphIndex() >= 0) showSystematicAbsences();
    if (selectedPeakCurve.graphIndex() >= 0) showSelectedPeaks(selectedPeakCurve.indexes());
    // Interval arrows are items: draw them again on the new axis.
    for (int i = itemCount() - 1; i >= 0; --i)
        if (auto* line = qobject_cast<QCPItemLine*>(item(i))) removeItem(line);
    drawIntervals();
}

void XpdViewWidget::switchAbscissa(int to) {
    const int from = abscissa();
    if (from == to || to < TwoThetaAbscissa || to > InverseD2Abscissa) return;
    convertAbscissa(from, to);
    currentSettings.setAbscissa(to);
    xAxis->setRangeReversed(to == DAbscissa);
    reshowMarkers();
    updateKeyRange();
    xAxis->rescale(false);
    replot();
}

}  // namespace zarn::gui
