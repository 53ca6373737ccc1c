// Program start: the application object (a widget application, or a console
// application with "--nogui" or without a display), the command line, the
// support-folder search, the test batch, and the small file utilities the
// shell shares.
#pragma once

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "driver/engine_driver.h"

namespace zarn::gui {

class MainWindow;

/// Whether the toolkit can open a display: QT_QPA_PLATFORM names a platform
/// that needs none, or WAYLAND_DISPLAY is set, or DISPLAY names a reachable
/// X server (a local display's socket exists).
bool displayAvailable();

/// The application object; a console application when "--nogui" is among the
/// arguments or no display can be opened (then after a framed warning).
QCoreApplication* createApplication(int& argc, char** argv);

/// 0 go on, 1 error (errorText), 2 version asked, 3 help asked.
int parseCommandLine(QCommandLineParser& parser, QString& inputFile, QString& outputFile, run_options& options,
                     QString& errorText, bool& testFlag, QString& workFolder);

/// The version report: name, version, build date and build information.
QString versionReport();

/// The support folder holding the required files, with a trailing "/"; empty
/// with `message` saying why when neither candidate holds them.
QString findSupportFolder(const QStringList& requiredFiles, QString& message, const QString& programFolder);

/// The test batch of the window road: starts the engine, then runs the given
/// instruction file twice, or every "*.zar" of the work folder once.
void runTestMode(MainWindow& window, run_options options, const QString& workFolder, const QString& inputFile,
                 const QString& outputFile, const QString& supportFolder, int& status);

/// The start of a window run, after the window is shown: runs the file given
/// on the command line (or the test batch). Returns the program's exit status
/// when it ends here (--auto: 1 after an error, else 0), or -1 when the event
/// loop is to run: an engine error on the file (a damaged project, a wrong
/// cell) leaves the window open with what it has shown.
int startWindowRun(MainWindow& window, run_options options, bool testFlag, const QString& workFolder,
                   const QString& inputFile, const QString& outputFile, const QString& supportFolder);

bool copyFolder(const QString& source, const QString& destination, bool overwrite);
QStringList findFiles(const QString& folder, const QString& pattern);
QStringList findProgramInPath(const QString& name);
/// The path without its file name's extension (from the name's last "."); a
/// name without one, or whose only "." leads it, is left unchanged.
QString stripExtension(const QString& path);
/// Makes the file's folder current and returns it; empty for an empty path,
/// and empty with `error` saying why when the folder cannot be entered.
QString enterFileFolder(const QString& path, QString* error = nullptr);

}  // namespace zarn::gui
