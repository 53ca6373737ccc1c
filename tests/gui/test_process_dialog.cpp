// Outside programs under the window: live output and the typed answers, the
// exit, a program that cannot start or crashes, Abort and the window's Stop.
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <fstream>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "base/frontend_bridge.h"
#include "dialogs/process_dialog.h"
#include "driver/main_window_entries.h"
#include "gui_test_support.h"
#include "shell/main_window.h"

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;

struct OutsidePrograms : ::testing::Test {
    void SetUp() override {
        testing::clearSettings();
        testing::startEngineWithWindow();
        dir = testing::freshFolder("outside");
    }
    std::string script(const std::string& name, const std::string& body) {
        const fs::path p = dir / name;
        std::ofstream(p) << "#!/bin/sh\n" << body;
        ::chmod(p.c_str(), 0755);
        return p.string();
    }
    static std::string readFile(const fs::path& p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path dir;
};

// Answers the message boxes that open with `button`, recording their texts.
struct BoxAnswers {
    explicit BoxAnswers(QMessageBox::StandardButton b) {
        QObject::connect(&timer, &QTimer::timeout, [this, b] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible()) continue;
                texts << box->windowTitle() + QStringLiteral("|") + box->text();
                if (QAbstractButton* button = box->button(b)) button->click();
            }
        });
        timer.start(20);
    }
    QStringList texts;
    QTimer timer;
};

TEST_F(OutsidePrograms, AProgramRunsInItsFolderWithItsAnswersAndItsOutputShown) {
    const std::string program = script("indexer", "read a; read b\necho \"got $a $b in $(basename $PWD)\"\nexit 3\n");
    fs::create_directories(dir / "job");
    ProcessDialog dialog;
    dialog.setProgramName(QStringLiteral("indexer"));
    const int status = dialog.run(program, {"mcmaille"}, (dir / "job").string(), "dicvol_inp\ndicvol_out\n",
                                  (dir / "job" / "run.log").string(), 0.0f);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(readFile(dir / "job" / "run.log"), "got dicvol_inp dicvol_out in job\n");
    EXPECT_TRUE(dialog.output()->toPlainText().contains(QStringLiteral("got dicvol_inp dicvol_out")));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("indexer"));
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(OutsidePrograms, AProgramThatCannotStartOrCrashesIsReportedAsSuch) {
    BoxAnswers answers(QMessageBox::Ok);
    {
        ProcessDialog dialog;
        dialog.setProgramName(QStringLiteral("nothing"));
        EXPECT_EQ(dialog.run((dir / "no-such-program").string(), {}, dir.string(), "", "", 0.0f), -1);
    }
    {
        ProcessDialog dialog;
        dialog.setProgramName(QStringLiteral("crasher"));
        EXPECT_EQ(dialog.run(script("crasher", "kill -SEGV $$\n"), {}, dir.string(), "", "", 0.0f), -4);
    }
    ASSERT_EQ(answers.texts.size(), 2);
    EXPECT_TRUE(answers.texts[0].startsWith(QStringLiteral("nothing error|")));
    EXPECT_TRUE(answers.texts[1].startsWith(QStringLiteral("crasher error|")));
}

TEST_F(OutsidePrograms, AbortAndTheWindowsStopKillTheProgramWithoutAnErrorBox) {
    const std::string sleeper = script("sleeper", "exec sleep 60\n");
    {
        BoxAnswers answers(QMessageBox::Yes);
        ProcessDialog dialog;
        dialog.setProgramName(QStringLiteral("sleeper"));
        QTimer::singleShot(300, &dialog, [&dialog] {
            QTest::mouseClick(dialog.buttons()->button(QDialogButtonBox::Abort), Qt::LeftButton);
        });
        EXPECT_EQ(dialog.run(sleeper, {}, dir.string(), "", "", 0.0f), -2);
        EXPECT_EQ(answers.texts, QStringList{QStringLiteral("sleeper|Would Would you like to terminate sleeper?")});
    }
    // Under the window the engine's launcher goes through the bridge, and
    // the window's Stop asks the same question.
    MainWindow window;
    ASSERT_NE(frontend().runOutsideProgram, nullptr);
    BoxAnswers answers(QMessageBox::Yes);
    QTimer::singleShot(300, &window, [&window] { window.on_actionStop_triggered(); });
    EXPECT_EQ(frontend().runOutsideProgram(sleeper, {}, dir.string(), "", "", 0.0f), -2);
    ASSERT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts[0].endsWith(QStringLiteral("terminate sleeper?")));
    set_user_request(0);
    // The time limit ends a program too, quietly.
    answers.texts.clear();
    EXPECT_EQ(frontend().runOutsideProgram(sleeper, {}, dir.string(), "", "", 0.3f), -3);
    EXPECT_TRUE(answers.texts.isEmpty());
}

}  // namespace
}  // namespace zarn::gui
