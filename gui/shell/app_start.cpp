#include "shell/app_start.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <algorithm>

#include "common/interface_utils.h"
#include "shell/main_window.h"

namespace zarn::gui {

bool displayAvailable() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM").split(':').value(0).trimmed();
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray display = qgetenv("DISPLAY");
    auto xReachable = [&display]() {
        if (display.isEmpty()) return false;
        // ":N" or ":N.S" is a local server with a socket; "host:N" is remote.
        if (display.startsWith(':')) {
            const QByteArray number = display.mid(1).split('.').value(0);
            return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + QString::fromLatin1(number));
        }
        return true;
    };
    if (!platform.isEmpty()) {
        if (platform == "xcb") return xReachable();
        if (platform.startsWith("wayland")) return !wayland.isEmpty();
        return true;  // offscreen, minimal, vnc, eglfs, linuxfb: no display needed
    }
    return !wayland.isEmpty() || xReachable();
}

QCoreApplication* createApplication(int& argc, char** argv) {
    bool nogui = false;
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--nogui") == 0) nogui = true;
    if (!nogui) {
        if (displayAvailable()) return new QApplication(argc, argv);
        qWarning().noquote() << boxText(QStringLiteral("The Display cannot be accessed !!!\nProgram will go on without graphics"), 50);
    }
    return new QCoreApplication(argc, argv);
}

int parseCommandLine(QCommandLineParser& parser, QString& inputFile, QString& outputFile, run_options& options,
                     QString& errorText, bool& testFlag, QString& workFolder) {
    parser.addPositionalArgument(QStringLiteral("file1"), QStringLiteral("Input file, optionally"),
                                 QStringLiteral("[file1]"));
    parser.addPositionalArgument(QStringLiteral("file2"), QStringLiteral("Output file, optionally"),
                                 QStringLiteral("[file2]"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption nogui(QStringLiteral("nogui"), QStringLiteral("Run the program without graphics"));
    const QCommandLineOption automatic(QStringLiteral("auto"), QStringLiteral("Run the program in automatic mode"));
    const QCommandLineOption test(QStringLiteral("test"), QStringLiteral("Run the program in test mode"));
    parser.addOption(nogui);
    parser.addOption(automatic);
    parser.addOption(test);
    if (!parser.parse(QCoreApplication::arguments())) {
        errorText = parser.errorText();
        return 1;
    }
    if (parser.isSet(version)) return 2;
    if (parser.isSet(help)) return 3;
    options.no_graphics = parser.isSet(nogui) ? 1 : 0;
    options.automatic_mode = parser.isSet(automatic) ? 1 : 0;
    options.reserved = 0;
    options.reserved_real = -1.0f;
    testFlag = parser.isSet(test);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 2) {
        errorText = QStringLiteral("Several 'name' arguments specified.");
        return 1;
    }
    if (!positional.isEmpty()) {
        if (QFileInfo(positional.first()).isDir()) {
            workFolder = positional.first();
        } else {
            inputFile = positional.first();
            if (positional.size() == 2) outputFile = positional.at(1);
        }
    }
    return 0;
}

QString versionReport() {
    const BuildInfoTexts info = buildInfoTexts();
    return QStringLiteral("%1 Version %2\n%3\n%4\n%5\n")
        .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
             QStringLiteral("Created on %1").arg(info.buildDate), info.compiledOn, info.guiLibrary);
}

QString findSupportFolder(const QStringList& requiredFiles, QString& message, const QString& programFolder) {
    const QString app = QCoreApplication::applicationName().toLower();
    const QStringList candidates = {QFileInfo(programFolder).absolutePath() + QStringLiteral("/share/") + app +
                                        QLatin1Char('/'),
                                    programFolder + QLatin1Char('/') + app + QStringLiteral("dir/")};
    message.clear();
    for (const QString& c : candidates) {
        if (!QFileInfo(c).isDir()) continue;
        message.clear();
        for (const QString& f : requiredFiles) {
            if (!QFileInfo::exists(c + f)) {
                if (!message.isEmpty()) message += QLatin1Char('\n');
                message += QStringLiteral("Program file not found: ") + c + f;
            }
        }
        if (message.isEmpty()) return QDir::cleanPath(QFileInfo(c).absoluteFilePath()) + QLatin1Char('/');
    }
    if (message.isEmpty()) message = QStringLiteral("Folder not found: ") + candidates.first();
    return QString();
}

void runTestMode(MainWindow& window, run_options options, const QString& workFolder, const QString& inputFile,
                 const QString& outputFile, const QString& supportFolder, int& status) {
    const QByteArray support = supportFolder.toUtf8();
    window.runEngineCommand(
        [&] { status = engine_batch_entry(options, "", "", std::string_view(support.constData(), support.size())); });
    if (!inputFile.isEmpty()) {
        const QString input = inputFile.endsWith(QStringLiteral(".zar"), Qt::CaseInsensitive)
                                  ? inputFile
                                  : inputFile + QStringLiteral(".zar");
        const QString listing = outputFile.isEmpty() ? stripExtension(input) + QStringLiteral(".out") : outputFile;
        window.runFile(input, listing);
        if (!window.closing()) window.runFile(input, listing);
        return;
    }
    const QString folder = workFolder.isEmpty() ? window.examplesFolder() : workFolder;
    for (const QString& path : findFiles(folder, QStringLiteral("*.zar"))) {
        if (window.closing()) return;
        window.runFile(path, stripExtension(path) + QStringLiteral(".out"));
    }
}

int startWindowRun(MainWindow& window, run_options options, bool testFlag, const QString& workFolder,
                   const QString& inputFile, const QString& outputFile, const QString& supportFolder) {
    int status = 0;
    if (testFlag) {
        options.automatic_mode = 1;
        runTestMode(window, options, workFolder, inputFile, outputFile, supportFolder, status);
    } else {
        const QByteArray in = inputFile.toUtf8(), out = outputFile.toUtf8(), sup = supportFolder.toUtf8();
        window.runEngineCommand([&] {
            status = engine_batch_entry(options, std::string_view(in.constData(), in.size()),
                                        std::string_view(out.constData(), out.size()),
                                        std::string_view(sup.constData(), sup.size()));
        });
    }
    if (options.automatic_mode == 1) return status != 0 ? 1 : 0;
    if (!window.closing()) window.showPatternIfPlotEmpty();
    // The error has been shown; the window stays for the user to go on.
    return -1;
}

bool copyFolder(const QString& source, const QString& destination, bool overwrite) {
    QDir dest(destination);
    if (!dest.exists() && !QDir().mkpath(destination)) return false;
    const QDir src(source);
    const auto entries =
        src.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& e : entries) {
        const QString target = destination + QLatin1Char('/') + e.fileName();
        if (e.isDir()) {
            if (!copyFolder(e.absoluteFilePath(), target, overwrite)) return false;
        } else {
            if (overwrite && QFileInfo::exists(target)) QFile::remove(target);
            if (!QFile::copy(e.absoluteFilePath(), target)) return false;
        }
    }
    return true;
}

QStringList findFiles(const QString& folder, const QString& pattern) {
    QStringList out;
    QDirIterator it(folder, {pattern}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out.append(it.next());
    return out;
}

QStringList findProgramInPath(const QString& name) {
    QStringList out;
    const QString path = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
    if (path.isEmpty()) return out;
    // The folders of PATH are separated by ":" on this platform.
    for (const QString& part : path.split(QDir::listSeparator())) {
        const QDir dir(part.isEmpty() ? QStringLiteral(".") : part);
        for (const QFileInfo& f : dir.entryInfoList({name}, QDir::Files)) out.append(f.absoluteFilePath());
    }
    return out;
}

QString stripExtension(const QString& path) {
    // Only the file name's own extension goes: a dot in a folder name stays.
    const auto slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const auto nameStart = slash + 1;
    const auto dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= nameStart) return path;
    return path.left(dot);
}

QString enterFileFolder(const QString& path, QString* error) {
    if (path.isEmpty()) return QString();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir::setCurrent(folder)) {
        if (error) *error = QCoreApplication::translate("zarn", "Cannot enter the folder %1").arg(QDir::toNativeSeparators(folder));
        return QString();
    }
    return folder;
}

}  // namespace zarn::gui
