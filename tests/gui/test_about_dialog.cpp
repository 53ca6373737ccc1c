// The About box: title, painted picture, links from the settings and the
// settings file; a screenshot goes to build/gui-screenshots.
#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include "common/about_dialog.h"
#include "gui_test_support.h"

namespace zarn::gui {
namespace {

TEST(AboutDialog, TitlePictureLinksAndSettingsFile) {
    zarn::testing::clearSettings();
    const QString version = QApplication::applicationVersion();
    QApplication::setApplicationVersion(QStringLiteral("2.3.1"));
    QSettings().setValue(QStringLiteral("website_url"), QStringLiteral("https://zarn.example.org"));
    ZarnAboutDialog about;
    QApplication::setApplicationVersion(version);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About zarn"));
    const QPixmap picture = about.ui->aboutLabel->pixmap();
    EXPECT_EQ(picture.size(), QSize(661, 458));
    EXPECT_EQ(about.ui->aboutLabel->size(), QSize(661, 458));
    // The title line is painted in black near its baseline, left of the logos.
    const QImage image = picture.toImage();
    int dark = 0;
    for (int x = 250; x < 500; ++x)
        for (int y = 130; y < 158; ++y)
            if (qGray(image.pixel(x, y)) < 60) ++dark;
    EXPECT_GT(dark, 200);

    EXPECT_TRUE(about.ui->visitLabel->text().contains(QStringLiteral("href=\"https://zarn.example.org\"")));
    EXPECT_TRUE(about.ui->visitLabel->openExternalLinks());
    EXPECT_TRUE(about.ui->formLayout->isRowVisible(about.ui->visitLabel));
    EXPECT_FALSE(about.ui->formLayout->isRowVisible(about.ui->contactsLabel));  // no address set
    EXPECT_TRUE(about.ui->licenseLabel->text().contains(QStringLiteral(">LGPL-3<")));
    EXPECT_EQ(about.ui->settingsFileLabel->text(), QSettings().fileName());
    EXPECT_TRUE(about.ui->settingsFileLabel->text().endsWith(QStringLiteral("QV/zarn.conf")));

    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    about.grab().save(QString::fromStdString((zarn::testing::screenshotFolder() / "about.png").string()));
    about.close();
    EXPECT_FALSE(about.isVisible());
    zarn::testing::clearSettings();
}

}  // namespace
}  // namespace zarn::gui
