#include "plot/plot_host.h"

namespace zarn::gui {

namespace {
PlotHost*& hostPointer() {
    static PlotHost* host = nullptr;
    return host;
}
}  // namespace

PlotHost* plotHost() { return hostPointer(); }
void setPlotHost(PlotHost* host) { hostPointer() = host; }

}  // namespace zarn::gui
