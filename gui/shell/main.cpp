// zarn: program entry with the main window.
//
// zarn [--nogui] [--auto] [--test] [file1] [file2]
// Without a display or with --nogui the engine runs file1 in batch; with a
// display the main window opens, the engine starts (running file1 when
// given) and the event loop runs. --auto ends after the run; --test runs
// instruction files through the window.
#include <QApplication>
#include <QCommandLineParser>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <clocale>
#include <cstdio>
#include <iostream>
#include <memory>

#include "common/element_colors.h"
#include "common/name_tables.h"
#include "driver/engine_driver.h"
#include "shell/app_start.h"
#include "shell/main_window.h"

using namespace zarn;
using namespace zarn::gui;

int main(int argc, char** argv) {
    std::unique_ptr<QCoreApplication> app(createApplication(argc, argv));
    const bool widgets = qobject_cast<QApplication*>(app.get()) != nullptr;
    if (widgets) QApplication::setWindowIcon(QIcon(QStringLiteral(":/pixmaps/pixmaps/zarn.png")));

    // The molecule library's data: the installed copy beside the program when
    // there is one, otherwise the system's own.
    const QString babel = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/openbabel/data");
    if (QFileInfo(babel).isDir()) qputenv("BABEL_DATADIR", babel.toUtf8());

    QCoreApplication::setApplicationVersion(QStringLiteral(ZARN_VERSION));
    QCoreApplication::setApplicationName(QStringLiteral("zarn"));
    QCoreApplication::setOrganizationName(QStringLiteral("QV"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zarn.invalid"));

    if (QLocale::system().decimalPoint() == QStringLiteral(",")) {
        QLocale::setDefault(QLocale::c());
        std::setlocale(LC_ALL, "C");
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Program for structure solution process from powder diffraction data:"));
    QString input, output, errorText, workFolder;
    bool testFlag = false;
    run_options options;
    options.reserved_real = -1.0f;
    switch (parseCommandLine(parser, input, output, options, errorText, testFlag, workFolder)) {
        case 1:
            std::fputs((errorText + QStringLiteral("\n\n") + parser.helpText()).toLocal8Bit().constData(), stderr);
            return 1;
        case 2:
            std::fputs(versionReport().toLocal8Bit().constData(), stdout);
            return 0;
        case 3:
            parser.showHelp(0);
        default:
            break;
    }
    if (!input.isEmpty()) {
        // A listing given as a relative name stays where the user is.
        if (!output.isEmpty()) output = QFileInfo(output).absoluteFilePath();
        QString folderError;
        const QString folder = enterFileFolder(input, &folderError);
        if (!folderError.isEmpty()) std::fputs((folderError + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
        if (!folder.isEmpty()) {
            QSettings().setValue(QStringLiteral("default_dir"), folder);
            input = QFileInfo(input).fileName();
        }
    }
    QString message;
    const QString support =
        findSupportFolder({QStringLiteral("syminfo.lib"), QStringLiteral("AtomProperties.xen"), QStringLiteral("zarn.spg")},
                          message, QCoreApplication::applicationDirPath());
    setSupportFolder(support);
    if (!widgets) options.no_graphics = 1;
    const QByteArray in = input.toUtf8(), out = output.toUtf8(), sup = support.toUtf8();
    const std::string_view inView(in.constData(), in.size()), outView(out.constData(), out.size()),
        supView(sup.constData(), sup.size());

    if (options.no_graphics == 1) {
        if (support.isEmpty()) {
            std::cerr << "Problem Occurred: " << message.toLocal8Bit().constData() << "\n";
            return 1;
        }
        return engine_batch_entry(options, inView, outView, supView) != 0 ? 1 : 0;
    }

    auto window = std::make_unique<MainWindow>();
    if (!support.isEmpty()) readAtomColours(window.get(), support + QStringLiteral("AtomProperties.xen"));
    window->show();
    if (support.isEmpty()) {
        QMessageBox::critical(window.get(), QStringLiteral("Problem Occurred"), message, QMessageBox::Ok);
        return 1;
    }
    const int ended = startWindowRun(*window, options, testFlag, workFolder, input, output, support);
    if (window->closing()) return 0;
    if (ended >= 0) return ended;
    return app->exec();
}
