// Colour buttons, the background-fill chooser and the chain button, with the
// colour dialog answered by a timer.
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "common/color_button.h"

namespace zarn::gui {
namespace {

// Answers the next colour dialog with `colour` (or cancels it when invalid)
// and records its title and options.
struct ColourDialogAnswer {
    QString title;
    bool alphaShown = false;
    int seen = 0;
    QTimer timer;
    explicit ColourDialogAnswer(const QColor& colour) {
        QObject::connect(&timer, &QTimer::timeout, [this, colour] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            ++seen;
            title = dialog->windowTitle();
            alphaShown = dialog->testOption(QColorDialog::ShowAlphaChannel);
            if (colour.isValid()) {
                dialog->setCurrentColor(colour);
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
        timer.start(20);
    }
};

QImage iconImage(const ColorButton& b) { return b.icon().pixmap(b.iconSize()).toImage(); }

TEST(ColorButton, ChosenColourIsShownAndAnnouncedWithTheIndex) {
    QWidget parent;
    ColorButton indexed(Qt::red, 4, &parent);
    EXPECT_EQ(indexed.size(), QSize(32, 24));
    EXPECT_EQ(indexed.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(iconImage(indexed).size(), QSize(20, 20));
    EXPECT_EQ(iconImage(indexed).pixelColor(10, 10), QColor(Qt::red));
    QSignalSpy changed(&indexed, &ColorButton::colorChanged);
    {
        ColourDialogAnswer answer(Qt::blue);
        indexed.click();
        EXPECT_EQ(answer.seen, 1);
        EXPECT_FALSE(answer.alphaShown);
    }
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(changed[0][1].toInt(), 4);
    EXPECT_EQ(iconImage(indexed).pixelColor(10, 10), QColor(Qt::blue));
    {
        ColourDialogAnswer same(Qt::blue);  // the colour it has: nothing
        indexed.click();
        ColourDialogAnswer cancel{QColor()};
        indexed.click();
    }
    EXPECT_EQ(changed.count(), 1);

    ColorButton placed(&parent);  // as a form places it
    QSignalSpy placedChanged(&placed, &ColorButton::colorChanged);
    ColourDialogAnswer answer(Qt::green);
    placed.click();
    ASSERT_EQ(placedChanged.count(), 1);
    EXPECT_EQ(placedChanged[0][1].toInt(), -1);
}

TEST(ColorButton, AlphaIconAndSquareSize) {
    ColorButton button(Qt::black, 0);
    button.useAlpha = true;
    button.setColor(QColor(255, 0, 0, 0));
    EXPECT_EQ(iconImage(button).pixelColor(5, 5).alpha(), 0);
    button.setColor(QColor(0, 128, 0, 255));
    EXPECT_EQ(iconImage(button).pixelColor(5, 5), QColor(0, 128, 0));
    button.setSquareSize();
    EXPECT_EQ(button.size(), QSize(24, 24));
    EXPECT_EQ(iconImage(button).size(), QSize(20, 20));  // redrawn at the next setColor
    button.setColor(Qt::white);
    EXPECT_EQ(iconImage(button).size(), QSize(22, 22));

    ColourDialogAnswer answer(QColor(10, 20, 30, 128));
    QSignalSpy changed(&button, &ColorButton::colorChanged);
    button.click();
    EXPECT_EQ(answer.title, QStringLiteral("Set color and alpha"));
    EXPECT_TRUE(answer.alphaShown);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QColor>().alpha(), 128);
}

TEST(ColorWidget, FillTypesShowTheirButtonsAndAnnounceChanges) {
    ColorWidget widget;
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QSignalSpy changed(&widget, &ColorWidget::colorWidgetChanged);
    Ui_ColorWidget* ui = widget.ui;
    EXPECT_EQ(ui->comboBox->count(), 8);
    EXPECT_EQ(ui->comboBox->itemText(5), QStringLiteral("Diag. Gradient (From Top Left)"));
    EXPECT_FALSE(ui->color0Button->isVisible());

    widget.setColors(4, Qt::red, Qt::yellow, Qt::cyan);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(ui->color0Button->isVisible());
    EXPECT_TRUE(ui->color1Button->isVisible());
    EXPECT_TRUE(ui->color2Button->isVisible());
    EXPECT_FALSE(widget.isDifferent(4, Qt::red, Qt::yellow, Qt::cyan));
    EXPECT_TRUE(widget.isDifferent(4, Qt::red, Qt::yellow, Qt::blue));
    widget.setColors(4, Qt::red, Qt::yellow, Qt::cyan);  // same type again: nothing
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(ui->color1Button->isVisible());

    ui->comboBox->setCurrentIndex(1);  // "White"
    EXPECT_EQ(changed.count(), 1);
    int type = -1;
    QColor c0, c1, c2;
    widget.colors(type, c0, c1, c2);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(c0, QColor(Qt::white));
    EXPECT_FALSE(ui->color1Button->isVisible());

    ui->comboBox->setCurrentIndex(2);
    EXPECT_TRUE(ui->color0Button->isVisible());
    EXPECT_EQ(changed.count(), 2);
    ColourDialogAnswer answer(Qt::magenta);
    ui->color0Button->click();
    EXPECT_EQ(changed.count(), 3);
    widget.colors(type, c0, c1, c2);
    EXPECT_EQ(c0, QColor(Qt::magenta));
}

TEST(ChainButton, CheckableWithTwoLinkIcons) {
    ChainButton chain;
    EXPECT_EQ(chain.objectName(), QStringLiteral("chainButton"));
    EXPECT_TRUE(chain.isCheckable());
    EXPECT_EQ(chain.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    const QImage on = chain.icon().pixmap(QSize(24, 24), QIcon::Normal, QIcon::On).toImage();
    const QImage off = chain.icon().pixmap(QSize(24, 24), QIcon::Normal, QIcon::Off).toImage();
    EXPECT_FALSE(on.isNull());
    EXPECT_FALSE(off.isNull());
    EXPECT_NE(on, off);
}

}  // namespace
}  // namespace zarn::gui
