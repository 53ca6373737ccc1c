// Chooses which visible columns of a table view are written when the table
// is exported: one check box per visible column, all checked at first.
#pragma once

#include <QDialog>
#include <QList>

class QDialogButtonBox;
class QHBoxLayout;
class QLabel;
class QTableView;
class QVBoxLayout;

namespace zarn::gui {

struct Ui_ExportTableDialog {
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* label = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    void setupUi(QDialog* dialog);
};

class ExportTableDialog : public QDialog {
    Q_OBJECT
public:
    ExportTableDialog(QTableView* view, QWidget* parent = nullptr);
    ~ExportTableDialog() override;

    /// One state per visible column at construction, in column order:
    /// 2 chosen, 0 not chosen.
    QList<int> checkStates() const { return states; }

    Ui_ExportTableDialog* ui;

public slots:
    void checkClicked(int checkId);

private:
    QList<int> states;
};

}  // namespace zarn::gui
