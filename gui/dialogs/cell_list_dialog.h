// The plausible cells that indexing found, in a sortable table: each row the
// user moves to is drawn over the pattern (the engine's preview of that
// cell), and the chosen cell's number goes back to the engine.
#pragma once

#include <QDialog>

#include "base/frontend_bridge.h"

class QDialogButtonBox;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace zarn::gui {

class CellListDialog : public QDialog {
    Q_OBJECT
public:
    explicit CellListDialog(QWidget* parent = nullptr);
    ~CellListDialog() override;
    /// Fills the table with `count` cells in the engine's order and selects
    /// cell `selected` (1-based; any other value selects nothing).
    void setCells(const CELL_LIST_ROW* cells, int count, int selected);
    /// The "Nr." of the current row; 0 without a current row.
    int selectedCell() const;

    QTableView* tableView() const { return cellTableView; }
    QStandardItemModel* model() const { return itemModel; }
    QDialogButtonBox* buttons() const { return buttonBox; }
    QPushButton* exportButton() const { return exportPushButton; }

private:
    void previewRow(int viewRow);

    QTableView* cellTableView = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QPushButton* exportPushButton = nullptr;
    QStandardItemModel* itemModel = nullptr;
    QSortFilterProxyModel* proxy = nullptr;
};

}  // namespace zarn::gui
