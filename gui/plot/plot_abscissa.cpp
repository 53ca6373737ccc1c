#include "plot/plot_abscissa.h"

#include <algorithm>
#include <cmath>

namespace zarn::gui {

namespace {
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

double dFrom(double v, int abscissa) {
    switch (abscissa) {
        case DAbscissa: return v;
        case InverseDAbscissa: return 1.0 / v;
        case InverseD2Abscissa: return std::sqrt(1.0 / v);
        default: return v;
    }
}

double fromD(double d, int abscissa) {
    switch (abscissa) {
        case DAbscissa: return d;
        case InverseDAbscissa: return 1.0 / d;
        case InverseD2Abscissa: return 1.0 / (d * d);
        default: return d;
    }
}
}  // namespace

double dSpacing(double twoTheta, double lambda) { return lambda / (2.0 * std::sin(twoTheta * 0.5 * kDegToRad)); }

double twoThetaFromD(double d, double lambda) { return 2.0 * std::asin(lambda * 0.5 / d) * kRadToDeg; }

double toTwoTheta(double v, double lambda, int abscissa) {
    if (abscissa == TwoThetaAbscissa) return v;
    return twoThetaFromD(dFrom(v, abscissa), lambda);
}

double fromTwoTheta(double twoTheta, double lambda, int abscissa) {
    if (abscissa == TwoThetaAbscissa) return twoTheta;
    return fromD(dSpacing(twoTheta, lambda), abscissa);
}

double convertAbscissaValue(double v, double lambda, int from, int to) {
    if (from == to) return v;
    if (from == TwoThetaAbscissa) return fromTwoTheta(v, lambda, to);
    if (to == TwoThetaAbscissa) return toTwoTheta(v, lambda, from);
    return fromD(dFrom(v, from), to);  // reciprocal forms need no wavelength
}

QList<double> twoThetaListToD(const QList<double>& twoTheta, double lambda) {
    QList<double> d;
    d.reserve(twoTheta.size());
    for (auto it = twoTheta.crbegin(); it != twoTheta.crend(); ++it) d.append(dSpacing(*it, lambda));
    return d;
}

void convertCurveToD(QList<double>& x, QList<double>& y, double lambda) {
    x = twoThetaListToD(x, lambda);
    std::reverse(y.begin(), y.end());
}

}  // namespace zarn::gui
