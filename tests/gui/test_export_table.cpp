// The export-table dialog's column choice over a real table view.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include "common/export_table_dialog.h"

namespace zarn::gui {
namespace {

TEST(ExportTableDialog, OneBoxPerVisibleColumnToggledByClicks) {
    QStandardItemModel model(2, 4);
    model.setHorizontalHeaderLabels({QStringLiteral("h"), QStringLiteral("k"), QStringLiteral("l"), QStringLiteral("I")});
    QTableView view;
    view.setModel(&model);
    view.setColumnHidden(1, true);
    ExportTableDialog dialog(&view);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Export List"));
    EXPECT_EQ(dialog.ui->label->text(), QStringLiteral("Select the columns to be saved"));
    const QList<QCheckBox*> boxes = dialog.findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[0]->text(), QStringLiteral("h"));
    EXPECT_EQ(boxes[1]->text(), QStringLiteral("l"));  // the hidden column has no box
    EXPECT_EQ(dialog.checkStates(), (QList<int>{2, 2, 2}));
    for (QCheckBox* b : boxes) EXPECT_TRUE(b->isChecked());

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(boxes[1], Qt::LeftButton, {}, QPoint(6, boxes[1]->height() / 2));  // on the box itself
    EXPECT_EQ(dialog.checkStates(), (QList<int>{2, 0, 2}));
    EXPECT_FALSE(boxes[1]->isChecked());
    boxes[2]->setFocus();
    QTest::keyClick(boxes[2], Qt::Key_Space);
    QTest::keyClick(boxes[2], Qt::Key_Space);
    EXPECT_EQ(dialog.checkStates(), (QList<int>{2, 0, 2}));  // two clicks give it back
    dialog.ui->buttonBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(ExportTableDialog, NoVisibleColumnGivesNoBoxes) {
    QStandardItemModel model(1, 2);
    QTableView view;
    view.setModel(&model);
    view.setColumnHidden(0, true);
    view.setColumnHidden(1, true);
    ExportTableDialog dialog(&view);
    EXPECT_TRUE(dialog.findChildren<QCheckBox*>().isEmpty());
    EXPECT_TRUE(dialog.checkStates().isEmpty());
    QTableView empty;
    ExportTableDialog none(&empty);
    EXPECT_TRUE(none.checkStates().isEmpty());
}

}  // namespace
}  // namespace zarn::gui
