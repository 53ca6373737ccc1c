// After direct methods: the trials of the run, explored by one of four
// Fourier procedures and looked at one by one (ExploreTrialsDialog), and the
// new peaks of a Fourier synthesis, chosen to be kept as atoms
// (FourierPeakListDialog). Rows map to the engine's trials and peaks through
// the source model, so sorting never changes which one is meant.
#pragma once

#include <QDialog>
#include <QList>

#include "base/frontend_bridge.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QModelIndex;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace zarn::gui {

class CheckBoxDelegate;
class CheckBoxHeader;

class ExploreTrialsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExploreTrialsDialog(QWidget* parent = nullptr);
    ~ExploreTrialsDialog() override;
    /// Fills the table with the engine's trials and selects trial `select`
    /// (1-based); a procedure code outside 1-4 shows the first procedure.
    void setTrials(int procedure, int shiftAndFix, int count, int select, const trial_row* rows);

    QTableView* tableView() const { return trialsTableView; }
    QStandardItemModel* model() const { return trialModel; }
    QComboBox* procedureBox() const { return fourProcedureComboBox; }
    QCheckBox* shiftAndFixBox() const { return safCheckBox; }
    QCheckBox* exploreBox() const { return exploreCheckBox; }
    QDialogButtonBox* buttons() const { return buttonBox; }
    CheckBoxHeader* header() const { return checkHeader; }
    CheckBoxDelegate* checkDelegate() const { return delegate; }
    int countCheckedTrials() const;
    int countProcessedTrials() const;

private slots:
    void on_buttonBox_clicked(QAbstractButton* button);
    void trialSelected(const QModelIndex& index);
    void rowCheckBoxClicked(const QModelIndex& index, bool state);
    void headerCheckBoxClicked(bool state);
    void on_exploreCheckBox_stateChanged(int state);

private:
    void fillTrialTable(int count, const trial_row* rows);
    void updateTrialResults(const trial_row* rows);
    void selectTrial(int trial);
    void syncHeader(bool state);

    QComboBox* fourProcedureComboBox = nullptr;
    QCheckBox* safCheckBox = nullptr;
    QCheckBox* exploreCheckBox = nullptr;
    QTableView* trialsTableView = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QStandardItemModel* trialModel = nullptr;
    QSortFilterProxyModel* proxy = nullptr;
    CheckBoxHeader* checkHeader = nullptr;
    CheckBoxDelegate* delegate = nullptr;
};

class FourierPeakListDialog : public QDialog {
    Q_OBJECT
public:
    explicit FourierPeakListDialog(QWidget* parent = nullptr);
    ~FourierPeakListDialog() override;
    void setPeaks(const FourierPeakEntry* peaks, int count, int firstIndex);
    /// Writes the choice into the records' keep flags.
    void applyChoice(FourierPeakEntry* peaks) const;

    QTableView* tableView() const { return fourPeakTableView; }
    QStandardItemModel* model() const { return peakModel; }
    QDialogButtonBox* buttons() const { return buttonBox; }
    QLabel* countLabel() const { return peakLabel; }
    const QList<int>& selectedPeaks() const { return selected; }

private slots:
    void on_buttonBox_clicked(QAbstractButton* button);
    void markSelectedPeaks();

private:
    QLabel* peakLabel = nullptr;
    QTableView* fourPeakTableView = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QStandardItemModel* peakModel = nullptr;
    QSortFilterProxyModel* proxy = nullptr;
    int choice = 0;
    int first = 0;
    int rows = 0;
    QList<int> selected;
};

}  // namespace zarn::gui
