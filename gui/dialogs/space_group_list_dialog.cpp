#include "dialogs/space_group_list_dialog.h"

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
#include <vector>

#include "common/engine_guard.h"
#include "common/float_delegate.h"
#include "pattern/space_group_entries.h"
#include "plot/plot_host.h"
#include "plot/xpd_view_widget.h"

namespace zarn::gui {

namespace {

XpdViewWidget* sgListPlot() { return plotHost() ? plotHost()->patternPlot() : nullptr; }

// A table view with the common look: no editing, alternating rows, rows 22
// pixels high, no vertical header, whole rows selected, sorting on.
void sgListTableLook(QTableView* view) {
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSortingEnabled(true);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(22);
    view->horizontalHeader()->setStretchLastSection(true);
}

QStandardItem* sgListNumberItem(const QVariant& value) {
    auto* item = new QStandardItem;
    item->setData(value, Qt::DisplayRole);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QStandardItem* sgListTextItem(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* item = new QStandardItem(text);
    item->setTextAlignment(alignment);
    return item;
}

}  // namespace

// ---- Absent reflections -----------------------------------------------------

AbsRefDialog::AbsRefDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AbsRefDialog"));
    setWindowTitle(tr("List of Systematically Absent Reflections"));
    resize(670, 332);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    absRefTableView = new QTableView(this);
    absRefTableView->setObjectName(QStringLiteral("absRefTableView"));
    sgListTableLook(absRefTableView);
    absRefTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    absRefTableView->setShowGrid(false);
    absRefTableView->horizontalHeader()->setHighlightSections(true);
    layout->addWidget(absRefTableView);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    itemModel = new QStandardItemModel(0, 5, this);
    itemModel->setHorizontalHeaderLabels({tr("Num"), tr("  h  k  l"), tr("Extinction condition"),
                                          tr("Probability for extinction"), tr("Type")});
    proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(itemModel);
    absRefTableView->setModel(proxy);
    absRefTableView->sortByColumn(0, Qt::AscendingOrder);
    absRefTableView->setItemDelegateForColumn(3, new FloatDelegate(absRefTableView, 3));
    connect(absRefTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AbsRefDialog::markSelectedReflections);
    connect(this, &QDialog::finished, this, &AbsRefDialog::on_AbsRefDialog_finished);
}

AbsRefDialog::~AbsRefDialog() = default;

void AbsRefDialog::setCandidate(int position) {
    std::int32_t m = 0;
    if (!guardedEngineCall([&] { count_candidate_absent_reflections(position + 1, &m); })) m = 0;
    itemModel->setRowCount(0);
    if (m <= 0) return;
    std::vector<ABSENT_REFLECTION_ROW> rows(static_cast<std::size_t>(m));
    if (!guardedEngineCall([&] { copy_absent_reflection_rows(rows.data()); })) return;
    itemModel->setRowCount(m);
    for (int i = 0; i < m; ++i) {
        const ABSENT_REFLECTION_ROW& r = rows[static_cast<std::size_t>(i)];
        itemModel->setItem(i, 0, sgListNumberItem(r.position));
        itemModel->setItem(i, 1, sgListTextItem(QStringLiteral("%1%2%3").arg(r.h, 3).arg(r.k, 3).arg(r.l, 3),
                                                Qt::AlignCenter));
        itemModel->setItem(i, 2, sgListTextItem(QString::fromLatin1(r.condition), Qt::AlignCenter));
        itemModel->setItem(i, 3, sgListNumberItem(static_cast<double>(r.value)));
        itemModel->setItem(i, 4, sgListTextItem(r.type == 1 ? tr("Single") : tr("Overlapped")));
    }
    absRefTableView->resizeColumnsToContents();
    absRefTableView->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    absRefTableView->selectRow(0);
}

void AbsRefDialog::markSelectedReflections() {
    QList<int> indexes;
    for (const QModelIndex& row : absRefTableView->selectionModel()->selectedRows(0))
        indexes.append(proxy->data(row).toInt() - 1);
    if (XpdViewWidget* plot = sgListPlot()) {
        plot->setSelectedReflections(indexes);
        plot->showSelectedReflections();
    }
}

void AbsRefDialog::on_AbsRefDialog_finished(int /*result*/) {
    if (XpdViewWidget* plot = sgListPlot()) plot->hideSelectedReflections();
}

// ---- Plausible space groups -------------------------------------------------

SpaceGroupListDialog::SpaceGroupListDialog(QWidget* parent) : QDialog(parent) {
    absRefDialog = new AbsRefDialog(this);
    setObjectName(QStringLiteral("SpaceGroupListDialog"));
    setWindowTitle(tr("List of Plausible Space Groups"));
    resize(970, 409);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    spaceTableView = new QTableView(this);
    spaceTableView->setObjectName(QStringLiteral("spaceTableView"));
    sgListTableLook(spaceTableView);
    spaceTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    spaceTableView->horizontalHeader()->setDefaultSectionSize(120);
    layout->addWidget(spaceTableView);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    listPushButton = new QPushButton(QIcon(QStringLiteral(":/pixmaps/pixmaps/output.xpm")), tr("&List"), this);
    listPushButton->setObjectName(QStringLiteral("listPushButton"));
    buttonBox->addButton(listPushButton, QDialogButtonBox::HelpRole);
    layout->addWidget(buttonBox);

    itemModel = new QStandardItemModel(0, 9, this);
    itemModel->setHorizontalHeaderLabels({tr("Space Group"), tr("Extinction symbol"), tr("FoM"), tr("Nabs"),
                                          tr("Nasym"), tr("No. in CSD"), tr("% of CSD"), tr("Rank"), tr("Chiral")});
    proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(itemModel);
    spaceTableView->setModel(proxy);
    spaceTableView->sortByColumn(2, Qt::DescendingOrder);
    spaceTableView->setItemDelegateForColumn(2, new FloatDelegate(spaceTableView, 3));
    spaceTableView->setItemDelegateForColumn(6, new FloatDelegate(spaceTableView, 2));

    connect(spaceTableView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { onCurrentRowChanged(current); });
    connect(listPushButton, &QPushButton::clicked, this, &SpaceGroupListDialog::onListClicked);
    connect(this, &QDialog::finished, this, &SpaceGroupListDialog::onSpaceGroupListDialogFinished);
    connect(buttonBox, &QDialogButtonBox::clicked, this, &SpaceGroupListDialog::onButtonBoxClicked);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

SpaceGroupListDialog::~SpaceGroupListDialog() = default;

int SpaceGroupListDialog::enginePosition(const QModelIndex& viewIndex) const {
    if (!viewIndex.isValid()) return -1;
    return proxy->mapToSource(viewIndex).row();
}

void SpaceGroupListDialog::setCandidates(const SPACE_GROUP_LIST_ROW* records, int count, int row) {
    // The rows go without announcing each removal to the engine.
    {
        const QSignalBlocker block(spaceTableView->selectionModel());
        itemModel->setRowCount(0);
    }
    const int n = records ? std::max(count, 0) : 0;
    itemModel->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        const SPACE_GROUP_LIST_ROW& r = records[i];
        itemModel->setItem(i, 0, sgListTextItem(QString::fromLatin1(r.symbol)));
        itemModel->setItem(i, 1, sgListTextItem(QString::fromLatin1(r.extinction_symbol)));
        itemModel->setItem(i, 2, sgListNumberItem(static_cast<double>(r.fom)));
        itemModel->setItem(i, 3, sgListNumberItem(r.nabs));
        itemModel->setItem(i, 4, sgListNumberItem(r.nasym));
        itemModel->setItem(i, 5, sgListNumberItem(r.csd_count));
        itemModel->setItem(i, 6, sgListNumberItem(static_cast<double>(r.csd_percent)));
        itemModel->setItem(i, 7, sgListNumberItem(r.rank));
        itemModel->setItem(i, 8, sgListTextItem(r.chiral != 0 ? tr("Yes") : tr("No")));
    }
    spaceTableView->sortByColumn(2, Qt::DescendingOrder);
    if (n == 0) return;
    const QModelIndex target = proxy->index(std::clamp(row, 0, n - 1), 0);
    // Selecting the row that is already current signals no change: the
    // engine is told here.
    if (spaceTableView->currentIndex().row() == target.row()) onCurrentRowChanged(target);
    spaceTableView->selectionModel()->setCurrentIndex(
        target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    spaceTableView->resizeColumnsToContents();
}

int SpaceGroupListDialog::chosenCandidate() const { return enginePosition(spaceTableView->currentIndex()); }

void SpaceGroupListDialog::onCurrentRowChanged(const QModelIndex& current) {
    const int p = enginePosition(current);
    if (p < 0) return;
    guardedEngineCall([p] { mark_candidate_absences(p + 1); });
    if (absRefDialog->isVisible()) absRefDialog->setCandidate(p);
}

void SpaceGroupListDialog::onListClicked() {
    absRefDialog->show();
    const int p = chosenCandidate();
    if (p >= 0) absRefDialog->setCandidate(p);
}

void SpaceGroupListDialog::onButtonBoxClicked(QAbstractButton* button) {
    if (button == buttonBox->button(QDialogButtonBox::Help))
        emit helpRequested(QStringLiteral("space-group-determination-2"));
}

void SpaceGroupListDialog::onSpaceGroupListDialogFinished(int /*result*/) {
    absRefDialog->close();
    if (XpdViewWidget* plot = sgListPlot()) plot->hideSystematicAbsences();
}

}  // namespace zarn::gui
