#include "common/interface_utils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStatusBar>
#include <QSysInfo>
#include <QWidget>

#ifndef ZARN_CXX_COMPILER
#define ZARN_CXX_COMPILER "c++"
#endif
#ifndef ZARN_BUILD_KIND
#define ZARN_BUILD_KIND "RELEASE"
#endif

namespace zarn::gui {

QString angstromSign() { return QString(QChar(0x00C5)); }
QString degreeSign() { return QString(QChar(0x00B0)); }

namespace {
void pumpEvents() {
    for (int i = 0; i < 100; ++i) QCoreApplication::processEvents();
}
}  // namespace

void showLabelWaitMessage(const QString& text, QLabel* label) {
    if (label) label->setText(text);
    pumpEvents();
    setWaitCursor();
}

void clearLabelWaitMessage(QLabel* label) {
    if (label) label->clear();
    restoreCursor();
}

void showStatusWaitMessage(const QString& text, QStatusBar* bar) {
    if (bar) bar->showMessage(text);
    pumpEvents();
    setWaitCursor();
}

void clearStatusWaitMessage(QStatusBar* bar) {
    if (bar) bar->clearMessage();
    restoreCursor();
}

void setWaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
void restoreCursor() { QApplication::restoreOverrideCursor(); }

bool releaseWaitCursor() {
    const QCursor* c = QApplication::overrideCursor();
    if (c && c->shape() == Qt::WaitCursor) {
        QApplication::restoreOverrideCursor();
        return true;
    }
    return false;
}

WaitCursor::WaitCursor() { setWaitCursor(); }
WaitCursor::~WaitCursor() { restoreCursor(); }

WaitCursorPause::~WaitCursorPause() {
    if (taken_) setWaitCursor();
}

void showCriticalMessage(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QString(), text, QMessageBox::Ok);
    box.exec();
}

QString labelColorStyleSheet(const QColor& background, const QColor& text) {
    return QStringLiteral("QLabel {background-color: '") + background.name() + QStringLiteral("'; color: '") +
           text.name() + QStringLiteral("'}");
}

QByteArray localText(const QString& text) {
    return text.toLocal8Bit();  // QByteArray keeps a NUL after its data
}

QString boxText(const QString& text, int width) {
    static const QRegularExpression lineBreak(QStringLiteral("\n|\r\n|\r"));
    const QStringList lines = text.split(lineBreak);
    const QString eol = QStringLiteral("\r\n");
    const QString border = QStringLiteral(" ") + QString(width, QLatin1Char('*')) + eol;
    QString out = border;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const int free = width - static_cast<int>(line.size()) - 2;
        const int before = free > 0 ? free / 2 : 0;
        const int after = free > 0 ? free - free / 2 : 0;
        out += QStringLiteral(" *") + QString(before, QLatin1Char(' ')) + line + QString(after, QLatin1Char(' ')) +
               QStringLiteral("*") + eol;
        if (i + 1 < lines.size())
            out += QStringLiteral(" *") + QString(std::max(0, width - 2), QLatin1Char(' ')) + QStringLiteral("*") + eol;
    }
    return out + border;
}

BuildInfoTexts buildInfoTexts() {
    BuildInfoTexts t;
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    t.buildDate = exe.lastModified().toString(Qt::TextDate);
    t.cpuArchitecture = QSysInfo::buildCpuArchitecture();
    // The engine and the front end are built by the same compiler here.
    const QString compiler = QFileInfo(QStringLiteral(ZARN_CXX_COMPILER)).baseName();
    t.compiledOn = QStringLiteral("Compiled on %1").arg(t.cpuArchitecture) +
                   QStringLiteral(" (%1, %2, %3)").arg(QStringLiteral(ZARN_BUILD_KIND), compiler, compiler);
    // The toolkit the program runs with, as it reports itself.
    t.guiLibrary =
        QStringLiteral("Graphical User Interface based on Qt libraries (V.%1)").arg(QString::fromLatin1(qVersion()));
    return t;
}

bool layoutContainsWidget(const QLayout* layout, const QWidget* widget) {
    if (!layout || !widget) return false;
    if (layout->indexOf(const_cast<QWidget*>(widget)) >= 0) return true;
    for (QObject* child : layout->children()) {
        if (auto* nested = qobject_cast<QLayout*>(child))
            if (layoutContainsWidget(nested, widget)) return true;
    }
    return false;
}

void clearLayout(QLayout* layout) {
    if (!layout) return;
    while (layout->count() > 0) {
        QLayoutItem* item = layout->takeAt(0);
        if (QLayout* nested = item->layout()) clearLayout(nested);
        if (QWidget* w = item->widget()) delete w;
        delete item;
    }
}

void setLayoutWidgetsEnabled(QLayout* layout, bool enabled) {
    if (!layout || !layout->parentWidget()) return;
    const auto widgets = layout->parentWidget()->findChildren<QWidget*>();
    for (QWidget* w : widgets)
        if (layoutContainsWidget(layout, w)) w->setEnabled(enabled);
}

}  // namespace zarn::gui
