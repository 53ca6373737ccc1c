// What the pattern view needs of the main window that holds it: the action
// states around a dialog, the mouse mode, the peak-list refresh and the
// pattern plot. The main window implements it and registers itself.
#pragma once

#include "plot/xpd_view_widget.h"

namespace zarn::gui {

class PlotHost {
public:
    virtual ~PlotHost() = default;
    virtual XpdViewWidget* patternPlot() = 0;
    virtual void saveActionsEnabled() = 0;
    virtual void restoreActionsEnabled() = 0;
    /// setEnabledActions(DialogOpenAction, false): a stage dialog has the window.
    virtual void enterDialogMode() = 0;
    virtual void refreshPeakList() = 0;
    virtual void applyMouseAction(XpdViewWidget::MouseAction mode) = 0;
    virtual void saveMouseAction() = 0;
    virtual void restoreMouseAction() = 0;
    virtual void applyPeakSearchMouseAction() = 0;
};

/// The registered host (null when no main window exists).
PlotHost* plotHost();
void setPlotHost(PlotHost* host);

}  // namespace zarn::gui
