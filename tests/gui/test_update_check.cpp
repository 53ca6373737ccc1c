// The update check against a stand-in for the maintenance tool: a script
// that prints a canned answer to "check-updates" and notes "--start-updater".
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "shell/maintenance_tool.h"

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;

struct Answer {
    const char* name;
    std::string text;
    int exitCode;
    QMessageBox::StandardButton button;
    bool update;
    const char* version;
    const char* boxText;  // start of the box the user sees
};

// Writes the stand-in tool and sets it as the maintenance tool.
fs::path standInTool(const std::string& answer, int exitCode) {
    const fs::path dir = testing::freshFolder("maintenance");
    std::ofstream(dir / "answer.txt", std::ios::binary) << answer;
    const fs::path tool = dir / "tool.sh";
    std::ofstream(tool) << "#!/bin/sh\n"
                           "here=$(dirname \"$0\")\n"
                           "if [ \"$1\" = check-updates ]; then cat \"$here/answer.txt\"; exit "
                        << exitCode
                        << "; fi\n"
                           "echo \"$1\" > \"$here/updater-started\"\n";
    fs::permissions(tool, fs::perms::owner_all);
    QSettings().setValue(QStringLiteral("maintenance_tool"), QString::fromStdString(tool.string()));
    return dir;
}

TEST(UpdateCheck, CannedAnswers) {
    const std::string block = "<updates>\r\n  <update name=\"zarn\" version=\"2.4.0\" size=\"1\"/>\r\n</updates>\r\n";
    const Answer answers[] = {
        {"none", "Wait...\nthere are no updates available\n", 0, QMessageBox::Close, false, "",
         "<h3>Congratulations! You are running the latest version of zarn</h3>"},
        {"warning", "Warning: could not reach the repository\n", 0, QMessageBox::Close, false, "",
         "<h3>Congratulations! You are running the latest version of zarn</h3>"},
        {"crlf block, No", "version=\"9.9\" before the block\r\n" + block + "version=\"8.0\" after\r\n", 0,
         QMessageBox::No, true, "2.4.0", "<h3>Version 2.4.0 of zarn has been released!</h3>"},
        {"unreadable", "something else entirely\n", 0, QMessageBox::Ok, false, "",
         "The maintenance tool's answer names no new version"},
        {"failed", "", 1, QMessageBox::Ok, false, "", "An error occurred while checking for a software update"},
    };
    for (const Answer& a : answers) {
        const fs::path dir = standInTool(a.text, a.exitCode);
        MaintenanceTool tool;
        QSignalSpy state(&tool, &MaintenanceTool::stateChanged);
        QSignalSpy update(&tool, &MaintenanceTool::hasUpdateChanged);
        QSignalSpy details(&tool, &MaintenanceTool::updateDetailsChanged);
        testing::ModalAnswerer answer(a.button);
        tool.checkUpdate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return state.size() == 2; }, 10000)) << a.name;
        EXPECT_EQ(state.at(1).at(0).value<MaintenanceTool::ProcessState>(), MaintenanceTool::Idle) << a.name;
        EXPECT_EQ(tool.hasUpdate(), a.update) << a.name;
        EXPECT_EQ(update.size(), a.update ? 1 : 0) << a.name;
        EXPECT_EQ(details.size(), a.update ? 1 : 0) << a.name;
        EXPECT_EQ(tool.newVersion(), QString::fromLatin1(a.version)) << a.name;
        ASSERT_EQ(answer.texts.size(), 1) << a.name;
        EXPECT_TRUE(answer.texts[0].startsWith(QString::fromLatin1(a.boxText))) << a.name << ": "
                                                                                 << answer.texts[0].toStdString();
        EXPECT_FALSE(tool.updateAccepted()) << a.name;
        EXPECT_FALSE(fs::exists(dir / "updater-started")) << a.name;
    }
}

TEST(UpdateCheck, YesStartsTheUpdaterAndAMissingToolIsReported) {
    const fs::path dir =
        standInTool("<updates>\n<update version=\"2.4.0\"/>\n</updates>\n", 0);
    {
        MaintenanceTool tool;
        QSignalSpy state(&tool, &MaintenanceTool::stateChanged);
        testing::ModalAnswerer answer(QMessageBox::Yes);
        tool.checkUpdate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return state.size() == 2; }, 10000));
        EXPECT_TRUE(tool.updateAccepted());
        EXPECT_TRUE(tool.startMaintenanceTool(MaintenanceTool::StartUpdater));
        ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(dir / "updater-started"); }, 10000));
        std::ifstream in(dir / "updater-started");
        std::string arg;
        in >> arg;
        EXPECT_EQ(arg, "--start-updater");
    }
    QSettings().setValue(QStringLiteral("maintenance_tool"), QString::fromStdString((dir / "missing").string()));
    MaintenanceTool tool;
    QSignalSpy state(&tool, &MaintenanceTool::stateChanged);
    testing::ModalAnswerer answer;
    tool.checkUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isEmpty(); }, 10000));
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_TRUE(answer.texts[0].contains(QStringLiteral("cannot be run")));
    QSettings().remove(QStringLiteral("maintenance_tool"));
}

}  // namespace
}  // namespace zarn::gui
