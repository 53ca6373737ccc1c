// The shared table delegates and the check-box header, driven through real
// table views by mouse and key events.
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include "common/check_box_delegate.h"
#include "common/check_box_header.h"
#include "common/float_delegate.h"

namespace zarn::gui {
namespace {

// A shown table of three rows and three columns.
struct TableFixture : ::testing::Test {
    QStandardItemModel model{3, 3};
    QTableView view;
    void SetUp() override {
        model.setHorizontalHeaderLabels({QStringLiteral("Use"), QStringLiteral("Name"), QStringLiteral("Value")});
        view.setModel(&model);
        view.resize(400, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    QPoint cellCentre(int row, int column) { return view.visualRect(model.index(row, column)).center(); }
};

using CheckBoxDelegateTest = TableFixture;

TEST_F(CheckBoxDelegateTest, MouseAndSpaceToggleOnceEnabledCellsOnly) {
    auto* delegate = new CheckBoxDelegate(&view);
    view.setItemDelegateForColumn(0, delegate);
    QSignalSpy checked(delegate, &CheckBoxDelegate::rowChecked);
    for (int r = 0; r < 3; ++r) model.setData(model.index(r, 0), 0);

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cellCentre(0, 0));
    EXPECT_TRUE(model.index(0, 0).data().toBool());
    ASSERT_EQ(checked.count(), 1);
    EXPECT_EQ(checked[0][0].value<QModelIndex>(), model.index(0, 0));
    EXPECT_TRUE(checked[0][1].toBool());

    // A double click neither toggles nor opens an editor.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, cellCentre(1, 0));
    EXPECT_EQ(model.index(1, 0).data().toInt(), 0);

    view.setCurrentIndex(model.index(2, 0));
    checked.clear();
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_TRUE(model.index(2, 0).data().toBool());
    EXPECT_EQ(checked.count(), 1);

    // A cell without the enabled flag ignores the mouse and the key.
    model.item(1, 0)->setEnabled(false);
    checked.clear();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cellCentre(1, 0));
    EXPECT_EQ(model.index(1, 0).data().toInt(), 0);
    EXPECT_EQ(checked.count(), 0);
}

TEST_F(CheckBoxDelegateTest, EditorReadsOneAsCheckedAndWritesOneOrZero) {
    CheckBoxDelegate delegate;
    model.setData(model.index(0, 0), 1);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 61, 31);
    std::unique_ptr<QWidget> editor(delegate.createEditor(&view, option, model.index(0, 0)));
    auto* box = qobject_cast<QCheckBox*>(editor.get());
    ASSERT_NE(box, nullptr);
    delegate.setEditorData(box, model.index(0, 0));
    EXPECT_TRUE(box->isChecked());
    delegate.updateEditorGeometry(box, option, model.index(0, 0));
    EXPECT_EQ(box->geometry(), QRect(23, 8, 15, 15));
    box->setChecked(false);
    delegate.setModelData(box, &model, model.index(0, 0));
    EXPECT_EQ(model.index(0, 0).data(), QVariant(0));
    // Another column gets the ordinary editor.
    std::unique_ptr<QWidget> other(delegate.createEditor(&view, option, model.index(0, 2)));
    EXPECT_EQ(qobject_cast<QCheckBox*>(other.get()), nullptr);
}

using CheckBoxHeaderTest = TableFixture;

TEST_F(CheckBoxHeaderTest, BoxClickTogglesAndLabelClickReachesTheHeader) {
    auto* header = new CheckBoxHeader(Qt::Horizontal, {0}, true, &view);
    view.setHorizontalHeader(header);
    header->show();
    QSignalSpy boxes(header, &CheckBoxHeader::checkBoxClicked);
    QSignalSpy pressed(header, &QHeaderView::sectionPressed);
    EXPECT_FALSE(header->isChecked(0));
    EXPECT_FALSE(header->isChecked(2));  // a section without a box

    const QRect box = header->checkBoxRect(0);
    EXPECT_EQ(box.left(), header->sectionViewportPosition(0) + 4);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, box.center());
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes[0][0].toBool());
    EXPECT_EQ(boxes[0][1].toInt(), 0);
    EXPECT_TRUE(header->isChecked(0));
    EXPECT_EQ(pressed.count(), 0);  // the box's press stays with the box

    // The label beside a left box, and a section without a box, are ordinary.
    const int labelX = std::max(box.right() + 10, header->sectionViewportPosition(0) + header->sectionSize(0) / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(labelX, box.center().y()));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + 5, box.center().y()));
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_EQ(pressed.count(), 2);

    header->setChecked(0, true);  // already checked: nothing
    header->setChecked(1, true);
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_TRUE(header->isChecked(1));
}

TEST_F(CheckBoxHeaderTest, CentredBoxAndEmptySectionList) {
    auto* centred = new CheckBoxHeader(Qt::Horizontal, {1}, false, &view);
    view.setHorizontalHeader(centred);
    centred->show();
    const QRect box = centred->checkBoxRect(1);
    const int middle = centred->sectionViewportPosition(1) + centred->sectionSize(1) / 2;
    EXPECT_LE(std::abs(box.center().x() - middle), 1);
    EXPECT_TRUE(centred->sectionsClickable());

    auto* plain = new CheckBoxHeader(Qt::Horizontal, {}, true, &view);
    view.setHorizontalHeader(plain);
    plain->show();
    QSignalSpy boxes(plain, &CheckBoxHeader::checkBoxClicked);
    QSignalSpy pressed(plain, &QHeaderView::sectionPressed);
    QTest::mouseClick(plain->viewport(), Qt::LeftButton, {}, plain->checkBoxRect(0).center());
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(pressed.count(), 1);
}

// The protected style-option step, opened for the test.
struct OpenFloatDelegate : FloatDelegate {
    using FloatDelegate::FloatDelegate;
    using FloatDelegate::initStyleOption;
};
struct OpenSpinDelegate : DoubleSpinBoxDelegate {
    using DoubleSpinBoxDelegate::DoubleSpinBoxDelegate;
    using DoubleSpinBoxDelegate::initStyleOption;
};

using NumberDelegateTest = TableFixture;

TEST_F(NumberDelegateTest, FloatDelegateShowsDecimalsOrACentredDash) {
    OpenFloatDelegate delegate(&view, 3);
    const QLocale c = QLocale::c();
    struct Case {
        QVariant value;
        const char* shown;
    };
    for (const Case& k : {Case{2.5, "2.500"}, Case{QStringLiteral("-"), "-"}, Case{QString(), "-"},
                          Case{QVariant(), "-"}, Case{QStringLiteral("1.25"), "1.250"}})
        EXPECT_EQ(delegate.displayText(k.value, c), QString::fromLatin1(k.shown)) << k.shown;
    delegate.setDecimals(5);
    EXPECT_EQ(delegate.displayText(0.1, c), QStringLiteral("0.10000"));

    model.setData(model.index(0, 2), QStringLiteral("-"));
    model.setData(model.index(1, 2), 7.25);
    QStyleOptionViewItem option;
    delegate.initStyleOption(&option, model.index(0, 2));
    EXPECT_EQ(option.displayAlignment, Qt::AlignCenter);
    delegate.initStyleOption(&option, model.index(1, 2));
    EXPECT_EQ(option.displayAlignment, Qt::AlignRight | Qt::AlignVCenter);

    // Editing: the text in the default locale, written back as a number;
    // text that is no number is written as 0.
    QStyleOptionViewItem cell;
    std::unique_ptr<QWidget> editor(delegate.createEditor(&view, cell, model.index(1, 2)));
    auto* edit = qobject_cast<QLineEdit*>(editor.get());
    ASSERT_NE(edit, nullptr);
    delegate.setEditorData(edit, model.index(1, 2));
    EXPECT_EQ(edit->text(), QLocale().toString(7.25, 'f', 5));
    edit->setText(QLocale().toString(3.5, 'f', 1));
    delegate.setModelData(edit, &model, model.index(1, 2));
    EXPECT_FLOAT_EQ(model.index(1, 2).data().toFloat(), 3.5f);
    edit->setText(QString());
    delegate.setModelData(edit, &model, model.index(1, 2));
    EXPECT_EQ(model.index(1, 2).data().toFloat(), 0.0f);
}

TEST_F(NumberDelegateTest, SpinBoxDelegateRangeDecimalsAndText) {
    OpenSpinDelegate delegate(&view);
    const QLocale c = QLocale::c();
    EXPECT_EQ(delegate.displayText(QStringLiteral("abc"), c), QStringLiteral("0.00"));
    delegate.setDecimals(2);
    delegate.setRange(-180.0, 180.0);
    EXPECT_EQ(delegate.displayText(-120.456, c), QStringLiteral("-120.46"));
    QStyleOptionViewItem option;
    delegate.initStyleOption(&option, model.index(0, 2));
    EXPECT_EQ(option.displayAlignment, Qt::AlignRight | Qt::AlignVCenter);

    model.setData(model.index(0, 2), 250.0);
    std::unique_ptr<QWidget> editor(delegate.createEditor(&view, option, model.index(0, 2)));
    auto* spin = qobject_cast<QDoubleSpinBox*>(editor.get());
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->minimum(), -180.0);
    EXPECT_EQ(spin->maximum(), 180.0);
    EXPECT_EQ(spin->decimals(), 2);
    EXPECT_DOUBLE_EQ(spin->singleStep(), 0.01);
    delegate.setEditorData(spin, model.index(0, 2));
    EXPECT_EQ(spin->value(), 180.0);  // clamped to the range
    spin->findChild<QLineEdit*>()->setText(QStringLiteral("-45.5"));
    delegate.setModelData(spin, &model, model.index(0, 2));  // typed text counts
    EXPECT_DOUBLE_EQ(model.index(0, 2).data().toDouble(), -45.5);
}

}  // namespace
}  // namespace zarn::gui
