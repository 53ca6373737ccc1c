#include "common/export_table_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalMapper>
#include <QTableView>
#include <QVBoxLayout>

namespace zarn::gui {

void Ui_ExportTableDialog::setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("ExportTableDialog"));
    dialog->resize(228, 74);
    dialog->setWindowTitle(QObject::tr("Export List"));
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    label = new QLabel(QObject::tr("Select the columns to be saved"), dialog);
    label->setObjectName(QStringLiteral("label"));
    label->setFrameShape(QFrame::Box);
    label->setFrameShadow(QFrame::Raised);
    label->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(label);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    verticalLayout->addLayout(horizontalLayout);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    verticalLayout->addWidget(buttonBox);
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QMetaObject::connectSlotsByName(dialog);
}

ExportTableDialog::ExportTableDialog(QTableView* view, QWidget* parent)
    : QDialog(parent), ui(new Ui_ExportTableDialog) {
    ui->setupUi(this);
    QStringList names;
    if (QAbstractItemModel* model = view ? view->model() : nullptr) {
        for (int column = 0; column < model->columnCount(); ++column)
            if (!view->isColumnHidden(column))
                names.append(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    }
    ui->label->setStyleSheet(QStringLiteral("QLabel{color: green;}"));
    auto* mapper = new QSignalMapper(this);
    connect(mapper, &QSignalMapper::mappedInt, this, &ExportTableDialog::checkClicked);
    states = QList<int>(names.size(), Qt::Checked);
    for (int i = 0; i < names.size(); ++i) {
        auto* box = new QCheckBox(names[i], this);
        box->setChecked(true);
        ui->horizontalLayout->addWidget(box);
        mapper->setMapping(box, i);
        connect(box, &QCheckBox::clicked, mapper, qOverload<>(&QSignalMapper::map));
    }
}

ExportTableDialog::~ExportTableDialog() { delete ui; }

void ExportTableDialog::checkClicked(int checkId) {
    if (checkId < 0 || checkId >= states.size()) return;
    states[checkId] = states[checkId] != 0 ? 0 : Qt::Checked;
}

}  // namespace zarn::gui
