// The front end's file dialogs, both the toolkit's widget-based dialog with
// widgets added: MyFileDialog opens an instruction file and names the run's
// listing ("Output File:") with an "Edit" button; SaveDialog asks for a file
// to write, derives the default suffix from the selected filter and can
// carry one check box. Every save and export goes through
// getSaveFileNameWithOptions.
#pragma once

#include <QFileDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace zarn::gui {

/// The listing name of an input file: its stem (the name without its last
/// extension) and ".out", as the engine names the run's files.
QString listingNameFor(const QString& inputFileName);

class MyFileDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit MyFileDialog(QWidget* parent = nullptr);

    /// The listing's file name (no folder) after acceptance.
    QString outputFileName;
    QLineEdit* outputEdit = nullptr;
    QLineEdit* fileNameEdit = nullptr;
    QPushButton* editButton = nullptr;

signals:
    void editSelected(const QString& fileName, zarn::gui::MyFileDialog* dialog);

public slots:
    void onEdit();
    void onCurrentChanged(const QString& current);
    void onTextChanged(const QString& text);
    void onOutChanged(const QString& text);
    void accept() override;
};

class SaveDialog : public QFileDialog {
    Q_OBJECT
public:
    SaveDialog(QWidget* parent, const QString& caption, const QString& directory, const QString& fileName,
               const QString& filter, const QString& defaultSuffix, int option);
    QCheckBox* optionCheckBox = nullptr;

public slots:
    void updateDefaultSuffix();
    void checkChanged(int state);

private:
    QString fallbackSuffix;
};

/// The suffix that a name filter gives ("Text file (*.txt)" gives "txt"),
/// or an empty text when it gives none.
QString suffixFromFilter(const QString& filter);

/// Runs the save dialog; the chosen path, or an empty text when cancelled.
/// selectedFilter is in and out; option (may be null) in: 0 none, 1
/// "Transparent", other "Displayed atoms"; out: 0 clear or 2 ticked.
QString getSaveFileNameWithOptions(QWidget* parent, const QString& caption, const QString& directory,
                                   const QString& fileName, const QString& filter, const QString& defaultSuffix,
                                   QString& selectedFilter, int* option = nullptr);

}  // namespace zarn::gui
