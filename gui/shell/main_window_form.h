// The main window's form: every action with its text, shortcut, tips and
// icon, the menu bar, the five tool bars, the four docks, the status bar and
// the central pattern plot. Object names are fixed: the window's slots named
// on_<action>_triggered are connected by name, and the tool bars and docks
// are saved and restored by name.
#pragma once

#include <QAction>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "common/info_table.h"
#include "plot/custom_plot_zoom.h"
#include "plot/peak_list_widget.h"
#include "plot/xpd_view_widget.h"

namespace zarn::gui {

struct Ui_MainWindow {
    QAction *actionLoad_Go, *actionKob_Molecular_Viewer, *actionExit, *actionReset_Zoom, *actionPlot_Style,
        *actionHorizontal_Zoom, *actionRectangle_Zoom, *actionPan, *actionAutoscale, *actionSelection_Mode,
        *actionLegend, *actionImport_Structure, *actionLoad_Examples, *actionPowder_Pattern, *actionReflections,
        *actionImport_Diffraction_Pattern, *actionLoad_Project, *actionSave_Project, *actionSave_Project_As,
        *actionSummary, *actionView_Output_File, *actionDefault_Layout, *actionRange, *actionIntervals,
        *actionBackground, *actionPeak_Search, *actionPeak_Search_Conditions, *actionAdd_Del_Peaks,
        *actionLoad_Peaks, *actionSave_Peaks, *actionK_Alvor, *actionDICVOL, *actionMcMaille,
        *actionOutputK_ALVOR09, *actionOutputDICVOL14, *actionOutputMcMaille, *actionCell_List,
        *actionSpace_Group_Determination, *actionSpace_Group_List, *actionSmoothing, *actionAdd_Background_Point,
        *actionDelete_Background_Point, *actionAdd_Peak, *actionDelete_Peak, *actionSimulated_Annealing,
        *actionExplore_Trials, *actionRecycle_in_Varno, *actionRAMM_Procedure, *actionDirect_Methods,
        *actionRBM_Direct_Space, *actionRBM_Direct_and_Reciprocal_Space, *actionRBM_COVMAP,
        *actionFourier_Recycling, *actionRietveld, *actionFourier, *actionHKL_List, *actionDocumentation_HTML,
        *actionDocumentation_PDF, *actionAbout, *actionCheck_for_Updates, *actionSkip, *actionStop, *actionNext,
        *actionVarnoBackground, *actionProfile, *actionCycle, *actionStructure, *actionImage_Powder_Pattern,
        *actionImage_Structure, *action3D_Print_Structure;
    QWidget* centralwidget;
    QVBoxLayout* verticalLayout_4;
    QSplitter* splitter1;
    QWidget* verticalLayoutWidget;
    QVBoxLayout* verticalLayout_2;
    XpdViewWidget* xpdWidget;
    QScrollBar* horizontalScrollBar;
    QHBoxLayout* horizontalLayout;
    QLabel *plotLabel1, *plotLabel2, *plotLabel3;
    QMenuBar* menubar;
    QMenu *menuFile, *menuRecent, *menuExportData, *menuExport_Image, *menuView, *menuZoom, *menuInfo, *menuWindow,
        *menuPattern, *menuPeaks, *menuIndexing, *menuOutput, *menuSpacegroup, *menuSolve, *menuRefine,
        *menuResolution_Bias_Modification_RBM, *menuHelp;
    QStatusBar* statusBar;
    QToolBar *toolBar, *toolBarZoom;
    QDockWidget* dockWidget;
    QWidget* dockWidgetContents;
    QVBoxLayout* verticalLayout;
    InfoTableWidget* infoTableNew;
    QDockWidget* dockWidget_2;
    QWidget* dockWidgetContents_2;
    QVBoxLayout* verticalLayout_3;
    CustomPlotZoom* plot2;
    QDockWidget* peakDockWidget;
    QWidget* dockWidgetContents_3;
    QVBoxLayout* verticalLayout_6;
    PeakListWidget* peakListWidget;
    QToolBar *toolBarPattern, *toolBarRun, *toolBarNext;
    QDockWidget* crystalViewDockWidget;
    QWidget* dockWidgetContents_4;
    QVBoxLayout* verticalLayout_5;
    QWidget* crystalWidget;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};

}  // namespace zarn::gui
