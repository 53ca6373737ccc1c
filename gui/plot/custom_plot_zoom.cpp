#include "plot/custom_plot_zoom.h"

#include <QDebug>
#include <QRubberBand>
#include <algorithm>
#include <limits>

namespace zarn::gui {

namespace {
const QString kCursorLayer = QStringLiteral("cursorLayer");
}

CustomPlotZoom::CustomPlotZoom(QWidget* parent) : QCustomPlot(parent) {
    rubberBand = new QRubberBand(QRubberBand::Rectangle, this);
    rubberBand->hide();
}

CustomPlotZoom::~CustomPlotZoom() = default;

void CustomPlotZoom::setCursors(double left, double right) {
    if (!cursorPlotLayer) {
        if (!layer(kCursorLayer)) addLayer(kCursorLayer, nullptr, QCustomPlot::limAbove);
        cursorPlotLayer = layer(kCursorLayer);
    }
    auto make = [this](QPointer<QCPItemStraightLine>& line) {
        if (line) return;
        line = new QCPItemStraightLine(this);
        line->setPen(QPen(Qt::red));
        line->setLayer(kCursorLayer);
    };
    make(leftCursor);
    make(rightCursor);
    leftCursor->point1->setCoords(left, 0);
    leftCursor->point2->setCoords(left, 1);
    rightCursor->point1->setCoords(right, 0);
    rightCursor->point2->setCoords(right, 1);
    if (cursorPlotLayer) cursorPlotLayer->replot();
}

void CustomPlotZoom::removeCursors() {
    if (leftCursor) removeItem(leftCursor.data());
    if (rightCursor) removeItem(rightCursor.data());
    if (cursorPlotLayer) {
        cursorPlotLayer->replot();
        removeLayer(cursorPlotLayer.data());
    }
    leftCursorDragging = rightCursorDragging = false;
}

void CustomPlotZoom::setLegendDraggable(bool on) {
    legendDraggable = on;
    if (!axisRect(0) || !legend) return;
    QCPLayoutInset* inset = axisRect(0)->insetLayout();
    if (inset->elementCount() == 0) return;
    if (!on) {
        inset->setInsetPlacement(0, QCPLayoutInset::ipBorderAligned);
    } else {
        inset->setInsetPlacement(0, QCPLayoutInset::ipFree);
        legend->setMaximumSize(legend->minimumOuterSizeHint());
    }
}

void CustomPlotZoom::moveLegendTopRight(double x, double y) {
    if (!axisRect(0)) return;
    QCPLayoutInset* inset = axisRect(0)->insetLayout();
    if (inset->elementCount() == 0) return;
    QRectF r = inset->insetRect(0);
    r.moveTopRight(QPointF(x, y));
    inset->setInsetRect(0, r);
}

void CustomPlotZoom::showTracer(const QColor& colour) {
    if (!tracer) tracer = new QCPItemTracer(this);
    tracer->setPen(QPen(colour));
    tracer->setBrush(QBrush(colour));
    tracer->setStyle(QCPItemTracer::tsCrosshair);
    tracer->setSize(20);
    tracer->setVisible(true);
    tracerActive = false;
}

void CustomPlotZoom::setTracerGraph(QCPGraph* graph) {
    if (!tracer) return;
    tracer->setGraph(graph);
    tracerActive = true;
}

void CustomPlotZoom::hideTracer() {
    if (tracer && tracerActive) {
        tracer->setVisible(false);
        replot();
        tracerActive = false;
    }
}

QPair<double, double> CustomPlotZoom::nearestDataPoint(const QPoint& pixel, int graphIndex) {
    if (graphIndex < 0 || graphIndex >= graphCount()) return {0.0, 0.0};
    QCPGraph* g = graph(graphIndex);
    QVariant details;
    if (g->selectTest(pixel, false, &details) < 0) return {0.0, 0.0};
    const QCPDataSelection sel = details.value<QCPDataSelection>();
    if (sel.dataPointCount() < 1) return {0.0, 0.0};
    auto it = g->data()->at(sel.dataRange(0).begin());
    return {it->key, it->value};
}

double CustomPlotZoom::nearestKey(double x, int graphIndex) {
    if (graphIndex < 0 || graphIndex >= graphCount()) return -1.0;
    const auto data = graph(graphIndex)->data();
    QList<double> keys;
    keys.reserve(data->size());
    for (auto it = data->constBegin(); it != data->constEnd(); ++it) keys.append(it->key);
    if (keys.isEmpty()) return -1.0;
    const int n = static_cast<int>(keys.size());
    const bool ascending = keys.last() >= keys.first();
    int lo = -1, hi = n;
    while (hi - lo > 1) {
        const int m = (lo + hi) / 2;
        if ((x >= keys.at(m)) == ascending)
            lo = m;
        else
            hi = m;
    }
    int j = lo;
    if (x == keys.first())
        j = 0;
    else if (x == keys.last())
        j = n - 2;
    if (j < 0) return keys.first();
    if (j >= n - 1) return keys.last();
    return std::abs(x - keys.at(j)) < std::abs(x - keys.at(j + 1)) ? keys.at(j) : keys.at(j + 1);
}

bool CustomPlotZoom::updateKeyRange() {
    double lower = std::numeric_limits<double>::max();
    double upper = std::numeric_limits<double>::lowest();
    for (int i = 0; i < graphCount(); ++i) {
        const auto data = graph(i)->data();
        if (data->isEmpty()) continue;
        lower = std::min(lower, data->constBegin()->key);
        upper = std::max(upper, (data->constEnd() - 1)->key);
    }
    if (lower < upper) {
        keyLower = lower;
        keyUpper = upper;
        return true;
    }
    return false;
}

void CustomPlotZoom::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->pos();
    QCPAxisRect* ar = axisRect(0);
    const QRect R = ar ? ar->rect() : QRect();
    if (event->button() == Qt::LeftButton &&
        (mouseMode == pmRectangleZoom || mouseMode == pmVerticalZoom || mouseMode == pmHorizontalZoom)) {
        if (mouseMode == pmRectangleZoom) {
            bandOrigin = pos;
        } else if (mouseMode == pmHorizontalZoom) {
            bandBottom = yAxis->coordToPixel(yAxis->range().lower);
            bandOrigin = QPoint(pos.x(), static_cast<int>(yAxis->coordToPixel(yAxis->range().upper)));
        } else {
            bandRight = xAxis->coordToPixel(xAxis->range().upper);
            bandOrigin = QPoint(static_cast<int>(xAxis->coordToPixel(xAxis->range().lower)), pos.y());
        }
        rubberBand->setGeometry(QRect(bandOrigin, QSize()));
        rubberBand->show();
        setCursor(Qt::CrossCursor);
    }
    if (mouseMode == pmNone && legendDraggable && legend && legend->selectTest(pos, false) > 0 && ar) {
        const QRectF L = ar->insetLayout()->insetRect(0);
        legendDragOffset = QPointF((pos.x() - R.left()) / double(R.width()) - L.left(),
                                   (pos.y() - R.top()) / double(R.height()) - L.top());
        legendDragging = true;
        setCursor(Qt::SizeAllCursor);
    }
    if (leftCursor) leftCursorDragging = leftCursor->selectTest(pos, false) <= 5 && R.contains(pos);
    if (rightCursor) rightCursorDragging = rightCursor->selectTest(pos, false) <= 5 && R.contains(pos);
    if (mouseMode == pmPan) {
        if (event->button() != Qt::LeftButton) {
            QCustomPlot::mousePressEvent(event);
            return;
        }
        setCursor(Qt::OpenHandCursor);
    }
    if (mouseMode == pmPointEdit && event->button() == Qt::LeftButton && R.contains(pos))
        emit addDeletePointAction(pos);
    QCustomPlot::mousePressEvent(event);
}

void CustomPlotZoom::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->pos();
    if (rubberBand->isVisible()) {
        if (mouseMode == pmRectangleZoom)
            rubberBand->setGeometry(QRect(bandOrigin, pos).normalized());
        else if (mouseMode == pmHorizontalZoom)
            rubberBand->setGeometry(QRect(bandOrigin, QPoint(pos.x(), static_cast<int>(bandBottom))).normalized());
        else if (mouseMode == pmVerticalZoom)
            rubberBand->setGeometry(QRect(bandOrigin, QPoint(static_cast<int>(bandRight), pos.y())).normalized());
    }
    if (legendDragging && axisRect(0)) {
        const QRect R = axisRect(0)->rect();
        QCPLayoutInset* inset = axisRect(0)->insetLayout();
        QRectF L = inset->insetRect(0);
        L.moveTopLeft(QPointF((pos.x() - R.left()) / double(R.width()) - legendDragOffset.x(),
                              (pos.y() - R.top()) / double(R.height()) - legendDragOffset.y()));
        inset->setInsetRect(0, L);
        replot();
    }
    if (tracerActive && tracer) {
        tracer->setGraphKey(xAxis->pixelToCoord(pos.x()));
        tracer->setInterpolating(true);
        tracer->updatePosition();
        replot();
    }
    if ((leftCursorDragging && leftCursor) || (rightCursorDragging && rightCursor)) {
        const double lo = xAxis->coordToPixel(xAxis->range().lower);
        const double hi = xAxis->coordToPixel(xAxis->range().upper);
        double p = std::clamp(double(pos.x()), std::min(lo, hi), std::max(lo, hi));
        if (leftCursorDragging && leftCursor) {
            if (rightCursor) p = std::min(p, xAxis->coordToPixel(rightCursor->point1->key()) - 1);
            const double x = xAxis->pixelToCoord(p);
            leftCursor->point1->setCoords(x, 0);
            leftCursor->point2->setCoords(x, 1);
            emit leftCursorPositionChanged(x);
        } else if (rightCursorDragging && rightCursor) {
            if (leftCursor) p = std::max(p, xAxis->coordToPixel(leftCursor->point1->key()) + 1);
            const double x = xAxis->pixelToCoord(p);
            rightCursor->point1->setCoords(x, 0);
            rightCursor->point2->setCoords(x, 1);
            emit rightCursorPositionChanged(x);
        }
        if (cursorPlotLayer) cursorPlotLayer->replot();
    }
    QCustomPlot::mouseMoveEvent(event);
}

void CustomPlotZoom::mouseReleaseEvent(QMouseEvent* event) {
    if (rubberBand->isVisible()) {
        rubberBand->hide();
        unsetCursor();
        const QRect band = rubberBand->geometry();
        // The band's extent in pixels is the pointer's travel: a rectangle
        // from column a to column b is b - a pixels wide.
        if (band.width() - 1 > 3 && band.height() - 1 > 3) {
            auto xPair = [this, &band]() {
                double a = xAxis->pixelToCoord(band.left());
                double b = xAxis->pixelToCoord(band.right());
                if (xAxis->rangeReversed()) std::swap(a, b);
                return QCPRange(a, b);
            };
            if (mouseMode == pmRectangleZoom) {
                const QCPRange nx = xPair();
                const double top = yAxis->pixelToCoord(band.top());
                const double bottom = yAxis->pixelToCoord(band.bottom());
                const QCPRange cx = xAxis->range(), cy = yAxis->range();
                const bool t1 = nx.upper < cx.lower, t2 = nx.lower > cx.upper, t3 = top < cy.lower,
                           t4 = bottom > cy.upper;
                const bool refused = t1 || t2 || t3 || t4;
                qInfo() << "OUT: " << nx.lower << nx.upper << top << bottom << cy.lower << cy.upper << refused;
                qInfo() << "1: " << t1;
                qInfo() << "2: " << t2;
                qInfo() << "3: " << t3;
                qInfo() << "4: " << t4;
                if (!refused) {
                    xAxis->setRange(nx.lower, nx.upper);
                    yAxis->setRange(top, bottom);
                    replot();
                }
            } else if (mouseMode == pmHorizontalZoom) {
                const QCPRange nx = xPair();
                const QCPRange cx = xAxis->range();
                if (!(nx.upper < cx.lower || nx.lower > cx.upper)) {
                    xAxis->setRange(nx.lower, nx.upper);
                    replot();
                }
            } else if (mouseMode == pmVerticalZoom) {
                const double top = yAxis->pixelToCoord(band.top());
                const double bottom = yAxis->pixelToCoord(band.bottom());
                const QCPRange cy = yAxis->range();
                if (!(top < cy.lower || bottom > cy.upper)) {
                    yAxis->setRange(top, bottom);
                    replot();
                }
            } else {
                replot();
            }
        }
    }
    if (legendDragging) {
        legendDragging = false;
        unsetCursor();
    }
    leftCursorDragging = rightCursorDragging = false;
    if (mouseMode == pmPan) unsetCursor();
    QCustomPlot::mouseReleaseEvent(event);
}

void CustomPlotZoom::resizeEvent(QResizeEvent* event) {
    emit customPlotResized();
    QCustomPlot::resizeEvent(event);
}

}  // namespace zarn::gui
