// The abscissae of the pattern plot and their conversions. The engine always
// sends 2θ in degrees; the plot can show 2θ (0), d in Å (1), 1/d (2) or
// 1/d² (3). Double precision, angles in degrees, λ in Å.
#pragma once

#include <QList>

namespace zarn::gui {

enum Abscissa : int { TwoThetaAbscissa = 0, DAbscissa = 1, InverseDAbscissa = 2, InverseD2Abscissa = 3 };

/// d = λ / (2 sin(2θ / 2)).
double dSpacing(double twoTheta, double lambda);
/// 2θ = 2 asin(λ / 2d).
double twoThetaFromD(double d, double lambda);
/// A value on abscissa `abscissa` converted to 2θ.
double toTwoTheta(double v, double lambda, int abscissa);
/// A 2θ value converted to abscissa `abscissa`.
double fromTwoTheta(double twoTheta, double lambda, int abscissa);
/// A value converted between two abscissae (through 2θ when one of them is 2θ).
double convertAbscissaValue(double v, double lambda, int from, int to);
/// Whether a conversion reverses the order of the keys (to or from d).
inline bool conversionReverses(int from, int to) { return (from == DAbscissa) != (to == DAbscissa); }
/// d of each value, in reversed order.
QList<double> twoThetaListToD(const QList<double>& twoTheta, double lambda);
/// x becomes d in reversed order and y is reversed with it.
void convertCurveToD(QList<double>& x, QList<double>& y, double lambda);

}  // namespace zarn::gui
