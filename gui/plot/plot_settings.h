// The pattern plot's appearance besides its curves: background and
// axis-rectangle fills, axis and grid pens, legend, y scale, tick labels, y
// offset and abscissa, with built-in defaults beside the current values.
// Stored under the settings group "PlotSettings".
#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPen>
#include <QString>

class QCustomPlot;

namespace zarn::gui {

/// Axis title of an abscissa: 0 "2θ", 1 "d", 2 "1/d", 3 "q"; empty otherwise.
QString abscissaTitle(int abscissa);

/// Sets object coordinates, start, final stop and colours of the gradient
/// for fill kinds 3 to 6; other kinds leave it untouched.
void setupLinearGradient(QLinearGradient& gradient, int kind, const QColor& colour1, const QColor& colour2);

class PlotSettings {
public:
    PlotSettings();

    void readSettings();
    void writeSettings() const;
    void restoreDefaults();
    void applyToPlot(QCustomPlot* plot) const;
    void applyBackground(QCustomPlot* plot) const;
    void applyLayerBackground(QCustomPlot* plot) const;
    int abscissa() const { return abscissa_; }
    void setAbscissa(const int& a) { abscissa_ = a; }
    QString yAxisLabel() const;

    QColor backgroundColor, backgroundColor1, backgroundColor2;
    int backgroundColorType = 1;
    QColor layerColor, layerColor1, layerColor2;
    int layerColorType = 1;
    QPen xAxisPen, yAxisPen, xAxis2Pen, yAxis2Pen, xGridPen, yGridPen;
    double yOffset = 1000.0;
    bool yOffsetEnabled = false;
    bool legendVisible = true;
    int yScaleType = 0;
    bool xTickLabels = true;
    bool yTickLabels = true;
    QString groupName = QStringLiteral("PlotSettings");

    QColor defaultBackgroundColor, defaultBackgroundColor1, defaultBackgroundColor2;
    int defaultBackgroundColorType = 1;
    QColor defaultLayerColor, defaultLayerColor1, defaultLayerColor2;
    int defaultLayerColorType = 1;
    QPen defaultXAxisPen, defaultYAxisPen, defaultXAxis2Pen, defaultYAxis2Pen, defaultXGridPen, defaultYGridPen;
    double defaultYOffset = 1000.0;
    bool defaultYOffsetEnabled = false;
    bool defaultLegendVisible = true;

private:
    int abscissa_ = 0;
};

/// The brush of a fill kind (0-7); false when the kind sets nothing.
bool fillBrush(int kind, const QColor& colour, const QColor& colour1, const QColor& colour2, QBrush& brush);

}  // namespace zarn::gui
