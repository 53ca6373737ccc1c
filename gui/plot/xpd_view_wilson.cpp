// The Wilson chart of the normalisation, drawn in place of the pattern.
#include <QFont>

#include "plot/xpd_view_widget.h"

namespace zarn::gui {

void XpdViewWidget::showWilsonChart(const double* x, const double* y, int n, const double* lineX,
                                    const double* lineY, float b) {
    clearPlot();
    wilsonTitleElement = new QCPTextElement(this, QStringLiteral("Wilson Plot"), QFont(QStringLiteral("sans"), 10, QFont::Bold));
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, wilsonTitleElement);

    QCPGraph* curve = addGraph();
    curve->setPen(QPen(Qt::blue));
    curve->setName(QStringLiteral("Wilson"));
    QVector<double> cx, cy;
    for (int i = 0; i < n; ++i) {
        cx.append(x[i]);
        cy.append(y[i]);
    }
    curve->setData(cx, cy, true);
    QCPGraph* line = addGraph();
    line->setPen(QPen(Qt::red));
    line->setName(QStringLiteral("Fit"));
    line->setData(QVector<double>{lineX[0], lineX[1]}, QVector<double>{lineY[0], lineY[1]});

    xAxis->setLabel(QStringLiteral("<s") + QChar(0x00B2) + QStringLiteral(">"));
    yAxis->setLabel(QStringLiteral("log(<I>/") + QChar(0x03A3) + QStringLiteral(")"));

    wilsonTextItem = new QCPItemText(this);
    wilsonTextItem->position->setType(QCPItemPosition::ptAxisRectRatio);
    wilsonTextItem->position->setCoords(0.5, 0.05);
    wilsonTextItem->setPositionAlignment(Qt::AlignTop | Qt::AlignHCenter);
    wilsonTextItem->setFont(QFont(QStringLiteral("sans"), 10));
    const QString text = b > 0.0f ? QStringLiteral("Thermal factor (B) = %1")
                                  : QStringLiteral("Thermal factor (B) = %1. Set to 0.001");
    wilsonTextItem->setText(text.arg(static_cast<double>(b), 0, 'g'));

    rescaleAxes();
    replot();
}

}  // namespace zarn::gui
