#include "common/engine_guard.h"

#include <QApplication>
#include <QMessageBox>

#include "common/interface_utils.h"

namespace zarn::gui {

void reportEngineFailure(const QString& text) {
    WaitCursorPause pause;
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("ERROR"), text);
}

}  // namespace zarn::gui
