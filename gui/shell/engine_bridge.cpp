#include "shell/engine_bridge.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTableWidget>

#include "base/frontend_bridge.h"
#include "common/info_table.h"
#include "common/interface_utils.h"
#include "common/list_dialogs.h"
#include "driver/list_choice.h"
#include "pattern/pattern_readers.h"
#include "dialogs/process_dialog.h"
#include "plot/wave_dialog.h"
#include "shell/main_window.h"

namespace zarn::gui {

namespace {
QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

void pump(int p) {
    if (p == 1) QCoreApplication::processEvents();
}

XpdViewWidget* plot() { return mainWindow() ? mainWindow()->xpdViewWidget() : nullptr; }
}  // namespace

BridgeState& bridgeState() {
    static BridgeState state;
    return state;
}

int bridgeShowMessage(std::string_view title, std::string_view body, int kind) {
    MainWindow* w = mainWindow();
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    switch (kind) {
        case 1: icon = QMessageBox::Information; break;
        case 2:
        case 3:
            icon = QMessageBox::Question;
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
            defaultButton = kind == 2 ? QMessageBox::Ok : QMessageBox::Cancel;
            break;
        case 4:
        case 5:
            icon = QMessageBox::Question;
            buttons = QMessageBox::Yes | QMessageBox::No;
            defaultButton = kind == 4 ? QMessageBox::Yes : QMessageBox::No;
            break;
        case 7: icon = QMessageBox::Warning; break;
        case 8:
        case 9: icon = QMessageBox::Critical; break;
        default: return 0;
    }
    WaitCursorPause pause;
    QMessageBox box(icon, text(title), text(body), buttons, w);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    const int answer = box.exec();
    switch (answer) {
        case QMessageBox::Ok:
        case QMessageBox::Yes: return buttons == QMessageBox::Ok ? 0 : 1;
        case QMessageBox::Cancel:
        case QMessageBox::No: return 2;
        default: return (kind >= 2 && kind <= 5) ? 2 : 0;
    }
}

void bridgeChooseFromStringList(std::string_view title, std::string_view label, int rows, int columns, int preview,
                                int& choice) {
    StringListDialog dialog(mainWindow());
    dialog.setWindowTitle(text(title));
    dialog.setLabelText(text(label));
    dialog.setTableSize(rows, columns);
    dialog.setCurrentRow(choice - 1);
    char buffer[81];
    QStringList headers;
    for (int i = 1; i <= columns; ++i) {
        buffer[0] = '\0';
        get_list_item(i, buffer);
        buffer[80] = '\0';
        headers.append(QString::fromUtf8(buffer));
    }
    dialog.setHeaderLabels(headers);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c) {
            buffer[0] = '\0';
            get_list_cell(r, c, buffer);
            buffer[80] = '\0';
            dialog.setItemText(r - 1, c - 1, QString::fromUtf8(buffer));
        }
    // A preview of each clicked row needs the engine's trial loader, which
    // this build does not have: the rows are chosen without one.
    (void)preview;
    WaitCursorPause pause;
    choice = dialog.exec() == QDialog::Accepted ? dialog.currentRow() + 1 : 1;
}

void bridgeChooseSpaceGroup(const SPACE_GROUP_LIST_ROW* rows, int n, int& choice) {
    choice = 0;
    MainWindow* w = mainWindow();
    if (!w) return;
    WaitCursorPause pause;
    choice = w->chooseSpaceGroup(rows, n) + 1;
}

void bridgeChooseCell(int n, const CELL_LIST_ROW* rows, int& choice) {
    const int preselect = choice;
    choice = 0;
    if (MainWindow* w = mainWindow()) choice = w->chooseCell(rows, n, preselect);
}

void bridgeAskSpaceGroupOptions(SPACE_GROUP_OPTIONS& options) {
    options.result = 0;
    if (MainWindow* w = mainWindow()) w->askSpaceGroupOptions(options);
}

int bridgeRunOutsideProgram(const std::string& path, const std::vector<std::string>& args, const std::string& folder,
                            const std::string& input, const std::string& logFile, float timeLimit) {
    MainWindow* w = mainWindow();
    ProcessDialog dialog(w);
    dialog.setProgramName(QFileInfo(QString::fromStdString(path)).fileName());
    // The window's Stop offers to end the program while it runs.
    if (w) QObject::connect(w, &MainWindow::actionStopTriggered, &dialog, &ProcessDialog::terminateProcess);
    return dialog.run(path, args, folder, input, logFile, timeLimit);
}

void bridgeProcessEventsIfGui() {
    if (bridgeState().guiPresent) QCoreApplication::processEvents();
}

void bridgeSetStatusText(std::string_view s) {
    if (!bridgeState().guiPresent || !mainWindow()) return;
    if (bridgeState().statusEvents) QCoreApplication::processEvents();
    if (MainWindow* w = mainWindow()) w->setStatusLabelText(text(s));
}

void bridgeSetProgress(int value, int maximum, int p) {
    if (!bridgeState().guiPresent || !mainWindow()) return;
    QProgressBar* bar = mainWindow()->progressBar();
    bar->setRange(0, maximum);
    bar->setValue(value);
    pump(p);
}

void bridgeSetProgressFormat(std::string_view s, int p) {
    if (!bridgeState().guiPresent || !mainWindow()) return;
    mainWindow()->progressBar()->setFormat(text(s));
    pump(p);
}

void bridgeSetProgressVisible(int on, int p) {
    if (!bridgeState().guiPresent || !mainWindow()) return;
    mainWindow()->progressBar()->setVisible(on != 0);
    pump(p);
}

int bridgeFindInfoTableRow(std::string_view s) {
    if (!mainWindow()) return 0;
    return findInfoRow(mainWindow()->infoTableWidget(), text(s)) + 1;
}

void bridgePlotClear() {
    if (XpdViewWidget* p = plot()) p->clearPlot();
}

void bridgePlotPatternCurve(const float* x, const float* y, int n, int kind, int shown, float wavelength,
                            std::string_view name) {
    if (XpdViewWidget* p = plot()) p->addPatternCurve(x, y, n, kind, shown, wavelength, text(name));
}

void bridgePlotReflectionTicks(const float* positions, int n, int kind, int shown, float wavelength) {
    if (XpdViewWidget* p = plot()) p->addTickMarks(positions, n, kind, shown, wavelength);
}

void bridgePlotRefresh() {
    if (XpdViewWidget* p = plot()) p->refreshPlot();
}

void bridgePlotWilson(const double* x, const double* y, int n, const double* lineX, const double* lineY, float b) {
    if (MainWindow* w = mainWindow()) w->plotWilson(x, y, n, lineX, lineY, b);
}

void bridgeAddPlotPoint(int series, float x, float y) {
    if (MainWindow* w = mainWindow()) w->addPlotPoint(series, static_cast<double>(x), static_cast<double>(y));
}

void bridgeSetPlotAxisTitles(std::string_view xTitle, std::string_view yTitle) {
    if (MainWindow* w = mainWindow()) w->setPlotAxisTitles(text(xTitle), text(yTitle));
}

void bridgeSuspendStatusEvents() {
    if (bridgeState().guiPresent) bridgeState().statusEvents = false;
}

void bridgeResumeStatusEvents() {
    if (bridgeState().guiPresent) bridgeState().statusEvents = true;
}

void bridgeShowOutputFile(std::string_view path, std::string_view listing, std::string_view kind) {
    if (MainWindow* w = mainWindow()) w->showOutputFile(text(path), text(listing), text(kind));
}

bool bridgeChooseWavelength(int& radiation, int& count, float wavelengths[2], float ratios[2]) {
    WaitCursorPause pause;
    WaveDialog dialog(mainWindow(), 0);
    if (dialog.exec() != QDialog::Accepted) return false;
    radiation = dialog.wavelengthsWidget()->radiationComboBox->currentIndex() + 1;
    count = dialog.wavelengthCount();
    wavelengths[0] = static_cast<float>(dialog.wavelength1());
    ratios[0] = 1.0f;
    wavelengths[1] = count == 2 ? static_cast<float>(dialog.wavelength2()) : 0.0f;
    ratios[1] = count == 2 ? static_cast<float>(dialog.ratio()) : 0.0f;
    return true;
}

bool bridgeGetHomeDir(std::string& folder) {
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    if (home.isEmpty()) return false;
    folder = home.toStdString();
    return true;
}

void bridgeGetApplicationDir(std::string& folder) { folder = QCoreApplication::applicationDirPath().toStdString(); }

QString fileBaseName(const QString& path) { return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0); }

void bridgeSetPlotFlag(int flag) {
    if (XpdViewWidget* p = plot()) p->setRescaleOnRefresh(flag != 0);
}

void bridgeRefreshPeakListIfVisible() {
    if (MainWindow* w = mainWindow()) w->refreshPeakList();
}

void bridgeSetReflectionFlags(const int* indexes, int n) {
    XpdViewWidget* p = plot();
    if (!p) return;
    QList<int> list;
    for (int i = 0; i < n && indexes; ++i) list.append(indexes[i]);
    p->setSystematicAbsences(list);
    p->showSystematicAbsences();
}

void installEngineBridge() {
    frontend_bridge b;
    b.getApplicationNameVersion = [](std::string& name, std::string& version) {
        name = QCoreApplication::applicationName().toStdString();
        version = QCoreApplication::applicationVersion().toStdString();
    };
    b.showMessage = bridgeShowMessage;
    b.setInfoTableText = [](std::string_view s, int row, int p) {
        if (MainWindow* w = mainWindow()) setInfoLine(w->infoTableWidget(), text(s), row);
        pump(p);
    };
    b.removeInfoTableRow = [](int row, int p) {
        if (MainWindow* w = mainWindow()) removeInfoRow(w->infoTableWidget(), row - 1);
        pump(p);
    };
    b.clearInfoTable = [](int p) {
        if (MainWindow* w = mainWindow()) setInfoRowCount(w->infoTableWidget(), 0);
        pump(p);
    };
    b.setInfoTableRowCount = [](int rows, int p) {
        if (MainWindow* w = mainWindow()) setInfoRowCount(w->infoTableWidget(), rows);
        pump(p);
    };
    b.findInfoTableRow = bridgeFindInfoTableRow;
    b.infoTableRowCount = [] { return mainWindow() ? mainWindow()->infoTableWidget()->rowCount() : 0; };
    b.setProgress = bridgeSetProgress;
    b.setProgressFormat = bridgeSetProgressFormat;
    b.setProgressVisible = bridgeSetProgressVisible;
    b.setStatusText = bridgeSetStatusText;
    b.setStatusEvents = [](int on) { bridgeState().statusEvents = on != 0; };
    b.setGuiPresent = [] { bridgeState().guiPresent = 1; };
    b.setEnabledActionsFromEngine = [](int state, int on) {
        if (MainWindow* w = mainWindow()) w->setEnabledActions(state, on != 0);
    };
    b.showNextToolBar = [](int on) {
        if (MainWindow* w = mainWindow()) w->form()->toolBarNext->setVisible(on != 0);
    };
    b.waitForNext = [] {
        if (MainWindow* w = mainWindow()) w->waitForNext();
    };
    b.processEventsIfGui = bridgeProcessEventsIfGui;
    b.chooseFromStringList = bridgeChooseFromStringList;
    b.chooseSpaceGroup = bridgeChooseSpaceGroup;
    b.chooseCell = bridgeChooseCell;
    b.runOutsideProgram = bridgeRunOutsideProgram;
    b.showExploreTrials = [](int procedure, int shiftAndFix, int count, int best, const trial_row* rows) {
        if (MainWindow* w = mainWindow()) w->showExploreTrials(procedure, shiftAndFix, count, best, rows);
    };
    b.showFourierPeakList = [](FourierPeakEntry* entries, int count, int firstIndex) {
        if (MainWindow* w = mainWindow()) w->showFourierPeakList(entries, count, firstIndex);
    };
    b.askSpaceGroupOptions = bridgeAskSpaceGroupOptions;
    b.setReflectionFlags = bridgeSetReflectionFlags;
    b.plotClear = bridgePlotClear;
    b.plotPatternCurve = bridgePlotPatternCurve;
    b.plotReflectionTicks = bridgePlotReflectionTicks;
    b.plotRefresh = bridgePlotRefresh;
    b.setPlotFlag = bridgeSetPlotFlag;
    b.plotWilson = bridgePlotWilson;
    b.refreshPeakListIfVisible = bridgeRefreshPeakListIfVisible;
    b.addPlotPoint = bridgeAddPlotPoint;
    b.setPlotAxisTitles = bridgeSetPlotAxisTitles;
    b.suspendStatusEvents = bridgeSuspendStatusEvents;
    b.resumeStatusEvents = bridgeResumeStatusEvents;
    b.showOutputFile = bridgeShowOutputFile;
    b.getHomeDir = bridgeGetHomeDir;
    b.getApplicationDir = bridgeGetApplicationDir;
    install_frontend(b);
    set_choose_wavelength_handler([] {
        wavelength_choice c;
        float wl[2] = {0.0f, 0.0f}, ra[2] = {1.0f, 0.0f};
        c.accepted = bridgeChooseWavelength(c.radiation, c.count, wl, ra);
        c.wavelengths = {wl[0], wl[1]};
        c.ratios = {ra[0], ra[1]};
        return c;
    });
}

void removeEngineBridge() {
    install_frontend(frontend_bridge{});
    set_choose_wavelength_handler(nullptr);
    bridgeState() = BridgeState{};
}

}  // namespace zarn::gui
