// What the stage dialogs need of the main window beyond the plot host: an
// engine command run as the window runs its own (wait cursor, busy flag, an
// engine stop ending only the command), the online help, the cell-list
// export and the viewer's atom selection. The main window implements it and
// registers itself.
#pragma once

#include <QList>
#include <QString>
#include <functional>

class QDialog;

namespace zarn::gui {

class DialogHost {
public:
    virtual ~DialogHost() = default;
    /// Runs an engine command as the window's own commands run; false when
    /// refused (another command runs) or ended by an engine stop.
    virtual bool runDialogCommand(const std::function<void()>& call) = 0;
    virtual void openOnlineHelp(const QString& topic) = 0;
    virtual void exportCellList() = 0;
    /// Selects these 0-based atoms in the structure view (when it is shown).
    virtual void selectViewerAtoms(const QList<int>& atoms) = 0;
};

/// The registered host (null without a main window).
DialogHost* dialogHost();
void setDialogHost(DialogHost* host);

/// Runs a local event loop until the dialog emits finished, the wait cursor
/// lifted meanwhile and put back afterwards.
void waitUntilFinished(QDialog* dialog);
/// The same wait under the name the peak list uses.
inline void waitForDialogFinished(QDialog* dialog) { waitUntilFinished(dialog); }

}  // namespace zarn::gui
