// The main window's powder-pattern plot. It draws what the engine publishes
// (clear, one call per curve, one per phase's reflection list and for the
// intervals, refresh): measured patterns, calculated, background and its
// points, difference, cumulative, peaks, smoothing, unindexed peaks, profile
// curves and one row of reflection ticks per phase under the pattern; it
// marks selections, absences and intervals, edits background points and
// peaks with the mouse, reads out the nearest point and reflection, and
// shows 2θ, d, 1/d or 1/d² on its x axis.
//
// Curve records keep their data as the engine sent it (2θ); the graphs hold
// the values of the current abscissa. A tick row is one graph of vertical
// segments separated by gaps, which draws thousands of ticks at the cost of
// one curve.
#pragma once

#include <QLabel>
#include <QList>
#include <QScrollBar>

#include "plot/custom_plot_zoom.h"
#include "plot/plot_curve.h"
#include "plot/plot_settings.h"

namespace zarn::gui {

class XpdViewWidget : public CustomPlotZoom {
    Q_OBJECT
public:
    /// The mouse modes of the view; the main window's toolbar sets them.
    enum MouseAction {
        NoZoom = 0,
        HorizontalZoom,
        RectangleZoom,
        Pan,
        AddBackgroundPoint,
        DeleteBackgroundPoint,
        AddPeak,
        DeletePeak,
        NoAction
    };
    Q_ENUM(MouseAction)

    explicit XpdViewWidget(QWidget* parent = nullptr);

    // Publication by the engine.
    void addPatternCurve(const float* x, const float* y, int n, int kind, int visible, float wavelength,
                         const QString& name);
    void setCurve(const QList<double>& x, const QList<double>& y, int kind, int visible, float wavelength,
                  const QString& name);
    void addTickMarks(const float* positions, int n, int kind, int visible, float wavelength);
    void setMarkPositions(const QList<double>& positions, int kind, int visible, float wavelength);
    void refreshPlot();
    void clearPlot();
    void setRescaleOnRefresh(bool on) { rescaleOnRefresh = on; }

    // Layout of the y range and ticks.
    void relayoutTicks(bool recompute);
    void autoscaleY();
    void setYOffset(double offset);
    /// Rescales x to all data and lays out the ticks again (Reset Zoom).
    void resetZoom();

    PlotSettings plotSettings() const { return currentSettings; }
    void setPlotSettings(const PlotSettings& s) { currentSettings = s; }
    void setLegendVisible(bool on);
    void removeCurveGraph(PlotCurve& curve);

    void setReadoutLabels(QLabel* pointer, QLabel* point, QLabel* reflection);
    void setScrollBar(QScrollBar* bar);
    void connectPointEdit();
    void connectSelection();

    // Markers.
    void setSelectedReflections(const QList<int>& indexes);
    void showSelectedReflections();
    void hideSelectedReflections();
    void setSystematicAbsences(const QList<int>& indexes);
    void showSystematicAbsences();
    void hideSystematicAbsences();
    void showSelectedPeaks(const QList<int>& indexes);
    void deleteSelectedPeaks();
    void refreshPeaks();
    void drawIntervals();

    // Mouse.
    void setMouseAction(MouseAction action);
    MouseAction mouseAction() const { return currentAction; }

    // Abscissa.
    int abscissa() const { return currentSettings.abscissa(); }
    /// Converts every graph and tick row to abscissa `to` and titles the axis.
    void convertAbscissa(int from, int to);
    /// Switches the plot to abscissa `to` (stored in the plot settings).
    void switchAbscissa(int to);

    // Read access for the window, the dialogs and tests.
    const QList<PlotCurve>& observed() const { return observedCurves; }
    const QList<PlotCurve>& phases() const { return phaseCurves; }
    const QList<PlotCurve>& profiles() const { return profileCurves; }
    const QList<double>& wavelengths() const { return graphWavelengths; }
    PlotCurve& curveOfKind(int kind);
    double tickFloorValue() const { return tickFloor; }
    double dataYMaxValue() const { return dataYMax; }
    double dataYMinValue() const { return dataYMin; }
    bool isTickGraph(int graphIndex) const;
    /// The texts that the pointer read-out writes for a plot position (the
    /// three labels' texts before eliding; empty when a label keeps its text).
    QStringList readoutTexts(double x, double y);

public slots:
    void myMoveEvent(QMouseEvent* event);
    void xAxisChanged(const QCPRange& range);
    void horzScrollBarChanged(int value);
    void addDeletePoint(QPoint mousePos);
    void selectionChanged();

private:
    void addObservedCurve(const QList<double>& x, const QList<double>& y, int visible, float wavelength,
                          const QString& name);
    void addCurveGraph(const QList<double>& x2theta, const QList<double>& y, PlotCurve& curve);
    QCPGraph* createMarkerGraph(PlotCurve& curve, const QString& name, QCPScatterStyle::ScatterShape shape,
                                const QColor& colour);
    /// Removes graph `index` with its wavelength and renumbers the curves after it.
    void removeGraphAt(int index);
    void setTickGraphData(PlotCurve& phase, double base, double top);
    QPair<double, double> dataYRange() const;
    QList<PlotCurve*> allCurves();
    /// Keys of 2θ values on the current abscissa, in ascending order, with
    /// the matching values reordered alike.
    void toPlotKeys(QList<double>& keys, QList<double>* values, double wavelength) const;
    void setLabelText(QLabel* label, const QString& text);
    void reshowMarkers();

    QList<PlotCurve> observedCurves;
    PlotCurve calculatedCurve{1, 2};
    PlotCurve backgroundCurve{2, 3};
    PlotCurve backgroundPointCurve{3, 3};
    PlotCurve differenceCurve{4, 4};
    PlotCurve cumulativeCurve{5, 5};
    PlotCurve peakCurve{7, 6};
    QList<PlotCurve> phaseCurves;
    QList<double> graphWavelengths;
    QList<PlotCurve> profileCurves;
    PlotCurve smoothingCurve{8, 0};
    PlotCurve unindexedPeakCurve{9, 0};
    PlotCurve absenceCurve{10, 0};
    PlotCurve selectedReflectionCurve{11, 0};
    PlotCurve selectedPeakCurve{12, 0};
    PlotCurve intervalCurve{13, 0};
    int observedCount = 0;
    int phaseCount = 0;
    int profileCount = 0;
    double tickFloor;
    double dataYMax;
    double dataYMin = 0.0;
    double appliedYOffset = 0.0;
    bool rescaleOnRefresh = true;
    MouseAction currentAction = NoAction;
    PlotSettings currentSettings;
    int scrollSpan = 1000000000;
    QLabel* pointerLabel = nullptr;
    QLabel* pointLabel = nullptr;
    QLabel* reflectionLabel = nullptr;
    QScrollBar* scrollBar = nullptr;
    bool inXAxisChanged = false;
};

}  // namespace zarn::gui
