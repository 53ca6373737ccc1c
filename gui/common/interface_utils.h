// Small utilities the windows and dialogs share: unit signs, wait messages
// with the wait cursor, message boxes, a label style sheet, text for the
// engine, a framed text block, the build information and layout helpers.
// The wait cursor is the toolkit's application-wide override-cursor stack.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

class QLabel;
class QLayout;
class QStatusBar;
class QWidget;

namespace zarn::gui {

QString angstromSign();
QString degreeSign();

void showLabelWaitMessage(const QString& text, QLabel* label);
void clearLabelWaitMessage(QLabel* label);
void showStatusWaitMessage(const QString& text, QStatusBar* bar);
void clearStatusWaitMessage(QStatusBar* bar);
void setWaitCursor();
void restoreCursor();
/// Pops the override cursor when it is the wait cursor (returns true);
/// otherwise changes nothing and returns false.
bool releaseWaitCursor();
/// The same rule under the name the bridge uses.
inline bool takeWaitCursor() { return releaseWaitCursor(); }

/// Pushes the wait cursor for the lifetime of the object.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

/// Takes the wait cursor down for the lifetime of the object (when it is up)
/// and puts it back afterwards.
class WaitCursorPause {
public:
    WaitCursorPause() : taken_(releaseWaitCursor()) {}
    ~WaitCursorPause();
    WaitCursorPause(const WaitCursorPause&) = delete;
    WaitCursorPause& operator=(const WaitCursorPause&) = delete;

private:
    bool taken_;
};

void showCriticalMessage(const QString& text);
QString labelColorStyleSheet(const QColor& background, const QColor& text);
/// The text in the local 8-bit encoding, NUL-terminated.
QByteArray localText(const QString& text);
/// The text framed by asterisks in a box `width` characters wide; every line
/// ends with "\r\n".
QString boxText(const QString& text, int width);
inline QString frameText(const QString& text, int width) { return boxText(text, width); }

struct BuildInfoTexts {
    QString buildDate;
    QString cpuArchitecture;
    QString compiledOn;
    QString guiLibrary;
};
BuildInfoTexts buildInfoTexts();

bool layoutContainsWidget(const QLayout* layout, const QWidget* widget);
void clearLayout(QLayout* layout);
void setLayoutWidgetsEnabled(QLayout* layout, bool enabled);

}  // namespace zarn::gui
