// The program started from the command line with an instruction file that
// asks for the window: the pattern is drawn by the time the run waits at
// its first Next (the screen is read back from the display).
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

#include "gui_test_support.h"

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;

// Pixels of the observed curve's colour (pure blue, as the plot draws it) in the image.
int bluePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 200 && c.red() < 60 && c.green() < 60) ++n;
        }
    return n;
}

TEST(CommandLineWindow, ThePatternIsDrawnAtTheFirstNext) {
    const fs::path dir = testing::freshFolder("pbw");
    for (const char* f : {"PBSO4_xray.gda", "PbSO4-Wyckoff.cif"})
        fs::copy_file(fs::path(ZARN_SOURCE_DIR) / "examples/pbso4" / f, dir / f);
    {
        std::ifstream in(fs::path(ZARN_SOURCE_DIR) / "examples/pbso4/pbso4.zar");
        std::ofstream out(dir / "pbw.zar");
        std::string line;
        while (std::getline(in, line)) out << (line == "%nowindow" ? "%window" : line) << "\n";
    }
    QProcess program;
    program.setWorkingDirectory(QString::fromStdString(dir.string()));
    program.start(QStringLiteral(ZARN_BINARY_DIR "/bin/zarn"), {QStringLiteral("pbw.zar")});
    ASSERT_TRUE(program.waitForStarted(10000));
    QScreen* screen = QGuiApplication::primaryScreen();
    int blue = 0;
    QImage shot;
    for (int i = 0; i < 150 && blue < 500; ++i) {  // up to 30 s
        QTest::qWait(200);
        shot = screen->grabWindow(0).toImage();
        blue = bluePixels(shot);
    }
    shot.save(QString::fromStdString((testing::screenshotFolder() / "pbw_first_next.png").string()));
    EXPECT_GE(blue, 500);
    EXPECT_EQ(program.state(), QProcess::Running);  // waiting at Next
    program.kill();
    program.waitForFinished(10000);
}

}  // namespace
}  // namespace zarn::gui
