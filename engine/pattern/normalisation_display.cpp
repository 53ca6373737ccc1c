// The Wilson plot as a chart for the pattern plot and as a character plot
// with its legend in the listing.
#include <algorithm>
#include <cmath>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "pattern/normalisation.h"

namespace zarn {

namespace {

// The value at t of the cubic through four consecutive points, the window
// moving on as t passes its third point (never beyond the fourth-last).
struct cubic_walker {
    const std::vector<float>& x;
    const std::vector<float>& y;
    int w = 0;
    double last_cubic = 0.0;
    double at(double t) {
        const int n = static_cast<int>(x.size());
        while (w + 2 < n && t >= x[static_cast<std::size_t>(w + 2)] && w < n - 4) ++w;
        const int m = std::min(4, n - w);
        if (m < 2) return y.empty() ? 0.0 : y.back();
        // Newton's divided differences over the window.
        double xs[4], c[4];
        for (int i = 0; i < m; ++i) {
            xs[i] = x[static_cast<std::size_t>(w + i)];
            c[i] = y[static_cast<std::size_t>(w + i)];
        }
        for (int k = 1; k < m; ++k)
            for (int i = m - 1; i >= k; --i) {
                const double d = xs[i] - xs[i - k];
                if (std::fabs(d) < 1e-8) {
                    c[i] = (k == 3) ? last_cubic : 0.0;
                } else {
                    c[i] = (c[i] - c[i - 1]) / d;
                }
            }
        if (m == 4) last_cubic = c[3];
        double v = c[m - 1];
        for (int i = m - 2; i >= 0; --i) v = v * (t - xs[i]) + c[i];
        return v;
    }
};

std::string e12_5(double v) { return fio::fmt_e(v, 12, 5); }

}  // namespace

wilson_display show_wilson_plot(const wilson_fit& fit, float current_b, float scale, float fitted_b, bool listing) {
    wilson_display d;
    const float legend_b = fitted_b <= 1.0f ? fitted_b : current_b;
    d.chart_b = fitted_b <= 0.0f ? fitted_b : current_b;
    const std::string stars20(20, '*'), stars14(14, '*');
    d.legend = {stars20 + stars14,
                "*      y   = s**2   " + std::string("             *"),
                "*      x   = ln <i> " + std::string("/ sigfsq     *"),
                "*    ( w ) = wilson " + std::string("             *"),
                "*    ( * ) = calc   " + std::string("             *"),
                stars20 + stars14,
                "*        intercept =" + e12_5(fit.intercept) + " *",
                "*            slope =" + e12_5(fit.slope) + " *",
                "*           b(iso) =" + e12_5(legend_b) + " *",
                "*           u(iso) =" + e12_5(current_b / 78.95684) + " *",
                "*            scale =" + e12_5(scale) + " *",
                "* scale*f(obs.)**2 =" + std::string("  f(abs.)**2 *"),
                stars20 + stars14};
    const int nsh = static_cast<int>(fit.x.size());
    if (nsh < 2) return d;
    const double x0 = fit.x.front(), x1 = fit.x.back();
    cubic_walker curve{fit.x, fit.y1};
    for (int t = 0; t <= 25; ++t) {
        const double x = x0 + t * (x1 - x0) / 25.0;
        d.curve_x.push_back(x);
        d.curve_y.push_back(curve.at(x));
    }
    d.line_x = {x0, x1};
    d.line_y = {fit.intercept + fit.slope * x0, fit.intercept + fit.slope * x1};
    if (!listing) return d;

    // Character plot: ln<I/Σ> across, s² down.
    std::vector<float> line_y(fit.x.size());
    for (std::size_t k = 0; k < fit.x.size(); ++k) line_y[k] = fit.intercept + fit.slope * fit.x[k];
    float vmin = 1e30f, vmax = -1e30f;
    for (std::size_t k = 0; k < fit.x.size(); ++k) {
        vmin = std::min({vmin, fit.y1[k], line_y[k]});
        vmax = std::max({vmax, fit.y1[k], line_y[k]});
    }
    // Equal ordinates give no scale: spread them over one unit.
    if (!(vmax > vmin)) vmax = vmin + 1.0f;
    const double c = 50.0 / (vmax - vmin);
    std::string ticks = " ";
    for (int i = 0; i <= 5; ++i) ticks += fio::fmt_f(vmin + i * (vmax - vmin) / 5.0, 10, 3);
    std::string marks;
    for (int i = 0; i < 6; ++i) marks += std::string(9, ' ') + "*";
    const std::string frame = std::string(6, ' ') + std::string(57, '*');
    const std::string side = std::string(6, ' ') + "*" + std::string(55, ' ') + "*";
    write_listing("");
    write_listing(ticks);
    write_listing(marks);
    write_listing(frame);
    write_listing(side);
    write_listing(side);
    cubic_walker wilson{fit.x, fit.y1};
    cubic_walker fitted{fit.x, line_y};
    for (int row = 1; row <= 26; ++row) {
        const double s2 = x0 + (row - 1) * (x1 - x0) / 25.0;
        std::string field(56, ' ');
        field[53] = '*';
        auto put = [&](double v, char mark) {
            int col = 1 + static_cast<int>(std::min(52.0, c * (v - vmin)));
            col = std::clamp(col, 1, 51);
            char& cell = field[static_cast<std::size_t>(col - 1)];
            cell = (cell != ' ' && cell != mark) ? 'x' : mark;
        };
        put(wilson.at(s2), 'w');
        put(fitted.at(s2), '*');
        std::string cell(14, ' ');
        if (row >= 13 && row <= 25) {
            const std::string& l = d.legend[static_cast<std::size_t>(row - 13)];
            field.replace(36, 20, l.substr(0, 20));
            cell = l.substr(20, 14);
        }
        const bool labelled = row == 1 || row == 6 || row == 11 || row == 16 || row == 21 || row == 26;
        if (labelled) field[54] = '*';
        write_listing((labelled ? fio::fmt_f(s2, 6, 3) : std::string(6, ' ')) + "*  " + field + cell);
    }
    write_listing(side);
    write_listing(side);
    write_listing(frame);
    write_listing(marks);
    return d;
}

}  // namespace zarn
