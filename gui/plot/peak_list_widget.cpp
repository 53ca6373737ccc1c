#include "plot/peak_list_widget.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "common/engine_guard.h"
#include "common/float_delegate.h"
#include "plot/pattern_engine.h"
#include "plot/plot_host.h"
#include "plot/xpd_view_widget.h"

namespace zarn::gui {

namespace {
XpdViewWidget* hostPlot() { return plotHost() ? plotHost()->patternPlot() : nullptr; }

QList<QStandardItem*> rowItems(const float* v) {
    QList<QStandardItem*> items;
    for (int c = 0; c < 4; ++c) {
        auto* item = new QStandardItem;
        if (v) item->setData(v[c], Qt::DisplayRole);
        if (c >= 2) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        items.append(item);
    }
    return items;
}
}  // namespace

PeakListWidget::PeakListWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PeakListWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(344, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);
    peakTableView = new QTableView(this);
    peakTableView->setObjectName(QStringLiteral("peakTableView"));
    layout->addWidget(peakTableView);
    model = new QStandardItemModel(0, 4, this);
    model->setHorizontalHeaderLabels(
        {QStringLiteral("2") + QChar(0x03B8), QStringLiteral("d"), tr("Intensity"), tr("FWHM")});
    proxyModel = new QSortFilterProxyModel(this);
    proxyModel->setSourceModel(model);
    peakTableView->setModel(proxyModel);
    peakTableView->verticalHeader()->hide();
    peakTableView->verticalHeader()->setDefaultSectionSize(22);
    peakTableView->setSortingEnabled(true);
    peakTableView->sortByColumn(0, Qt::AscendingOrder);
    peakTableView->setShowGrid(false);
    peakTableView->setAlternatingRowColors(true);
    peakTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    peakTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    peakTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    peakTableView->setItemDelegateForColumn(0, new FloatDelegate(this, 5));
    peakTableView->setItemDelegateForColumn(1, new FloatDelegate(this, 5));
    peakTableView->setItemDelegateForColumn(2, new FloatDelegate(this, 3));
    peakTableView->setItemDelegateForColumn(3, new FloatDelegate(this, 3));
    deletePeaksAction = new QAction(tr("Delete Peaks"), this);
    addPeakAction = new QAction(tr("Add Peak"), this);
    connect(deletePeaksAction, &QAction::triggered, this, &PeakListWidget::deletePeaks);
    connect(addPeakAction, &QAction::triggered, this, &PeakListWidget::addPeak);
    connect(peakTableView, &QTableView::customContextMenuRequested, this, &PeakListWidget::createContextMenu);
    connect(peakTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PeakListWidget::markSelectedPeaks);
    connect(model, &QStandardItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft) { peakListTableChanged(topLeft); });
}

void PeakListWidget::fillPeakTable() {
    tableUpdatesEnabled = false;
    auto& engine = patternEngine();
    int n = 0;
    if (engine.peakCount) guardedEngineCall([&] { n = engine.peakCount(); });
    model->removeRows(0, model->rowCount());
    if (n > 0 && engine.peakTable) {
        std::vector<float> values(4 * static_cast<std::size_t>(n));
        if (guardedEngineCall([&] { engine.peakTable(values.data()); }))
            for (int i = 0; i < n; ++i) model->appendRow(rowItems(values.data() + 4 * i));
    }
    tableUpdatesEnabled = true;
}

void PeakListWidget::updatePeakTable() {
    fillPeakTable();
    peakTableView->resizeColumnsToContents();
}

void PeakListWidget::addPeak() {
    model->appendRow(rowItems(nullptr));
    const QModelIndex source = model->index(model->rowCount() - 1, 0);
    const QModelIndex shown = proxyModel->mapFromSource(source);
    peakTableView->selectRow(shown.row());
    peakTableView->edit(shown);
}

void PeakListWidget::peakListTableChanged(const QModelIndex& topLeft) {
    if (!tableUpdatesEnabled || !topLeft.isValid()) return;
    auto& engine = patternEngine();
    if (!engine.editPeakList) return;
    const int row = topLeft.row();
    const int column = topLeft.column();
    float values[4];
    for (int c = 0; c < 4; ++c) values[c] = model->index(row, c).data().toFloat();
    int status = 0;
    if (!guardedEngineCall([&] { engine.editPeakList(values, row + 1, column + 1, &status); })) return;
    if (status == 2) {
        tableUpdatesEnabled = false;
        model->removeRow(row);
        tableUpdatesEnabled = true;
        return;
    }
    tableUpdatesEnabled = false;
    if (column != 0) {
        model->setData(model->index(row, 0), values[0], Qt::EditRole);
        if (status == 1) model->setData(model->index(row, 1), values[1], Qt::EditRole);
    } else {
        if (status == 1) model->setData(model->index(row, 0), values[0], Qt::EditRole);
        model->setData(model->index(row, 1), values[1], Qt::EditRole);
    }
    model->setData(model->index(row, 2), values[2], Qt::EditRole);
    model->setData(model->index(row, 3), values[3], Qt::EditRole);
    model->sort(0, Qt::AscendingOrder);
    tableUpdatesEnabled = true;
    if (XpdViewWidget* plot = hostPlot()) plot->refreshPeaks();
    markSelectedPeaks();
}

void PeakListWidget::deletePeaks() {
    tableUpdatesEnabled = false;
    if (XpdViewWidget* plot = hostPlot()) plot->deleteSelectedPeaks();
    QList<int> rows;
    for (const QModelIndex& i : peakTableView->selectionModel()->selectedRows(0))
        rows.append(proxyModel->mapToSource(i).row());
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int r : rows) model->removeRow(r);
    if (XpdViewWidget* plot = hostPlot()) plot->refreshPeaks();
    tableUpdatesEnabled = true;
}

void PeakListWidget::markSelectedPeaks() {
    QList<int> rows;
    for (const QModelIndex& i : peakTableView->selectionModel()->selectedRows(0))
        rows.append(proxyModel->mapToSource(i).row());
    if (XpdViewWidget* plot = hostPlot()) plot->showSelectedPeaks(rows);
}

void PeakListWidget::createContextMenu(const QPoint& pos) {
    const QModelIndex index = peakTableView->indexAt(pos);
    QMenu menu(this);
    menu.addAction(addPeakAction);
    menu.addAction(deletePeaksAction);
    deletePeaksAction->setEnabled(index.isValid());
    menu.exec(peakTableView->viewport()->mapToGlobal(pos));
}

}  // namespace zarn::gui
