// A recording pattern plot for tests: installs the plot call-backs of the
// front-end bridge so that a test can assert the exact sequence of curves,
// tick rows, clears, flags and refreshes the engine publishes.
#pragma once

#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "base/frontend_bridge.h"

namespace zarn::testing {

/// One call into the plot, in the order it came.
struct plot_event {
    std::string op;  // "clear", "curve", "ticks", "refresh", "flag", "peaks"
    int kind = 0;
    int shown = 0;
    float wavelength = 0.0f;
    std::string name;
    std::vector<float> x;  // curve abscissae or tick positions
    std::vector<float> y;  // curve ordinates
    int flag = 0;          // setPlotFlag's argument
};

inline plot_event make_plot_event(std::string op, int kind = 0, int shown = 0, float wavelength = 0.0f,
                                  std::string name = {}) {
    plot_event e;
    e.op = std::move(op);
    e.kind = kind;
    e.shown = shown;
    e.wavelength = wavelength;
    e.name = std::move(name);
    return e;
}

inline std::vector<plot_event>& plot_events() {
    static std::vector<plot_event> events;
    return events;
}

/// `base` with the plot members replaced by recorders (other members kept).
inline frontend_bridge with_plot_recorder(frontend_bridge base) {
    base.plotClear = [] { plot_events().push_back(make_plot_event("clear")); };
    base.plotPatternCurve = [](const float* x, const float* y, int n, int kind, int shown, float wl,
                               std::string_view name) {
        plot_event e = make_plot_event("curve", kind, shown, wl, std::string(name));
        if (n > 0) {
            e.x.assign(x, x + n);
            e.y.assign(y, y + n);
        }
        plot_events().push_back(std::move(e));
    };
    base.plotReflectionTicks = [](const float* p, int n, int kind, int shown, float wl) {
        plot_event e = make_plot_event("ticks", kind, shown, wl);
        if (n > 0) e.x.assign(p, p + n);
        plot_events().push_back(std::move(e));
    };
    base.plotRefresh = [] { plot_events().push_back(make_plot_event("refresh")); };
    base.setPlotFlag = [](int flag) {
        plot_event e = make_plot_event("flag");
        e.flag = flag;
        plot_events().push_back(std::move(e));
    };
    base.refreshPeakListIfVisible = [] { plot_events().push_back(make_plot_event("peaks")); };
    return base;
}

/// Installs the recorder over the current bridge for the scope's lifetime,
/// starting from an empty record, and puts the previous bridge back after.
class scoped_plot_recorder {
public:
    scoped_plot_recorder() : saved_(frontend()) {
        plot_events().clear();
        install_frontend(with_plot_recorder(saved_));
    }
    ~scoped_plot_recorder() { install_frontend(saved_); }
    scoped_plot_recorder(const scoped_plot_recorder&) = delete;
    scoped_plot_recorder& operator=(const scoped_plot_recorder&) = delete;

    const std::vector<plot_event>& events() const { return plot_events(); }
    /// The operations only ("clear", "curve 2", "ticks 6", "refresh", ...).
    std::vector<std::string> sequence() const {
        std::vector<std::string> out;
        for (const auto& e : plot_events()) {
            if (e.op == "curve" || e.op == "ticks")
                out.push_back(e.op + " " + std::to_string(e.kind));
            else if (e.op == "flag")
                out.push_back("flag " + std::to_string(e.flag));
            else
                out.push_back(e.op);
        }
        return out;
    }

private:
    frontend_bridge saved_;
};

}  // namespace zarn::testing
