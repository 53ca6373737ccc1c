#include "shell/viewer_ui.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDoubleValidator>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace zarn::gui {

namespace {

QString mainWindowText(const char* text) { return QCoreApplication::translate("MainWindow", text); }

QIcon viewerIcon(const char* file) {
    QIcon icon;
    icon.addFile(QStringLiteral(":/pixmaps/pixmaps/") + QString::fromLatin1(file), QSize(), QIcon::Normal,
                 QIcon::Off);
    return icon;
}

struct ViewerActionRow {
    QAction* ViewerUi::*member;
    const char* name;
    const char* text;
    const char* tip;
    const char* shortcut;
    const char* icon;
    int check;
};

#define ZARN_VIEWER_ACTION_ROW(name, text, tip, shortcut, icon, check) \
    {&ViewerUi::name, #name, text, tip, shortcut, icon, check},
const ViewerActionRow viewerActionRows[] = {ZARN_VIEWER_ACTIONS(ZARN_VIEWER_ACTION_ROW)};
#undef ZARN_VIEWER_ACTION_ROW

// A titled submenu, a child of the menu that holds it (so that switching that
// menu on or off reaches it); only a named one's title is translated.
QMenu* viewerSubmenu(QWidget* parent, const char* objectName, const char* title, const char* icon = "",
                     const char* tip = "") {
    auto* menu = new QMenu(parent);
    if (*objectName) {
        menu->setObjectName(QString::fromLatin1(objectName));
        menu->setTitle(mainWindowText(title));
        if (*tip) menu->setToolTip(mainWindowText(tip));
    } else {
        menu->setTitle(QString::fromUtf8(title));
    }
    if (*icon) menu->setIcon(viewerIcon(icon));
    menu->setToolTipsVisible(true);
    return menu;
}

void addHidden(QMenu* menu, const QList<QAction*>& actions) {
    for (QAction* a : actions) {
        a->setVisible(false);
        menu->addAction(a);
    }
}

}  // namespace

ViewerUi::ViewerUi(QMainWindow* window) : owner(window) { setupActions(window); }

void ViewerUi::setupActions(QMainWindow* window) {
    owner = window;
    auto makeList = [window](QList<QAction*>& list, const QString& prefix, const char* data, int j) {
        auto* a = new QAction(window);
        a->setObjectName(prefix + QString::number(j));
        a->setData(QString::fromLatin1(data));
        a->setText(mainWindowText(("Species " + std::to_string(j)).c_str()));
        list.append(a);
    };
    for (const ViewerActionRow& row : viewerActionRows) {
        auto* a = new QAction(window);
        a->setObjectName(QString::fromLatin1(row.name));
        if (row.check > 0) a->setCheckable(true);
        if (row.check > 1) a->setChecked(true);
        if (*row.icon) a->setIcon(viewerIcon(row.icon));
        a->setText(mainWindowText(row.text));
        if (*row.tip) a->setToolTip(mainWindowText(row.tip));
        if (*row.shortcut) a->setShortcut(QKeySequence(mainWindowText(row.shortcut)));
        this->*row.member = a;
        if (row.member == &ViewerUi::actionAddAtomOther) {
            // The species and bond-kind families follow the "Other" entries.
            for (int j = 0; j < 20; ++j) {
                makeList(deleteSpecieActions, QStringLiteral("deleteSpecieAction"), "delete", j);
                makeList(changeSpecieActions, QStringLiteral("changeSpecieAction"), "change", j);
                makeList(addAtomActions, QStringLiteral("addAtomAction"), "add", j);
            }
            for (const char* kind : {"Single", "Double", "Triple"}) {
                auto* bond = new QAction(window);
                bond->setObjectName(QStringLiteral("addBondAction") + QString::fromLatin1(kind));
                bond->setCheckable(true);
                bond->setText(mainWindowText(kind));
                addBondActions.append(bond);
            }
        } else if (row.member == &ViewerUi::actionSelectGhost) {
            for (int j = 0; j < 20; ++j)
                makeList(selectSpecieActions, QStringLiteral("selectSpecieAction"), "selection", j);
        }
    }
    // The cell-edge switch has no object name of its own.
    actionViewCellEdges->setObjectName(QString());
    actionViewCellEdges->setStatusTip(mainWindowText("View Cell Edges"));
    actionPacking->setChecked(false);

    auto* validator = new QDoubleValidator(window);
    validator->setDecimals(2);
    for (QLineEdit** edit : {&rotationStepEdit, &translationStepEdit}) {
        *edit = new QLineEdit(window);
        (*edit)->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        (*edit)->setFixedSize(40, 22);
        (*edit)->setText(QString::number(5.0, 'f', 2));
        (*edit)->setValidator(validator);
    }

    auto group = [window](const QList<QAction*>& members, QAction* checked) {
        auto* g = new QActionGroup(window);
        for (QAction* a : members) g->addAction(a);
        if (checked) checked->setChecked(true);
    };
    group({actionAtom_Name, actionAtom_Number, actionAtom_Specie}, actionAtom_Name);
    group({actionSelection_Mode, actionManipulation_Mode, actionZoom_Mode, actionDistances, actionAngles,
           actionTorsion_Angles},
          actionManipulation_Mode);
    group({actionAtoms_or_Bonds, actionRectangular, actionMolecule}, nullptr);
    group({actionShow_All, actionHide_Selected, actionHide_Unselected, actionHide_Hydrogens}, actionShow_All);
    group(addBondActions, addBondActions.first());
}

QList<QAction*> ViewerUi::fixedActions() const {
    QList<QAction*> all;
    for (const ViewerActionRow& row : viewerActionRows) all.append(this->*row.member);
    return all;
}

QList<QAction*> ViewerUi::listActions() const {
    return deleteSpecieActions + changeSpecieActions + addAtomActions + addBondActions + selectSpecieActions;
}

void ViewerUi::buildImportFragmentMenu(QMenu* target, QMenu* before) {
    importFragmentMenu = viewerSubmenu(target, "", "Import &Fragment");
    importFragmentMenu->addActions({actionTetrahedron, actionOctahedron, actionSquare_Plane, actionCube,
                                    actionTrigonal_Plane, actionAntiprism_Tetragonal, actionPrism_Trigonal,
                                    actionIcosahedron, actionIsolated_Atoms});
    importFragmentMenu->addSeparator();
    importFragmentMenu->addActions({actionFrom_Smiles, actionFrom_COD});
    QAction* at = before ? before->menuAction() : nullptr;
    target->insertMenu(at, importFragmentMenu);
    target->insertSeparator(at);
}

void ViewerUi::buildModifyMenu(QMenu* target) {
    modifyMenu = viewerSubmenu(target, "", "&Modify");
    QMenu* m = modifyMenu;
    m->addActions({actionUndo, actionRedo});
    m->addSeparator();
    m->addActions({actionDelete_Selected_Atoms_or_Bonds, actionDelete_Bonds});
    menuD_elete_All_Types = viewerSubmenu(m, "menuD_elete_All_Types", "D&elete All Types");
    addHidden(menuD_elete_All_Types, {actionDeleteGhost});
    addHidden(menuD_elete_All_Types, deleteSpecieActions);
    m->addMenu(menuD_elete_All_Types);
    m->addAction(actionDelete_Duplicate_Atoms);
    m->addSeparator();
    changeSpeciesMenu = viewerSubmenu(m, "", "Change Species");
    addHidden(changeSpeciesMenu, changeSpecieActions);
    addHidden(changeSpeciesMenu, {actionChangeSpecieOther});
    m->addMenu(changeSpeciesMenu);
    m->addActions({actionRename, actionRenumber, actionSort_by_Species, actionAdd_Bonds});
    m->addSeparator();
    menuProperties = viewerSubmenu(m, "menuProperties", "&Properties", "edit.png");
    menuProperties->addActions({actionAtom_Properties, actionBond_Properties, actionAngle_Properties,
                                actionTorsion_Properties});
    m->addMenu(menuProperties);
    m->addSeparator();
    menuAdd_Fragment = viewerSubmenu(m, "menuAdd_Fragment", "Add &Fragment", "importb.png");
    menuAdd_Fragment->addActions({actionFrom_File, actionFrom_COD_2, actionFrom_Smiles_2});
    menuAdd_Fragment->addSeparator();
    menuAdd_Fragment->addActions({actionTetrahedron_2, actionOctahedron_2, actionSquare_Plane_2, actionCube_2,
                                  actionTrigonal_Plane_2, actionAntiprism_Tetragonal_2, actionPrism_Trigonal_2,
                                  actionIcosahedron_2, actionIsolated_Atoms_2});
    menuAdd_Fragment->addSeparator();
    menuAdd_Fragment->addActions({actionDuplicate_All, actionDuplicate_Selected_Atoms});
    m->addMenu(menuAdd_Fragment);
    m->addSeparator();
    menuAdd_At_om = viewerSubmenu(m, "menuAdd_At_om", "Add At&om");
    addHidden(menuAdd_At_om, addAtomActions);
    addHidden(menuAdd_At_om, {actionAddAtomOther});
    menuAdd_At_om->addSeparator();
    addHidden(menuAdd_At_om, addBondActions);
    m->addMenu(menuAdd_At_om);
    target->addMenu(modifyMenu);
}

void ViewerUi::buildSelectMenu(QMenu* target) {
    menu_Select = viewerSubmenu(target, "menu_Select", "Se&lect");
    menuSelection_Mode = viewerSubmenu(menu_Select, "menuSelection_Mode", "&Selection Mode", "selecton.png",
                                       "Enter Selection Mode");
    menuSelection_Mode->addActions({actionAtoms_or_Bonds, actionRectangular, actionMolecule});
    menu_Select->addMenu(menuSelection_Mode);
    menu_Select->addActions({actionZoom_Mode, actionManipulation_Mode});
    menu_Select->addSeparator();
    menu_Select->addActions({actionSelect_All, actionSelect_None, actionInvert_Selection});
    menuSele_ct_Type = viewerSubmenu(menu_Select, "menuSele_ct_Type", "Sele&ct Type ...");
    addHidden(menuSele_ct_Type, {actionSelectGhost});
    addHidden(menuSele_ct_Type, selectSpecieActions);
    menu_Select->addMenu(menuSele_ct_Type);
    menu_Select->addAction(actionExpand_to_Molecule);
    target->addMenu(menu_Select);
}

void ViewerUi::buildViewMenu(QMenu* target) {
    viewMenu = viewerSubmenu(target, "", "&View");
    QMenu* v = viewMenu;
    v->addAction(actionPreferences);
    v->addSeparator();
    symmetryMenu = viewerSubmenu(v, "", "&Symmetry");
    symmetryMenu->addActions({actionPacking, actionExpand, actionReduce, actionViewCellEdges, actionGrow_Fragments,
                              actionAssemble, actionMove_Atoms});
    v->addMenu(symmetryMenu);
    zoomMenu = viewerSubmenu(v, "", "&Zoom");
    zoomMenu->addActions({actionZoom_In, actionZoom_Out, actionReset_Scale, actionReset_View});
    v->addMenu(zoomMenu);
    v->addSeparator();
    menuRotate = viewerSubmenu(v, "menuRotate", "&Rotate", "rotate.xpm", "Rotate ");
    menuRotate->addActions({actionAround_X, actionAround_X_2, actionAround_Y, actionAround_Y_2, actionAround_Z,
                            actionAround_Z_2, actionStep});
    v->addMenu(menuRotate);
    v->addSeparator();
    menuLabel = viewerSubmenu(v, "menuLabel", "&Label", "laboff.xpm");
    menuLabel->addActions(
        {actionAll_Atoms, actionDelete_All_Labels, actionexcept_Hydrogens, actionHeavy_atoms, actionselected_atoms});
    v->addMenu(menuLabel);
    menuLabel_Type = viewerSubmenu(v, "menuLabel_Type", "La&bel Type", "labon.xpm");
    menuLabel_Type->addActions({actionAtom_Name, actionAtom_Specie, actionAtom_Number});
    v->addMenu(menuLabel_Type);
    v->addSeparator();
    menuShow_Hide = viewerSubmenu(v, "menuShow_Hide", "Show/&Hide", "showhide.png", "Show/Hide Atoms");
    menuShow_Hide->addActions({actionShow_All, actionHide_Selected, actionHide_Unselected, actionHide_Hydrogens});
    v->addMenu(menuShow_Hide);
    v->addSeparator();
    menuView_Along = viewerSubmenu(v, "menuView_Along", "&View Along", "", "View Along");
    menuView_Along->addActions({actiona, actionb, actionc, actiona_2, actionb_2, actionc_2, actionLeast_Square_Plane,
                                actionSelected_Plane});
    v->addMenu(menuView_Along);
    v->addSeparator();
    v->addActions({actionPolyhedra, actionPolyhedra_Properties});
    v->addSeparator();
    v->addAction(actionShow_Multiple_Bonds);
    v->addSeparator();
    menuContacts = viewerSubmenu(v, "menuContacts", "&Contacts", "contacts.png");
    menuContacts->addActions(
        {actionHydrogen_Bonds, actionShort_Contacts, actionDelete_Hanging_Contacts, actionEdit_H_Bonds});
    v->addMenu(menuContacts);
    v->addSeparator();
    menuDisplay_Fourier_Maps = viewerSubmenu(v, "menuDisplay_Fourier_Maps", "&Display Fourier Maps", "contour.png",
                                             "Display Fourier Maps");
    menuDisplay_Fourier_Maps->addActions(
        {actionShow_Fourier_Map, actionCompute_Fo, actionCompute_2Fo_Fc, actionCompute_Fo_Fc, actionCompute_Fc});
    v->addMenu(menuDisplay_Fourier_Maps);
    target->addMenu(viewMenu);
}

void ViewerUi::buildToolsMenu(QMenu* target) {
    toolsMenu = viewerSubmenu(target, "", "&Tools");
    QMenu* t = toolsMenu;
    menuAdd_Hydrogens = viewerSubmenu(t, "menuAdd_Hydrogens", "&Add Hydrogens", "hydro_ico.png");
    menuAdd_Hydrogens->addActions({actionAutomatic, actionMethine_C_H, actionMethylene_Group, actionMethyl_Group,
                                   actionAromatic_C_H, actionHydroxyl_O_H, actionTerminal_X_CH2, actionTerminal_B_H,
                                   actionAcetylenic_C_H});
    menuAdd_Hydrogens->addSeparator();
    menuAdd_Hydrogens->addAction(actionNormalise_Hydrogens);
    t->addMenu(menuAdd_Hydrogens);
    t->addSeparator();
    t->addActions({actionBuild_Bonds, actionBond_Settings});
    t->addSeparator();
    t->addActions({actionComplete, actionRegularize, actionEnantiomorph, actionTransform,
                   actionStandardization_of_Crystal_Structure});
    t->addSeparator();
    menuOptimize_Geometry = viewerSubmenu(t, "menuOptimize_Geometry", "&Optimize Geometry");
    menuOptimize_Geometry->addActions({actionOptimize_geometry, actionOptimize_Selected_Atoms, actionMOPAC,
                                       actionView_MOPAC_Output, actionOptimize_Crystal_Structure_by_DFT_D});
    t->addMenu(menuOptimize_Geometry);
    t->addSeparator();
    t->addActions({actionOverlay_Structures, actionOverlay_Info});
    menu_Delete_Model = viewerSubmenu(t, "menu_Delete_Model", "&Delete Model");
    t->addMenu(menu_Delete_Model);
    t->addSeparator();
    t->addAction(actionCentroids);
    t->addSeparator();
    t->addActions({actionPowder_Diffraction_Pattern, actionPair_Distribution_Function_PDF});
    t->addSeparator();
    t->addAction(actionBond_Valence_Sum);
    target->addMenu(toolsMenu);
}

void ViewerUi::buildStructureInfoMenu(QMenu* target) {
    structureInfoMenu = viewerSubmenu(target, "", "Structure &Info");
    structureInfoMenu->addActions({actionStructure, actionList_of_Atoms, actionList_of_Bonds, actionList_of_Angles,
                                   actionList_of_Torsion_Angles, actionBar_Chart, actionList_of_Contacts});
    structureInfoMenu->addSeparator();
    structureInfoMenu->addActions({actionGeometry, actionSphere});
    target->addMenu(structureInfoMenu);
}

void ViewerUi::buildToolBars(QMainWindow* window) {
    auto makeBar = [window](const char* name, const char* title, Qt::ToolBarArea area) {
        auto* bar = new QToolBar(window);
        bar->setObjectName(QString::fromLatin1(name));
        bar->setWindowTitle(mainWindowText(title));
        window->addToolBar(area, bar);
        return bar;
    };
    mainToolBar = makeBar("mainToolBar", "View Toolbar", Qt::RightToolBarArea);
    mainToolBar->addActions({actionViewCellEdges, actionLabels_On_Off, actionPacking, actionReset_Scale,
                             actionReset_View, actionClear_Measurements});
    crystalSelectionToolBar = makeBar("crystalSelectionToolBar", "Atom Selection Toolbar", Qt::RightToolBarArea);
    crystalSelectionToolBar->addActions({actionSelection_Mode, actionManipulation_Mode, actionZoom_Mode,
                                         actionDistances, actionAngles, actionTorsion_Angles});
    orientationToolbar = makeBar("orientationToolbar", "Orientation Toolbar", Qt::TopToolBarArea);
    orientationToolbar->addActions(
        {actionrxplus, actionrxminus, actionryplus, actionryminus, actionrzplus, actionrzminus});
    orientationToolbar->addWidget(new QLabel(QString::fromUtf8("Step (\u00b0)"), orientationToolbar));
    orientationToolbar->addWidget(rotationStepEdit);
    orientationToolbar->addSeparator();
    orientationToolbar->addActions(
        {actionxcplus, actionxcminus, actionycplus, actionycminus, actionzcplus, actionzcminus});
    orientationToolbar->addWidget(new QLabel(QStringLiteral("Step (px)"), orientationToolbar));
    orientationToolbar->addWidget(translationStepEdit);
}

}  // namespace zarn::gui
