// The structure viewer's actions, menus and tool bars. They belong to the
// main window, not to the viewer widget: the "&Structure" menu, "Import
// &Fragment" in "&File", "Structure &Info" in "&Info" and three tool bars.
// One ViewerUi holds them all; the main window owns the one instance.
#pragma once

#include <QList>

class QAction;
class QLineEdit;
class QMainWindow;
class QMenu;
class QToolBar;

namespace zarn::gui {

// The fixed actions, in declaration order: member (also the object name),
// text, tool tip, shortcut, icon file under ":/pixmaps/pixmaps/", check
// (0 plain, 1 checkable, 2 checkable and checked at start). Texts, tips and
// shortcuts are translated under the context "MainWindow".
#define ZARN_VIEWER_ACTIONS_IMPORT(X)                                                                              \
    X(actionTetrahedron, "&Tetrahedron", "Add Tetrahedron", "", "", 0)                                             \
    X(actionOctahedron, "&Octahedron", "Add Octahedron", "", "", 0)                                                \
    X(actionSquare_Plane, "&Square Plane", "Add Square Plane", "", "", 0)                                          \
    X(actionCube, "&Cube", "Add Cube", "", "", 0)                                                                  \
    X(actionTrigonal_Plane, "T&rigonal Plane", "Add Trigonal Plane", "", "", 0)                                    \
    X(actionAntiprism_Tetragonal, "&Antiprism Tetragonal", "Add Antiprism Tetragonal", "", "", 0)                  \
    X(actionPrism_Trigonal, "&Prism Trigonal", "Add Prism Trigonal", "", "", 0)                                    \
    X(actionIcosahedron, "&Icosahedron", "Add Icosahedron", "", "", 0)                                             \
    X(actionIsolated_Atoms, "Iso&lated Atoms", "Add Isolated Atoms", "", "", 0)                                    \
    X(actionFrom_Smiles, "From &SMILES", "Import Fragment from SMILES", "", "", 0)                                 \
    X(actionFrom_COD, "Fro&m COD", "Import Fragment from Crystallography Open Database (COD)", "", "", 0)

#define ZARN_VIEWER_ACTIONS_MODIFY(X)                                                                              \
    X(actionUndo, "&Undo", "Undo Previous Action", "Ctrl+Z", "undo.png", 0)                                        \
    X(actionRedo, "&Redo", "", "Ctrl+Y", "redo.png", 0)                                                            \
    X(actionDelete_Selected_Atoms_or_Bonds, "&Delete Selected Atoms or Bonds", "Delete Selected Objects", "",      \
      "delete.png", 0)                                                                                             \
    X(actionDelete_Bonds, "Delete &Bonds", "Delete Selected Bonds", "", "bondoff.xpm", 0)                          \
    X(actionDelete_Duplicate_Atoms, "De&lete Duplicate Atoms", "", "", "bondoff.xpm", 0)                           \
    X(actionRename, "Re&name", "Rename Selected Atoms", "", "rename_ico.xpm", 0)                                   \
    X(actionRenumber, "Renu&mber", "Renumber Selected Atoms", "", "renumber.xpm", 0)                               \
    X(actionSort_by_Species, "&Sort by Species", "", "", "sort.xpm", 0)                                            \
    X(actionAdd_Bonds, "&Add Bonds", "", "", "bondon.xpm", 0)                                                      \
    X(actionAtom_Properties, "&Atom Properties", "", "", "", 0)                                                    \
    X(actionBond_Properties, "&Bond Properties", "", "", "", 0)                                                    \
    X(actionAngle_Properties, "Angle &Properties", "", "", "", 0)                                                  \
    X(actionTorsion_Properties, "&Torsion Properties", "", "", "", 0)                                              \
    X(actionFrom_File, "&From File", "Add Fragment From File", "", "", 0)                                          \
    X(actionFrom_COD_2, "F&rom COD", "Add Fragment From Crystallography Open Database (COD)", "", "", 0)           \
    X(actionFrom_Smiles_2, "Fro&m Smiles", "", "", "", 0)                                                          \
    X(actionTetrahedron_2, "&Tetrahedron", "Add Tetrahedron", "", "", 0)                                           \
    X(actionOctahedron_2, "&Octahedron", "Add Octahedron", "", "", 0)                                              \
    X(actionSquare_Plane_2, "&Square Plane", "Add Square Plane", "", "", 0)                                        \
    X(actionCube_2, "&Cube", "Add Cube", "", "", 0)                                                                \
    X(actionTrigonal_Plane_2, "Tri&gonal Plane", "Add Trigonal Plane", "", "", 0)                                  \
    X(actionAntiprism_Tetragonal_2, "&Antiprism Tetragonal", "Add Antiprism Tetragonal", "", "", 0)                \
    X(actionPrism_Trigonal_2, "&Prism Trigonal", "Add Prism Trigonal", "", "", 0)                                  \
    X(actionIcosahedron_2, "&Icosahedron", "Add Icosahedron", "", "", 0)                                           \
    X(actionIsolated_Atoms_2, "Iso&lated Atoms", "Add Isolated Atoms", "", "", 0)                                  \
    X(actionDuplicate_All, "&Duplicate All", "", "", "", 0)                                                        \
    X(actionDuplicate_Selected_Atoms, "D&uplicate Selected Atoms", "", "", "", 0)                                  \
    X(actionDeleteGhost, "Ghosts", "", "", "", 0)                                                                  \
    X(actionChangeSpecieOther, "Other", "", "", "", 0)                                                             \
    X(actionAddAtomOther, "Other", "", "", "", 0)

#define ZARN_VIEWER_ACTIONS_SELECT(X)                                                                              \
    X(actionAtoms_or_Bonds, "&Atoms or Bonds", "Enter Atoms/Bonds Selection Mode", "", "", 1)                      \
    X(actionRectangular, "&Rectangular", "Enter Rectangular Selection Mode", "", "", 1)                            \
    X(actionMolecule, "&Molecule", "Enter Molecule Selection Mode", "", "", 1)                                     \
    X(actionSelection_Mode, "Selection Mode", "Selection Mode", "", "selecton.png", 1)                             \
    X(actionZoom_Mode, "&Zoom Mode", "Enter Zoom Mode", "", "preview22.png", 1)                                    \
    X(actionManipulation_Mode, "&Manipulation Mode", "Enter Manipulation Mode", "", "selectoff.png", 2)            \
    X(actionDistances, "Distances", "Distances", "", "distances.xpm", 1)                                           \
    X(actionAngles, "Angles", "Angles", "", "angles.xpm", 1)                                                       \
    X(actionTorsion_Angles, "Torsion Angles", "Torsion Angles", "", "tangles.xpm", 1)                              \
    X(actionSelect_All, "Se&lect All", "Select All Objects", "", "area.xpm", 0)                                    \
    X(actionSelect_None, "Select &None", "Unselect All Selected Objects", "", "selectnone.png", 0)                 \
    X(actionInvert_Selection, "&Invert Selection", "", "", "sel_invert.png", 0)                                    \
    X(actionExpand_to_Molecule, "&Expand to Molecule", "Expand Selection to Whole Molecule", "", "", 0)            \
    X(actionSelectGhost, "Ghosts", "", "", "", 0)

// actionViewCellEdges gets no object name (and a status tip): see setupActions.
#define ZARN_VIEWER_ACTIONS_VIEW(X)                                                                                \
    X(actionPreferences, "&Preferences", "Modify Application Settings", "", "advanced.png", 0)                     \
    X(actionPacking, "&Packing", "Symmetry On/Off", "", "symmon.png", 1)                                           \
    X(actionExpand, "&Expand", "Expand Packing Range", "", "", 0)                                                  \
    X(actionReduce, "&Reduce", "Reduce Packing Range", "", "", 0)                                                  \
    X(actionViewCellEdges, "View Cell Edges", "Cell Edges On/Off", "Shift+E", "cellon.xpm", 1)                     \
    X(actionGrow_Fragments, "&Grow Fragment", "Grow Fragment On/Off", "", "", 1)                                   \
    X(actionAssemble, "&Assemble ", "Assemble Separeted Fragment", "", "regroup.png", 0)                           \
    X(actionMove_Atoms, "&Move Atoms", "", "", "moveatoms.xpm", 0)                                                 \
    X(actionZoom_In, "&Zoom In", "", "PgUp", "zoom_in.png", 0)                                                     \
    X(actionZoom_Out, "Zoom &Out", "", "PgDown", "zoom_out.png", 0)                                                \
    X(actionReset_Scale, "&Reset Scale", "", "End", "zoom_normal.png", 0)                                          \
    X(actionReset_View, "Reset &View", "", "Home", "reset.xpm", 0)                                                 \
    X(actionAround_X, "&Around X+", "Rotate Around X(+)", "Ctrl+Up", "xplus.xpm", 0)                               \
    X(actionAround_X_2, "Around &X-", "Rotate Around X(-)", "Ctrl+Down", "xminus.xpm", 0)                          \
    X(actionAround_Y_2, "A&round Y+", "Rotate Around Y(+)", "Ctrl+Left", "yplus.xpm", 0)                           \
    X(actionAround_Y, "Around &Y-", "Rotate Around Y(-)", "Ctrl+Right", "yminus.xpm", 0)                           \
    X(actionAround_Z, "Around &Z+", "Rotate Around Z(+)", "Ctrl+PgUp", "zplus.xpm", 0)                             \
    X(actionAround_Z_2, "Ar&ound Z-", "Rotate Around Z(-)", "Ctrl+PgDown", "zminus.xpm", 0)                        \
    X(actionStep, "&Step (\u00b0)", "Set Rotation Step (\u00b0)", "", "", 0)                                        \
    X(actionAll_Atoms, "&All Atoms", "Label All Atoms", "", "", 1)                                                 \
    X(actionDelete_All_Labels, "&Delete All Labels", "", "", "", 0)                                                \
    X(actionexcept_Hydrogens, "&Except Hydrogens", "Label All Atoms Except Hydrogens", "", "", 1)                  \
    X(actionHeavy_atoms, "&Heavy Atoms", "Label Only Heavy atoms", "", "", 1)                                      \
    X(actionselected_atoms, "&Selected Atoms", "Label Only Selected Atoms", "", "", 0)                             \
    X(actionAtom_Name, "&Atom Name", "Atom Name", "", "", 2)                                                       \
    X(actionAtom_Specie, "At&om Specie", "", "", "", 1)                                                            \
    X(actionAtom_Number, "Atom &Number", "", "", "", 1)                                                            \
    X(actionShow_All, "&Show All", "", "", "", 2)                                                                  \
    X(actionHide_Selected, "&Hide Selected", "Hide Selected Atoms", "", "", 1)                                     \
    X(actionHide_Unselected, "Hide &Unselected", "Hide Unselected Atoms", "", "", 1)                               \
    X(actionHide_Hydrogens, "H&ide Hydrogens", "", "", "", 1)                                                      \
    X(actiona, "&a", "", "", "", 0)                                                                                \
    X(actionb, "&b", "", "", "", 0)                                                                                \
    X(actionc, "&c", "", "", "", 0)                                                                                \
    X(actiona_2, "a*", "", "", "", 0)                                                                              \
    X(actionb_2, "b*", "", "", "", 0)                                                                              \
    X(actionc_2, "c*", "", "", "", 0)                                                                              \
    X(actionLeast_Square_Plane, "&Least Square Plane", "", "", "", 0)                                              \
    X(actionSelected_Plane, "&Selected Atoms Plane", "", "", "", 0)                                                \
    X(actionPolyhedra, "P&olyhedra", "Polyhedra On/Off", "", "poly.png", 1)                                        \
    X(actionPolyhedra_Properties, "Pol&yhedra Properties", "", "", "advanced.png", 0)                              \
    X(actionShow_Multiple_Bonds, "Show &Multiple Bonds", "", "", "", 1)                                            \
    X(actionHydrogen_Bonds, "&Hydrogen Bonds", "View Hydrogen Bonds", "", "", 1)                                   \
    X(actionShort_Contacts, "&Short Contacts", "View Short Contacts", "", "", 1)                                   \
    X(actionDelete_Hanging_Contacts, "&Delete Hanging Contacts", "", "", "", 1)                                    \
    X(actionEdit_H_Bonds, "&Edit H-bonds", "", "", "", 0)                                                          \
    X(actionShow_Fourier_Map, "&Show Fourier Map", "", "", "", 1)                                                  \
    X(actionCompute_Fo, "&Compute Fo", "", "", "", 0)                                                              \
    X(actionCompute_2Fo_Fc, "Compute &2Fo-Fc", "", "", "", 0)                                                      \
    X(actionCompute_Fo_Fc, "Compute &Fo-Fc", "", "", "", 0)                                                        \
    X(actionCompute_Fc, "C&ompute Fc", "", "", "", 0)                                                              \
    X(actionLabels_On_Off, "Labels On/Off", "Labels On/Off", "", "labon.xpm", 1)                                   \
    X(actionClear_Measurements, "Clear Measurements", "Clear distances, angles and torsion angles", "",            \
      "eraser.png", 0)

#define ZARN_VIEWER_ACTIONS_TOOLS(X)                                                                               \
    X(actionAutomatic, "&Automatic", "", "", "", 0)                                                                \
    X(actionMethine_C_H, "&Methine C-H", "", "", "", 0)                                                            \
    X(actionMethylene_Group, "M&ethylene Group", "", "", "", 0)                                                    \
    X(actionMethyl_Group, "Methyl &Group", "", "", "", 0)                                                          \
    X(actionAromatic_C_H, "Aromatic &C-H", "", "", "", 0)                                                          \
    X(actionHydroxyl_O_H, "&Hydroxyl O-H", "", "", "", 0)                                                          \
    X(actionTerminal_X_CH2, "&Terminal X=CH2", "", "", "", 0)                                                      \
    X(actionTerminal_B_H, "Terminal &B-H", "", "", "", 0)                                                          \
    X(actionAcetylenic_C_H, "Acety&lenic C-H", "", "", "", 0)                                                      \
    X(actionNormalise_Hydrogens, "&Normalise Hydrogens", "", "", "", 0)                                            \
    X(actionBuild_Bonds, "&Build Bonds", "", "", "skelon.png", 0)                                                  \
    X(actionBond_Settings, "Bo&nd Settings", "", "", "bondsett.png", 0)                                            \
    X(actionComplete, "&Complete", "Complete 6-membered Ring", "", "complete.xpm", 0)                              \
    X(actionRegularize, "&Regularize", "Regularize 6-membered Ring", "", "regularize.xpm", 0)                      \
    X(actionEnantiomorph, "&Enantiomorph", "Change Enantiomorph", "", "enan.xpm", 0)                               \
    X(actionTransform, "&Transform", "Transform Model", "", "transform.png", 0)                                    \
    X(actionStandardization_of_Crystal_Structure, "Standardization of Crystal Structure", "", "", "", 0)           \
    X(actionOptimize_geometry, "Optimize Geometry", "", "", "", 0)                                                 \
    X(actionOptimize_Selected_Atoms, "Optimize &Selected Atoms", "", "", "", 0)                                    \
    X(actionOptimize_Crystal_Structure_by_DFT_D, "Opti&mize Crystal Structure by DFT-D", "", "", "", 0)            \
    X(actionMOPAC, "&MOPAC", "", "", "", 0)                                                                        \
    X(actionView_MOPAC_Output, "&View MOPAC Output", "", "", "", 0)                                                \
    X(actionOverlay_Structures, "Over&lay Structures", "", "", "showall.xpm", 0)                                   \
    X(actionOverlay_Info, "Overlay &Info", "", "", "infostru.png", 0)                                              \
    X(actionCentroids, "Centroids", "", "", "", 0)                                                                 \
    X(actionPowder_Diffraction_Pattern, "&Powder Diffraction Pattern", "", "", "", 0)                              \
    X(actionPair_Distribution_Function_PDF, "Pair Distribution &Function (PDF)", "", "", "", 0)                    \
    X(actionBond_Valence_Sum, "Bond &Valence Sum", "", "", "", 0)                                                  \
    X(actionStructure, "&Structure", "", "", "infostru.png", 0)                                                    \
    X(actionList_of_Atoms, "&List of Atoms", "", "", "numtab.xpm", 0)                                              \
    X(actionList_of_Bonds, "List &of Bonds", "", "", "bonddist.png", 0)                                            \
    X(actionList_of_Angles, "List &of Bond Angles", "", "", "angles.xpm", 0)                                       \
    X(actionList_of_Torsion_Angles, "L&ist of Torsion Angles", "", "", "tangles.xpm", 0)                           \
    X(actionBar_Chart, "&Bar Chart", "", "", "barchart.xpm", 0)                                                    \
    X(actionList_of_Contacts, "List of &Contacts", "", "", "contacts.png", 0)                                      \
    X(actionGeometry, "&Geometry", "", "", "geometry.xpm", 0)                                                      \
    X(actionSphere, "S&phere", "", "", "dist_sfe.xpm", 0)

#define ZARN_VIEWER_ACTIONS_ORIENTATION(X)                                                                         \
    X(actionrxplus, "rxplus", "Rotate around X(+)", "", "x+.png", 0)                                               \
    X(actionrxminus, "rxminus", "Rotate around X(-)", "", "x-.png", 0)                                             \
    X(actionryplus, "ryplus", "Rotate around Y(+)", "", "y+.png", 0)                                               \
    X(actionryminus, "ryminus", "Rotate around Y(-)", "", "y-.png", 0)                                             \
    X(actionrzplus, "rzplus", "Rotate around Z(+)", "", "z+.png", 0)                                               \
    X(actionrzminus, "rzminus", "Rotate around Z(-)", "", "z-.png", 0)                                             \
    X(actionxcplus, "xcplus", "Translation along X+", "", "xc+.png", 0)                                            \
    X(actionxcminus, "xcminus", "Translation along X-", "", "xc-.png", 0)                                          \
    X(actionycplus, "ycplus", "Translation along Y+", "", "yc+.png", 0)                                            \
    X(actionycminus, "ycminus", "Translation along Y-", "", "yc-.png", 0)                                          \
    X(actionzcplus, "zcplus", "Translation along Z+", "", "zc+.png", 0)                                            \
    X(actionzcminus, "zcminus", "Translation along Z-", "", "zc-.png", 0)

#define ZARN_VIEWER_ACTIONS(X)         \
    ZARN_VIEWER_ACTIONS_IMPORT(X)      \
    ZARN_VIEWER_ACTIONS_MODIFY(X)      \
    ZARN_VIEWER_ACTIONS_SELECT(X)      \
    ZARN_VIEWER_ACTIONS_VIEW(X)        \
    ZARN_VIEWER_ACTIONS_TOOLS(X)       \
    ZARN_VIEWER_ACTIONS_ORIENTATION(X)

class ViewerUi {
public:
    /// Creates every action (no menu) with the main window as parent.
    explicit ViewerUi(QMainWindow* window);
    ViewerUi(const ViewerUi&) = delete;
    ViewerUi& operator=(const ViewerUi&) = delete;

    void setupActions(QMainWindow* window);
    /// "Import &Fragment" and a separator, in `target` before `before`'s entry.
    void buildImportFragmentMenu(QMenu* target, QMenu* before);
    void buildModifyMenu(QMenu* target);
    void buildSelectMenu(QMenu* target);
    void buildViewMenu(QMenu* target);
    void buildToolsMenu(QMenu* target);
    void buildStructureInfoMenu(QMenu* target);
    void buildToolBars(QMainWindow* window);

    /// Every fixed action (157), in declaration order.
    QList<QAction*> fixedActions() const;
    /// The four species lists and the bond kinds (83 actions).
    QList<QAction*> listActions() const;

    QMenu* importFragmentMenu = nullptr;
    QMenu* modifyMenu = nullptr;
    QMenu* menuD_elete_All_Types = nullptr;
    QMenu* changeSpeciesMenu = nullptr;
    QMenu* menuProperties = nullptr;
    QMenu* menuAdd_Fragment = nullptr;
    QMenu* menuAdd_At_om = nullptr;
    QMenu* menu_Select = nullptr;
    QMenu* menuSelection_Mode = nullptr;
    QMenu* menuSele_ct_Type = nullptr;
    QMenu* viewMenu = nullptr;
    QMenu* symmetryMenu = nullptr;
    QMenu* zoomMenu = nullptr;
    QMenu* menuRotate = nullptr;
    QMenu* menuLabel = nullptr;
    QMenu* menuLabel_Type = nullptr;
    QMenu* menuShow_Hide = nullptr;
    QMenu* menuView_Along = nullptr;
    QMenu* menuContacts = nullptr;
    QMenu* menuDisplay_Fourier_Maps = nullptr;
    QMenu* toolsMenu = nullptr;
    QMenu* structureInfoMenu = nullptr;
    QMenu* menuAdd_Hydrogens = nullptr;
    QMenu* menuOptimize_Geometry = nullptr;
    QMenu* menu_Delete_Model = nullptr;

#define ZARN_VIEWER_ACTION_MEMBER(name, text, tip, shortcut, icon, check) QAction* name = nullptr;
    ZARN_VIEWER_ACTIONS(ZARN_VIEWER_ACTION_MEMBER)
#undef ZARN_VIEWER_ACTION_MEMBER

    QList<QAction*> deleteSpecieActions;
    QList<QAction*> changeSpecieActions;
    QList<QAction*> addAtomActions;
    QList<QAction*> addBondActions;
    QList<QAction*> selectSpecieActions;

    QLineEdit* rotationStepEdit = nullptr;
    QLineEdit* translationStepEdit = nullptr;

    QToolBar* mainToolBar = nullptr;
    QToolBar* crystalSelectionToolBar = nullptr;
    QToolBar* orientationToolbar = nullptr;

private:
    QMainWindow* owner = nullptr;
};

}  // namespace zarn::gui
