#include "dialogs/dialog_host.h"

#include <QDialog>
#include <QEventLoop>

#include "common/interface_utils.h"

namespace zarn::gui {

namespace {
DialogHost*& hostPointer() {
    static DialogHost* host = nullptr;
    return host;
}
}  // namespace

DialogHost* dialogHost() { return hostPointer(); }
void setDialogHost(DialogHost* host) { hostPointer() = host; }

void waitUntilFinished(QDialog* dialog) {
    if (!dialog) return;
    WaitCursorPause pause;
    // A dialog already closed again (a test's answer, a window closing) ends
    // the wait at once instead of waiting for a signal that will not come.
    if (!dialog->isVisible()) return;
    QEventLoop loop;
    QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace zarn::gui
