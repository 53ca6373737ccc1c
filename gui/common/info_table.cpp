#include "common/info_table.h"

#include <QHeaderView>

namespace zarn::gui {

InfoTableWidget::InfoTableWidget(QWidget* parent) : QTableWidget(8, 2, parent) {
    setSpan(0, 0, 1, 2);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(22);
    horizontalHeader()->setDefaultSectionSize(150);
    horizontalHeader()->setStretchLastSection(true);
    setShowGrid(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
}

InfoTableWidget::~InfoTableWidget() = default;

void setInfoLine(QTableWidget* table, const QString& text, int row) {
    if (!table || text.isEmpty() || row < 1) return;
    if (row == 1) {
        if (table->rowCount() < 1) return;  // a title never grows the table
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        item->setForeground(QBrush(Qt::red));
        table->setItem(0, 0, item);
        return;
    }
    if (table->rowCount() < row) table->setRowCount(row);
    const int r = row - 1;
    const auto colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        auto* item = new QTableWidgetItem(text);
        item->setForeground(QBrush(Qt::blue));
        table->setItem(r, 0, item);
        table->setSpan(r, 0, 1, 2);
    } else {
        auto* label = new QTableWidgetItem(text.left(colon + 1));
        label->setForeground(QBrush(Qt::blue));
        table->setItem(r, 0, label);
        const QString rest = text.mid(colon + 1);
        if (!rest.isEmpty()) table->setItem(r, 1, new QTableWidgetItem(rest));
    }
    table->resizeColumnToContents(0);
}

void setInfoValue(QTableWidget* table, const QString& text, int row) {
    if (!table || row < 1) return;
    if (table->rowCount() < row) table->setRowCount(row);
    table->setItem(row - 1, 1, new QTableWidgetItem(text));
}

void setInfoRowCount(QTableWidget* table, int rows) {
    if (!table || rows < 0 || rows == table->rowCount()) return;
    table->setRowCount(rows);
    table->clearSpans();
    if (rows > 0) table->setSpan(0, 0, 1, 2);
}

void removeInfoRow(QTableWidget* table, int row) {
    if (!table || row < 0 || row >= table->rowCount()) return;
    table->removeRow(row);
}

int findInfoRow(const QTableWidget* table, const QString& text) {
    if (!table) return -1;
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            if (item && item->text() == text) return r;
        }
    return -1;
}

}  // namespace zarn::gui
