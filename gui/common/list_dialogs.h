// Two modal choosers of one row: MyListDialog (a list of texts) and
// StringListDialog (a table with column headers, filled by the engine's
// list choices, which may preview each newly clicked row).
#pragma once

#include <QDialog>
#include <QStringList>

class QDialogButtonBox;
class QLabel;
class QListView;
class QStringListModel;
class QTableWidget;

namespace zarn::gui {

class MyListDialog : public QDialog {
    Q_OBJECT
public:
    MyListDialog(const QStringList& items, const QString& title, const QString& labelText, int current,
                 QWidget* parent = nullptr);
    /// The current row; -1 when there is none.
    int currentRow() const;
    QListView* listView = nullptr;

private:
    QStringListModel* model = nullptr;
};

class StringListDialog : public QDialog {
    Q_OBJECT
public:
    explicit StringListDialog(QWidget* parent = nullptr);
    void setTableSize(int rows, int columns);
    void setHeaderLabels(const QStringList& labels);
    void setLabelText(const QString& text);
    void setItemText(int row, int column, const QString& text);
    /// Makes (row, 0) current and remembers row as the last announced row.
    void setCurrentRow(int row);
    int currentRow() const;
    QTableWidget* table() const { return tableWidget; }

signals:
    void newRowSelected(int row);

public slots:
    void onCellClicked(int row, int column);

private:
    QLabel* label = nullptr;
    QTableWidget* tableWidget = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    int lastNotifiedRow = -1;
};

}  // namespace zarn::gui
