// A QCustomPlot with the mouse handling the pattern view needs: rubber-band
// zoom (rectangle, horizontal or vertical band), panning, a point-edit mode
// that reports left clicks inside the axis rectangle, a draggable legend,
// two vertical cursors that choose an x interval, and a crosshair tracer.
// It also keeps the key extent of all its data for the scroll bar.
#pragma once

#include <QPointer>
#include <qcustomplot.h>

class QRubberBand;

namespace zarn::gui {

enum PlotMouseMode : int {
    pmNone = 0,
    pmRectangleZoom = 1,
    pmVerticalZoom = 2,
    pmHorizontalZoom = 3,
    pmPan = 4,
    pmPointEdit = 5,
};

class CustomPlotZoom : public QCustomPlot {
    Q_OBJECT
public:
    explicit CustomPlotZoom(QWidget* parent = nullptr);
    ~CustomPlotZoom() override;

    void setMouseMode(const int& mode) { mouseMode = mode; }
    int currentMouseMode() const { return mouseMode; }
    void setCursors(double left, double right);
    void removeCursors();
    bool hasCursors() const { return leftCursor || rightCursor; }
    QCPItemStraightLine* leftCursorItem() const { return leftCursor; }
    QCPItemStraightLine* rightCursorItem() const { return rightCursor; }
    void setLegendDraggable(bool on);
    void moveLegendTopRight(double x, double y);
    void showTracer(const QColor& colour);
    void setTracerGraph(QCPGraph* graph);
    void hideTracer();
    bool tracerIsActive() const { return tracerActive && tracer; }
    /// The point the graph's own hit test reports at the pixel; (0, 0) when none.
    QPair<double, double> nearestDataPoint(const QPoint& pixel, int graphIndex);
    /// The key of the graph's point nearest to x; -1 for an invalid graph.
    double nearestKey(double x, int graphIndex);
    /// Updates the key extent from all graphs holding data; false when none.
    bool updateKeyRange();
    void keyRange(double& lower, double& upper) const {
        lower = keyLower;
        upper = keyUpper;
    }

signals:
    void addDeletePointAction(QPoint mousePos);
    void leftCursorPositionChanged(double lpos);
    void rightCursorPositionChanged(double rpos);
    void customPlotResized();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    int mouseMode = pmNone;
    QRubberBand* rubberBand = nullptr;
    QPoint bandOrigin;
    double bandBottom = 0.0;
    double bandRight = 0.0;
    bool legendDraggable = false;
    bool legendDragging = false;
    QPointF legendDragOffset;
    double keyLower = -1000000.0;
    double keyUpper = 1000000.0;
    QPointer<QCPItemTracer> tracer;
    bool tracerActive = false;
    QPointer<QCPItemStraightLine> leftCursor;
    QPointer<QCPItemStraightLine> rightCursor;
    QPointer<QCPLayer> cursorPlotLayer;
    bool leftCursorDragging = false;
    bool rightCursorDragging = false;
};

}  // namespace zarn::gui
