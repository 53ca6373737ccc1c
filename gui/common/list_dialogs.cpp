#include "common/list_dialogs.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QStringListModel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zarn::gui {

MyListDialog::MyListDialog(const QStringList& items, const QString& title, const QString& labelText, int current,
                           QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("myListDialog"));
    resize(184, 240);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(labelText, this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    model = new QStringListModel(items, this);
    listView = new QListView(this);
    listView->setObjectName(QStringLiteral("listView"));
    listView->setModel(model);
    layout->addWidget(listView);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    if (current >= 0 && current < model->rowCount()) listView->setCurrentIndex(model->index(current, 0));
    setWindowTitle(title);
}

int MyListDialog::currentRow() const {
    const QModelIndex i = listView->currentIndex();
    return i.isValid() ? i.row() : -1;
}

StringListDialog::StringListDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("StringListDialog"));
    resize(320, 240);
    setWindowTitle(tr("Dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    label = new QLabel(tr("TextLabel"), this);
    label->setObjectName(QStringLiteral("label"));
    layout->addWidget(label);
    tableWidget = new QTableWidget(this);
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    tableWidget->verticalHeader()->hide();
    tableWidget->verticalHeader()->setDefaultSectionSize(22);
    tableWidget->setAlternatingRowColors(true);
    tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidget->setShowGrid(false);
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tableWidget->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(tableWidget);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tableWidget, &QTableWidget::cellClicked, this, &StringListDialog::onCellClicked);
}

void StringListDialog::setTableSize(int rows, int columns) {
    tableWidget->setRowCount(rows);
    tableWidget->setColumnCount(columns);
}

void StringListDialog::setHeaderLabels(const QStringList& labels) { tableWidget->setHorizontalHeaderLabels(labels); }

void StringListDialog::setLabelText(const QString& text) { label->setText(text); }

void StringListDialog::setItemText(int row, int column, const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    tableWidget->setItem(row, column, item);
}

void StringListDialog::setCurrentRow(int row) {
    lastNotifiedRow = row;
    tableWidget->setCurrentCell(row, 0);
}

int StringListDialog::currentRow() const { return tableWidget->currentRow(); }

void StringListDialog::onCellClicked(int row, int /*column*/) {
    if (row == lastNotifiedRow) return;
    lastNotifiedRow = row;
    emit newRowSelected(row);
}

}  // namespace zarn::gui
