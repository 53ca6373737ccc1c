// The text window of the front end: the listing, the summary and the
// indexing outputs read-only; the instruction file editable. A tool row
// (Exit, Save, Font, Print, search field), the text and a status label.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QTextEdit;
class QToolButton;

namespace zarn::gui {

class TextEditor : public QDialog {
    Q_OBJECT
public:
    explicit TextEditor(QWidget* parent = nullptr);

    /// Shows the whole file; the title becomes the path. Nothing changes
    /// when the file cannot be opened.
    void loadFile(const QString& path);
    void setText(const QString& text);
    void setEditable(bool editable);
    QTextEdit* textEdit() const { return text; }
    QLabel* statusLabel() const { return statusBar; }
    QLineEdit* findEdit() const { return actionFind; }
    QString fileName() const { return editedFileName; }

    /// True: Save asks for a new file (an export); false: Save writes back.
    bool askFileNameOnSave = true;

public slots:
    void on_actionExit_triggered();
    /// Saves; returns false when nothing was written.
    bool on_actionSave_triggered();
    void on_actionPrint_triggered();
    void on_actionFont_triggered();
    void on_actionFind();

private:
    bool writeTo(const QString& path);

    QString editedFileName = QStringLiteral(" ");
    QToolButton* actionExit = nullptr;
    QToolButton* actionSave = nullptr;
    QToolButton* actionFont = nullptr;
    QToolButton* actionPrint = nullptr;
    QLineEdit* actionFind = nullptr;
    QTextEdit* text = nullptr;
    QLabel* statusBar = nullptr;
};

}  // namespace zarn::gui
