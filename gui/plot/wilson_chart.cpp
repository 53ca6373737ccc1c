#include "plot/wilson_chart.h"

#include <QFont>
#include <qcustomplot.h>

namespace zarn::gui {

void drawWilsonChart(QCustomPlot* plot, const double* x, const double* y, int n, const double* lineX,
                     const double* lineY, float b) {
    if (plot->axisRect(0)) plot->axisRect(0)->setVisible(true);
    auto* title = new QCPTextElement(plot, QStringLiteral("Wilson Plot"), QFont(QStringLiteral("sans"), 10, QFont::Bold));
    plot->plotLayout()->insertRow(0);
    plot->plotLayout()->addElement(0, 0, title);

    QCPGraph* curve = plot->addGraph();
    curve->setPen(QPen(Qt::blue));
    curve->setName(QStringLiteral("Wilson"));
    QVector<double> cx, cy;
    for (int i = 0; i < n; ++i) {
        cx.append(x[i]);
        cy.append(y[i]);
    }
    curve->setData(cx, cy, true);
    plot->xAxis->setLabel(QStringLiteral("<s") + QChar(0x00B2) + QStringLiteral(">"));
    plot->yAxis->setLabel(QStringLiteral("log(<I>/") + QChar(0x03A3) + QStringLiteral(")"));

    QCPGraph* line = plot->addGraph();
    line->setPen(QPen(Qt::red));
    line->setName(QStringLiteral("Fit"));
    line->setData(QVector<double>{lineX[0], lineX[1]}, QVector<double>{lineY[0], lineY[1]});

    auto* text = new QCPItemText(plot);
    text->position->setType(QCPItemPosition::ptAxisRectRatio);
    text->position->setCoords(0.5, 0.05);
    text->setPositionAlignment(Qt::AlignTop | Qt::AlignHCenter);
    text->setFont(QFont(QStringLiteral("sans"), 10));
    const QString form = b > 0.0f ? QStringLiteral("Thermal factor (B) = %1")
                                  : QStringLiteral("Thermal factor (B) = %1. Set to 0.001");
    text->setText(form.arg(static_cast<double>(b), 0, 'g'));

    plot->rescaleAxes();
    plot->replot();
}

}  // namespace zarn::gui
