// The dialogs that set a solution going: "Missing Information" before the
// space-group step (SpacegDialog, opened by the engine) and "Direct Methods"
// (DirectMethodsDialog, from the window's action). Both show the space group
// and cell and the cell content, and accept only while their OK button has
// the keyboard focus, so that Return typed in an entry never confirms them.
#pragma once

#include <QDialog>

class QAbstractButton;
class QCheckBox;
class QDialogButtonBox;
class QPushButton;

namespace zarn::gui {

class FormulaWidget;
class SymmetryWidget;

class SpacegDialog : public QDialog {
    Q_OBJECT
public:
    explicit SpacegDialog(QWidget* parent = nullptr);
    ~SpacegDialog() override;
    void setOptions(const double* cell, int index, const QString& symbol, const QString& formula, int find);
    int spaceGroup(QString& symbol) const;
    void cellParameters(double* cell) const;
    QString formula() const;
    int isFindChecked() const;
    /// The longest symbol and formula (UTF-8 bytes) the caller can take back;
    /// 0: no limit. OK stays off, with a tip naming the limit, while a text
    /// is longer.
    void setTextLimits(int symbolBytes, int formulaBytes);

    QCheckBox* findSgCheckBox() const { return findBox; }
    SymmetryWidget* symmetryWidget() const { return symmetry; }
    FormulaWidget* contentWidget() const { return content; }
    QPushButton* okButton() const;

public slots:
    void enableOkButton();
    void on_findSgCheckBox_toggled(bool checked);
    void accept() override;

private:
    QCheckBox* findBox = nullptr;
    SymmetryWidget* symmetry = nullptr;
    FormulaWidget* content = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    int symbolLimit = 0;
    int formulaLimit = 0;
};

class DirectMethodsDialog : public QDialog {
    Q_OBJECT
public:
    explicit DirectMethodsDialog(QWidget* parent = nullptr);
    ~DirectMethodsDialog() override;
    /// Fills the panels from crystal phase 1 (group, cell, content).
    void initFromEngine();

    SymmetryWidget* symmetryWidget() const { return symmetry; }
    FormulaWidget* contentWidget() const { return content; }
    QCheckBox* allTrialsCheckBox() const { return allTrials; }
    QPushButton* runButton() const;
    /// The status of the last run (0 ok, -1 nothing run).
    int lastStatus() const { return runStatus; }

public slots:
    void enableOkButton();
    void on_buttonBox_clicked(QAbstractButton* button);
    void accept() override;

private:
    SymmetryWidget* symmetry = nullptr;
    FormulaWidget* content = nullptr;
    QCheckBox* allTrials = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    int runStatus = 0;
};

}  // namespace zarn::gui
