// The Wilson chart of the normalisation, drawn on a plot of its own.
#pragma once

class QCustomPlot;

namespace zarn::gui {

/// Draws the chart on an empty plot: the title "Wilson Plot" in a new first
/// layout row, the n curve points (blue, x ascending), the fitted line's two
/// points (red), the axis labels and the thermal factor b (b <= 0: the fit's
/// B, which the normalisation replaced by 0.001, says so); then rescales and
/// repaints.
void drawWilsonChart(QCustomPlot* plot, const double* x, const double* y, int n, const double* lineX,
                     const double* lineY, float b);

}  // namespace zarn::gui
