// The peak list panel of the "Peak List" dock: the engine's peaks as a table
// of 2θ, d, intensity and FWHM. Edits go to the engine row by row; the panel
// writes back what the engine answers and marks the selected peaks on the
// pattern plot.
#pragma once

#include <QWidget>

class QAction;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace zarn::gui {

class PeakListWidget : public QWidget {
    Q_OBJECT
public:
    explicit PeakListWidget(QWidget* parent = nullptr);
    /// Refills the table from the engine and fits the columns.
    void updatePeakTable();
    QTableView* view() const { return peakTableView; }
    QStandardItemModel* sourceModel() const { return model; }
    QSortFilterProxyModel* proxy() const { return proxyModel; }

public slots:
    void createContextMenu(const QPoint& pos);
    void deletePeaks();
    void addPeak();
    void peakListTableChanged(const QModelIndex& topLeft);
    void markSelectedPeaks();

private:
    void fillPeakTable();
    QTableView* peakTableView = nullptr;
    QStandardItemModel* model = nullptr;
    QSortFilterProxyModel* proxyModel = nullptr;
    QAction* deletePeaksAction = nullptr;
    QAction* addPeakAction = nullptr;
    bool tableUpdatesEnabled = true;
};

}  // namespace zarn::gui
