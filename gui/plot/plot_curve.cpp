#include "plot/plot_curve.h"

#include <QSettings>

#include "common/name_tables.h"

namespace zarn::gui {

QColor plotStyleColor(int index) { return plotColor(index); }

int nearestIndex(const QList<double>& xs, double x) {
    const int n = static_cast<int>(xs.size());
    if (n == 0) return 0;
    const bool ascending = xs.last() >= xs.first();
    int lo = -1, hi = n;
    while (hi - lo > 1) {
        const int m = (lo + hi) / 2;
        if ((x >= xs.at(m)) == ascending)
            lo = m;
        else
            hi = m;
    }
    int j = lo;
    if (x == xs.first())
        j = 0;
    else if (x == xs.last())
        j = n - 2;
    if (j < 0) return 0;
    if (j >= n - 1) return n - 1;
    return std::abs(x - xs.at(j)) < std::abs(x - xs.at(j + 1)) ? j : j + 1;
}

void PlotCurve::setName(const QString& name) {
    if (!name.isEmpty())
        name_ = name;
    else if (kind_ >= 0 && kind_ < plotCurveNames().size())
        name_ = plotCurveNames().at(kind_);
    else
        name_.clear();
}

QString PlotCurve::settingsKey(const QString& item, int index) const {
    const QString base = (kind_ >= 0 && kind_ < plotCurveNames().size()) ? plotCurveNames().at(kind_) : QString();
    return index < 0 ? base + QLatin1Char('/') + item : base + QLatin1Char('/') + item + QString::number(index);
}

QPen PlotCurve::defaultPen(int index) const {
    QPen p(plotStyleColor(index < 0 ? styleIndex_ : index));
    p.setWidthF(1.0);
    return p;
}

QCPScatterStyle PlotCurve::defaultScatterStyle(int index) const {
    QCPScatterStyle s;
    s.setSize(6);
    s.setPen(defaultPen(index));
    s.setShape(kind_ == 3 ? QCPScatterStyle::ssCircle : QCPScatterStyle::ssNone);
    return s;
}

void PlotCurve::loadStyle(int index) {
    if (kind_ < 0 || kind_ > 7) return;
    if (index < 0) index = styleIndex_;
    const int keyIndex = (kind_ == 0 || kind_ == 6) ? index : -1;
    const bool hasPen = kind_ != 3;
    const bool hasScatter = kind_ == 0 || kind_ == 3;
    QSettings s;
    if (hasPen) {
        const QString key = settingsKey(QStringLiteral("pen"), keyIndex);
        if (s.contains(key)) {
            pen_ = s.value(key).value<QPen>();
        } else {
            pen_ = QPen(plotStyleColor(index));
            pen_.setWidthF(1.0);
            s.setValue(key, pen_);
        }
    }
    if (hasScatter) {
        const QString penKey = settingsKey(QStringLiteral("scatterPen"), keyIndex);
        const QString shapeKey = settingsKey(QStringLiteral("scatterStyle"), keyIndex);
        if (s.contains(penKey) && s.contains(shapeKey)) {
            scatterStyle_.setPen(s.value(penKey).value<QPen>());
            scatterStyle_.setShape(static_cast<QCPScatterStyle::ScatterShape>(s.value(shapeKey).toInt()));
        } else {
            scatterStyle_ = defaultScatterStyle(index);
            s.setValue(penKey, scatterStyle_.pen());
            s.setValue(shapeKey, static_cast<int>(scatterStyle_.shape()));
        }
    }
}

}  // namespace zarn::gui
