// File, stage, run-control, view and help commands of the main window.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>

#include "common/about_dialog.h"
#include "common/file_dialogs.h"
#include "common/highlighter.h"
#include "common/text_editor.h"
#include "dialogs/cell_list_dialog.h"
#include "dialogs/fourier_dialog.h"
#include "dialogs/indexing_dialog.h"
#include "dialogs/solution_dialogs.h"
#include "driver/cell_choice.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/main_window_entries.h"
#include "driver/project_file.h"
#include "driver/space_group_run.h"
#include "driver/trials.h"
#include "pattern/peaks/peak_entries.h"
#include "plot/pattern_dialogs.h"
#include "reciprocal/completion_recycling.h"
#include "shell/app_start.h"
#include "shell/main_window.h"
#include "shell/maintenance_tool.h"

namespace zarn::gui {

namespace {
QString defaultDir() { return QSettings().value(QStringLiteral("default_dir")).toString(); }
void setDefaultDir(const QString& folder) {
    if (!folder.isEmpty()) QSettings().setValue(QStringLiteral("default_dir"), folder);
}
QString baseNameOf(const QString& path) { return QFileInfo(path).completeBaseName(); }
}  // namespace

// ---- Runs -------------------------------------------------------------------

void MainWindow::runFile(const QString& inputPath, const QString& listingPath) {
    if (inputPath.isEmpty() || engineBusy) return;
    projectFile.clear();
    const QString input = QDir::toNativeSeparators(inputPath);
    const QString listing = QDir::toNativeSeparators(listingPath);
    QString folderError;
    const QString folder = enterFileFolder(input, &folderError);
    if (!folderError.isEmpty()) {
        QMessageBox::warning(this, tr("Warning"), folderError);
        return;
    }
    setDefaultDir(folder);
    currentFile = input;
    setWindowTitle(input);
    addRecentFile(input, QStringLiteral("Input"));
    outputFile = listing;
    const QByteArray name = QFileInfo(input).fileName().toUtf8();
    const QByteArray out = listing.toUtf8();
    runStatus = -1;
    runEngineCommand([&] {
        runStatus = run_from_gui(std::string_view(name.constData(), name.size()),
                                 std::string_view(out.constData(), out.size()));
    });
    if (!closeRequested) showPatternIfPlotEmpty();
}

QString MainWindow::examplesFolder() const {
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    const QString folder = home + QStringLiteral("/share/") + QApplication::applicationName() + QStringLiteral("/examples");
    if (!QFileInfo::exists(folder))
        copyFolder(QApplication::applicationDirPath() + QStringLiteral("/../share/zarn/examples"), folder, false);
    return folder;
}

QString MainWindow::lastInputFile() const {
    if (!currentFile.isEmpty()) return currentFile;
    QSettings s;
    const int n = s.beginReadArray(QStringLiteral("zarnrecentfiles"));
    QString found;
    for (int i = 0; i < n && found.isEmpty(); ++i) {
        s.setArrayIndex(i);
        if (s.value(QStringLiteral("FileType")).toString() == QStringLiteral("Input"))
            found = s.value(QStringLiteral("FileName")).toString();
    }
    s.endArray();
    return found;
}

namespace {
MyFileDialog* makeInputDialog(MainWindow* window) {
    auto* dialog = new MyFileDialog(window);
    QObject::connect(dialog, &MyFileDialog::editSelected, window, &MainWindow::on_editSelected);
    dialog->setNameFilter(QStringLiteral("Zarn Input Files (*.zar);;All Files (*.*)"));
    dialog->setWindowTitle(MainWindow::tr("Load Zarn Input File"));
    return dialog;
}
}  // namespace

void MainWindow::on_actionLoad_Go_triggered() {
    if (!inputFileDialog) {
        inputFileDialog = makeInputDialog(this);
        const QString last = lastInputFile();
        if (!last.isEmpty()) {
            inputFileDialog->setDirectory(QFileInfo(last).absolutePath());
            inputFileDialog->selectFile(last);
        } else {
            inputFileDialog->setDirectory(defaultDir());
        }
    }
    if (inputFileDialog->exec() != QDialog::Accepted) return;
    const QStringList files = inputFileDialog->selectedFiles();
    if (files.isEmpty()) return;
    runFile(files.first(), QFileInfo(files.first()).absolutePath() + QLatin1Char('/') + inputFileDialog->outputFileName);
}

void MainWindow::on_actionLoad_Examples_triggered() {
    const QString folder = examplesFolder();
    if (!inputFileDialog) inputFileDialog = makeInputDialog(this);
    inputFileDialog->setDirectory(folder);
    if (inputFileDialog->exec() != QDialog::Accepted) return;
    const QStringList files = inputFileDialog->selectedFiles();
    if (files.isEmpty()) return;
    runFile(files.first(), QFileInfo(files.first()).absolutePath() + QLatin1Char('/') + inputFileDialog->outputFileName);
}

void MainWindow::on_editSelected(const QString& fileName, MyFileDialog* dialog) {
    if (dialog) dialog->setModal(false);
    auto* editor = new TextEditor(this);
    editHighlighter = new Highlighter(editor->textEdit()->document());
    editHighlighter->addStandardRules();
    editor->loadFile(fileName);
    editor->setEditable(true);
    editor->askFileNameOnSave = false;
    editor->exec();
    if (dialog) dialog->setModal(true);
}

void MainWindow::openRecentFile() {
    auto* action = qobject_cast<QAction*>(sender());
    if (!action) return;
    const QString path = action->data().toString();
    if (!QFileInfo::exists(path)) {
        QMessageBox::critical(this, tr("Error"), path + tr(" does not exist."));
        return;
    }
    const int position = action->text().section(QLatin1Char('.'), 0, 0).toInt();
    QSettings s;
    const int n = s.beginReadArray(QStringLiteral("zarnrecentfiles"));
    QString type;
    if (position >= 1 && position <= n) {
        s.setArrayIndex(position - 1);
        type = s.value(QStringLiteral("FileType")).toString();
    }
    s.endArray();
    const QString listing = stripExtension(path) + QStringLiteral(".out");
    if (type == QStringLiteral("Data")) {
        const QByteArray file = QDir::toNativeSeparators(path).toUtf8(), out = listing.toUtf8();
        int status = -1;
        runEngineCommand([&] {
            open_pattern_from_gui(file.constData(), static_cast<int>(file.size()), out.constData(),
                                  static_cast<int>(out.size()), 0, &status);
        });
        if (status == 0) {
            currentFile = path;
            outputFile = listing;
            setWindowTitle(currentFile);
        }
    } else if (type == QStringLiteral("Project")) {
        if (loadProject(path)) {
            currentFile = path;
            outputFile = listing;
            setWindowTitle(currentFile);
        }
    } else if (type == QStringLiteral("Input")) {
        runFile(path, listing);
    }
    // "Structure" entries need the structure import, which this build lacks.
}

int MainWindow::importPatterns(const QStringList& files) {
    if (files.isEmpty() || engineBusy) return 0;
    const QFileInfo first(files.first());
    const QString listing =
        QDir::toNativeSeparators(first.absolutePath() + QLatin1Char('/') + first.completeBaseName() + QStringLiteral(".out"));
    QString folderError;
    enterFileFolder(files.first(), &folderError);
    if (!folderError.isEmpty()) {
        QMessageBox::warning(this, tr("Warning"), folderError);
        return 0;
    }
    const QByteArray out = listing.toUtf8();
    int read = 0;
    QString firstRead;
    for (int i = 0; i < files.size(); ++i) {
        const QByteArray file = QDir::toNativeSeparators(files.at(i)).toUtf8();
        int status = -1;
        runEngineCommand([&] {
            open_pattern_from_gui(file.constData(), static_cast<int>(file.size()), out.constData(),
                                  static_cast<int>(out.size()), i, &status);
        });
        if (status == 0 && ++read == 1) firstRead = files.at(i);
    }
    // The job's file is the first one that loaded: a file that failed is
    // neither current nor recent.
    if (read > 0) {
        setDefaultDir(first.absolutePath());
        outputFile = listing;
        currentFile = firstRead;
        setWindowTitle(currentFile);
        addRecentFile(firstRead, QStringLiteral("Data"));
    }
    return read;
}

void MainWindow::on_actionImport_Diffraction_Pattern_triggered() {
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("Import Diffraction Pattern From"), defaultDir(),
        QStringLiteral("All files (*.*);;All Powder Diffraction Data (*.dat *.xy *.rtv *.gda *.xye *.xrdml *.pow);;"
                       "ASCII profile [start,step,end,intensities] (*.dat *.pow);;"
                       "XY profile [2theta and intensities in two colomuns] (*.xy *.pow);;GSAS data (*.gda);;"
                       "CIF powder data (*.rtv *.cif);;CCDC Mercury data (*.xye);;Siemens data (*.uxd);;"
                       "Sietronics Sieray data (*.cpi);;XDD data (*.xdd);;DBWS data (*.dbw);;XDA data (*.xda);;"
                       "Philips UDF data (*.udf);;PANalytical XRDML data (*.xrdml)"),
        nullptr);
    importPatterns(files);
}

bool MainWindow::loadProject(const QString& path) {
    const QByteArray bytes = QDir::toNativeSeparators(path).toUtf8();
    int result = -1;
    runEngineCommand([&] { result = load_project_from_gui(bytes.constData(), static_cast<int>(bytes.size())); });
    // A project whose structure file was refused is loaded all the same.
    return result == PROJECT_LOADED || result == PROJECT_STORE_REFUSED;
}

void MainWindow::on_actionLoad_Project_triggered() {
    QString selected = QStringLiteral("zarn");
    const QString file = QFileDialog::getOpenFileName(this, tr("Load Zarn Project"), defaultDir(),
                                                      QStringLiteral("Zarn Project (*.zarn)"), &selected);
    if (file.isEmpty()) return;
    setDefaultDir(QFileInfo(file).absolutePath());
    if (loadProject(file)) {
        currentFile = QDir::toNativeSeparators(file);
        setWindowTitle(currentFile);
        addRecentFile(currentFile, QStringLiteral("Project"));
    }
}

void MainWindow::on_actionSave_Project_As_triggered() {
    QString filter = QStringLiteral("Zarn Project (*.zarn)");
    const QString name = getSaveFileNameWithOptions(this, tr("Save Project As"), defaultDir(), baseNameOf(currentFile),
                                                    QStringLiteral("Zarn Project (*.zarn)"), QStringLiteral("zarn"),
                                                    filter, nullptr);
    if (name.isEmpty()) return;
    projectFile = QDir::toNativeSeparators(name);
    saveProjectTo(projectFile);
}

void MainWindow::on_actionSave_Project_triggered() {
    if (projectFile.isEmpty())
        on_actionSave_Project_As_triggered();
    else
        saveProjectTo(projectFile);
}

void MainWindow::on_actionView_Output_File_triggered() {
    qInfo().noquote() << "OUTFile: " + QFileInfo(outputFile).absoluteFilePath();
    if (outputFile.isEmpty()) {
        QMessageBox::warning(this, tr("Warning"), tr("Cannot find the output file!"));
        return;
    }
    outputViewer->loadFile(outputFile);
    outputViewer->show();
}

void MainWindow::on_actionSummary_triggered() {
    // A file of this window's own in the temporary folder, kept while the
    // window lives (the viewer may reload it) and removed with the window.
    if (!summaryFile) {
        summaryFile = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/zarn-summary-XXXXXX.txt"), this);
        if (!summaryFile->open()) {
            QMessageBox::warning(this, tr("Warning"),
                                 tr("Cannot create the summary file: %1").arg(summaryFile->errorString()));
            delete summaryFile;
            summaryFile = nullptr;
            return;
        }
        summaryFile->close();
    }
    const QString path = QDir::toNativeSeparators(summaryFile->fileName());
    const QByteArray bytes = path.toUtf8();
    if (!runEngineCommand([&] { write_job_summary(bytes.constData(), static_cast<int>(bytes.size())); })) return;
    outputViewer->loadFile(path);
    outputViewer->show();
}

bool MainWindow::savePicture(const QString& path, bool transparent, double scale) {
    // The suffix decides the format whatever its letter case; an unknown
    // suffix or a failed write is reported, never passed over.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QStringList known = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                               QStringLiteral("jpe"), QStringLiteral("bmp"), QStringLiteral("pdf")};
    if (!known.contains(suffix)) {
        QMessageBox::warning(this, tr("Warning"),
                             tr("%1 was not written: the picture formats are PNG, PDF, BMP and JPEG.")
                                 .arg(QDir::toNativeSeparators(path)));
        return false;
    }
    XpdViewWidget* plot = ui->xpdWidget;
    if (transparent) {
        plot->setBackground(Qt::NoBrush);
        if (plot->axisRect(0)) plot->axisRect(0)->setBackground(Qt::NoBrush);
    }
    const int w = plot->width(), h = plot->height();
    bool written = false;
    if (suffix == QStringLiteral("png"))
        written = plot->savePng(path, w, h, scale, -1, 96);
    else if (suffix == QStringLiteral("bmp"))
        written = plot->saveBmp(path, w, h, scale, 96);
    else if (suffix == QStringLiteral("pdf"))
        written = plot->savePdf(path, w, h, QCP::epAllowCosmetic, QString(), QString());
    else
        written = plot->saveJpg(path, w, h, scale, -1, 96);
    if (transparent) {
        const PlotSettings s = plot->plotSettings();
        s.applyBackground(plot);
        s.applyLayerBackground(plot);
        plot->replot();
    }
    if (!written)
        QMessageBox::warning(this, tr("Warning"), tr("Cannot write the picture %1").arg(QDir::toNativeSeparators(path)));
    return written;
}

void MainWindow::onActionImagePowderPatternTriggered() {
    QSettings s;
    QString filter = s.value(QStringLiteral("zarnimagefilter")).toString();
    int option = 1;
    const QString name = getSaveFileNameWithOptions(
        this, tr("Export Image As"), defaultDir(), baseNameOf(currentFile),
        QStringLiteral("PNG (*.png);;PDF (*.pdf);;BMP (*.bmp);;JPEG (*.jpeg *jpg *jpe)"), QStringLiteral("png"),
        filter, &option);
    s.setValue(QStringLiteral("zarnimagefilter"), filter);
    if (name.isEmpty()) return;
    setDefaultDir(QFileInfo(name).absolutePath());
    // The image-settings dialog belongs to the structure viewer: the picture
    // is written at the plot's own size, transparent when the box was ticked.
    savePicture(name, option == 2, 1.0);
}

// ---- Stage commands ---------------------------------------------------------

void MainWindow::on_actionRange_triggered() {
    if (engineBusy) return;
    rangeDialog->show();
    rangeDialog->loadRange(ui->xpdWidget);
}

void MainWindow::actionIntervalsTriggered() {
    if (engineBusy) return;
    intervalsDialog->loadIntervals(ui->xpdWidget);
    intervalsDialog->show();
}

void MainWindow::on_actionSmoothing_triggered() {
    if (engineBusy) return;
    smoothingDialog->loadSmoothing();
    smoothingDialog->show();
}

void MainWindow::on_actionPeak_Search_Conditions_triggered() {
    if (engineBusy) return;
    peakSearchDialog->loadConditions();
    peakSearchDialog->show();
}

void MainWindow::on_actionPeak_Search_triggered() { runEngineCommand([] { run_peak_search_from_menu(); }); }

void MainWindow::on_actionCell_List_triggered() { runEngineCommand([] { cell_list_action(); }); }

void MainWindow::showIndexingDialog(int program) {
    if (engineBusy) return;
    indexingDialog->setIndexingProgram(program);
    indexingDialog->show();
    indexingDialog->raise();
    indexingDialog->activateWindow();
}

void MainWindow::on_actionK_Alvor_triggered() { showIndexingDialog(0); }
void MainWindow::on_actionDICVOL_triggered() { showIndexingDialog(1); }
void MainWindow::on_actionMcMaille_triggered() { showIndexingDialog(2); }

void MainWindow::showIndexingOutput(int program, const QString& missing) {
    const QString name = indexingDialog->outputFileName(program);
    if (name.isNull() || !QFileInfo(name).isFile()) {
        QMessageBox::warning(this, tr("Error"), missing);
        return;
    }
    outputViewer->loadFile(name);
    outputViewer->show();
}

void MainWindow::on_actionOutputK_ALVOR09_triggered() {
    showIndexingOutput(0, tr("Can't find the KALVOR09 output file"));
}
void MainWindow::on_actionOutputDICVOL14_triggered() {
    showIndexingOutput(1, tr("Can't find the DICVOL14 output file"));
}
void MainWindow::on_actionOutputMcMaille_triggered() {
    showIndexingOutput(2, tr("Can't find the MCMAILLE output file"));
}

void MainWindow::on_actionDirect_Methods_triggered() {
    if (engineBusy) return;
    directMethodsDialog->initFromEngine();
    directMethodsDialog->show();
    directMethodsDialog->raise();
    directMethodsDialog->activateWindow();
}

void MainWindow::on_actionFourier_triggered() {
    if (engineBusy) return;
    fourierDialog->updateFromEngine();
    fourierDialog->show();
    fourierDialog->raise();
}

void MainWindow::on_actionExplore_Trials_triggered() { runEngineCommand([] { open_trial_explorer(); }); }

bool MainWindow::runDialogCommand(const std::function<void()>& call) { return runEngineCommand(call); }

void MainWindow::exportCellList() {
    QSettings s;
    QString filter = QStringLiteral("*.txt");
    const QString name = getSaveFileNameWithOptions(cellListDialog, tr("Export List As"), defaultDir(),
                                                    baseNameOf(currentFile), QStringLiteral("*.txt;;*.zar"),
                                                    QStringLiteral("txt"), filter, nullptr);
    if (name.isEmpty()) return;
    setDefaultDir(QFileInfo(name).absolutePath());
    const QByteArray path = name.toUtf8();
    guardedEngineCall([&] { export_cell_list(path.constData(), static_cast<int>(path.size())); });
}

void MainWindow::selectViewerAtoms(const QList<int>& atoms) {
    // The structure viewer is not in this build: nothing to select.
    (void)atoms;
}

void MainWindow::on_actionSpace_Group_List_triggered() { runEngineCommand([] { choose_space_group_from_list(); }); }

void MainWindow::on_actionFourier_Recycling_triggered() {
    runEngineCommand([] { recycle_fourier_from_main_window(); });
}

// ---- Run control ------------------------------------------------------------

void MainWindow::on_actionStop_triggered() {
    set_user_request(1);
    emit ui->actionNext->triggered(true);
    emit actionStopTriggered();
}

void MainWindow::on_actionSkip_triggered() { set_user_request(2); }

void MainWindow::actionCycleTriggered() {
    set_user_request(3);
    emit ui->actionNext->triggered(true);
    emit actionStopTriggered();
}

void MainWindow::actionProfileTriggered(bool checked) {
    guardedEngineCall([checked] { set_profile_curves_shown(checked ? 1 : 0); });
}

// ---- View and help ----------------------------------------------------------

void MainWindow::on_actionAutoscale_triggered() { ui->xpdWidget->autoscaleY(); }

void MainWindow::on_actionReset_Zoom_triggered() { ui->xpdWidget->resetZoom(); }

void MainWindow::on_actionDefault_Layout_triggered() {
    restoreState(defaultLayout);
    resizeDocks({ui->dockWidget, ui->dockWidget_2}, {50, 50}, Qt::Horizontal);
}

void MainWindow::openOnlineHelp(const QString& topic) {
    const QString base = QSettings().value(QStringLiteral("documentation_url")).toString();
    if (base.isEmpty()) {
        QMessageBox::information(this, tr("Documentation"),
                                 tr("No documentation address is set (setting \"documentation_url\")."));
        return;
    }
    QDesktopServices::openUrl(QUrl(base + topic));
}

void MainWindow::actionDocumentationHtmlTriggered() { openOnlineHelp(QString()); }

void MainWindow::on_actionAbout_triggered() {
    aboutDialog->show();
    aboutDialog->raise();
}

MaintenanceTool* MainWindow::on_actionCheck_for_Updates_triggered() {
    auto* tool = new MaintenanceTool(this);
    connect(tool, &MaintenanceTool::stateChanged, this, [tool](MaintenanceTool::ProcessState state) {
        if (state != MaintenanceTool::Idle) return;
        if (tool->hasUpdate() && tool->updateAccepted()) tool->startMaintenanceTool(MaintenanceTool::StartUpdater);
        tool->deleteLater();
    });
    tool->checkUpdate();
    return tool;
}

void MainWindow::actionDocumentationPdfTriggered() {
    openOnlineHelp(QSettings().value(QStringLiteral("documentation_pdf"), QStringLiteral("zarn.pdf")).toString());
}

}  // namespace zarn::gui
