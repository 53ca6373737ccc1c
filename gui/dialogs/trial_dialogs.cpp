#include "dialogs/trial_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>
#include <vector>

#include "common/check_box_delegate.h"
#include "common/check_box_header.h"
#include "common/engine_guard.h"
#include "common/float_delegate.h"
#include "dialogs/dialog_host.h"
#include "driver/trials.h"

namespace zarn::gui {

namespace {

QStandardItem* trialNumberItem(const QVariant& value) {
    auto* item = new QStandardItem;
    item->setData(value, Qt::DisplayRole);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

void trialTableLook(QTableView* view) {
    view->verticalHeader()->setDefaultSectionSize(22);
    view->verticalHeader()->hide();
    view->setShowGrid(false);
    view->setAlternatingRowColors(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

}  // namespace

// ---- Trial exploration ------------------------------------------------------

ExploreTrialsDialog::ExploreTrialsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ExploreTrialsDialog"));
    setWindowTitle(tr("Explore Trials"));
    resize(455, 557);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto* group = new QGroupBox(tr("Fourier Procedures"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    auto* gl = new QVBoxLayout(group);
    gl->setObjectName(QStringLiteral("verticalLayout_3"));
    fourProcedureComboBox = new QComboBox(group);
    fourProcedureComboBox->setObjectName(QStringLiteral("fourProcedureComboBox"));
    fourProcedureComboBox->addItems({tr("RBM"), tr("Fourier recycling"), tr("E-map"), tr("COVMAP")});
    safCheckBox = new QCheckBox(tr("Shift_and_Fix"), group);
    safCheckBox->setObjectName(QStringLiteral("safCheckBox"));
    gl->addWidget(fourProcedureComboBox);
    gl->addWidget(safCheckBox);
    layout->addWidget(group);
    exploreCheckBox = new QCheckBox(tr("Explore trials non processed yet"), this);
    exploreCheckBox->setObjectName(QStringLiteral("exploreCheckBox"));
    layout->addWidget(exploreCheckBox);
    trialsTableView = new QTableView(this);
    trialsTableView->setObjectName(QStringLiteral("trialsTableView"));
    layout->addWidget(trialsTableView);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Close, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
    QPushButton* explore = buttonBox->button(QDialogButtonBox::Apply);
    explore->setText(tr("Explore"));
    explore->setIcon(QIcon(QStringLiteral(":/pixmaps/pixmaps/go.png")));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    trialModel = new QStandardItemModel(0, 5, this);
    trialModel->setHorizontalHeaderLabels({tr("Explore"), tr("Set"), tr("cfom"), tr("done"), tr("RF")});
    proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(trialModel);
    trialsTableView->setModel(proxy);
    trialTableLook(trialsTableView);
    trialsTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* floats = new FloatDelegate(trialsTableView, 3);
    trialsTableView->setItemDelegateForColumn(2, floats);
    trialsTableView->setItemDelegateForColumn(4, floats);
    delegate = new CheckBoxDelegate(trialsTableView);
    delegate->setColumn(0);
    trialsTableView->setItemDelegateForColumn(0, delegate);
    checkHeader = new CheckBoxHeader(Qt::Horizontal, {0}, true, trialsTableView);
    trialsTableView->setHorizontalHeader(checkHeader);
    checkHeader->setChecked(0, false);
    trialsTableView->setSortingEnabled(true);
    trialsTableView->sortByColumn(1, Qt::AscendingOrder);
    connect(delegate, &CheckBoxDelegate::rowChecked, this, &ExploreTrialsDialog::rowCheckBoxClicked);
    connect(checkHeader, &CheckBoxHeader::checkBoxClicked, this,
            [this](bool state, int) { headerCheckBoxClicked(state); });
    connect(trialsTableView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { trialSelected(current); });
    QMetaObject::connectSlotsByName(this);
}

ExploreTrialsDialog::~ExploreTrialsDialog() = default;

void ExploreTrialsDialog::setTrials(int procedure, int shiftAndFix, int count, int select, const trial_row* rows) {
    // A code the engine does not know would leave no procedure chosen and
    // send 0 on Explore: the first procedure stands in.
    fourProcedureComboBox->setCurrentIndex(procedure >= 1 && procedure <= 4 ? procedure - 1 : 0);
    safCheckBox->setChecked(shiftAndFix != 0);
    fillTrialTable(count, rows);
    trialsTableView->resizeColumnsToContents();
    trialsTableView->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    selectTrial(select);
    if (trialModel->rowCount() > 0 && countProcessedTrials() == trialModel->rowCount())
        trialsTableView->sortByColumn(4, Qt::AscendingOrder);
}

void ExploreTrialsDialog::fillTrialTable(int count, const trial_row* rows) {
    trialModel->setRowCount(0);
    if (count <= 0) return;
    // The view is sorted: the proxy lets go of the model while the rows go
    // in and sorts them once afterwards.
    proxy->setSourceModel(nullptr);
    trialModel->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        trialModel->setItem(i, 0, trialNumberItem(0));
        trialModel->setItem(i, 1, trialNumberItem(rows[i].trial));
        trialModel->setItem(i, 2, trialNumberItem(static_cast<double>(rows[i].cfom)));
    }
    updateTrialResults(rows);
    proxy->setSourceModel(trialModel);
}

void ExploreTrialsDialog::updateTrialResults(const trial_row* rows) {
    const bool attached = proxy->sourceModel() != nullptr;
    if (attached) proxy->setSourceModel(nullptr);
    for (int i = 0; i < trialModel->rowCount(); ++i) {
        const bool done = rows[i].done != 0;
        trialModel->setItem(i, 3, new QStandardItem(done ? QStringLiteral("Yes") : QStringLiteral("No")));
        if (done)
            trialModel->setItem(i, 4, trialNumberItem(static_cast<double>(rows[i].rf)));
        else
            trialModel->setItem(i, 4, new QStandardItem(QStringLiteral("-")));
    }
    if (attached) proxy->setSourceModel(trialModel);
}

void ExploreTrialsDialog::selectTrial(int trial) {
    if (trial < 1 || trial > trialModel->rowCount()) return;
    const QModelIndex i = proxy->mapFromSource(trialModel->index(trial - 1, 0));
    trialsTableView->selectRow(i.row());
}

int ExploreTrialsDialog::countCheckedTrials() const {
    int n = 0;
    for (int i = 0; i < trialModel->rowCount(); ++i) n += trialModel->index(i, 0).data().toBool() ? 1 : 0;
    return n;
}

int ExploreTrialsDialog::countProcessedTrials() const {
    int n = 0;
    for (int i = 0; i < trialModel->rowCount(); ++i)
        n += trialModel->index(i, 3).data().toString() == QStringLiteral("Yes") ? 1 : 0;
    return n;
}

void ExploreTrialsDialog::trialSelected(const QModelIndex& index) {
    if (!index.isValid()) return;
    const int trial = proxy->mapToSource(index).row() + 1;
    // The engine may be waiting in the explorer: the load is an engine call
    // made from inside that wait.
    guardedEngineCall([trial] { select_trial(trial); });
}

void ExploreTrialsDialog::headerCheckBoxClicked(bool state) {
    for (int i = 0; i < trialModel->rowCount(); ++i) trialModel->setData(trialModel->index(i, 0), state ? 1 : 0, Qt::EditRole);
}

void ExploreTrialsDialog::syncHeader(bool state) {
    if (state) {
        if (checkHeader->isChecked(0) || countCheckedTrials() != trialModel->rowCount()) return;
        checkHeader->setChecked(0, true);
    } else {
        if (!checkHeader->isChecked(0)) return;
        qInfo() << "Change chekboxheader";
        checkHeader->setChecked(0, false);
    }
}

void ExploreTrialsDialog::rowCheckBoxClicked(const QModelIndex&, bool state) { syncHeader(state); }

void ExploreTrialsDialog::on_exploreCheckBox_stateChanged(int state) {
    bool any = false;
    for (int i = 0; i < trialModel->rowCount(); ++i) {
        if (trialModel->index(i, 3).data().toString() != QStringLiteral("No")) continue;
        trialModel->setData(trialModel->index(i, 0), state == Qt::Checked ? 1 : 0, Qt::EditRole);
        any = true;
    }
    if (any) syncHeader(state == Qt::Checked);
}

void ExploreTrialsDialog::on_buttonBox_clicked(QAbstractButton* button) {
    const QDialogButtonBox::StandardButton which = buttonBox->standardButton(button);
    if (which == QDialogButtonBox::Close) {
        const int procedure = fourProcedureComboBox->currentIndex() + 1;
        const int saf = safCheckBox->isChecked() ? 1 : 0;
        guardedEngineCall([&] { keep_explore_options(procedure, saf); });
        return;
    }
    if (which != QDialogButtonBox::Apply || countCheckedTrials() < 1) return;
    const int procedure = std::max(fourProcedureComboBox->currentIndex() + 1, 1);
    const int n = trialModel->rowCount();
    std::vector<int> flags(static_cast<std::size_t>(n), 0);
    std::vector<trial_row> rows(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        flags[static_cast<std::size_t>(i)] = trialModel->index(i, 0).data().toBool() ? 1 : 0;
        trialModel->setData(trialModel->index(i, 0), 0, Qt::EditRole);
    }
    exploreCheckBox->setChecked(false);
    hide();
    int best = 1;
    const int saf = safCheckBox->isChecked() ? 1 : 0;
    auto run = [&] { explore_ticked_trials(procedure, saf, flags.data(), rows.data(), &best); };
    bool ran = false;
    if (DialogHost* host = dialogHost())
        ran = host->runDialogCommand(run);
    else
        ran = guardedEngineCall(run);
    if (ran) updateTrialResults(rows.data());
    show();
    if (ran) selectTrial(best);
    if (n > 0 && countProcessedTrials() == n) trialsTableView->sortByColumn(4, Qt::AscendingOrder);
}

// ---- Fourier peaks ----------------------------------------------------------

FourierPeakListDialog::FourierPeakListDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FourierPeakListDialog"));
    setWindowTitle(tr("Select peaks to accept"));
    setModal(false);
    resize(416, 320);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto* fl = new QVBoxLayout(frame);
    fl->setObjectName(QStringLiteral("verticalLayout_3"));
    peakLabel = new QLabel(frame);
    peakLabel->setObjectName(QStringLiteral("peakLabel"));
    peakLabel->setAlignment(Qt::AlignCenter);
    auto* hint = new QLabel(tr("Check Intensities & distances and select peaks to retain."), frame);
    hint->setObjectName(QStringLiteral("label_2"));
    hint->setAlignment(Qt::AlignCenter);
    fl->addWidget(peakLabel);
    fl->addWidget(hint);
    layout->addWidget(frame);
    fourPeakTableView = new QTableView(this);
    fourPeakTableView->setObjectName(QStringLiteral("fourPeakTableView"));
    layout->addWidget(fourPeakTableView);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::YesToAll | QDialogButtonBox::Cancel,
                                     Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    peakModel = new QStandardItemModel(0, 4, this);
    peakModel->setHorizontalHeaderLabels({tr("Label"), tr("Intensity"), tr("Minimum Distance"), tr("From")});
    proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(peakModel);
    fourPeakTableView->setModel(proxy);
    trialTableLook(fourPeakTableView);
    fourPeakTableView->setSelectionMode(QAbstractItemView::MultiSelection);
    fourPeakTableView->setFocusPolicy(Qt::NoFocus);
    fourPeakTableView->setItemDelegateForColumn(2, new FloatDelegate(fourPeakTableView, 3));
    fourPeakTableView->setSortingEnabled(true);
    fourPeakTableView->sortByColumn(1, Qt::DescendingOrder);
    connect(fourPeakTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FourierPeakListDialog::markSelectedPeaks);
    QMetaObject::connectSlotsByName(this);
}

FourierPeakListDialog::~FourierPeakListDialog() = default;

void FourierPeakListDialog::setPeaks(const FourierPeakEntry* peaks, int count, int firstIndex) {
    fourPeakTableView->clearSelection();
    peakModel->setRowCount(0);
    peakModel->setRowCount(std::max(count, 0));
    for (int i = 0; i < count; ++i) {
        const FourierPeakEntry& p = peaks[i];
        peakModel->setItem(i, 0, new QStandardItem(QString::fromUtf8(p.label, qstrnlen(p.label, sizeof p.label))));
        peakModel->setItem(i, 1, trialNumberItem(static_cast<int>(std::lround(p.height))));
        peakModel->setItem(i, 2, trialNumberItem(static_cast<double>(p.distance)));
        peakModel->setItem(i, 3, new QStandardItem(QString::fromUtf8(p.from, qstrnlen(p.from, sizeof p.from))));
    }
    fourPeakTableView->resizeColumnsToContents();
    fourPeakTableView->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    first = firstIndex;
    rows = std::max(count, 0);
    choice = 0;
    selected.clear();
    peakLabel->setText(tr("%1 new peaks found.").arg(count));
}

void FourierPeakListDialog::markSelectedPeaks() {
    selected.clear();
    for (const QModelIndex& i : fourPeakTableView->selectionModel()->selectedRows(0))
        selected.append(first + proxy->mapToSource(i).row());
    if (DialogHost* host = dialogHost()) host->selectViewerAtoms(selected);
}

void FourierPeakListDialog::on_buttonBox_clicked(QAbstractButton* button) {
    switch (buttonBox->standardButton(button)) {
        case QDialogButtonBox::Ok: choice = 1; break;
        case QDialogButtonBox::YesToAll: choice = 2; break;
        case QDialogButtonBox::Cancel: choice = 3; break;
        default: break;
    }
}

void FourierPeakListDialog::applyChoice(FourierPeakEntry* peaks) const {
    if (choice == 1) {
        for (int n : selected)
            if (n - first >= 0 && n - first < rows) peaks[n - first].keep = 1;
        return;
    }
    for (int i = 0; i < rows; ++i) peaks[i].keep = choice == 2 ? 1 : 0;
}

}  // namespace zarn::gui
