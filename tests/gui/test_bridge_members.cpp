// The bridge's second plot, wavelength choice and texts back to the engine,
// and the window's file commands where a file fails: imports, pictures,
// the summary and a folder that cannot be entered.
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

#include "common/name_tables.h"
#include "common/text_editor.h"
#include "gui_test_support.h"
#include "plot/wave_dialog.h"
#include "shell/app_start.h"
#include "shell/engine_bridge.h"
#include "shell/main_window.h"

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;

struct BridgeWindow : ::testing::Test {
    void SetUp() override {
        testing::clearSettings();
        testing::startEngineWithWindow();
        window = std::make_unique<MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }
    std::unique_ptr<MainWindow> window;
};

QCPTextElement* titleOf(QCustomPlot* p) {
    for (int i = 0; i < p->plotLayout()->elementCount(); ++i)
        if (auto* t = qobject_cast<QCPTextElement*>(p->plotLayout()->elementAt(i))) return t;
    return nullptr;
}

QCPItemText* textItemOf(QCustomPlot* p) {
    for (int i = 0; i < p->itemCount(); ++i)
        if (auto* t = qobject_cast<QCPItemText*>(p->item(i))) return t;
    return nullptr;
}

TEST_F(BridgeWindow, WilsonChartAndPointSeriesGoToTheSecondPlot) {
    CustomPlotZoom* second = window->secondPlot();
    const int mainGraphs = window->xpdViewWidget()->graphCount();
    const int rows = second->plotLayout()->rowCount();
    const double x[3] = {0.01, 0.05, 0.09}, y[3] = {-1.0, -1.2, -1.5};
    const double lx[2] = {0.01, 0.09}, ly[2] = {-0.98, -1.52};
    bridgePlotWilson(x, y, 3, lx, ly, 1.5f);
    EXPECT_EQ(window->xpdViewWidget()->graphCount(), mainGraphs);  // the pattern stays where it is
    ASSERT_EQ(second->graphCount(), 2);
    EXPECT_EQ(second->graph(0)->dataCount(), 3);
    EXPECT_EQ(second->graph(0)->pen().color(), QColor(Qt::blue));
    EXPECT_EQ(second->graph(1)->pen().color(), QColor(Qt::red));
    ASSERT_NE(titleOf(second), nullptr);
    EXPECT_EQ(titleOf(second)->text(), QStringLiteral("Wilson Plot"));
    ASSERT_NE(textItemOf(second), nullptr);
    EXPECT_EQ(textItemOf(second)->text(), QStringLiteral("Thermal factor (B) = 1.5"));
    EXPECT_EQ(second->xAxis->label(), QStringLiteral("<s") + QChar(0x00B2) + QStringLiteral(">"));
    EXPECT_EQ(second->yAxis->label(), QStringLiteral("log(<I>/") + QChar(0x03A3) + QStringLiteral(")"));
    EXPECT_LE(second->xAxis->range().lower, 0.01);
    EXPECT_GE(second->xAxis->range().upper, 0.09);
    EXPECT_TRUE(second->axisRect(0)->visible());
    // A B that the normalisation replaced says so; the chart is redrawn, not stacked.
    for (float b : {0.0f, -0.2f}) {
        bridgePlotWilson(x, y, 3, lx, ly, b);
        EXPECT_EQ(textItemOf(second)->text(),
                  QStringLiteral("Thermal factor (B) = %1. Set to 0.001").arg(double(b), 0, 'g'));
        EXPECT_EQ(second->graphCount(), 2);
        EXPECT_EQ(second->plotLayout()->rowCount(), rows + 1);
    }
    // New axis titles clear the chart; points then open one series each.
    bridgeSetPlotAxisTitles("Cycle", "Cost");
    EXPECT_EQ(second->graphCount(), 0);
    EXPECT_EQ(titleOf(second), nullptr);
    EXPECT_EQ(second->xAxis->label(), QStringLiteral("Cycle"));
    for (int n = 1; n <= 3; ++n) bridgeAddPlotPoint(n, float(n), float(10 * n));
    ASSERT_EQ(second->graphCount(), 3);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(second->graph(n - 1)->pen().color(), plotColor(n));
    // A point of series 2 with three series drawn goes to the newest one.
    bridgeAddPlotPoint(2, 4.0f, 40.0f);
    EXPECT_EQ(second->graph(1)->dataCount(), 1);
    EXPECT_EQ(second->graph(2)->dataCount(), 2);
    EXPECT_GE(second->xAxis->range().upper, 4.0);
}

TEST_F(BridgeWindow, WavelengthChoiceKeepsTheReadersValuesWhenCancelled) {
    int radiation = 7, count = 0;
    float wl[2] = {0.0f, 0.0f}, ratios[2] = {1.0f, 0.0f};
    {
        testing::ModalAnswerer answer;  // rejects the dialog
        EXPECT_FALSE(bridgeChooseWavelength(radiation, count, wl, ratios));
        EXPECT_EQ(answer.dialogsRejected, 1);
    }
    EXPECT_EQ(radiation, 7);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(wl[0], 0.0f);
    // Accepted with neutrons, a user wavelength and no second line.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [] {
        auto* d = qobject_cast<WaveDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        WavelengthsWidget* w = d->wavelengthsWidget();
        w->radiationComboBox->setCurrentIndex(2);
        w->selectUserWavelength(1.909);
        d->accept();
    });
    timer.start(20);
    EXPECT_TRUE(bridgeChooseWavelength(radiation, count, wl, ratios));
    EXPECT_EQ(radiation, 3);
    EXPECT_EQ(count, 1);
    EXPECT_FLOAT_EQ(wl[0], 1.909f);
    EXPECT_EQ(wl[1], 0.0f);
    EXPECT_EQ(ratios[0], 1.0f);
}

TEST_F(BridgeWindow, TextsBackToTheEngine) {
    EXPECT_EQ(fileBaseName(QStringLiteral("a.b.c")), QStringLiteral("a"));
    EXPECT_EQ(fileBaseName(QStringLiteral("/x.y/run.v2.zar")), QStringLiteral("run"));
    EXPECT_EQ(fileBaseName(QStringLiteral("plain")), QStringLiteral("plain"));
    std::string folder = "kept";
    ASSERT_TRUE(bridgeGetHomeDir(folder));
    EXPECT_EQ(QString::fromStdString(folder), QDir::homePath());
    bridgeGetApplicationDir(folder);
    EXPECT_EQ(QString::fromStdString(folder), QCoreApplication::applicationDirPath());
    // The status-events flag follows suspend and resume only in a run with a window.
    bridgeSuspendStatusEvents();
    EXPECT_TRUE(bridgeState().statusEvents);
    bridgeState().guiPresent = 1;
    bridgeSuspendStatusEvents();
    EXPECT_FALSE(bridgeState().statusEvents);
    bridgeResumeStatusEvents();
    EXPECT_TRUE(bridgeState().statusEvents);
    // A file the engine wrote becomes current, absolute, with its kind.
    const auto dir = testing::freshFolder("written");
    QDir::setCurrent(QString::fromStdString(dir.string()));
    bridgeShowOutputFile("model.zarn", "model.out", "Project");
    EXPECT_EQ(window->currentFileName(), QString::fromStdString((dir / "model.zarn").string()));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("model.zarn"));
    EXPECT_EQ(window->outputFileName(), QStringLiteral("model.out"));
    EXPECT_TRUE(window->form()->menuRecent->actions().first()->text().endsWith(QStringLiteral("model.zarn")));
}

TEST_F(BridgeWindow, AnImportTakesTheFirstFileThatLoaded) {
    const auto dir = testing::freshFolder("import");
    std::ofstream(dir / "broken.xy") << "not a pattern\n";
    fs::copy_file(testing::sharedData() / "powder/pbso4/PBSO4_xray.gda", dir / "PBSO4_xray.gda");
    const QString broken = QString::fromStdString((dir / "broken.xy").string());
    const QString good = QString::fromStdString((dir / "PBSO4_xray.gda").string());
    {
        testing::ModalAnswerer answer;
        ASSERT_EQ(window->importPatterns({broken}), 0);
    }
    EXPECT_TRUE(window->currentFileName().isEmpty());
    {
        testing::ModalAnswerer answer;
        ASSERT_EQ(window->importPatterns({broken, good}), 1);
    }
    EXPECT_EQ(window->currentFileName(), good);
    EXPECT_EQ(window->windowTitle(), good);
    const QList<QAction*> recent = window->form()->menuRecent->actions();
    EXPECT_EQ(recent.first()->data().toString(), good);
    for (QAction* a : recent) EXPECT_NE(a->data().toString(), broken);
}

TEST_F(BridgeWindow, PicturesBySuffixInAnyCaseAndFailuresReported) {
    const auto dir = testing::freshFolder("pictures");
    for (const char* name : {"plot.PNG", "plot.Pdf", "plot.jpeg", "plot.bmp"}) {
        const QString path = QString::fromStdString((dir / name).string());
        EXPECT_TRUE(window->savePicture(path, false, 1.0)) << name;
        EXPECT_GT(QFileInfo(path).size(), 0) << name;
    }
    testing::ModalAnswerer answer;
    EXPECT_FALSE(window->savePicture(QString::fromStdString((dir / "plot.tiff").string()), false, 1.0));
    EXPECT_FALSE(window->savePicture(QString::fromStdString((dir / "missing/plot.png").string()), false, 1.0));
    EXPECT_EQ(answer.texts.size(), 2);
}

TEST_F(BridgeWindow, TheSummaryGoesToAFileOfItsOwnAndAFolderThatFailsIsReported) {
    window->form()->actionSummary->setEnabled(true);
    window->on_actionSummary_triggered();
    const QString summary = window->outputViewerWidget()->fileName();
    EXPECT_TRUE(QFileInfo::exists(summary));
    EXPECT_NE(QFileInfo(summary).fileName(), QStringLiteral("tmp.tmp"));
    window->outputViewerWidget()->hide();
    // A run whose folder cannot be entered does not start.
    const QString before = QDir::currentPath();
    testing::ModalAnswerer answer;
    window->runFile(QStringLiteral("/no/such/folder/run.zar"), QStringLiteral("/no/such/folder/run.out"));
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_TRUE(answer.texts[0].contains(QStringLiteral("/no/such/folder")));
    EXPECT_TRUE(window->currentFileName().isEmpty());
    EXPECT_EQ(QDir::currentPath(), before);
    QString error;
    EXPECT_TRUE(enterFileFolder(QStringLiteral("/no/such/folder/run.zar"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace zarn::gui
