#include "common/text_editor.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QSettings>
#include <QSpacerItem>
#include <QTextEdit>
#include <QTextStream>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/file_dialogs.h"

namespace zarn::gui {

namespace {
QToolButton* toolButton(QWidget* parent, const char* name, const QString& icon, const QString& text,
                        const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(QIcon(icon));
    b->setIconSize(QSize(24, 24));
    b->setText(text);
    b->setToolTip(tip);
    return b;
}
}  // namespace

TextEditor::TextEditor(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TextEditor"));
    resize(541, 408);
    setWindowTitle(QStringLiteral("TextEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    actionExit = toolButton(this, "actionExit", QStringLiteral(":/pixmaps/pixmaps/quit.png"), tr("Exit"), tr("Quit"));
    actionSave =
        toolButton(this, "actionSave", QStringLiteral(":/pixmaps/pixmaps/save_as.png"), tr("Save"), tr("Save File"));
    actionFont = toolButton(this, "actionFont", QStringLiteral(":/pixmaps/pixmaps/font.png"), tr("Font"),
                            tr("Modify Character Font"));
    actionPrint =
        toolButton(this, "actionPrint", QStringLiteral(":/pixmaps/pixmaps/print.png"), tr("Print"), tr("Print File"));
    row->addWidget(actionExit);
    row->addWidget(actionSave);
    row->addWidget(actionFont);
    row->addWidget(actionPrint);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    label->setPixmap(QPixmap(QStringLiteral(":/pixmaps/pixmaps/preview22.png")));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    label->setToolTip(tr("Find in File"));
    row->addWidget(label);
    actionFind = new QLineEdit(this);
    actionFind->setObjectName(QStringLiteral("actionFind"));
    actionFind->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(actionFind);
    layout->addLayout(row);
    text = new QTextEdit(this);
    text->setObjectName(QStringLiteral("text"));
    text->setFont(QFont(QStringLiteral("Courier"), 11));
    text->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    text->setLineWrapMode(QTextEdit::WidgetWidth);
    text->setReadOnly(true);
    layout->addWidget(text);
    statusBar = new QLabel(this);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    layout->addWidget(statusBar);

    connect(actionExit, &QToolButton::pressed, this, &TextEditor::on_actionExit_triggered);
    connect(actionSave, &QToolButton::pressed, this, [this] { on_actionSave_triggered(); });
    connect(actionPrint, &QToolButton::pressed, this, &TextEditor::on_actionPrint_triggered);
    connect(actionFont, &QToolButton::pressed, this, &TextEditor::on_actionFont_triggered);
    connect(actionFind, &QLineEdit::returnPressed, this, &TextEditor::on_actionFind);
}

void TextEditor::loadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    in.setAutoDetectUnicode(true);
    text->setText(in.readAll());
    setWindowTitle(path);
    editedFileName = path;
}

void TextEditor::setText(const QString& t) { text->setText(t); }

void TextEditor::setEditable(bool editable) { text->setReadOnly(!editable); }

bool TextEditor::writeTo(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QMessageBox::warning(this, tr("Warning"), tr("Cannot save file: ") + file.errorString(), QMessageBox::Ok);
        return false;
    }
    QTextStream out(&file);
    out.setEncoding(QStringConverter::Utf8);
    out << text->toPlainText();
    out.flush();
    file.close();
    text->document()->setModified(false);
    return true;
}

bool TextEditor::on_actionSave_triggered() {
    QString target = editedFileName;
    if (askFileNameOnSave) {
        QString filter = QStringLiteral("Text file");
        target = getSaveFileNameWithOptions(this, tr("Export as"), QSettings().value(QStringLiteral("default_dir")).toString(),
                                            QString(), QStringLiteral("Text file (*.txt);; All Files (*.*)"),
                                            QStringLiteral("txt"), filter, nullptr);
        if (target.isEmpty()) return false;
    }
    return writeTo(target);
}

void TextEditor::on_actionExit_triggered() {
    if (text->document()->isModified()) {
        const auto answer =
            QMessageBox::question(this, QCoreApplication::applicationName(),
                                  tr("Save changes to file ") + editedFileName + tr(" before closing?"),
                                  QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            askFileNameOnSave = false;
            on_actionSave_triggered();
        }
    }
    hide();
}

void TextEditor::on_actionPrint_triggered() {
    QPrinter printer(QPrinter::ScreenResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) text->document()->print(&printer);
}

void TextEditor::on_actionFont_triggered() {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, QFont(), this);
    if (ok) text->setFont(font);
}

void TextEditor::on_actionFind() {
    statusBar->clear();
    const QString needle = actionFind->text();
    if (!needle.isEmpty() && text->find(needle)) return;
    text->moveCursor(QTextCursor::Start);
    statusBar->setText(tr("search hit bottom, continuing at top"));
    if (!needle.isEmpty()) text->find(needle);
}

}  // namespace zarn::gui
