// The program's command line, run as a separate process: the no-graphics
// option and its single-dash look-alike, too many names, test mode with
// instruction files named with and without ".zar", a folder of them (a
// dotted folder name included) and a system that writes decimal commas.
#include <QProcess>
#include <QProcessEnvironment>
#include <fstream>
#include <gtest/gtest.h>

#include "gui_test_support.h"

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ProgramRun runProgram(const QStringList& arguments, const fs::path& folder,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QString::fromStdString(folder.string()));
    program.start(QStringLiteral(ZARN_BINARY_DIR "/bin/zarn"), arguments);
    ProgramRun run;
    if (!program.waitForStarted(20000) || !program.waitForFinished(180000)) {
        program.kill();
        program.waitForFinished(5000);
        return run;
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

// A short job: the PbSO4 pattern read and its reflections generated.
void writeShortJob(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    if (!fs::exists(folder / "PBSO4_xray.gda"))
        fs::copy_file(fs::path(ZARN_SOURCE_DIR) / "examples/pbso4/PBSO4_xray.gda", folder / "PBSO4_xray.gda");
    std::ofstream(folder / name) << "%nowindow\n%job short\n%data\n   pattern PBSO4_xray.gda\n"
                                    "   wavelength 1.5405 1.5443 0.5\n   cell 8.48 5.40 6.96 90.0 90.0 90.0\n"
                                    "   spacegroup P n m a\n   content Pb4 S4 O16\n%end\n";
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(CommandLine, OptionsAndNames) {
    const fs::path dir = testing::freshFolder("command_line");
    writeShortJob(dir, "job.zar");
    // The batch road: the listing beside the input, no window.
    const ProgramRun batch = runProgram({QStringLiteral("--nogui"), QStringLiteral("job.zar")}, dir);
    EXPECT_EQ(batch.exitCode, 0) << batch.err.toStdString();
    EXPECT_TRUE(fs::exists(dir / "job.out"));
    // The single-dash form is a group of unknown one-letter options.
    const ProgramRun dash = runProgram({QStringLiteral("-nogui"), QStringLiteral("job.zar")}, dir);
    EXPECT_EQ(dash.exitCode, 1);
    EXPECT_TRUE(dash.err.contains(QStringLiteral("Unknown option"))) << dash.err.toStdString();
    EXPECT_TRUE(dash.err.contains(QStringLiteral("Run the program without graphics")));
    const ProgramRun three = runProgram({QStringLiteral("--nogui"), QStringLiteral("a"), QStringLiteral("b"),
                                         QStringLiteral("c")},
                                        dir);
    EXPECT_EQ(three.exitCode, 1);
    EXPECT_TRUE(three.err.startsWith(QStringLiteral("Several 'name' arguments specified.\n\n")));
    const ProgramRun version = runProgram({QStringLiteral("--version")}, dir);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("zarn Version "))) << version.out.toStdString();
}

TEST(CommandLine, TestModeNamesAndFolders) {
    const fs::path dir = testing::freshFolder("test_mode");
    writeShortJob(dir, "plain.zar");
    writeShortJob(dir, "UPPER.ZAR");
    // A name without the ending gets ".zar"; its listing takes ".out".
    ProgramRun run = runProgram({QStringLiteral("--test"), QStringLiteral("plain")}, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(fs::exists(dir / "plain.out"));
    // An ending in capitals is used unchanged.
    run = runProgram({QStringLiteral("--test"), QStringLiteral("UPPER.ZAR")}, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(fs::exists(dir / "UPPER.out"));
    EXPECT_FALSE(fs::exists(dir / "UPPER.ZAR.zar"));

    // A folder: every instruction file in it and below, each listing beside
    // its file, a dot in a folder name left alone.
    const fs::path jobs = dir / "jobs.v2";
    writeShortJob(jobs, "first.zar");
    writeShortJob(jobs / "inner", "second.zar");
    run = runProgram({QStringLiteral("--test"), QString::fromStdString(jobs.string())}, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(fs::exists(jobs / "first.out"));
    EXPECT_TRUE(fs::exists(jobs / "inner" / "second.out"));
    EXPECT_FALSE(fs::exists(dir / "jobs.out"));
    EXPECT_EQ(readText(jobs / "first.out").find("ends in error"), std::string::npos);
    // Outside test mode a folder argument only starts the engine.
    run = runProgram({QStringLiteral("--auto"), QString::fromStdString(jobs.string())}, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
}

TEST(CommandLine, DecimalCommaLocale) {
    const QString locale = QStringLiteral("de_DE.UTF-8");
    QProcess list;
    list.start(QStringLiteral("locale"), {QStringLiteral("-a")});
    list.waitForFinished(10000);
    const QString available = QString::fromLocal8Bit(list.readAllStandardOutput()).toLower();
    if (!available.contains(QStringLiteral("de_de.utf8")))
        GTEST_SKIP() << "The locale de_DE.UTF-8 is not installed (Debian package locales); not tested";
    const fs::path dir = testing::freshFolder("comma_locale");
    writeShortJob(dir, "job.zar");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), locale);
    const ProgramRun run = runProgram({QStringLiteral("--test"), QStringLiteral("job.zar")}, dir, environment);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const std::string listing = readText(dir / "job.out");
    EXPECT_EQ(listing.find("ends in error"), std::string::npos);
    EXPECT_NE(listing.find("8.48"), std::string::npos);  // the cell read with decimal points
}

}  // namespace
}  // namespace zarn::gui
