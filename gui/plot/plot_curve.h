// One curve of the pattern plot: its kind (position in the curve-name list),
// name, pen, scatter style, data and the index of the graph drawn for it.
// Styles are kept in the user settings under keys made of the kind's name.
#pragma once

#include <QList>
#include <QPen>
#include <QString>
#include <limits>
#include <qcustomplot.h>

namespace zarn::gui {

/// Palette entry i modulo 10.
QColor plotStyleColor(int index);

/// Index of the value of `xs` nearest to x (ascending or descending list):
/// bisection, then the nearer neighbour, the higher index on a tie. 0 for an
/// empty list.
int nearestIndex(const QList<double>& xs, double x);

class PlotCurve {
public:
    PlotCurve() = default;
    PlotCurve(int kind, int styleIndex) : kind_(kind), styleIndex_(styleIndex) {}

    int kind() const { return kind_; }
    void setKind(int k) { kind_ = k; }
    QString name() const { return name_; }
    /// An empty name becomes the kind's name.
    void setName(const QString& name);
    QPen pen() const { return pen_; }
    void setPen(const QPen& p) { pen_ = p; }
    void setPenColor(const QColor& c) { pen_.setColor(c); }
    void setPenStyle(Qt::PenStyle s) { pen_.setStyle(s); }
    void setPenWidth(int w) { pen_.setWidthF(w); }
    int graphIndex() const { return graphIndex_; }
    void setGraphIndex(int i) { graphIndex_ = i; }
    bool isVisible() const { return visible_; }
    void setVisible(bool v) { visible_ = v; }
    QCPScatterStyle scatterStyle() const { return scatterStyle_; }
    void setScatterStyle(const QCPScatterStyle& s) { scatterStyle_ = s; }
    int styleIndex() const { return styleIndex_; }
    void setStyleIndex(int i) { styleIndex_ = i; }
    int lineStyle() const { return lineStyle_; }
    void setLineStyle(int s) { lineStyle_ = s; }
    double yMin() const { return yMin_; }
    double yMax() const { return yMax_; }
    void setYMin(double v) { yMin_ = v; }
    void setYMax(double v) { yMax_ = v; }
    double tickBase() const { return tickBase_; }
    void setTickBase(double v) { tickBase_ = v; }
    double tickHeight() const { return tickHeight_; }
    void setTickHeight(double v) { tickHeight_ = v; }
    double xValue(int i) const { return xValues_.at(i); }
    const QList<double>& xValues() const { return xValues_; }
    const QList<double>& yValues() const { return yValues_; }
    void setXValues(const QList<double>& x) { xValues_ = x; }
    void setData(const QList<double>& x, const QList<double>& y) {
        xValues_ = x;
        yValues_ = y;
    }
    int pointCount() const { return static_cast<int>(xValues_.size()); }
    const QList<int>& indexes() const { return indexes_; }
    int indexCount() const { return static_cast<int>(indexes_.size()); }
    void setIndexes(const QList<int>& i) { indexes_ = i; }
    double wavelength() const { return wavelength_; }
    void setWavelength(double w) { wavelength_ = w; }

    /// kind name + "/" + item, with the index appended when it is not negative.
    QString settingsKey(const QString& item, int index) const;
    /// Width 1 in palette colour `index` (negative: the style index).
    QPen defaultPen(int index) const;
    /// Size 6, pen defaultPen(index), circle for background points, else none.
    QCPScatterStyle defaultScatterStyle(int index) const;
    /// Reads pen and scatter style from the settings, seeding missing keys.
    void loadStyle(int index);
    /// Index of the x value nearest to x.
    int indexOfX(double x) const { return nearestIndex(xValues_, x); }

    int firstItem = 0;
    int lastItem = 0;

private:
    double wavelength_ = -1.0;
    int kind_ = 0;
    QString name_;
    QPen pen_;
    int graphIndex_ = -1;
    double yMin_ = std::numeric_limits<double>::max();
    double yMax_ = -std::numeric_limits<double>::max();
    bool visible_ = false;
    QList<double> xValues_;
    QList<double> yValues_;
    QList<int> indexes_;
    double tickBase_ = 0.0;
    double tickHeight_ = 0.0;
    QCPScatterStyle scatterStyle_;
    int styleIndex_ = 0;
    int lineStyle_ = 1;
};

}  // namespace zarn::gui
