// The main window with the real engine: start-up state, opening the PbSO4
// pattern, running an instruction file, Stop and errors from the engine,
// saved state and recent files, the enabled-action sets and the bridge.
#include <QGuiApplication>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <iostream>
#include <gtest/gtest.h>

#include "base/engine_stop.h"
#include "base/user_request.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/gui_actions.h"
#include "gui_test_support.h"
#include "plot/pattern_engine.h"
#include "plot/plot_abscissa.h"
#include "shell/app_start.h"
#include "shell/engine_bridge.h"
#include "shell/main_window.h"

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;

struct WindowFixture : ::testing::Test {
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

TEST_F(WindowFixture, FirstStartLayoutAndUnavailableStages) {
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->width(), int(avail.width() * 0.8));
    EXPECT_EQ(window->height(), int(avail.height() * 0.8));
    Ui_MainWindow* f = window->form();
    EXPECT_TRUE(f->actionHorizontal_Zoom->isChecked());
    EXPECT_EQ(window->currentMouseAction(), XpdViewWidget::HorizontalZoom);
    for (QAction* a : f->menuRecent->actions()) EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(f->toolBarNext->isHidden());
    EXPECT_FALSE(f->toolBarRun->isEnabled());
    // Stages this build lacks stay disabled with a tool tip, whatever the state.
    window->setEnabledActions(MainWindow::PatternAndStructureAction, true);
    for (QAction* a : {f->actionSpace_Group_Determination, f->actionSimulated_Annealing, f->actionStructure}) {
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_TRUE(a->toolTip().endsWith(QStringLiteral("is not available in this build")));
    }
    // The indexing, output and direct-methods actions have their dialogs.
    for (QAction* a : {f->actionK_Alvor, f->actionDICVOL, f->actionMcMaille, f->actionOutputK_ALVOR09,
                       f->actionOutputDICVOL14, f->actionOutputMcMaille, f->actionDirect_Methods})
        EXPECT_FALSE(MainWindow::isUnavailable(a)) << a->objectName().toStdString();
    EXPECT_TRUE(f->actionRange->isEnabled());
    EXPECT_TRUE(f->actionSmoothing->isEnabled());
    const QStringList titles = {QStringLiteral("&File"), QStringLiteral("Pattern"), QStringLiteral("&View"),
                                QStringLiteral("&Solve"), QStringLiteral("Refine"), QStringLiteral("&Structure"),
                                QStringLiteral("&Info"),
                                QStringLiteral("&Window"), QStringLiteral("&Help")};
    QStringList shown;
    for (QAction* a : f->menubar->actions()) shown.append(a->text());
    EXPECT_EQ(shown, titles);
}

TEST_F(WindowFixture, OpeningThePbSO4PatternShowsItInThePlot) {
    const QString file = QString::fromStdString((testing::sharedData() / "powder/pbso4/PBSO4_xray.gda").string());
    const auto dir = testing::freshFolder("pbso4");
    fs::copy_file(file.toStdString(), dir / "PBSO4_xray.gda");
    const QString copy = QString::fromStdString((dir / "PBSO4_xray.gda").string());
    {
        // The file has no wavelength: the dialog that asks for one is cancelled.
        testing::ModalAnswerer answer;
        ASSERT_EQ(window->importPatterns({copy}), 1);
        EXPECT_EQ(answer.dialogsRejected, 1);
    }
    EXPECT_EQ(window->currentFileName(), copy);
    EXPECT_EQ(window->windowTitle(), copy);
    EXPECT_TRUE(window->outputFileName().endsWith(QStringLiteral("PBSO4_xray.out")));
    EXPECT_GE(window->infoTableWidget()->rowCount(), 2);
    // The engine publishes the opened pattern itself.
    XpdViewWidget* plot = window->xpdViewWidget();
    ASSERT_EQ(plot->observed().size(), 1);
    QCPGraph* g = plot->graph(plot->observed()[0].graphIndex());
    EXPECT_EQ(g->dataCount(), 6001);
    EXPECT_NEAR(g->data()->constBegin()->key, 10.0, 1e-4);
    EXPECT_NEAR((g->data()->constEnd() - 1)->key, 160.0, 1e-4);
    EXPECT_NEAR(plot->xAxis->range().lower, 10.0, 1e-4);
    EXPECT_NEAR(plot->xAxis->range().upper, 160.0, 1e-4);
    QTest::qWait(50);
    const QString shot = QString::fromStdString((testing::screenshotFolder() / "pbso4_window.png").string());
    ASSERT_TRUE(window->grab().save(shot));
    ASSERT_TRUE(plot->grab().save(QString::fromStdString((testing::screenshotFolder() / "pbso4_plot.png").string())));
    // d and back: Bragg's law on the plot's own keys.
    const double lambda = plot->wavelengths()[plot->observed()[0].graphIndex()];
    plot->switchAbscissa(DAbscissa);
    EXPECT_NEAR(g->data()->constBegin()->key, dSpacing(160.0, lambda), 1e-4);
    EXPECT_NEAR((g->data()->constEnd() - 1)->key, dSpacing(10.0, lambda), 1e-4);
    plot->grab().save(QString::fromStdString((testing::screenshotFolder() / "pbso4_plot_d.png").string()));
    plot->switchAbscissa(TwoThetaAbscissa);
    EXPECT_NEAR(g->data()->constBegin()->key, 10.0, 1e-4);
    EXPECT_EQ(g->dataCount(), 6001);
    // Peak Search: the engine's automatic list comes back as the plot's peak
    // marks, each on the pattern at its 2θ.
    QAction* search = window->form()->actionPeak_Search;
    EXPECT_TRUE(search->toolTip().isEmpty() || !search->toolTip().endsWith(QStringLiteral("in this build")));
    search->trigger();
    const int peaks = patternEngine().peakCount();
    EXPECT_GE(peaks, 20);
    const PlotCurve& marks = plot->curveOfKind(7);
    ASSERT_GE(marks.graphIndex(), 0);
    QCPGraph* pg = plot->graph(marks.graphIndex());
    ASSERT_EQ(pg->dataCount(), peaks);
    const QCPGraphData first = *pg->data()->constBegin();
    EXPECT_GT(first.key, 10.0);
    EXPECT_GT(first.value, 0.0);
    QTest::qWait(50);
    ASSERT_TRUE(window->grab().save(
        QString::fromStdString((testing::screenshotFolder() / "pbso4_window_peaks.png").string())));
    plot->xAxis->setRange(25.0, 32.0);
    plot->replot();
    ASSERT_TRUE(plot->grab().save(
        QString::fromStdString((testing::screenshotFolder() / "pbso4_plot_peaks_zoom.png").string())));
}

TEST_F(WindowFixture, RunningTheExampleFillsTheInformationTable) {
    const auto dir = testing::freshFolder("run");
    for (const char* f : {"pbso4.zar", "PBSO4_xray.gda", "PbSO4-Wyckoff.cif"})
        fs::copy_file(fs::path(ZARN_SOURCE_DIR) / "examples/pbso4" / f, dir / f);
    // The window's run: the example's %nowindow only keeps batch runs quiet.
    testing::ModalAnswerer answer;
    window->runFile(QString::fromStdString((dir / "pbso4.zar").string()),
                    QString::fromStdString((dir / "pbso4.out").string()));
    EXPECT_FALSE(window->engineRunning());
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("pbso4.zar")));
    std::ifstream in(dir / "pbso4.out");
    const std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(window->lastRunStatus(), 0);
    EXPECT_EQ(listing.find("ends in error"), std::string::npos);
    EXPECT_EQ(listing.find("ERROR"), std::string::npos);
    EXPECT_TRUE(answer.texts.isEmpty()) << answer.texts.join(QStringLiteral(" | ")).toStdString();
    InfoTableWidget* table = window->infoTableWidget();
    EXPECT_GE(table->rowCount(), 2);
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r)
        rows.append((table->item(r, 0) ? table->item(r, 0)->text() : QString()) + QStringLiteral("|") +
                    (table->item(r, 1) ? table->item(r, 1)->text() : QString()));
    std::cerr << rows.join(QStringLiteral("\n")).toStdString() << "\n";
    window->grab().save(QString::fromStdString((testing::screenshotFolder() / "pbso4_run.png").string()));
    // The pattern is in the main plot (the job's %nowindow published no
    // curves during the run) and the Wilson chart in the Plot dock, which is
    // tall enough to read it.
    EXPECT_GE(window->xpdViewWidget()->graphCount(), 1);
    EXPECT_GT(window->xpdViewWidget()->graph(0)->dataCount(), 1000);
    EXPECT_GE(window->secondPlot()->height(), 150);
    CustomPlotZoom* second = window->secondPlot();
    ASSERT_EQ(second->graphCount(), 2);
    QString bText;
    for (int i = 0; i < second->itemCount(); ++i)
        if (auto* t = qobject_cast<QCPItemText*>(second->item(i))) bText = t->text();
    EXPECT_TRUE(bText.startsWith(QStringLiteral("Thermal factor (B) = 2.2"))) << bText.toStdString();
    // The job left a model: the Refine menu's Fourier Recycling completes it
    // and reports the set in the information table.
    Ui_MainWindow* f = window->form();
    EXPECT_FALSE(MainWindow::isUnavailable(f->actionFourier_Recycling));
    ASSERT_EQ(job_action_code(), PatternAndStructureAction);  // the job's phase holds the model
    update_job_actions();
    ASSERT_TRUE(f->actionFourier_Recycling->isEnabled());
    f->actionFourier_Recycling->trigger();
    EXPECT_FALSE(window->engineRunning());
    EXPECT_TRUE(answer.texts.isEmpty()) << answer.texts.join(QStringLiteral(" | ")).toStdString();
    QStringList after;
    for (int r = 0; r < table->rowCount(); ++r)
        after.append((table->item(r, 0) ? table->item(r, 0)->text() : QString()) + QStringLiteral("|") +
                     (table->item(r, 1) ? table->item(r, 1)->text() : QString()));
    std::cerr << after.join(QStringLiteral("\n")).toStdString() << "\n";
    EXPECT_TRUE(after.join(QStringLiteral("\n")).contains(QStringLiteral("Fourier recycling procedure completed on set:")));
    EXPECT_TRUE(after.join(QStringLiteral("\n")).contains(QStringLiteral("RF on selected final model:")));
    window->grab().save(QString::fromStdString((testing::screenshotFolder() / "pbso4_recycled.png").string()));
    // The recent list has the run first.
    QSettings s;
    s.beginReadArray(QStringLiteral("zarnrecentfiles"));
    s.setArrayIndex(0);
    EXPECT_EQ(s.value(QStringLiteral("FileType")).toString(), QStringLiteral("Input"));
    s.endArray();
}

TEST_F(WindowFixture, StopReachesTheEngineAndEndsAWaitForNext) {
    user_request_module().user_request = 0;
    Ui_MainWindow* f = window->form();
    f->toolBarNext->show();
    QTimer::singleShot(50, window.get(), [f] { f->actionStop->trigger(); });
    window->waitForNext();  // returns when Stop ends the wait
    EXPECT_EQ(user_request_module().user_request, 1);
    EXPECT_FALSE(f->actionNext->isEnabled());
    f->actionSkip->trigger();
    EXPECT_EQ(user_request_module().user_request, 2);
    f->actionCycle->trigger();
    EXPECT_EQ(user_request_module().user_request, 3);
    user_request_module().user_request = 0;
    // With the Next tool bar hidden the engine does not wait.
    f->toolBarNext->hide();
    window->waitForNext();
}

TEST_F(WindowFixture, EngineErrorsShowAMessageAndTheWindowGoesOn) {
    testing::ModalAnswerer answer;
    EXPECT_FALSE(window->runEngineCommand([] { engine_stop("nrerror: singular matrix", 7); }));
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_EQ(answer.texts[0], QStringLiteral("nrerror: singular matrix"));
    EXPECT_FALSE(window->engineRunning());
    // A broken instruction file: the engine reports it through the bridge.
    const auto dir = testing::freshFolder("bad");
    std::ofstream(dir / "bad.zar") << "%data\n   pattern missing_file.gda\n%end\n";
    window->runFile(QString::fromStdString((dir / "bad.zar").string()),
                    QString::fromStdString((dir / "bad.out").string()));
    EXPECT_FALSE(window->engineRunning());
    // The window still runs engine commands afterwards.
    bool ran = false;
    EXPECT_TRUE(window->runEngineCommand([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

// The file given on the command line ends in error (a cell with a negative
// edge): the start returns to the event loop with the window open, as a
// window run does after any error; only --auto ends the program then.
TEST_F(WindowFixture, AnEngineErrorOnTheStartFileKeepsTheWindowOpen) {
    const auto dir = testing::freshFolder("start_error");
    std::ofstream(dir / "x.xy") << "10 100\n10.02 120\n10.04 110\n";
    std::ofstream(dir / "cell.zar") << "%nowindow\n%job wrong cell\n%data\n   pattern x.xy\n"
                                       "   wavelength 1.5406\n   cell -8 5 6 90 90 90\n   spacegroup P 1\n%end\n";
    const QString zar = QString::fromStdString((dir / "cell.zar").string());
    const QString listing = QString::fromStdString((dir / "cell.out").string());
    run_options options;
    options.reserved_real = -1.0f;
    // With --auto the program ends with status 1. The run without it comes
    // last, so that the engine is left out of automatic mode for the tests
    // that follow.
    options.automatic_mode = 1;
    {
        testing::ModalAnswerer answer;
        EXPECT_EQ(startWindowRun(*window, options, false, {}, zar, listing, ZARN_SUPPORT_DIR "/"), 1);
    }
    options.automatic_mode = 0;
    {
        testing::ModalAnswerer answer;
        EXPECT_EQ(startWindowRun(*window, options, false, {}, zar, listing, ZARN_SUPPORT_DIR "/"), -1);
    }
    std::ifstream in(dir / "cell.out");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("ends in error"), std::string::npos) << text;
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->engineRunning());
}

TEST_F(WindowFixture, SavedStateRoundTrip) {
    window->setEnabledActions(MainWindow::PatternAction, true);  // the zoom actions wait for a pattern
    window->form()->actionPan->trigger();
    EXPECT_EQ(QSettings().value(QStringLiteral("zarnaction")).toString(), QStringLiteral("Pan"));
    window->form()->actionAdd_Background_Point->setEnabled(true);
    window->zoomGroupTriggered(window->form()->actionAdd_Peak);  // not stored
    EXPECT_EQ(QSettings().value(QStringLiteral("zarnaction")).toString(), QStringLiteral("Pan"));
    window->setGeometry(100, 120, 700, 500);
    for (int i = 0; i < 11; ++i) window->addRecentFile(QStringLiteral("/tmp/file%1.zar").arg(i), QStringLiteral("Input"));
    window->addRecentFile(QStringLiteral("/tmp/file5.zar"), QStringLiteral("Data"));
    window->saveWindowSettings();
    window.reset();
    MainWindow second;
    EXPECT_EQ(second.size(), QSize(700, 500));
    EXPECT_TRUE(second.form()->actionPan->isChecked());
    const QList<QAction*> recent = second.form()->menuRecent->actions();
    ASSERT_EQ(recent.size(), 10);
    EXPECT_EQ(recent[0]->text(), QStringLiteral("1. /tmp/file5.zar"));
    EXPECT_EQ(recent[1]->text(), QStringLiteral("2. /tmp/file10.zar"));
    EXPECT_EQ(recent[9]->text(), QStringLiteral("10. /tmp/file1.zar"));
    for (QAction* a : recent) EXPECT_TRUE(a->isVisible());
}

TEST_F(WindowFixture, ActionStatesSurviveADialogRoundTrip) {
    Ui_MainWindow* f = window->form();
    window->setEnabledActions(MainWindow::PatternAction, true);
    EXPECT_FALSE(f->actionIntervals->isEnabled());
    EXPECT_TRUE(f->actionRange->isEnabled());
    EXPECT_FALSE(f->actionRAMM_Procedure->isEnabled());
    QMap<QAction*, bool> before;
    for (QAction* a : f->menuFile->actions())
        if (!a->isSeparator()) before[a] = a->isEnabled();
    window->setEnabledActions(MainWindow::SaveAction, false);
    window->setEnabledActions(MainWindow::DialogOpenAction, false);
    EXPECT_FALSE(f->actionLoad_Go->isEnabled());
    EXPECT_FALSE(f->actionRange->isEnabled());
    window->setEnabledActions(MainWindow::RestoreAction, false);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(it.key()->isEnabled(), it.value()) << it.key()->objectName().toStdString() << " "
                                                      << it.key()->text().toStdString();
    EXPECT_TRUE(f->actionRange->isEnabled());
    window->setEnabledActions(MainWindow::StructureAction, true);
    EXPECT_FALSE(f->actionRange->isEnabled());
    window->setEnabledActions(MainWindow::PeaksAction, false);
    EXPECT_TRUE(f->actionRange->isEnabled());
    window->setEnabledActions(MainWindow::VarnoBackgroundAction, true);
    EXPECT_FALSE(f->actionBackground->isVisible());
    window->setEnabledActions(MainWindow::CycleAction, true);
    EXPECT_TRUE(f->actionCycle->isVisible());
}

TEST_F(WindowFixture, BridgeMessagesAnswerByKind) {
    const struct {
        int kind;
        QMessageBox::StandardButton button;
        int answer;
    } cases[] = {{1, QMessageBox::Ok, 0},    {2, QMessageBox::Ok, 1},    {3, QMessageBox::Cancel, 2},
                 {4, QMessageBox::Yes, 1},   {5, QMessageBox::No, 2},    {7, QMessageBox::Ok, 0},
                 {9, QMessageBox::Ok, 0},    {6, QMessageBox::Ok, 0},    {10, QMessageBox::Ok, 0}};
    for (const auto& c : cases) {
        testing::ModalAnswerer answer(c.button);
        EXPECT_EQ(bridgeShowMessage("Title", "Body", c.kind), c.answer) << c.kind;
        EXPECT_EQ(answer.texts.size(), c.kind == 6 || c.kind == 10 ? 0 : 1) << c.kind;
    }
    // A cancelled list choice answers 1.
    int choice = 3;
    {
        testing::ModalAnswerer answer;
        bridgeChooseFromStringList("Choose", "Rows", 4, 2, 0, choice);
        EXPECT_EQ(answer.dialogsRejected, 1);
    }
    EXPECT_EQ(choice, 1);
    EXPECT_EQ(bridgeFindInfoTableRow("not in the table"), 0);
}

}  // namespace
}  // namespace zarn::gui

namespace zarn::gui {
namespace {

// While a run waits at Next, every action of the window and of the viewer
// form is triggered: none starts an engine command, and Stop ends the wait.
TEST_F(WindowFixture, EveryActionAtAWaitForNextLeavesTheEngineAlone) {
    const auto dir = testing::freshFolder("next_wait");
    fs::copy_file(fs::path(ZARN_SOURCE_DIR) / "examples/pbso4/PBSO4_xray.gda", dir / "PBSO4_xray.gda");
    std::ofstream(dir / "wait.zar") << "%window\n%job wait\n%data\n   pattern PBSO4_xray.gda\n"
                                       "   wavelength 1.5405 1.5443 0.5\n   cell 8.48 5.40 6.96 90.0 90.0 90.0\n"
                                       "   spacegroup P n m a\n   content Pb4 S4 O16\n%extraction\n%end\n";
    Ui_MainWindow* f = window->form();
    bool waited = false;
    int before = -1, after = -1;
    int triggered = 0;
    int slotsCalled = 0;
    bool stillWaiting = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
        if (waited || !window->waitingForNext()) return;
        waited = true;
        poll.stop();
        const QList<QAction*> runControls = {f->actionNext, f->actionStop, f->actionSkip, f->actionCycle};
        before = window->engineCommandCount();
        {
            testing::ModalAnswerer answer(QMessageBox::No);
            for (QAction* a : window->findChildren<QAction*>()) {
                if (runControls.contains(a)) continue;
                a->trigger();
                ++triggered;
            }
            // The slots themselves refuse too, whatever the state of their actions.
            const QMetaObject* meta = window->metaObject();
            for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
                const QMetaMethod m = meta->method(i);
                const QByteArray name = m.name();
                if (m.methodType() != QMetaMethod::Slot || m.parameterCount() != 0 || !name.startsWith("on_action") ||
                    name == "on_actionStop_triggered" || name == "on_actionSkip_triggered")
                    continue;
                m.invoke(window.get(), Qt::DirectConnection);
                ++slotsCalled;
            }
        }
        after = window->engineCommandCount();
        stillWaiting = window->engineRunning() && f->actionNext->isEnabled();
        f->actionStop->trigger();
    });
    poll.start(50);
    testing::ModalAnswerer answer;
    window->runFile(QString::fromStdString((dir / "wait.zar").string()),
                    QString::fromStdString((dir / "wait.out").string()));
    ASSERT_TRUE(waited);
    EXPECT_GT(triggered, 157 + 83 + 60);
    EXPECT_GE(slotsCalled, 20);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(stillWaiting);
    EXPECT_FALSE(window->engineRunning());
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace zarn::gui
