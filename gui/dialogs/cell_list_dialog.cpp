#include "dialogs/cell_list_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "common/engine_guard.h"
#include "common/float_delegate.h"
#include "dialogs/dialog_host.h"
#include "driver/cell_choice.h"

namespace zarn::gui {

namespace {

QStandardItem* cellNumberItem(const QVariant& value) {
    auto* item = new QStandardItem;
    item->setData(value, Qt::DisplayRole);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// A figure that was not computed (0 or less) shows "-".
QStandardItem* cellFigureItem(float value) {
    if (value > 0.0f) return cellNumberItem(static_cast<double>(value));
    auto* item = new QStandardItem(QStringLiteral("-"));
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// Numbers sort as numbers; a "-" sorts below every number.
class CellSortProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        const QVariant l = left.data(), r = right.data();
        const bool ln = l.typeId() != QMetaType::QString, rn = r.typeId() != QMetaType::QString;
        if (ln && rn) return l.toDouble() < r.toDouble();
        if (ln != rn) return !ln;
        return QSortFilterProxyModel::lessThan(left, right);
    }
};

}  // namespace

CellListDialog::CellListDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CellListDialog"));
    setWindowTitle(tr("List of Plausible Cell Parameters"));
    resize(1173, 285);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    cellTableView = new QTableView(this);
    cellTableView->setObjectName(QStringLiteral("cellTableView"));
    cellTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cellTableView->setAlternatingRowColors(true);
    cellTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    cellTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    cellTableView->setShowGrid(false);
    cellTableView->horizontalHeader()->setStretchLastSection(true);
    cellTableView->verticalHeader()->hide();
    cellTableView->verticalHeader()->setDefaultSectionSize(22);
    layout->addWidget(cellTableView);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    exportPushButton = buttonBox->addButton(tr("&Export"), QDialogButtonBox::HelpRole);
    exportPushButton->setIcon(QIcon(QStringLiteral(":/pixmaps/pixmaps/exportb.png")));
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    itemModel = new QStandardItemModel(0, 15, this);
    itemModel->setHorizontalHeaderLabels({tr("Nr."), tr("Prog."), tr("a"), tr("b"), tr("c"), tr("alpha"), tr("beta"),
                                          tr("gamma"), tr("Vol."), tr("M20"), tr("FOMnew"), tr("McM20"), tr("Shift"),
                                          tr("NIX"), tr("Symmetry Info")});
    proxy = new CellSortProxy(this);
    proxy->setSourceModel(itemModel);
    cellTableView->setModel(proxy);
    cellTableView->setSortingEnabled(true);
    const int decimals[15] = {-1, -1, 5, 5, 5, 3, 3, 3, 2, 2, 2, 2, 3, -1, -1};
    for (int c = 0; c < 15; ++c)
        if (decimals[c] >= 0) cellTableView->setItemDelegateForColumn(c, new FloatDelegate(cellTableView, decimals[c]));

    connect(cellTableView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) previewRow(current.row());
            });
    connect(exportPushButton, &QPushButton::clicked, this, [] {
        if (DialogHost* host = dialogHost()) host->exportCellList();
    });
}

CellListDialog::~CellListDialog() = default;

void CellListDialog::previewRow(int viewRow) {
    const int n = proxy->index(viewRow, 0).data().toInt();
    // The engine waits for the choice meanwhile: the preview is an engine
    // call made from inside that wait.
    guardedEngineCall([n] { show_cell_reflections(n); });
}

void CellListDialog::setCells(const CELL_LIST_ROW* cells, int count, int selected) {
    // The rows go in in the engine's order, whatever sort the user chose.
    cellTableView->sortByColumn(-1, Qt::AscendingOrder);
    proxy->sort(-1);
    // The proxy lets go of the model while the rows go in.
    proxy->setSourceModel(nullptr);
    itemModel->setRowCount(0);
    itemModel->setRowCount(std::max(count, 0));
    static const char* const programs[3] = {"K", "D", "M"};
    for (int i = 0; i < count; ++i) {
        const CELL_LIST_ROW& c = cells[i];
        itemModel->setItem(i, 0, cellNumberItem(i + 1));
        itemModel->setItem(
            i, 1, new QStandardItem(c.program >= 1 && c.program <= 3 ? QString::fromLatin1(programs[c.program - 1]) : QString()));
        for (int w = 0; w < 6; ++w) itemModel->setItem(i, 2 + w, cellNumberItem(static_cast<double>(c.values[w])));
        itemModel->setItem(i, 8, cellNumberItem(static_cast<double>(c.values[12])));
        itemModel->setItem(i, 9, cellNumberItem(static_cast<double>(c.values[13])));
        itemModel->setItem(i, 10, cellFigureItem(c.values[14]));
        itemModel->setItem(i, 11, cellFigureItem(c.values[15]));
        itemModel->setItem(i, 12, cellNumberItem(static_cast<double>(c.values[16])));
        itemModel->setItem(i, 13, cellNumberItem(c.unindexed));
        itemModel->setItem(i, 14, new QStandardItem(QString::fromUtf8(c.symmetry, qstrnlen(c.symmetry, sizeof c.symmetry))));
    }
    proxy->setSourceModel(itemModel);
    cellTableView->resizeColumnsToContents();
    const int r = selected - 1;
    if (r >= 0 && r < count && r == cellTableView->currentIndex().row()) {
        // Selecting the current row again would signal nothing.
        previewRow(r);
    } else if (r >= 0 && r < count) {
        cellTableView->selectRow(r);
    }
}

int CellListDialog::selectedCell() const {
    const QModelIndex current = cellTableView->currentIndex();
    if (!current.isValid()) return 0;
    return proxy->index(current.row(), 0).data().toInt();
}

}  // namespace zarn::gui
