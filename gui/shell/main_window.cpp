// Construction, enabled-action sets, mouse modes and saved state of the main window.
#include "shell/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaEnum>
#include <QScreen>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>
#include <cstring>
#include <iostream>

#include "common/about_dialog.h"
#include "common/text_editor.h"
#include "dialogs/cell_list_dialog.h"
#include "dialogs/fourier_dialog.h"
#include "dialogs/indexing_dialog.h"
#include "dialogs/solution_dialogs.h"
#include "dialogs/space_group_list_dialog.h"
#include "dialogs/trial_dialogs.h"
#include "driver/engine_driver.h"
#include "driver/main_window_entries.h"
#include "driver/project_file.h"
#include "pattern/datasetmod.h"
#include "pattern/plot/pattern_plot.h"
#include "plot/pattern_dialogs.h"
#include "plot/pattern_engine.h"
#include "plot/wilson_chart.h"
#include "common/name_tables.h"
#include "shell/engine_bridge.h"
#include "shell/maintenance_tool.h"
#include "shell/viewer_ui.h"

namespace zarn::gui {

using enum XpdViewWidget::MouseAction;

namespace {
MainWindow*& windowPointer() {
    static MainWindow* window = nullptr;
    return window;
}
const char* const kUnavailable = "zarnUnavailable";
}  // namespace

MainWindow* mainWindow() { return windowPointer(); }

MainWindow* findMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<MainWindow*>(w)) return m;
    return nullptr;
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui_MainWindow>()) {
    ui->setupUi(this);
    buildWindow();
}

MainWindow::~MainWindow() {
    if (windowPointer() == this) {
        windowPointer() = nullptr;
        removeEngineBridge();
    }
    if (plotHost() == this) setPlotHost(nullptr);
    if (dialogHost() == this) setDialogHost(nullptr);
}

void MainWindow::buildWindow() {
    setWindowTitle(QApplication::applicationDisplayName() + QStringLiteral("-") + QApplication::applicationVersion());
    statusLabel = new QLabel(this);
    statusLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusProgressBar = new QProgressBar(this);
    statusProgressBar->setTextVisible(true);
    statusProgressBar->hide();
    ui->statusBar->addPermanentWidget(statusLabel, 3);
    ui->statusBar->addPermanentWidget(statusProgressBar, 1);
    connect(ui->statusBar, &QStatusBar::messageChanged, this,
            [this](const QString&) { statusLabel->setText(ui->statusBar->currentMessage()); });
    ui->splitter1->setStretchFactor(0, 1);
    outputViewer = new TextEditor(this);

    zoomGroup = new QActionGroup(this);
    zoomGroup->setExclusive(true);
    for (QAction* a : {ui->actionSelection_Mode, ui->actionHorizontal_Zoom, ui->actionRectangle_Zoom, ui->actionPan,
                       ui->actionAdd_Background_Point, ui->actionDelete_Background_Point, ui->actionAdd_Peak,
                       ui->actionDelete_Peak})
        zoomGroup->addAction(a);
    connect(zoomGroup, &QActionGroup::triggered, this, &MainWindow::zoomGroupTriggered);

    buildViewerForm();

    // The window's pop-up menu toggles of docks and tool bars go to "&Window";
    // the peak-list toggle also to "Peaks".
    const QList<QAction*> toggles = createPopupMenu()->actions();
    for (QAction* a : toggles) {
        if (a->isSeparator()) continue;
        ui->menuWindow->addAction(a);
    }
    QAction* peakToggle = ui->peakDockWidget->toggleViewAction();
    ui->menuPeaks->addAction(peakToggle);
    connect(peakToggle, &QAction::triggered, this, [this](bool on) {
        if (on) ui->peakListWidget->updatePeakTable();
    });

    connect(ui->actionImage_Powder_Pattern, &QAction::triggered, this, &MainWindow::onActionImagePowderPatternTriggered);
    connect(ui->actionExit, &QAction::triggered, this, &QWidget::close);
    connect(ui->actionIntervals, &QAction::triggered, this, &MainWindow::actionIntervalsTriggered);
    connect(ui->actionCycle, &QAction::triggered, this, &MainWindow::actionCycleTriggered);
    connect(ui->actionProfile, &QAction::triggered, this, &MainWindow::actionProfileTriggered);
    connect(ui->actionDocumentation_HTML, &QAction::triggered, this, &MainWindow::actionDocumentationHtmlTriggered);
    connect(ui->actionDocumentation_PDF, &QAction::triggered, this, &MainWindow::actionDocumentationPdfTriggered);

    // The Next button is drawn red.
    if (QWidget* next = ui->toolBarNext->widgetForAction(ui->actionNext))
        next->setObjectName(QStringLiteral("actionNext"));
    ui->toolBarNext->setStyleSheet(QStringLiteral("QToolButton#actionNext { background-color:red; border-radius:5px; }"));

    // The mouse mode of the last session, else horizontal zoom.
    QSettings settings;
    const QMetaEnum modes = QMetaEnum::fromType<MouseAction>();
    if (settings.contains(QStringLiteral("zarnaction"))) {
        bool ok = false;
        const int mode =
            modes.keyToValue(settings.value(QStringLiteral("zarnaction")).toString().toLatin1().constData(), &ok);
        applyMouseAction(ok ? static_cast<MouseAction>(mode) : HorizontalZoom);
    } else {
        applyMouseAction(HorizontalZoom);
    }

    XpdViewWidget* plot = ui->xpdWidget;
    plot->setReadoutLabels(ui->plotLabel1, ui->plotLabel2, ui->plotLabel3);
    plot->setScrollBar(ui->horizontalScrollBar);
    plot->connectPointEdit();
    plot->connectSelection();
    connect(plot, &CustomPlotZoom::customPlotResized, this, [this] {
        ui->plotLabel1->clear();
        ui->plotLabel2->clear();
        ui->plotLabel3->clear();
    });
    if (ui->plot2->axisRect(0)) ui->plot2->axisRect(0)->setVisible(false);

    rangeDialog = new RangeDialog(this);
    peakSearchDialog = new PeakSearchDialog(this);
    smoothingDialog = new SmoothingDialog(this);
    intervalsDialog = new IntervalsDialog(this);
    spaceGroupListDialog = new SpaceGroupListDialog(this);
    aboutDialog = new ZarnAboutDialog(this);
    connect(spaceGroupListDialog, &SpaceGroupListDialog::helpRequested, this, &MainWindow::openOnlineHelp);
    indexingDialog = new IndexingDialog(this);
    cellListDialog = new CellListDialog(this);
    spacegDialog = new SpacegDialog(this);
    spacegDialog->setTextLimits(SPACE_GROUP_OPTIONS::SYMBOL_BYTES - 1, SPACE_GROUP_OPTIONS::FORMULA_BYTES - 1);
    directMethodsDialog = new DirectMethodsDialog(this);
    exploreTrialsDialog = new ExploreTrialsDialog(this);
    fourierPeakListDialog = new FourierPeakListDialog(this);
    fourierDialog = new FourierDialog(this);
    // Closing the window while the engine waits for a choice ends the wait
    // as Cancel would; the engine then sees the stop request.
    connect(this, &MainWindow::mainWindowClosed, this, [this] {
        for (QDialog* d : std::initializer_list<QDialog*>{cellListDialog, spaceGroupListDialog, spacegDialog,
                                                            fourierPeakListDialog})
            if (d->isVisible()) d->reject();
    });

    ui->actionLegend->setChecked(plot->plotSettings().legendVisible);
    connect(ui->actionLegend, &QAction::triggered, this, [this](bool on) { ui->xpdWidget->setLegendVisible(on); });

    ui->peakDockWidget->close();
    connect(ui->peakDockWidget, &QDockWidget::visibilityChanged, this, [this](bool on) {
        if (!on) {
            XpdViewWidget* p = ui->xpdWidget;
            p->removeCurveGraph(p->curveOfKind(12));
        }
    });

    // The structure viewer is not in this build: its dock starts closed and
    // the pattern gets the room (the Window menu shows it again).
    ui->crystalViewDockWidget->close();
    defaultLayout = saveState();
    resizeDocks({ui->dockWidget, ui->dockWidget_2}, {50, 50}, Qt::Horizontal);

    const QByteArray geometry = settings.value(QStringLiteral("zarngeometry")).toByteArray();
    if (geometry.isEmpty()) {
        const QRect avail = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                             : QRect(0, 0, 1280, 1024);
        resize(static_cast<int>(avail.width() * 0.8), static_cast<int>(avail.height() * 0.8));
        move((avail.width() - width()) / 2, (avail.height() - height()) / 2);
    } else {
        restoreGeometry(geometry);
    }
    // The bottom docks get a quarter of the window's height, enough to read
    // the Wilson chart in the Plot dock (a saved layout replaces it).
    resizeDocks({ui->dockWidget, ui->dockWidget_2}, {height() / 4, height() / 4}, Qt::Vertical);
    restoreState(settings.value(QStringLiteral("zarnstate")).toByteArray(), 0);
    ui->splitter1->restoreState(settings.value(QStringLiteral("zarnsplitsize1")).toByteArray());

    for (int i = 0; i < 10; ++i) {
        auto* a = new QAction(this);
        a->setVisible(false);
        connect(a, &QAction::triggered, this, &MainWindow::openRecentFile);
        ui->menuRecent->addAction(a);
        recentFileActions.append(a);
    }
    updateRecentFileActions();

    for (QMenu* m : ui->menubar->findChildren<QMenu*>()) m->setToolTipsVisible(true);
    markUnavailableActions();
    setEnabledActions(InitAction, false);

    setPlotHost(this);
    setDialogHost(this);
    windowPointer() = this;
    installEngineBridge();
}

void MainWindow::buildViewerForm() {
    viewerForm = std::make_unique<ViewerUi>(this);
    structureMenu = new QMenu(tr("&Structure"), ui->menubar);
    structureMenu->setToolTipsVisible(true);
    ui->menubar->insertMenu(ui->menuInfo->menuAction(), structureMenu);
    viewerForm->buildImportFragmentMenu(ui->menuFile, ui->menuExportData);
    viewerForm->buildModifyMenu(structureMenu);
    viewerForm->buildSelectMenu(structureMenu);
    viewerForm->buildViewMenu(structureMenu);
    viewerForm->buildToolsMenu(structureMenu);
    ui->menuInfo->addSeparator();
    viewerForm->buildStructureInfoMenu(ui->menuInfo);
    viewerForm->buildToolBars(this);
    // The crystal view widget that carries the viewer's slots is not in this
    // build: its actions stay unavailable and are wired to nothing
    // (wireViewerActions, shell/viewer_wiring.h, joins them once it is).
    connect(viewerForm->actionLabels_On_Off, &QAction::triggered, this, &MainWindow::onActionLabelsOnOfftriggered);
    // Nor are its tool bars of use: they start hidden ("&Window" shows them).
    for (QToolBar* bar : {viewerForm->mainToolBar, viewerForm->crystalSelectionToolBar, viewerForm->orientationToolbar})
        bar->hide();
}

void MainWindow::onActionLabelsOnOfftriggered() {}

void MainWindow::setViewerMenusEnabled(bool on) {
    const ViewerUi& v = *viewerForm;
    for (QMenu* m : {v.modifyMenu, v.menu_Select, v.viewMenu, v.toolsMenu}) {
        m->setEnabled(on);
        setWidgetActionsEnabled(m, on);
    }
    for (QToolBar* bar : {v.mainToolBar, v.crystalSelectionToolBar, v.orientationToolbar}) bar->setEnabled(on);
}

// ---- Availability -----------------------------------------------------------

void MainWindow::markUnavailable(QAction* action, const QString& what) {
    if (!action) return;
    action->setProperty(kUnavailable, true);
    action->setEnabled(false);
    const QString tip = what + tr(" is not available in this build");
    action->setToolTip(tip);
    action->setStatusTip(tip);
}

bool MainWindow::isUnavailable(const QAction* action) { return action && action->property(kUnavailable).toBool(); }

void MainWindow::setActionEnabled(QAction* action, bool on) {
    if (!action) return;
    action->setEnabled(on && !isUnavailable(action));
}

void MainWindow::markUnavailableActions() {
    const PatternEngine& e = patternEngine();
    struct Missing {
        QAction* action;
        const char* what;
    };
    const Missing missing[] = {
        {ui->actionImport_Structure, "Structure import"},
        {ui->actionPowder_Pattern, "Pattern export"},
        {ui->actionReflections, "Reflection export"},
        {ui->actionLoad_Peaks, "Loading peak lists"},
        {ui->actionSave_Peaks, "Saving peak lists"},
        {ui->actionBackground, "The background dialog"},
        {ui->actionVarnoBackground, "The extraction background dialog"},
        {ui->actionSpace_Group_Determination, "Space-group determination"},
        {ui->actionSimulated_Annealing, "The direct-space search dialog"},
        {ui->actionRAMM_Procedure, "The RAMM procedure"},
        {ui->actionRecycle_in_Varno, "Recycling in the extraction"},
        {ui->actionRBM_Direct_Space, "RBM completion"},
        {ui->actionRBM_Direct_and_Reciprocal_Space, "RBM completion"},
        {ui->actionRBM_COVMAP, "RBM completion"},
        {ui->actionRietveld, "The Rietveld dialog"},
        {ui->actionHKL_List, "The reflection list dialog"},
        {ui->actionPlot_Style, "The plot style dialog"},
        {ui->actionStructure, "The structure viewer"},
        {ui->actionImage_Structure, "The structure viewer"},
        {ui->action3D_Print_Structure, "The structure viewer"},
    };
    for (const Missing& m : missing) markUnavailable(m.action, tr(m.what));
    // The update check needs the installer's maintenance tool, which only a
    // packaged installation names.
    if (MaintenanceTool::toolPath().isEmpty()) {
        ui->actionCheck_for_Updates->setEnabled(false);
        const QString tip = tr("No maintenance tool is set (setting \"maintenance_tool\")");
        ui->actionCheck_for_Updates->setToolTip(tip);
        ui->actionCheck_for_Updates->setStatusTip(tip);
    }
    if (!e.peakSearchCommand) markUnavailable(ui->actionPeak_Search_Conditions, tr("The peak-search dialog"));
    if (!e.intervalCount || !e.setIntervalLimits) markUnavailable(ui->actionIntervals, tr("The intervals dialog"));
    if (!e.rangeCommand) markUnavailable(ui->actionRange, tr("The range dialog"));
    if (!e.smoothingCommand) markUnavailable(ui->actionSmoothing, tr("The smoothing dialog"));
    if (!e.pointAction) {
        for (QAction* a : {ui->actionAdd_Background_Point, ui->actionDelete_Background_Point, ui->actionAdd_Peak,
                           ui->actionDelete_Peak})
            markUnavailable(a, tr("Editing points with the mouse"));
    }
    ui->crystalViewDockWidget->setToolTip(tr("The structure viewer is not available in this build"));
    for (QAction* a : viewerForm->fixedActions() + viewerForm->listActions())
        markUnavailable(a, tr("The structure viewer"));
}

// ---- Enabled-action sets ----------------------------------------------------

void MainWindow::setWidgetActionsEnabled(QWidget* widget, bool on) {
    if (!widget) return;
    for (QAction* a : widget->actions()) setActionEnabled(a, on);
    for (QObject* child : widget->children()) {
        if (auto* menu = qobject_cast<QMenu*>(child)) {
            menu->setEnabled(on);
            setWidgetActionsEnabled(menu, on);
        }
    }
}

void MainWindow::collectActionStates(QWidget* widget) {
    for (QAction* a : widget->actions()) {
        if (a->isSeparator()) continue;
        savedActionStates[a] = a->isEnabled();
        if (a->menu() && a->isEnabled()) collectActionStates(a->menu());
    }
}

void MainWindow::saveActionsEnabled() {
    savedActionStates.clear();
    collectActionStates(ui->menubar);
}

void MainWindow::restoreActionsEnabled() {
    for (auto it = savedActionStates.cbegin(); it != savedActionStates.cend(); ++it) {
        QAction* a = it.key();
        if (QMenu* m = a->menu())
            m->setEnabled(it.value());
        else
            setActionEnabled(a, it.value());
    }
}

void MainWindow::setEnabledActions(int state, bool on) {
    Ui_MainWindow& f = *ui;
    auto enable = [this](QAction* a, bool e) { setActionEnabled(a, e); };
    auto recycleAvailable = [] { return false; };  // the extraction's state word is not in this build
    switch (state) {
        case InitAction:
            setWidgetActionsEnabled(f.menuExportData, false);
            enable(f.actionSave_Project, false);
            enable(f.actionSave_Project_As, false);
            setWidgetActionsEnabled(f.menuPattern, false);
            f.actionVarnoBackground->setVisible(false);
            enable(f.actionAdd_Background_Point, false);
            enable(f.actionDelete_Background_Point, false);
            for (QMenu* m : {f.menuView, f.menuSolve, f.menuRefine, f.menuInfo}) setWidgetActionsEnabled(m, false);
            enable(f.actionProfile, false);
            f.toolBarRun->setEnabled(false);
            f.toolBarNext->hide();
            enable(f.actionStructure, false);
            setViewerMenusEnabled(false);
            viewerForm->structureInfoMenu->setEnabled(false);
            setWidgetActionsEnabled(viewerForm->structureInfoMenu, false);
            break;
        case PatternAction:
        case PatternAndStructureAction:
            setWidgetActionsEnabled(f.menuExportData, true);
            enable(f.actionSave_Project, true);
            enable(f.actionSave_Project_As, true);
            setWidgetActionsEnabled(f.menuPattern, true);
            if (state == PatternAction) enable(f.actionIntervals, false);
            enable(f.actionAdd_Background_Point, true);
            enable(f.actionDelete_Background_Point, true);
            setWidgetActionsEnabled(f.menuView, true);
            enable(f.actionDirect_Methods, true);
            if (state == PatternAction) {
                enable(f.actionExplore_Trials, false);
                enable(f.actionSimulated_Annealing, true);
                enable(f.actionRAMM_Procedure, false);
                enable(f.actionRecycle_in_Varno, recycleAvailable());
                setWidgetActionsEnabled(f.menuRefine, false);
            } else {
                enable(f.actionSimulated_Annealing, true);
                enable(f.actionRAMM_Procedure, true);
                enable(f.actionRecycle_in_Varno, recycleAvailable());
                setWidgetActionsEnabled(f.menuRefine, true);
            }
            enable(f.actionRietveld, true);
            setWidgetActionsEnabled(f.menuInfo, true);
            enable(f.actionProfile, false);
            break;
        case StructureAction:
            setWidgetActionsEnabled(f.menuExportData, true);
            enable(f.actionSave_Project, true);
            enable(f.actionSave_Project_As, true);
            for (QMenu* m : {f.menuPattern, f.menuView, f.menuSolve, f.menuRefine}) setWidgetActionsEnabled(m, false);
            setWidgetActionsEnabled(f.menuInfo, true);
            enable(f.actionProfile, false);
            break;
        case DialogOpenAction:
            setWidgetActionsEnabled(f.menuFile, false);
            setWidgetActionsEnabled(f.menuPattern, false);
            enable(f.actionAdd_Background_Point, false);
            enable(f.actionDelete_Background_Point, false);
            setWidgetActionsEnabled(f.menuSolve, false);
            setWidgetActionsEnabled(f.menuRefine, false);
            f.toolBarRun->setEnabled(false);
            break;
        case RunAction:
            f.toolBarRun->setEnabled(on);
            enable(f.actionSkip, false);
            break;
        case RunSkipAction:
            f.toolBarRun->setEnabled(on);
            enable(f.actionSkip, on);
            break;
        case NextAction:
            for (QAction* a : {f.actionLoad_Go, f.actionLoad_Examples, f.actionLoad_Project,
                               f.actionImport_Diffraction_Pattern, f.actionImport_Structure, f.actionExit})
                enable(a, false);
            f.menuRecent->setEnabled(false);
            setWidgetActionsEnabled(f.menuSolve, false);
            setWidgetActionsEnabled(f.menuRefine, false);
            f.menuIndexing->setEnabled(false);
            f.menuSpacegroup->setEnabled(false);
            break;
        case PhaseAction:
            enable(f.actionExplore_Trials, on);
            break;
        case SaveAction:
            saveActionsEnabled();
            break;
        case RestoreAction:
            restoreActionsEnabled();
            break;
        case IntervalsAction:
            enable(f.actionIntervals, on);
            break;
        case VarnoAction:
            setWidgetActionsEnabled(f.menuExportData, true);
            enable(f.actionSave_Project, true);
            enable(f.actionSave_Project_As, true);
            setWidgetActionsEnabled(f.menuPattern, false);
            enable(f.actionAdd_Background_Point, false);
            enable(f.actionDelete_Background_Point, false);
            setWidgetActionsEnabled(f.menuView, true);
            setWidgetActionsEnabled(f.menuSolve, false);
            setWidgetActionsEnabled(f.menuRefine, false);
            setWidgetActionsEnabled(f.menuInfo, true);
            enable(f.actionProfile, false);
            break;
        case VarnoBackgroundAction:
            f.actionVarnoBackground->setVisible(on);
            enable(f.actionVarnoBackground, on);
            enable(f.actionAdd_Background_Point, on);
            enable(f.actionDelete_Background_Point, on);
            f.actionBackground->setVisible(!on);
            break;
        case ProfileAction:
            enable(f.actionProfile, on);
            if (!on && f.actionProfile->isChecked()) {
                f.actionProfile->setChecked(false);
                guardedEngineCall([] { set_profile_curves_shown(0); });
            }
            break;
        case CycleAction:
            f.actionCycle->setVisible(on);
            break;
        case PeaksAction:
            setWidgetActionsEnabled(f.menuPattern, true);
            break;
        default:
            break;
    }
}

void MainWindow::setStructureActionsEnabled(bool on) {
    setActionEnabled(ui->actionStructure, on);
    setViewerMenusEnabled(on);
    if (on) {
        setWidgetActionsEnabled(ui->menuInfo, true);
    } else {
        viewerForm->structureInfoMenu->setEnabled(false);
        setWidgetActionsEnabled(viewerForm->structureInfoMenu, false);
    }
}

void MainWindow::showPatternIfPlotEmpty() {
    // Empty: no graph, or graphs without a point (curves a step opened and
    // never filled).
    for (int g = 0; g < ui->xpdWidget->graphCount(); ++g)
        if (ui->xpdWidget->graph(g)->dataCount() > 0) return;
    if (engine_datasets().empty()) return;
    guardedEngineCall([] {
        publish_request request;
        if (pattern_plot_module().plot_view_mode == 0) request.mode = 1;
        if (pattern_plot_module().plot_last_point <= 0) {
            request.plot_first = 1;
            request.plot_last = dataset_point_count(engine_datasets().front());
        }
        publish_pattern(request);
    });
}

void MainWindow::waitForNext() {
    if (!ui->toolBarNext->isVisible()) return;
    // The user decides on what the plot shows: a run started outside the
    // window (the command-line file) may reach its first wait before any
    // step has drawn the pattern, so it is drawn here when the plot is empty.
    showPatternIfPlotEmpty();
    WaitCursorPause pause;
    ui->actionNext->setEnabled(true);
    setEnabledActions(SaveAction, false);
    setEnabledActions(NextAction, false);
    QEventLoop loop;
    connect(ui->actionNext, &QAction::triggered, &loop, &QEventLoop::quit);
    connect(this, &MainWindow::actionStopTriggered, &loop, &QEventLoop::quit);
    nextWait = true;
    loop.exec();
    nextWait = false;
    ui->actionNext->setEnabled(false);
    setEnabledActions(RestoreAction, false);
}

int MainWindow::chooseSpaceGroup(const SPACE_GROUP_LIST_ROW* rows, int count) {
    saveActionsEnabled();
    // The dialog-open state also disables the Run tool bar, which the saved
    // menu states do not cover: Stop must work again once the list is gone.
    const bool runBar = ui->toolBarRun->isEnabled();
    setEnabledActions(DialogOpenAction, false);
    SpaceGroupListDialog* dialog = spaceGroupListDialog;
    dialog->setCandidates(rows, count, 0);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    waitUntilFinished(dialog);
    const int chosen = dialog->result() == QDialog::Accepted ? dialog->chosenCandidate() : -1;
    restoreActionsEnabled();
    ui->toolBarRun->setEnabled(runBar);
    return chosen;
}

int MainWindow::chooseCell(const CELL_LIST_ROW* rows, int count, int preselect) {
    saveActionsEnabled();
    const bool runBar = ui->toolBarRun->isEnabled();
    setEnabledActions(DialogOpenAction, false);
    cellListDialog->setCells(rows, count, preselect);
    cellListDialog->show();
    cellListDialog->raise();
    cellListDialog->activateWindow();
    waitUntilFinished(cellListDialog);
    const int chosen = cellListDialog->result() == QDialog::Accepted ? cellListDialog->selectedCell() : 0;
    restoreActionsEnabled();
    ui->toolBarRun->setEnabled(runBar);
    return chosen;
}

void MainWindow::askSpaceGroupOptions(SPACE_GROUP_OPTIONS& o) {
    const QString symbol = QString::fromUtf8(o.symbol, static_cast<qsizetype>(qstrnlen(o.symbol, sizeof o.symbol)));
    const QString formula = QString::fromUtf8(o.formula, static_cast<qsizetype>(qstrnlen(o.formula, sizeof o.formula)));
    spacegDialog->setOptions(o.cell, o.index, symbol, formula, o.find);
    o.result = 0;
    {
        WaitCursorPause pause;
        if (spacegDialog->exec() != QDialog::Accepted) return;
    }
    o.result = 1;
    // The dialog refuses texts that do not fit; the copies cut nothing.
    const QByteArray f = spacegDialog->formula().toUtf8();
    QString typed;
    o.index = spacegDialog->spaceGroup(typed);
    const QByteArray g = typed.toUtf8();
    const auto put = [](const QByteArray& text, char* buffer, int size, std::int32_t& length) {
        const int n = std::min(static_cast<int>(text.size()), size - 1);
        std::memcpy(buffer, text.constData(), static_cast<std::size_t>(n));
        buffer[n] = '\0';
        length = n;
    };
    put(f, o.formula, SPACE_GROUP_OPTIONS::FORMULA_BYTES, o.formula_length);
    put(g, o.symbol, SPACE_GROUP_OPTIONS::SYMBOL_BYTES, o.symbol_length);
    spacegDialog->cellParameters(o.cell);
    o.find = spacegDialog->isFindChecked();
}

void MainWindow::showExploreTrials(int procedure, int shiftAndFix, int count, int best, const trial_row* rows) {
    exploreTrialsDialog->setTrials(procedure, shiftAndFix, count, best, rows);
    exploreTrialsDialog->show();
    exploreTrialsDialog->raise();
}

void MainWindow::showFourierPeakList(FourierPeakEntry* entries, int count, int firstIndex) {
    fourierPeakListDialog->setPeaks(entries, count, firstIndex);
    fourierPeakListDialog->show();
    fourierPeakListDialog->raise();
    waitForDialogFinished(fourierPeakListDialog);
    fourierPeakListDialog->applyChoice(entries);
}

// ---- Mouse modes ------------------------------------------------------------

void MainWindow::applyMouseAction(MouseAction mode) {
    if (mode == mouseAction) return;
    QAction* check = nullptr;
    switch (mode) {
        case NoZoom: check = ui->actionSelection_Mode; break;
        case HorizontalZoom: check = ui->actionHorizontal_Zoom; break;
        case RectangleZoom: check = ui->actionRectangle_Zoom; break;
        case Pan: check = ui->actionPan; break;
        default: break;
    }
    if (check) check->setChecked(true);
    ui->xpdWidget->setMouseAction(mode);
    mouseAction = mode;
}

void MainWindow::setMouseAction(MouseAction mode, bool store) {
    ui->xpdWidget->setMouseAction(mode);
    mouseAction = mode;
    if (store) {
        const QMetaEnum modes = QMetaEnum::fromType<MouseAction>();
        QSettings().setValue(QStringLiteral("zarnaction"), QString::fromLatin1(modes.valueToKey(mode)));
    }
}

void MainWindow::zoomGroupTriggered(QAction* action) {
    MouseAction mode = NoAction;
    bool store = true;
    if (action == ui->actionSelection_Mode) mode = NoZoom;
    else if (action == ui->actionHorizontal_Zoom) mode = HorizontalZoom;
    else if (action == ui->actionRectangle_Zoom) mode = RectangleZoom;
    else if (action == ui->actionPan) mode = Pan;
    else {
        store = false;
        if (action == ui->actionAdd_Background_Point) mode = AddBackgroundPoint;
        else if (action == ui->actionDelete_Background_Point) mode = DeleteBackgroundPoint;
        else if (action == ui->actionAdd_Peak) mode = AddPeak;
        else if (action == ui->actionDelete_Peak) mode = DeletePeak;
    }
    if (mode == NoAction || mode == mouseAction) return;
    if (store) {
        setMouseAction(mode, true);
    } else {
        ui->xpdWidget->setMouseAction(mode);
        mouseAction = mode;
    }
}

void MainWindow::saveMouseAction() { savedMouseAction = mouseAction; }
void MainWindow::restoreMouseAction() { applyMouseAction(savedMouseAction); }

void MainWindow::applyPeakSearchMouseAction() {
    if (peakSearchMouseAction != mouseAction) applyMouseAction(peakSearchMouseAction);
}

// ---- Saved state ------------------------------------------------------------

void MainWindow::saveWindowSettings() {
    QSettings s;
    s.setValue(QStringLiteral("zarngeometry"), saveGeometry());
    s.setValue(QStringLiteral("zarnstate"), saveState(0));
    s.setValue(QStringLiteral("zarnsplitsize1"), ui->splitter1->saveState());
}

namespace {
struct RecentEntry {
    QString fileName;
    QString fileType;
};

QList<RecentEntry> readRecentFiles() {
    QSettings s;
    QList<RecentEntry> list;
    const int n = s.beginReadArray(QStringLiteral("zarnrecentfiles"));
    for (int i = 0; i < n; ++i) {
        s.setArrayIndex(i);
        list.append({s.value(QStringLiteral("FileName")).toString(), s.value(QStringLiteral("FileType")).toString()});
    }
    s.endArray();
    return list;
}
}  // namespace

void MainWindow::addRecentFile(const QString& path, const QString& type) {
    QList<RecentEntry> list;
    list.append({path, type});
    for (const RecentEntry& e : readRecentFiles())
        if (e.fileName != path) list.append(e);
    while (list.size() > 10) list.removeLast();
    QSettings s;
    s.beginWriteArray(QStringLiteral("zarnrecentfiles"), static_cast<int>(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("FileName"), list.at(i).fileName);
        s.setValue(QStringLiteral("FileType"), list.at(i).fileType);
    }
    s.endArray();
    bool self = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<MainWindow*>(w)) {
            m->updateRecentFileActions();
            self = self || m == this;
        }
    if (!self) updateRecentFileActions();
}

void MainWindow::updateRecentFileActions() {
    const QList<RecentEntry> list = readRecentFiles();
    const int n = static_cast<int>(std::min<qsizetype>(list.size(), 10));
    for (int i = 0; i < n; ++i) {
        QAction* a = recentFileActions.at(i);
        a->setText(QString::number(i + 1) + QStringLiteral(". ") + list.at(i).fileName);
        a->setData(list.at(i).fileName);
        a->setVisible(true);
    }
    for (int i = n; i < recentFileActions.size(); ++i) recentFileActions.at(i)->setVisible(false);
}

void MainWindow::setCurrentFile(const QString& path, const QString& type) {
    if (path.isEmpty()) return;
    currentFile = path;
    setWindowTitle(path);
    addRecentFile(path, type);
}

void MainWindow::setStatusLabelText(const QString& text) { statusLabel->setText(text); }
void MainWindow::setViewerDockTitle(const QString& text) { ui->crystalViewDockWidget->setWindowTitle(text); }
void MainWindow::showViewerDock() { ui->crystalViewDockWidget->show(); }

void MainWindow::refreshPeakList() {
    if (ui->peakListWidget->isVisible()) ui->peakListWidget->updatePeakTable();
}

void MainWindow::clearSecondPlot() {
    CustomPlotZoom* p = ui->plot2;
    if (p->axisRect(0)) p->axisRect(0)->setVisible(true);
    p->clearGraphs();
    p->clearItems();
    p->clearPlottables();
    if (p->plotLayout()->elementCount() > 1) {
        p->plotLayout()->removeAt(0);
        p->plotLayout()->simplify();
    }
}

void MainWindow::plotWilson(const double* x, const double* y, int n, const double* lineX, const double* lineY,
                            float b) {
    clearSecondPlot();
    drawWilsonChart(ui->plot2, x, y, n, lineX, lineY, b);
}

void MainWindow::addPlotPoint(int series, double x, double y) {
    CustomPlotZoom* p = ui->plot2;
    if (p->graphCount() < series) {
        QCPGraph* g = p->addGraph();
        g->setPen(QPen(plotColor(series)));
    }
    // The point goes to the newest series, whatever series number it carries.
    if (QCPGraph* g = p->graph()) g->addData(x, y);
    p->rescaleAxes();
    p->replot(QCustomPlot::rpQueuedReplot);
}

void MainWindow::setPlotAxisTitles(const QString& xTitle, const QString& yTitle) {
    clearSecondPlot();
    ui->plot2->xAxis->setLabel(xTitle);
    ui->plot2->yAxis->setLabel(yTitle);
    ui->plot2->replot(QCustomPlot::rpQueuedReplot);
}

void MainWindow::showOutputFile(const QString& path, const QString& listing, const QString& kind) {
    setCurrentFile(QFileInfo(path).absoluteFilePath(), kind);
    outputFile = listing;
    setWindowTitle(path);
}

void MainWindow::saveProjectTo(const QString& path) {
    const QByteArray bytes = path.toUtf8();
    runEngineCommand([&] { save_project_from_gui(bytes.constData(), static_cast<int>(bytes.size())); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    const QString name = QApplication::applicationName();
    const auto answer = QMessageBox::question(this, tr("Exit ") + name,
                                              tr("Do you really want \nstop the program %1?").arg(name),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    set_user_request(1);
    emit mainWindowClosed();
    emit actionStopTriggered();  // ends a wait for Next
    saveWindowSettings();
    event->accept();
    closeRequested = true;
    // The engine is suspended under this call while a run waits: it sees the
    // stop request, and the program ends once it has returned.
    if (!engineBusy) finishClosing();
}

void MainWindow::finishClosing() {
    on_main_window_close();
    std::cout << "\nThanks for using " << QApplication::applicationName().toLocal8Bit().constData() << "\nBye!\n\n"
              << std::flush;
    QApplication::quit();
}

}  // namespace zarn::gui
