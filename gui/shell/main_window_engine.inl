// Template part of MainWindow: engine calls from the window's commands.
#pragma once

#include "common/engine_guard.h"
#include "common/interface_utils.h"

namespace zarn::gui {

template <class F>
bool MainWindow::runEngineCommand(F&& call) {
    // The engine lets window events through while it runs: a second engine
    // command must not start inside the first.
    if (engineBusy) return false;
    engineBusy = true;
    ++engineCommandsEntered;
    bool ok;
    {
        WaitCursor wait;
        ok = guardedEngineCall(std::forward<F>(call));
    }
    engineBusy = false;
    if (closeRequested) finishClosing();
    return ok;
}

}  // namespace zarn::gui
