// The choice among the plausible space groups that the engine's
// determination ranked (SpaceGroupListDialog), and the list of the
// reflections that one candidate declares systematically absent
// (AbsRefDialog). The candidate in the current row is made current in the
// engine at once, which marks its absences on the pattern plot.
#pragma once

#include <QDialog>

#include "base/frontend_bridge.h"

class QAbstractButton;
class QDialogButtonBox;
class QItemSelection;
class QModelIndex;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace zarn::gui {

/// "List of Systematically Absent Reflections" of one candidate.
class AbsRefDialog : public QDialog {
    Q_OBJECT
public:
    explicit AbsRefDialog(QWidget* parent = nullptr);
    ~AbsRefDialog() override;
    /// Fills the table with the absent reflections of the candidate at this
    /// 0-based position of the engine's list and selects the first row.
    void setCandidate(int position);
    QTableView* tableView() const { return absRefTableView; }
    QStandardItemModel* model() const { return itemModel; }

public slots:
    void markSelectedReflections();
    void on_AbsRefDialog_finished(int result);

private:
    QTableView* absRefTableView = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QStandardItemModel* itemModel = nullptr;
    QSortFilterProxyModel* proxy = nullptr;
};

/// "List of Plausible Space Groups".
class SpaceGroupListDialog : public QDialog {
    Q_OBJECT
public:
    explicit SpaceGroupListDialog(QWidget* parent = nullptr);
    ~SpaceGroupListDialog() override;
    /// Replaces the rows by the engine's candidates (in the engine's order),
    /// sorts them by figure of merit and selects view row `row`.
    void setCandidates(const SPACE_GROUP_LIST_ROW* records, int count, int row);
    /// The 0-based position in the engine's array of the candidate in the
    /// current row; -1 when no row is current.
    int chosenCandidate() const;

    QTableView* tableView() const { return spaceTableView; }
    QStandardItemModel* model() const { return itemModel; }
    QDialogButtonBox* buttons() const { return buttonBox; }
    QPushButton* listButton() const { return listPushButton; }
    AbsRefDialog* absentReflectionDialog() const { return absRefDialog; }

signals:
    /// The Help button: the window opens the documentation at this topic.
    void helpRequested(const QString& topic);

public slots:
    void onButtonBoxClicked(QAbstractButton* button);
    void onSpaceGroupListDialogFinished(int result);

private:
    int enginePosition(const QModelIndex& viewIndex) const;
    void onCurrentRowChanged(const QModelIndex& current);
    void onListClicked();

    AbsRefDialog* absRefDialog = nullptr;
    QTableView* spaceTableView = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QPushButton* listPushButton = nullptr;
    QStandardItemModel* itemModel = nullptr;
    QSortFilterProxyModel* proxy = nullptr;
};

}  // namespace zarn::gui
