// The main window of the interactive front end: the pattern plot with its
// read-outs, the second plot, the information table, the peak list and the
// viewer dock; the menus, tool bars and actions through which the user drives
// the engine; the enabled-action sets that follow the job; the recent files
// and the saved layout. The engine reaches it through the call-back bridge.
#pragma once

#include <QMainWindow>
#include <QMap>
#include <QProgressBar>
#include <QTemporaryFile>
#include <memory>

#include "base/frontend_bridge.h"
#include "dialogs/dialog_host.h"
#include "plot/plot_host.h"
#include "shell/main_window_form.h"

namespace zarn::gui {

class CellListDialog;
class DirectMethodsDialog;
class ExploreTrialsDialog;
class FourierDialog;
class FourierPeakListDialog;
class IndexingDialog;
class IntervalsDialog;
class SpacegDialog;
class MyFileDialog;
class PeakSearchDialog;
class RangeDialog;
class SmoothingDialog;
class SpaceGroupListDialog;
class TextEditor;
class Highlighter;
class MaintenanceTool;
class ViewerUi;
class ZarnAboutDialog;

class MainWindow : public QMainWindow, public PlotHost, public DialogHost {
    Q_OBJECT
public:
    using MouseAction = XpdViewWidget::MouseAction;
    enum RecentFileType { Input = 0, Data, Structure, Project };
    Q_ENUM(RecentFileType)
    enum EnabledActions {
        InitAction = 0,
        PatternAction,
        StructureAction,
        PatternAndStructureAction,
        DialogOpenAction,
        RunAction,
        RunSkipAction,
        NextAction,
        PhaseAction,
        SaveAction,
        RestoreAction,
        IntervalsAction,
        VarnoAction,
        VarnoBackgroundAction,
        ProfileAction,
        CycleAction,
        PeaksAction
    };
    Q_ENUM(EnabledActions)

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Accessors.
    Ui_MainWindow* form() const { return ui.get(); }
    /// The structure viewer's actions, menus and tool bars.
    ViewerUi* viewerUi() const { return viewerForm.get(); }
    QMenu* structureMenuWidget() const { return structureMenu; }
    QString currentFileName() const { return currentFile; }
    QString outputFileName() const { return outputFile; }
    QString projectFileName() const { return projectFile; }
    InfoTableWidget* infoTableWidget() const { return ui->infoTableNew; }
    CustomPlotZoom* secondPlot() const { return ui->plot2; }
    QProgressBar* progressBar() const { return statusProgressBar; }
    QLabel* statusLabelWidget() const { return statusLabel; }
    XpdViewWidget* xpdViewWidget() const { return ui->xpdWidget; }
    RangeDialog* rangeDialogWidget() const { return rangeDialog; }
    SmoothingDialog* smoothingDialogWidget() const { return smoothingDialog; }
    PeakSearchDialog* peakSearchDialogWidget() const { return peakSearchDialog; }
    IntervalsDialog* intervalsDialogWidget() const { return intervalsDialog; }
    SpaceGroupListDialog* spaceGroupListDialogWidget() const { return spaceGroupListDialog; }
    IndexingDialog* indexingDialogWidget() const { return indexingDialog; }
    CellListDialog* cellListDialogWidget() const { return cellListDialog; }
    SpacegDialog* spacegDialogWidget() const { return spacegDialog; }
    DirectMethodsDialog* directMethodsDialogWidget() const { return directMethodsDialog; }
    ExploreTrialsDialog* exploreTrialsDialogWidget() const { return exploreTrialsDialog; }
    FourierPeakListDialog* fourierPeakListDialogWidget() const { return fourierPeakListDialog; }
    FourierDialog* fourierDialogWidget() const { return fourierDialog; }
    TextEditor* outputViewerWidget() const { return outputViewer; }
    ZarnAboutDialog* aboutDialogWidget() const { return aboutDialog; }
    MyFileDialog* inputDialog() const { return inputFileDialog; }
    bool engineRunning() const { return engineBusy; }
    /// The engine waits for Next (or Stop) in waitForNext.
    bool waitingForNext() const { return nextWait; }
    /// How many engine commands the window has started (refused ones not counted).
    int engineCommandCount() const { return engineCommandsEntered; }
    /// The window was closed; while an engine call ran, the program ends
    /// when it returns.
    bool closing() const { return closeRequested; }
    /// The status the engine gave the last run from the window (0 ok).
    int lastRunStatus() const { return runStatus; }
    MouseAction currentMouseAction() const { return mouseAction; }

    // Enabled-action sets.
    void setEnabledActions(int state, bool on);
    void setWidgetActionsEnabled(QWidget* widget, bool on);
    void collectActionStates(QWidget* widget);
    void saveActionsEnabled() override;
    void restoreActionsEnabled() override;
    void setStructureActionsEnabled(bool on);
    void waitForNext();
    /// Draws the job's pattern when the plot shows nothing: a run without
    /// "%window" publishes no curves, nor does one started from the command
    /// line before its first wait.
    void showPatternIfPlotEmpty();
    /// The engine's space-group list: the window's actions are restricted
    /// while the list is shown, and the call returns when it closes with the
    /// 0-based position of the chosen candidate in `rows`, -1 when cancelled.
    int chooseSpaceGroup(const SPACE_GROUP_LIST_ROW* rows, int count);
    /// The engine's cell list: returns the chosen cell's number (1-based),
    /// 0 when the list was closed without a choice.
    int chooseCell(const CELL_LIST_ROW* rows, int count, int preselect);
    /// "Missing Information": fills the dialog from the engine's options, runs
    /// it modally and writes the answer back when it was accepted.
    void askSpaceGroupOptions(SPACE_GROUP_OPTIONS& options);
    /// The engine's trials in the explorer (shown modeless).
    void showExploreTrials(int procedure, int shiftAndFix, int count, int best, const trial_row* rows);
    /// The new peaks of a Fourier synthesis: waits for the choice and writes
    /// it into the entries' keep flags.
    void showFourierPeakList(FourierPeakEntry* entries, int count, int firstIndex);
    // The dialogs' host.
    bool runDialogCommand(const std::function<void()>& call) override;
    void openOnlineHelp(const QString& topic) override;
    void exportCellList() override;
    void selectViewerAtoms(const QList<int>& atoms) override;
    /// Marks an action whose dialog or engine entry this build lacks: it stays
    /// disabled, with a tool tip saying so, whatever state the job is in.
    void markUnavailable(QAction* action, const QString& what);
    static bool isUnavailable(const QAction* action);
    void setActionEnabled(QAction* action, bool on);

    // Mouse modes and window state.
    void setMouseAction(MouseAction mode, bool store);
    void applyMouseAction(MouseAction mode) override;
    void saveMouseAction() override;
    void restoreMouseAction() override;
    void applyPeakSearchMouseAction() override;
    void enterDialogMode() override { setEnabledActions(DialogOpenAction, false); }
    XpdViewWidget* patternPlot() override { return ui->xpdWidget; }
    void refreshPeakList() override;
    void saveWindowSettings();
    void addRecentFile(const QString& path, const QString& type);
    void updateRecentFileActions();
    void setCurrentFile(const QString& path, const QString& type);
    void setOutputFile(const QString& path) { outputFile = path; }
    void setStatusLabelText(const QString& text);
    void setViewerDockTitle(const QString& text);
    void showViewerDock();
    void clearSecondPlot();
    /// The Wilson chart on the second plot, in place of what it showed.
    void plotWilson(const double* x, const double* y, int n, const double* lineX, const double* lineY, float b);
    /// Appends a point to the second plot's newest series, first adding a
    /// series (pen: palette colour `series`) while it has fewer than `series`.
    void addPlotPoint(int series, double x, double y);
    /// Clears the second plot and gives it new axis titles.
    void setPlotAxisTitles(const QString& xTitle, const QString& yTitle);
    /// A file the engine wrote becomes the current file (absolute, a recent
    /// entry of `kind`), with its listing; the title shows the path as given.
    void showOutputFile(const QString& path, const QString& listing, const QString& kind);
    void clearStatusLabel() { setStatusLabelText(QString()); }
    void saveProjectTo(const QString& path);

    // File commands.
    void runFile(const QString& inputPath, const QString& listingPath);
    QString examplesFolder() const;
    QString lastInputFile() const;
    /// Imports patterns as a new job; the number of files the engine read.
    int importPatterns(const QStringList& files);
    bool loadProject(const QString& path);
    /// Runs an engine call under the wait cursor with the window marked busy;
    /// an engine stop ends the command with a message. False when refused
    /// (another engine call is running) or stopped.
    template <class F>
    bool runEngineCommand(F&& call);
    /// The open dialog's request to edit the selected file (connected by
    /// pointer, so not a slot that connectSlotsByName would look at).
    void on_editSelected(const QString& fileName, zarn::gui::MyFileDialog* dialog);

signals:
    void mainWindowClosed();
    void actionStopTriggered();

public slots:
    void closeEvent(QCloseEvent* event) override;
    void zoomGroupTriggered(QAction* action);
    void openRecentFile();

    void on_actionLoad_Go_triggered();
    void on_actionLoad_Examples_triggered();
    void on_actionImport_Diffraction_Pattern_triggered();
    void on_actionLoad_Project_triggered();
    void on_actionSave_Project_triggered();
    void on_actionSave_Project_As_triggered();
    void on_actionView_Output_File_triggered();
    void on_actionSummary_triggered();
    void onActionImagePowderPatternTriggered();

    void on_actionRange_triggered();
    void actionIntervalsTriggered();
    void on_actionSmoothing_triggered();
    void on_actionPeak_Search_Conditions_triggered();
    void on_actionPeak_Search_triggered();
    void on_actionCell_List_triggered();
    void on_actionK_Alvor_triggered();
    void on_actionDICVOL_triggered();
    void on_actionMcMaille_triggered();
    void on_actionOutputK_ALVOR09_triggered();
    void on_actionOutputDICVOL14_triggered();
    void on_actionOutputMcMaille_triggered();
    void on_actionDirect_Methods_triggered();
    void on_actionExplore_Trials_triggered();
    void on_actionFourier_triggered();
    void on_actionSpace_Group_List_triggered();
    void on_actionFourier_Recycling_triggered();
    void on_actionStop_triggered();
    void on_actionSkip_triggered();
    void actionCycleTriggered();
    void actionProfileTriggered(bool checked);
    void on_actionAutoscale_triggered();
    void on_actionReset_Zoom_triggered();
    void on_actionDefault_Layout_triggered();
    void actionDocumentationHtmlTriggered();
    void actionDocumentationPdfTriggered();
    void on_actionAbout_triggered();
    /// Starts an update check; the check ends on its own (the object goes
    /// when it is idle again).
    MaintenanceTool* on_actionCheck_for_Updates_triggered();
    /// The viewer's label switch: the checked state of actionLabels_On_Off
    /// and the all-atoms action go to the viewer (none in this build).
    void onActionLabelsOnOfftriggered();

private:
    void buildWindow();
    void buildViewerForm();
    /// The viewer's "&Modify", "Se&lect", "&View" and "&Tools" menus and its
    /// three tool bars, enabled or not as wholes.
    void setViewerMenusEnabled(bool on);
    void finishClosing();
    void markUnavailableActions();
    void showIndexingDialog(int program);
    void showIndexingOutput(int program, const QString& missing);
public:
    /// Writes a picture of the pattern plot in the format of the path's
    /// suffix (any letter case); false, after a message, when nothing was written.
    bool savePicture(const QString& path, bool transparent, double scale);

private:

    std::unique_ptr<Ui_MainWindow> ui;
    std::unique_ptr<ViewerUi> viewerForm;
    QMenu* structureMenu = nullptr;
    QLabel* statusLabel = nullptr;
    QProgressBar* statusProgressBar = nullptr;
    MouseAction mouseAction = XpdViewWidget::NoAction;
    MouseAction savedMouseAction = XpdViewWidget::NoAction;
    MouseAction peakSearchMouseAction = XpdViewWidget::NoAction;
    QMap<QAction*, bool> savedActionStates;
    MyFileDialog* inputFileDialog = nullptr;
    RangeDialog* rangeDialog = nullptr;
    IntervalsDialog* intervalsDialog = nullptr;
    PeakSearchDialog* peakSearchDialog = nullptr;
    SmoothingDialog* smoothingDialog = nullptr;
    SpaceGroupListDialog* spaceGroupListDialog = nullptr;
    IndexingDialog* indexingDialog = nullptr;
    CellListDialog* cellListDialog = nullptr;
    SpacegDialog* spacegDialog = nullptr;
    DirectMethodsDialog* directMethodsDialog = nullptr;
    ExploreTrialsDialog* exploreTrialsDialog = nullptr;
    FourierPeakListDialog* fourierPeakListDialog = nullptr;
    FourierDialog* fourierDialog = nullptr;
    TextEditor* outputViewer = nullptr;
    ZarnAboutDialog* aboutDialog = nullptr;
    QTemporaryFile* summaryFile = nullptr;
    Highlighter* editHighlighter = nullptr;
    QString currentFile;
    QString outputFile;
    QString projectFile;
    QList<QAction*> recentFileActions;
    QByteArray defaultLayout;
    QActionGroup* zoomGroup = nullptr;
    bool engineBusy = false;
    int engineCommandsEntered = 0;
    bool nextWait = false;
    bool closeRequested = false;
    int runStatus = 0;
};

/// The main window the bridge and the dialogs reach (null without one).
MainWindow* mainWindow();
/// The first top-level widget that is a MainWindow, or null.
MainWindow* findMainWindow();

}  // namespace zarn::gui

#include "shell/main_window_engine.inl"
