// Calls into the engine from the window. An engine stop (EngineStop) or any
// other exception that escapes an engine entry ends only the command: its
// text is shown in a critical box and the window stays usable.
#pragma once

#include <QString>
#include <exception>
#include <utility>

#include "base/engine_stop.h"

namespace zarn::gui {

/// Shows the text of an engine failure that reached the window.
void reportEngineFailure(const QString& text);

/// Runs `call`; returns false when it ended with an exception (reported).
template <class F>
bool guardedEngineCall(F&& call) {
    try {
        std::forward<F>(call)();
        return true;
    } catch (const EngineStop& stop) {
        reportEngineFailure(QString::fromUtf8(stop.what()));
    } catch (const std::exception& e) {
        reportEngineFailure(QString::fromUtf8(e.what()));
    }
    return false;
}

}  // namespace zarn::gui
