#include "plot/plot_settings.h"

#include <QRadialGradient>
#include <QSettings>
#include <qcustomplot.h>

namespace zarn::gui {

QString abscissaTitle(int abscissa) {
    switch (abscissa) {
        case 0: return QStringLiteral("2") + QChar(0x03B8);
        case 1: return QStringLiteral("d");
        case 2: return QStringLiteral("1/d");
        case 3: return QStringLiteral("q");
        default: return QString();
    }
}

void setupLinearGradient(QLinearGradient& gradient, int kind, const QColor& colour1, const QColor& colour2) {
    QPointF start, stop;
    switch (kind) {
        case 3: start = {0, 0.5}; stop = {1, 0.5}; break;
        case 4: start = {0.5, 0}; stop = {0.5, 1}; break;
        case 5: start = {0, 0}; stop = {1, 1}; break;
        case 6: start = {1, 0}; stop = {0, 1}; break;
        default: return;
    }
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setStart(start);
    gradient.setFinalStop(stop);
    gradient.setColorAt(0, colour1);
    gradient.setColorAt(1, colour2);
}

bool fillBrush(int kind, const QColor& colour, const QColor& colour1, const QColor& colour2, QBrush& brush) {
    if (kind >= 0 && kind <= 2) {
        brush = QBrush(colour, Qt::SolidPattern);
        return true;
    }
    if (kind >= 3 && kind <= 6) {
        QLinearGradient g;
        setupLinearGradient(g, kind, colour1, colour2);
        brush = QBrush(g);
        return true;
    }
    if (kind == 7) {
        QRadialGradient g(QPointF(0.5, 0.5), 1.0);
        g.setCoordinateMode(QGradient::ObjectMode);
        g.setColorAt(0, colour1);
        g.setColorAt(1, colour2);
        brush = QBrush(g);
        return true;
    }
    return false;
}

PlotSettings::PlotSettings() {
    defaultBackgroundColor = QColor(Qt::white);
    defaultBackgroundColor1 = QColor(Qt::white);
    defaultBackgroundColor2 = QColor(Qt::black);
    defaultLayerColor = QColor(Qt::white);
    defaultLayerColor1 = QColor(Qt::white);
    defaultLayerColor2 = QColor(Qt::black);
    const QPen axis(QColor(Qt::black));
    defaultXAxisPen = defaultYAxisPen = defaultXAxis2Pen = defaultYAxis2Pen = axis;
    QPen grid(QColor(Qt::gray));
    grid.setStyle(Qt::DotLine);
    defaultXGridPen = defaultYGridPen = grid;
}

void PlotSettings::restoreDefaults() {
    backgroundColor = defaultBackgroundColor;
    backgroundColor1 = defaultBackgroundColor1;
    backgroundColor2 = defaultBackgroundColor2;
    backgroundColorType = defaultBackgroundColorType;
    layerColor = defaultLayerColor;
    layerColor1 = defaultLayerColor1;
    layerColor2 = defaultLayerColor2;
    layerColorType = defaultLayerColorType;
    xAxisPen = defaultXAxisPen;
    yAxisPen = defaultYAxisPen;
    xAxis2Pen = defaultXAxis2Pen;
    yAxis2Pen = defaultYAxis2Pen;
    xGridPen = defaultXGridPen;
    yGridPen = defaultYGridPen;
    yOffset = defaultYOffset;
    yOffsetEnabled = defaultYOffsetEnabled;
    legendVisible = defaultLegendVisible;
    yScaleType = 0;
    xTickLabels = true;
    yTickLabels = true;
    abscissa_ = 0;
}

void PlotSettings::readSettings() {
    QSettings s;
    s.beginGroup(groupName);
    backgroundColor = s.value(QStringLiteral("backgroundcolor"), defaultBackgroundColor).value<QColor>();
    backgroundColor1 = s.value(QStringLiteral("backgroundcolor1"), defaultBackgroundColor1).value<QColor>();
    backgroundColor2 = s.value(QStringLiteral("backgroundcolor2"), defaultBackgroundColor2).value<QColor>();
    backgroundColorType = s.value(QStringLiteral("backgroundcolortype"), defaultBackgroundColorType).toInt();
    layerColor = s.value(QStringLiteral("layercolor"), defaultLayerColor).value<QColor>();
    layerColor1 = s.value(QStringLiteral("layercolor1"), defaultLayerColor1).value<QColor>();
    layerColor2 = s.value(QStringLiteral("layercolor2"), defaultLayerColor2).value<QColor>();
    layerColorType = s.value(QStringLiteral("layercolortype"), defaultLayerColorType).toInt();
    xAxisPen = s.value(QStringLiteral("xaxispen"), defaultXAxisPen).value<QPen>();
    yAxisPen = s.value(QStringLiteral("yaxispen"), defaultYAxisPen).value<QPen>();
    xAxis2Pen = s.value(QStringLiteral("xaxis2pen"), defaultXAxis2Pen).value<QPen>();
    yAxis2Pen = s.value(QStringLiteral("yaxis2pen"), defaultYAxis2Pen).value<QPen>();
    xGridPen = s.value(QStringLiteral("xgridpen"), defaultXGridPen).value<QPen>();
    yGridPen = s.value(QStringLiteral("ygridpen"), defaultYGridPen).value<QPen>();
    legendVisible = s.value(QStringLiteral("legendvisible"), defaultLegendVisible).toBool();
    yOffset = s.value(QStringLiteral("yoffset"), defaultYOffset).toDouble();
    s.endGroup();
}

void PlotSettings::writeSettings() const {
    QSettings s;
    s.beginGroup(groupName);
    s.setValue(QStringLiteral("backgroundcolor"), backgroundColor);
    s.setValue(QStringLiteral("backgroundcolor1"), backgroundColor1);
    s.setValue(QStringLiteral("backgroundcolor2"), backgroundColor2);
    s.setValue(QStringLiteral("backgroundcolortype"), backgroundColorType);
    s.setValue(QStringLiteral("layercolor"), layerColor);
    s.setValue(QStringLiteral("layercolor1"), layerColor1);
    s.setValue(QStringLiteral("layercolor2"), layerColor2);
    s.setValue(QStringLiteral("layercolortype"), layerColorType);
    s.setValue(QStringLiteral("xaxispen"), xAxisPen);
    s.setValue(QStringLiteral("yaxispen"), yAxisPen);
    s.setValue(QStringLiteral("xaxis2pen"), xAxis2Pen);
    s.setValue(QStringLiteral("yaxis2pen"), yAxis2Pen);
    s.setValue(QStringLiteral("xgridpen"), xGridPen);
    s.setValue(QStringLiteral("ygridpen"), yGridPen);
    s.setValue(QStringLiteral("legendvisible"), legendVisible);
    s.setValue(QStringLiteral("yoffset"), yOffset);
    s.endGroup();
}

void PlotSettings::applyBackground(QCustomPlot* plot) const {
    QBrush brush;
    if (fillBrush(backgroundColorType, backgroundColor, backgroundColor1, backgroundColor2, brush))
        plot->setBackground(brush);
}

void PlotSettings::applyLayerBackground(QCustomPlot* plot) const {
    QBrush brush;
    if (plot->axisRect(0) && fillBrush(layerColorType, layerColor, layerColor1, layerColor2, brush))
        plot->axisRect(0)->setBackground(brush);
}

QString PlotSettings::yAxisLabel() const {
    return yScaleType != 0 ? QStringLiteral("LOG(Counts)") : QStringLiteral("Counts");
}

void PlotSettings::applyToPlot(QCustomPlot* plot) const {
    applyBackground(plot);
    applyLayerBackground(plot);
    const QPen* pens[4] = {&xAxisPen, &yAxisPen, &xAxis2Pen, &yAxis2Pen};
    QCPAxis* axes[4] = {plot->xAxis, plot->yAxis, plot->xAxis2, plot->yAxis2};
    for (int i = 0; i < 4; ++i) {
        if (!axes[i]) continue;
        axes[i]->setBasePen(*pens[i]);
        axes[i]->setTickPen(*pens[i]);
        axes[i]->setSubTickPen(*pens[i]);
    }
    plot->xAxis->grid()->setPen(xGridPen);
    plot->yAxis->grid()->setPen(yGridPen);
    if (plot->legend) plot->legend->setVisible(legendVisible);
    plot->xAxis->setLabel(abscissaTitle(abscissa_));
    plot->yAxis->setScaleType(yScaleType == 0 ? QCPAxis::stLinear : QCPAxis::stLogarithmic);
    plot->yAxis->setLabel(yAxisLabel());
    plot->xAxis->setTickLabels(xTickLabels);
    plot->yAxis->setTickLabels(yTickLabels);
}

}  // namespace zarn::gui
