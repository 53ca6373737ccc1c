#include "shell/main_window_form.h"

#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QKeySequence>
#include <QMetaObject>

namespace zarn::gui {

namespace {
QAction* makeAction(QMainWindow* window, const char* name, const char* icon, bool checkable) {
    auto* a = new QAction(window);
    a->setObjectName(QString::fromLatin1(name));
    if (icon && *icon) {
        QIcon i;
        i.addFile(QStringLiteral(":/pixmaps/pixmaps/") + QString::fromLatin1(icon), QSize(), QIcon::Normal, QIcon::Off);
        a->setIcon(i);
    }
    a->setCheckable(checkable);
    return a;
}

QMenu* makeMenu(QWidget* parent, const char* name) {
    auto* m = new QMenu(parent);
    m->setObjectName(QString::fromLatin1(name));
    return m;
}

QToolBar* makeToolBar(QMainWindow* window, const char* name) {
    auto* t = new QToolBar(window);
    t->setObjectName(QString::fromLatin1(name));
    window->addToolBar(Qt::TopToolBarArea, t);
    return t;
}

QLabel* makePlotLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setScaledContents(false);
    l->setWordWrap(false);
    return l;
}

QDockWidget* makeDock(QMainWindow* window, const char* name, const char* contentsName, const char* layoutName,
                      QWidget*& contents, QVBoxLayout*& layout) {
    auto* d = new QDockWidget(window);
    d->setObjectName(QString::fromLatin1(name));
    contents = new QWidget();
    contents->setObjectName(QString::fromLatin1(contentsName));
    layout = new QVBoxLayout(contents);
    layout->setObjectName(QString::fromLatin1(layoutName));
    return d;
}
}  // namespace

void Ui_MainWindow::setupUi(QMainWindow* window) {
    if (window->objectName().isEmpty()) window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(933, 605);
    actionLoad_Go = makeAction(window, "actionLoad_Go", "openvek.png", false);
    actionKob_Molecular_Viewer = makeAction(window, "actionKob_Molecular_Viewer", "", false);
    actionExit = makeAction(window, "actionExit", "quit.png", false);
    actionReset_Zoom = makeAction(window, "actionReset_Zoom", "reset_zoom.xpm", false);
    actionPlot_Style = makeAction(window, "actionPlot_Style", "preferences.png", false);
    actionHorizontal_Zoom = makeAction(window, "actionHorizontal_Zoom", "horizontal_zoom.png", true);
    actionRectangle_Zoom = makeAction(window, "actionRectangle_Zoom", "rectangle_zoom.png", true);
    actionPan = makeAction(window, "actionPan", "pan_121784.png", true);
    actionAutoscale = makeAction(window, "actionAutoscale", "autoscale.xpm", false);
    actionSelection_Mode = makeAction(window, "actionSelection_Mode", "computermousecursor.png", true);
    actionLegend = makeAction(window, "actionLegend", "legendaon.xpm", true);
    actionImport_Structure = makeAction(window, "actionImport_Structure", "", false);
    actionLoad_Examples = makeAction(window, "actionLoad_Examples", "", false);
    actionPowder_Pattern = makeAction(window, "actionPowder_Pattern", "", false);
    actionReflections = makeAction(window, "actionReflections", "", false);
    actionImport_Diffraction_Pattern = makeAction(window, "actionImport_Diffraction_Pattern", "", false);
    actionLoad_Project = makeAction(window, "actionLoad_Project", "", false);
    actionSave_Project = makeAction(window, "actionSave_Project", "", false);
    actionSave_Project_As = makeAction(window, "actionSave_Project_As", "", false);
    actionSummary = makeAction(window, "actionSummary", "summary.xpm", false);
    actionView_Output_File = makeAction(window, "actionView_Output_File", "output.xpm", false);
    actionDefault_Layout = makeAction(window, "actionDefault_Layout", "", false);
    actionRange = makeAction(window, "actionRange", "", false);
    actionIntervals = makeAction(window, "actionIntervals", "", false);
    actionBackground = makeAction(window, "actionBackground", "", false);
    actionPeak_Search = makeAction(window, "actionPeak_Search", "", false);
    actionPeak_Search_Conditions = makeAction(window, "actionPeak_Search_Conditions", "", false);
    actionAdd_Del_Peaks = makeAction(window, "actionAdd_Del_Peaks", "", false);
    actionLoad_Peaks = makeAction(window, "actionLoad_Peaks", "", false);
    actionSave_Peaks = makeAction(window, "actionSave_Peaks", "", false);
    actionK_Alvor = makeAction(window, "actionK_Alvor", "", false);
    actionDICVOL = makeAction(window, "actionDICVOL", "", false);
    actionMcMaille = makeAction(window, "actionMcMaille", "", false);
    actionOutputK_ALVOR09 = makeAction(window, "actionOutputK_ALVOR09", "", false);
    actionOutputDICVOL14 = makeAction(window, "actionOutputDICVOL14", "", false);
    actionOutputMcMaille = makeAction(window, "actionOutputMcMaille", "", false);
    actionCell_List = makeAction(window, "actionCell_List", "", false);
    actionSpace_Group_Determination = makeAction(window, "actionSpace_Group_Determination", "", false);
    actionSpace_Group_List = makeAction(window, "actionSpace_Group_List", "", false);
    actionSmoothing = makeAction(window, "actionSmoothing", "", false);
    actionAdd_Background_Point = makeAction(window, "actionAdd_Background_Point", "addpoint.png", true);
    actionDelete_Background_Point = makeAction(window, "actionDelete_Background_Point", "deletepoint.xpm", true);
    actionAdd_Peak = makeAction(window, "actionAdd_Peak", "addpeak.xpm", true);
    actionDelete_Peak = makeAction(window, "actionDelete_Peak", "delpeak.xpm", true);
    actionSimulated_Annealing = makeAction(window, "actionSimulated_Annealing", "dice.png", false);
    actionExplore_Trials = makeAction(window, "actionExplore_Trials", "new_trials.png", false);
    actionRecycle_in_Varno = makeAction(window, "actionRecycle_in_Varno", "re-compute.png", false);
    actionRAMM_Procedure = makeAction(window, "actionRAMM_Procedure", "rubik.png", false);
    actionDirect_Methods = makeAction(window, "actionDirect_Methods", "", false);
    actionRBM_Direct_Space = makeAction(window, "actionRBM_Direct_Space", "", false);
    actionRBM_Direct_and_Reciprocal_Space = makeAction(window, "actionRBM_Direct_and_Reciprocal_Space", "", false);
    actionRBM_COVMAP = makeAction(window, "actionRBM_COVMAP", "", false);
    actionFourier_Recycling = makeAction(window, "actionFourier_Recycling", "", false);
    actionRietveld = makeAction(window, "actionRietveld", "", false);
    actionFourier = makeAction(window, "actionFourier", "fourier_ico.xpm", false);
    actionHKL_List = makeAction(window, "actionHKL_List", "hkl.png", false);
    actionDocumentation_HTML = makeAction(window, "actionDocumentation_HTML", "", false);
    actionDocumentation_PDF = makeAction(window, "actionDocumentation_PDF", "", false);
    actionAbout = makeAction(window, "actionAbout", "", false);
    actionCheck_for_Updates = makeAction(window, "actionCheck_for_Updates", "", false);
    actionSkip = makeAction(window, "actionSkip", "nextgr.png", false);
    actionStop = makeAction(window, "actionStop", "stop.png", false);
    actionNext = makeAction(window, "actionNext", "", false);
    actionVarnoBackground = makeAction(window, "actionVarnoBackground", "", false);
    actionProfile = makeAction(window, "actionProfile", "", true);
    actionCycle = makeAction(window, "actionCycle", "", false);
    actionStructure = makeAction(window, "actionStructure", "", false);
    actionImage_Powder_Pattern = makeAction(window, "actionImage_Powder_Pattern", "", false);
    actionImage_Structure = makeAction(window, "actionImage_Structure", "", false);
    action3D_Print_Structure = makeAction(window, "action3D_Print_Structure", "", false);
    QIcon legendIcon;
    legendIcon.addFile(QStringLiteral(":/pixmaps/pixmaps/legendaon.xpm"), QSize(), QIcon::Normal, QIcon::Off);
    legendIcon.addFile(QStringLiteral(":/pixmaps/pixmaps/legendaoff.xpm"), QSize(), QIcon::Normal, QIcon::On);
    actionLegend->setIcon(legendIcon);
    QFont nextFont;
    nextFont.setPointSize(14);
    nextFont.setBold(true);
    actionNext->setFont(nextFont);
    actionNext->setVisible(true);
    QFont cycleFont;
    cycleFont.setBold(true);
    actionCycle->setFont(cycleFont);
    actionCycle->setVisible(false);

    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    centralwidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    verticalLayout_4 = new QVBoxLayout(centralwidget);
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    splitter1 = new QSplitter(centralwidget);
    splitter1->setObjectName(QStringLiteral("splitter1"));
    splitter1->setOrientation(Qt::Vertical);
    verticalLayoutWidget = new QWidget(splitter1);
    verticalLayoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    verticalLayout_2 = new QVBoxLayout(verticalLayoutWidget);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    xpdWidget = new XpdViewWidget(verticalLayoutWidget);
    xpdWidget->setObjectName(QStringLiteral("xpdWidget"));
    xpdWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalLayout_2->addWidget(xpdWidget);
    horizontalScrollBar = new QScrollBar(verticalLayoutWidget);
    horizontalScrollBar->setObjectName(QStringLiteral("horizontalScrollBar"));
    horizontalScrollBar->setOrientation(Qt::Horizontal);
    verticalLayout_2->addWidget(horizontalScrollBar);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSizeConstraint(QLayout::SetFixedSize);
    plotLabel1 = makePlotLabel(verticalLayoutWidget, "plotLabel1");
    plotLabel2 = makePlotLabel(verticalLayoutWidget, "plotLabel2");
    plotLabel3 = makePlotLabel(verticalLayoutWidget, "plotLabel3");
    horizontalLayout->addWidget(plotLabel1, 1);
    horizontalLayout->addWidget(plotLabel2, 3);
    horizontalLayout->addWidget(plotLabel3, 3);
    // A fixed-size row would shrink the read-outs to their texts: let them
    // share the plot's width instead.
    horizontalLayout->setSizeConstraint(QLayout::SetDefaultConstraint);
    verticalLayout_2->addLayout(horizontalLayout);
    splitter1->addWidget(verticalLayoutWidget);
    verticalLayout_4->addWidget(splitter1);
    window->setCentralWidget(centralwidget);

    menubar = new QMenuBar(window);
    menubar->setObjectName(QStringLiteral("menubar"));
    menubar->setGeometry(QRect(0, 0, 933, 23));
    menuFile = makeMenu(menubar, "menuFile");
    menuRecent = makeMenu(menuFile, "menuRecent");
    menuExportData = makeMenu(menuFile, "menuExportData");
    menuExport_Image = makeMenu(menuFile, "menuExport_Image");
    menuView = makeMenu(menubar, "menuView");
    menuZoom = makeMenu(menuView, "menuZoom");
    menuInfo = makeMenu(menubar, "menuInfo");
    menuWindow = makeMenu(menubar, "menuWindow");
    menuPattern = makeMenu(menubar, "menuPattern");
    menuPeaks = makeMenu(menuPattern, "menuPeaks");
    menuIndexing = makeMenu(menuPattern, "menuIndexing");
    menuOutput = makeMenu(menuIndexing, "menuOutput");
    menuSpacegroup = makeMenu(menuPattern, "menuSpacegroup");
    menuSolve = makeMenu(menubar, "menuSolve");
    menuRefine = makeMenu(menubar, "menuRefine");
    menuResolution_Bias_Modification_RBM = makeMenu(menuRefine, "menuResolution_Bias_Modification_RBM");
    menuHelp = makeMenu(menubar, "menuHelp");
    window->setMenuBar(menubar);
    statusBar = new QStatusBar(window);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    window->setStatusBar(statusBar);
    toolBar = makeToolBar(window, "toolBar");
    toolBarZoom = makeToolBar(window, "toolBarZoom");

    dockWidget = makeDock(window, "dockWidget", "dockWidgetContents", "verticalLayout", dockWidgetContents, verticalLayout);
    infoTableNew = new InfoTableWidget(dockWidgetContents);
    infoTableNew->setObjectName(QStringLiteral("infoTableNew"));
    verticalLayout->addWidget(infoTableNew);
    dockWidget->setWidget(dockWidgetContents);
    window->addDockWidget(Qt::BottomDockWidgetArea, dockWidget);

    dockWidget_2 = makeDock(window, "dockWidget_2", "dockWidgetContents_2", "verticalLayout_3", dockWidgetContents_2,
                            verticalLayout_3);
    dockWidget_2->setLayoutDirection(Qt::LeftToRight);
    plot2 = new CustomPlotZoom(dockWidgetContents_2);
    plot2->setObjectName(QStringLiteral("plot2"));
    plot2->setAutoFillBackground(false);
    verticalLayout_3->addWidget(plot2);
    dockWidget_2->setWidget(dockWidgetContents_2);
    window->addDockWidget(Qt::BottomDockWidgetArea, dockWidget_2);

    peakDockWidget = makeDock(window, "peakDockWidget", "dockWidgetContents_3", "verticalLayout_6", dockWidgetContents_3,
                              verticalLayout_6);
    peakDockWidget->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    peakDockWidget->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    peakListWidget = new PeakListWidget(dockWidgetContents_3);
    peakListWidget->setObjectName(QStringLiteral("peakListWidget"));
    verticalLayout_6->addWidget(peakListWidget);
    peakDockWidget->setWidget(dockWidgetContents_3);
    window->addDockWidget(Qt::LeftDockWidgetArea, peakDockWidget);

    toolBarPattern = makeToolBar(window, "toolBarPattern");
    toolBarRun = makeToolBar(window, "toolBarRun");
    toolBarRun->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBarNext = makeToolBar(window, "toolBarNext");
    toolBarNext->setEnabled(true);

    crystalViewDockWidget = makeDock(window, "crystalViewDockWidget", "dockWidgetContents_4", "verticalLayout_5",
                                     dockWidgetContents_4, verticalLayout_5);
    crystalViewDockWidget->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    crystalViewDockWidget->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea |
                                           Qt::BottomDockWidgetArea);
    // The structure viewer is not part of this build: its dock holds a note.
    auto* viewerNote = new QLabel(dockWidgetContents_4);
    viewerNote->setAlignment(Qt::AlignCenter);
    viewerNote->setWordWrap(true);
    crystalWidget = viewerNote;
    crystalWidget->setObjectName(QStringLiteral("crystalWidget"));
    verticalLayout_5->addWidget(crystalWidget);
    crystalViewDockWidget->setWidget(dockWidgetContents_4);
    window->addDockWidget(Qt::RightDockWidgetArea, crystalViewDockWidget);

    menubar->addAction(menuFile->menuAction());
    menubar->addAction(menuPattern->menuAction());
    menubar->addAction(menuView->menuAction());
    menubar->addAction(menuSolve->menuAction());
    menubar->addAction(menuRefine->menuAction());
    menubar->addAction(menuInfo->menuAction());
    menubar->addAction(menuWindow->menuAction());
    menubar->addAction(menuHelp->menuAction());
    menuFile->addAction(actionLoad_Go);
    menuFile->addAction(actionLoad_Project);
    menuFile->addAction(menuRecent->menuAction());
    menuFile->addAction(actionLoad_Examples);
    menuFile->addSeparator();
    menuFile->addAction(actionSave_Project);
    menuFile->addAction(actionSave_Project_As);
    menuFile->addSeparator();
    menuFile->addAction(actionImport_Diffraction_Pattern);
    menuFile->addAction(actionImport_Structure);
    menuFile->addAction(menuExportData->menuAction());
    menuFile->addAction(actionStructure);
    menuFile->addAction(menuExport_Image->menuAction());
    menuFile->addSeparator();
    menuFile->addAction(actionExit);
    menuExportData->addAction(actionPowder_Pattern);
    menuExportData->addAction(actionReflections);
    menuExport_Image->addAction(actionImage_Powder_Pattern);
    menuExport_Image->addAction(actionImage_Structure);
    menuExport_Image->addAction(action3D_Print_Structure);
    menuView->addAction(actionPlot_Style);
    menuView->addSeparator();
    menuView->addAction(actionSelection_Mode);
    menuView->addAction(menuZoom->menuAction());
    menuView->addAction(actionLegend);
    menuZoom->addAction(actionReset_Zoom);
    menuZoom->addAction(actionHorizontal_Zoom);
    menuZoom->addAction(actionRectangle_Zoom);
    menuZoom->addAction(actionPan);
    menuZoom->addAction(actionAutoscale);
    menuInfo->addAction(actionHKL_List);
    menuInfo->addAction(actionSummary);
    menuInfo->addAction(actionView_Output_File);
    menuInfo->addAction(actionProfile);
    menuWindow->addAction(actionDefault_Layout);
    menuWindow->addSeparator();
    menuPattern->addAction(actionRange);
    menuPattern->addAction(actionIntervals);
    menuPattern->addAction(actionBackground);
    menuPattern->addAction(actionVarnoBackground);
    menuPattern->addAction(actionSmoothing);
    menuPattern->addAction(menuPeaks->menuAction());
    menuPattern->addAction(menuIndexing->menuAction());
    menuPattern->addAction(menuSpacegroup->menuAction());
    menuPeaks->addAction(actionPeak_Search);
    menuPeaks->addAction(actionPeak_Search_Conditions);
    menuPeaks->addAction(actionAdd_Peak);
    menuPeaks->addAction(actionDelete_Peak);
    menuPeaks->addAction(actionLoad_Peaks);
    menuPeaks->addAction(actionSave_Peaks);
    menuIndexing->addAction(actionK_Alvor);
    menuIndexing->addAction(actionDICVOL);
    menuIndexing->addAction(actionMcMaille);
    menuIndexing->addSeparator();
    menuIndexing->addAction(menuOutput->menuAction());
    menuIndexing->addAction(actionCell_List);
    menuOutput->addAction(actionOutputK_ALVOR09);
    menuOutput->addAction(actionOutputDICVOL14);
    menuOutput->addAction(actionOutputMcMaille);
    menuSpacegroup->addAction(actionSpace_Group_Determination);
    menuSpacegroup->addAction(actionSpace_Group_List);
    menuSolve->addAction(actionDirect_Methods);
    menuSolve->addAction(actionExplore_Trials);
    menuSolve->addAction(actionRAMM_Procedure);
    menuSolve->addAction(actionRecycle_in_Varno);
    menuSolve->addSeparator();
    menuSolve->addAction(actionSimulated_Annealing);
    menuRefine->addAction(menuResolution_Bias_Modification_RBM->menuAction());
    menuRefine->addAction(actionFourier_Recycling);
    menuRefine->addAction(actionRietveld);
    menuRefine->addAction(actionFourier);
    menuResolution_Bias_Modification_RBM->addAction(actionRBM_Direct_Space);
    menuResolution_Bias_Modification_RBM->addAction(actionRBM_Direct_and_Reciprocal_Space);
    menuResolution_Bias_Modification_RBM->addAction(actionRBM_COVMAP);
    menuHelp->addAction(actionDocumentation_HTML);
    menuHelp->addAction(actionDocumentation_PDF);
    menuHelp->addAction(actionCheck_for_Updates);
    menuHelp->addSeparator();
    menuHelp->addAction(actionAbout);
    menuHelp->addSeparator();
    toolBar->addAction(actionExit);
    toolBar->addAction(actionLoad_Go);
    toolBar->addAction(actionSummary);
    toolBar->addAction(actionView_Output_File);
    toolBarZoom->addAction(actionSelection_Mode);
    toolBarZoom->addAction(actionHorizontal_Zoom);
    toolBarZoom->addAction(actionRectangle_Zoom);
    toolBarZoom->addAction(actionPan);
    toolBarZoom->addAction(actionReset_Zoom);
    toolBarZoom->addAction(actionAutoscale);
    toolBarZoom->addAction(actionLegend);
    toolBarPattern->addAction(actionAdd_Background_Point);
    toolBarPattern->addAction(actionDelete_Background_Point);
    toolBarPattern->addAction(actionAdd_Peak);
    toolBarPattern->addAction(actionDelete_Peak);
    toolBarRun->addAction(actionSkip);
    toolBarRun->addAction(actionStop);
    toolBarNext->addAction(actionNext);
    toolBarNext->addAction(actionCycle);

    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
}

void Ui_MainWindow::retranslateUi(QMainWindow* window) {
    window->setWindowTitle(QCoreApplication::translate("MainWindow", "MainWindow"));
    actionLoad_Go->setText(QCoreApplication::translate("MainWindow", "&Load && Go"));
    actionLoad_Go->setToolTip(QCoreApplication::translate("MainWindow", "Load input (.zar) file and start the run"));
    actionLoad_Go->setStatusTip(QCoreApplication::translate("MainWindow", "Load input (.zar) file and start the run"));
    actionKob_Molecular_Viewer->setText(QCoreApplication::translate("MainWindow", "KOB Molecular Viewer"));
    actionExit->setText(QCoreApplication::translate("MainWindow", "Exit"));
    actionExit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    actionReset_Zoom->setText(QCoreApplication::translate("MainWindow", "Reset Zoom"));
    actionReset_Zoom->setShortcut(QKeySequence(QStringLiteral("Ctrl+0")));
    actionPlot_Style->setText(QCoreApplication::translate("MainWindow", "Plot Style"));
    actionHorizontal_Zoom->setText(QCoreApplication::translate("MainWindow", "Horizontal Zoom"));
    actionHorizontal_Zoom->setToolTip(QCoreApplication::translate("MainWindow", "Horizontal Zoom"));
    actionRectangle_Zoom->setText(QCoreApplication::translate("MainWindow", "Rectangle Zoom"));
    actionRectangle_Zoom->setToolTip(QCoreApplication::translate("MainWindow", "Rectangle Zoom"));
    actionPan->setText(QCoreApplication::translate("MainWindow", "Pan"));
    actionPan->setToolTip(QCoreApplication::translate("MainWindow", "Pan"));
    actionAutoscale->setText(QCoreApplication::translate("MainWindow", "Autoscale"));
    actionAutoscale->setToolTip(QCoreApplication::translate("MainWindow", "Autoscale"));
    actionSelection_Mode->setText(QCoreApplication::translate("MainWindow", "Selection Mode"));
    actionSelection_Mode->setToolTip(QCoreApplication::translate("MainWindow", "Selection Mode"));
    actionLegend->setText(QCoreApplication::translate("MainWindow", "Legend"));
    actionLegend->setToolTip(QCoreApplication::translate("MainWindow", "Display Legend"));
    actionImport_Structure->setText(QCoreApplication::translate("MainWindow", "Import Structure"));
    actionLoad_Examples->setText(QCoreApplication::translate("MainWindow", "Load Examples"));
    actionLoad_Examples->setToolTip(QCoreApplication::translate("MainWindow", "Load example (.zar) file and start the run"));
    actionPowder_Pattern->setText(QCoreApplication::translate("MainWindow", "Powder Pattern"));
    actionReflections->setText(QCoreApplication::translate("MainWindow", "List of hkl Reflections"));
    actionImport_Diffraction_Pattern->setText(QCoreApplication::translate("MainWindow", "Import Diffraction Pattern"));
    actionLoad_Project->setText(QCoreApplication::translate("MainWindow", "Load Project"));
    actionSave_Project->setText(QCoreApplication::translate("MainWindow", "Save Project"));
    actionSave_Project_As->setText(QCoreApplication::translate("MainWindow", "Save Project As"));
    actionSummary->setText(QCoreApplication::translate("MainWindow", "Summary"));
    actionSummary->setToolTip(QCoreApplication::translate("MainWindow", "Summary of results"));
    actionSummary->setStatusTip(QCoreApplication::translate("MainWindow", "Summary of results"));
    actionView_Output_File->setText(QCoreApplication::translate("MainWindow", "View Output File"));
    actionView_Output_File->setToolTip(QCoreApplication::translate("MainWindow", "View output file"));
    actionView_Output_File->setStatusTip(QCoreApplication::translate("MainWindow", "View output file"));
    actionDefault_Layout->setText(QCoreApplication::translate("MainWindow", "Default Layout"));
    actionRange->setText(QCoreApplication::translate("MainWindow", "Range"));
    actionIntervals->setText(QCoreApplication::translate("MainWindow", "Intervals"));
    actionBackground->setText(QCoreApplication::translate("MainWindow", "Background"));
    actionPeak_Search->setText(QCoreApplication::translate("MainWindow", "Peak Search"));
    actionPeak_Search_Conditions->setText(QCoreApplication::translate("MainWindow", "Peak Search Conditions"));
    actionAdd_Del_Peaks->setText(QCoreApplication::translate("MainWindow", "Add/Del Peaks"));
    actionLoad_Peaks->setText(QCoreApplication::translate("MainWindow", "Load Peaks"));
    actionSave_Peaks->setText(QCoreApplication::translate("MainWindow", "Save Peaks"));
    actionK_Alvor->setText(QCoreApplication::translate("MainWindow", "KALVOR09"));
    actionDICVOL->setText(QCoreApplication::translate("MainWindow", "DICVOL14"));
    actionMcMaille->setText(QCoreApplication::translate("MainWindow", "McMaille"));
    actionOutputK_ALVOR09->setText(QCoreApplication::translate("MainWindow", "KALVOR09"));
    actionOutputDICVOL14->setText(QCoreApplication::translate("MainWindow", "DICVOL14"));
    actionOutputMcMaille->setText(QCoreApplication::translate("MainWindow", "McMaille"));
    actionCell_List->setText(QCoreApplication::translate("MainWindow", "Cell List"));
    actionSpace_Group_Determination->setText(QCoreApplication::translate("MainWindow", "Space Group Determination"));
    actionSpace_Group_List->setText(QCoreApplication::translate("MainWindow", "Space Group List"));
    actionSmoothing->setText(QCoreApplication::translate("MainWindow", "Smoothing"));
    actionAdd_Background_Point->setText(QCoreApplication::translate("MainWindow", "Add Background Point"));
    actionAdd_Background_Point->setToolTip(QCoreApplication::translate("MainWindow", "Add Background Point"));
    actionDelete_Background_Point->setText(QCoreApplication::translate("MainWindow", "Delete Background Point"));
    actionAdd_Peak->setText(QCoreApplication::translate("MainWindow", "Add Peak"));
    actionAdd_Peak->setToolTip(QCoreApplication::translate("MainWindow", "Add Peak"));
    actionDelete_Peak->setText(QCoreApplication::translate("MainWindow", "Delete Peak"));
    actionDelete_Peak->setToolTip(QCoreApplication::translate("MainWindow", "Delete Peak"));
    actionSimulated_Annealing->setText(QCoreApplication::translate("MainWindow", "Simulated Annealing"));
    actionExplore_Trials->setText(QCoreApplication::translate("MainWindow", "Explore Trials"));
    actionRecycle_in_Varno->setText(QCoreApplication::translate("MainWindow", "Recycle in Varno"));
    actionRAMM_Procedure->setText(QCoreApplication::translate("MainWindow", "RAMM Procedure"));
    actionDirect_Methods->setText(QCoreApplication::translate("MainWindow", "Direct Methods"));
    actionRBM_Direct_Space->setText(QCoreApplication::translate("MainWindow", "RBM (Direct Space)"));
    actionRBM_Direct_and_Reciprocal_Space->setText(QCoreApplication::translate("MainWindow", "RBM (Direct and Reciprocal Space)"));
    actionRBM_COVMAP->setText(QCoreApplication::translate("MainWindow", "RBM - COVMAP"));
    actionFourier_Recycling->setText(QCoreApplication::translate("MainWindow", "Fourier Recycling"));
    actionRietveld->setText(QCoreApplication::translate("MainWindow", "Rietveld"));
    actionFourier->setText(QCoreApplication::translate("MainWindow", "Fourier"));
    actionHKL_List->setText(QCoreApplication::translate("MainWindow", "HKL List"));
    actionDocumentation_HTML->setText(QCoreApplication::translate("MainWindow", "Documentation (HTML)"));
    actionDocumentation_PDF->setText(QCoreApplication::translate("MainWindow", "Documentation (PDF)"));
    actionAbout->setText(QCoreApplication::translate("MainWindow", "About"));
    actionCheck_for_Updates->setText(QCoreApplication::translate("MainWindow", "Check for Update"));
    actionSkip->setText(QCoreApplication::translate("MainWindow", "Skip"));
    actionSkip->setToolTip(QCoreApplication::translate("MainWindow", "Skip to the Next Run"));
    actionStop->setText(QCoreApplication::translate("MainWindow", "Stop"));
    actionStop->setToolTip(QCoreApplication::translate("MainWindow", "Stop the Procedure"));
    actionNext->setText(QCoreApplication::translate("MainWindow", "Next"));
    actionNext->setToolTip(QCoreApplication::translate("MainWindow", "Click for the next action"));
    actionVarnoBackground->setText(QCoreApplication::translate("MainWindow", "Background"));
    actionProfile->setText(QCoreApplication::translate("MainWindow", "Profile"));
    actionCycle->setText(QCoreApplication::translate("MainWindow", "Cycle"));
    actionCycle->setToolTip(QCoreApplication::translate("MainWindow", "Click for more lsq cycles"));
    actionStructure->setText(QCoreApplication::translate("MainWindow", "Export Structure"));
    actionImage_Powder_Pattern->setText(QCoreApplication::translate("MainWindow", "Powder Pattern"));
    actionImage_Structure->setText(QCoreApplication::translate("MainWindow", "Structure"));
    action3D_Print_Structure->setText(QCoreApplication::translate("MainWindow", "3D Print Structure"));
    menuFile->setTitle(QCoreApplication::translate("MainWindow", "&File"));
    menuRecent->setTitle(QCoreApplication::translate("MainWindow", "Load Recent Files"));
    menuExportData->setTitle(QCoreApplication::translate("MainWindow", "Export Data"));
    menuExport_Image->setTitle(QCoreApplication::translate("MainWindow", "Export Image"));
    menuView->setTitle(QCoreApplication::translate("MainWindow", "&View"));
    menuZoom->setTitle(QCoreApplication::translate("MainWindow", "Zoom"));
    menuInfo->setTitle(QCoreApplication::translate("MainWindow", "&Info"));
    menuWindow->setTitle(QCoreApplication::translate("MainWindow", "&Window"));
    menuPattern->setTitle(QCoreApplication::translate("MainWindow", "Pattern"));
    menuPeaks->setTitle(QCoreApplication::translate("MainWindow", "Peaks"));
    menuIndexing->setTitle(QCoreApplication::translate("MainWindow", "Indexing"));
    menuOutput->setTitle(QCoreApplication::translate("MainWindow", "Output"));
    menuSpacegroup->setTitle(QCoreApplication::translate("MainWindow", "Spacegroup"));
    menuSolve->setTitle(QCoreApplication::translate("MainWindow", "&Solve"));
    menuRefine->setTitle(QCoreApplication::translate("MainWindow", "Refine"));
    menuResolution_Bias_Modification_RBM->setTitle(
        QCoreApplication::translate("MainWindow", "Resolution Bias Modification (RBM)"));
    menuHelp->setTitle(QCoreApplication::translate("MainWindow", "&Help"));
    toolBar->setWindowTitle(QCoreApplication::translate("MainWindow", "File ToolBar"));
    toolBarZoom->setWindowTitle(QCoreApplication::translate("MainWindow", "Zoom Toolbar"));
    toolBarPattern->setWindowTitle(QCoreApplication::translate("MainWindow", "Pattern Toolbar"));
    toolBarRun->setWindowTitle(QCoreApplication::translate("MainWindow", "Run Toolbar"));
    toolBarNext->setWindowTitle(QCoreApplication::translate("MainWindow", "Next Toolbar"));
    dockWidget->setWindowTitle(QCoreApplication::translate("MainWindow", "Info"));
    dockWidget_2->setWindowTitle(QCoreApplication::translate("MainWindow", "Plot "));
    peakDockWidget->setWindowTitle(QCoreApplication::translate("MainWindow", "Peak List"));
    crystalViewDockWidget->setWindowTitle(QCoreApplication::translate("MainWindow", "KOB Molecular Viewer"));
    static_cast<QLabel*>(crystalWidget)
        ->setText(QCoreApplication::translate("MainWindow", "The structure viewer is not available in this build."));
    plotLabel1->setText(QString());
    plotLabel2->setText(QString());
    plotLabel3->setText(QString());
}

}  // namespace zarn::gui
