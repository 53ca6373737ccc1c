// Which slot of the structure viewer each viewer action reaches, with which
// fixed arguments: the vocabulary of the viewer's commands as tables, and
// the one routine that connects them. The viewer type is a parameter, so the
// same tables wire the crystal view widget and the tests' recording stand-in.
#pragma once

#include <QAction>
#include <functional>

#include "shell/viewer_ui.h"

namespace zarn::gui {

// Actions whose slot takes no argument: (action, slot). The slot's name is
// "onAction", the action's name after "action" without underscores, each
// letter after one made upper case, and "Triggered"; three slots depart from
// that rule (actionSort_by_Species and the crossed y rotations).
#define ZARN_VIEWER_PLAIN_SLOTS(X)                                                        \
    X(actionUndo, onActionUndoTriggered)                                                  \
    X(actionRedo, onActionRedoTriggered)                                                  \
    X(actionDelete_Selected_Atoms_or_Bonds, onActionDeleteSelectedAtomsOrBondsTriggered)  \
    X(actionDelete_Bonds, onActionDeleteBondsTriggered)                                   \
    X(actionDelete_Duplicate_Atoms, onActionDeleteDuplicateAtomsTriggered)                \
    X(actionRename, onActionRenameTriggered)                                              \
    X(actionRenumber, onActionRenumberTriggered)                                          \
    X(actionSort_by_Species, onActionSorBySpeciesTriggered)                               \
    X(actionAdd_Bonds, onActionAddBondsTriggered)                                         \
    X(actionFrom_File, onActionFromFileTriggered)                                         \
    X(actionDuplicate_All, onActionDuplicateAllTriggered)                                 \
    X(actionDuplicate_Selected_Atoms, onActionDuplicateSelectedAtomsTriggered)            \
    X(actionAtoms_or_Bonds, onActionAtomsOrBondsTriggered)                                \
    X(actionSelect_All, onActionSelectAllTriggered)                                       \
    X(actionSelect_None, onActionSelectNoneTriggered)                                     \
    X(actionInvert_Selection, onActionInvertSelectionTriggered)                           \
    X(actionExpand_to_Molecule, onActionExpandToMoleculeTriggered)                        \
    X(actionPreferences, onActionPreferencesTriggered)                                    \
    X(actionExpand, onActionExpandTriggered)                                              \
    X(actionReduce, onActionReduceTriggered)                                              \
    X(actionGrow_Fragments, onActionGrowFragmentsTriggered)                               \
    X(actionAssemble, onActionAssembleTriggered)                                          \
    X(actionMove_Atoms, onActionMoveAtomsTriggered)                                       \
    X(actionZoom_In, onActionZoomInTriggered)                                             \
    X(actionZoom_Out, onActionZoomOutTriggered)                                           \
    X(actionReset_Scale, onActionResetScaleTriggered)                                     \
    X(actionReset_View, onActionResetViewTriggered)                                       \
    X(actionAround_X, onActionAroundXTriggered)                                           \
    X(actionAround_X_2, onActionAroundX2Triggered)                                        \
    X(actionAround_Y_2, onActionAroundYTriggered)                                         \
    X(actionAround_Y, onActionAroundY2Triggered)                                          \
    X(actionAround_Z, onActionAroundZTriggered)                                           \
    X(actionAround_Z_2, onActionAroundZ2Triggered)                                        \
    X(actionStep, onActionStepTriggered)                                                  \
    X(actionAll_Atoms, onActionAllAtomsTriggered)                                         \
    X(actionDelete_All_Labels, onActionDeleteAllLabelsTriggered)                          \
    X(actionexcept_Hydrogens, onActionexceptHydrogensTriggered)                           \
    X(actionHeavy_atoms, onActionHeavyAtomsTriggered)                                     \
    X(actionselected_atoms, onActionselectedAtomsTriggered)                               \
    X(actionAtom_Name, onActionAtomNameTriggered)                                         \
    X(actionAtom_Specie, onActionAtomSpecieTriggered)                                     \
    X(actionAtom_Number, onActionAtomNumberTriggered)                                     \
    X(actionShow_All, onActionShowAllTriggered)                                           \
    X(actionHide_Selected, onActionHideSelectedTriggered)                                 \
    X(actionHide_Unselected, onActionHideUnselectedTriggered)                             \
    X(actionHide_Hydrogens, onActionHideHydrogensTriggered)                               \
    X(actiona, onActionaTriggered)                                                        \
    X(actionb, onActionbTriggered)                                                        \
    X(actionc, onActioncTriggered)                                                        \
    X(actiona_2, onActiona2Triggered)                                                     \
    X(actionb_2, onActionb2Triggered)                                                     \
    X(actionc_2, onActionc2Triggered)                                                     \
    X(actionLeast_Square_Plane, onActionLeastSquarePlaneTriggered)                        \
    X(actionSelected_Plane, onActionSelectedPlaneTriggered)                               \
    X(actionPolyhedra, onActionPolyhedraTriggered)                                        \
    X(actionPolyhedra_Properties, onActionPolyhedraPropertiesTriggered)                   \
    X(actionShow_Multiple_Bonds, onActionShowMultipleBondsTriggered)                      \
    X(actionHydrogen_Bonds, onActionHydrogenBondsTriggered)                               \
    X(actionShort_Contacts, onActionShortContactsTriggered)                               \
    X(actionDelete_Hanging_Contacts, onActionDeleteHangingContactsTriggered)              \
    X(actionEdit_H_Bonds, onActionEditHBondsTriggered)                                    \
    X(actionShow_Fourier_Map, onActionShowFourierMapTriggered)                            \
    X(actionCompute_Fo, onActionComputeFoTriggered)                                       \
    X(actionCompute_Fc, onActionComputeFcTriggered)                                       \
    X(actionCompute_2Fo_Fc, onActionCompute2FoFcTriggered)                                \
    X(actionCompute_Fo_Fc, onActionComputeFoFcTriggered)                                  \
    X(actionNormalise_Hydrogens, onActionNormaliseHydrogensTriggered)                     \
    X(actionBuild_Bonds, onActionBuildBondsTriggered)                                     \
    X(actionBond_Settings, onActionBondSettingsTriggered)                                 \
    X(actionComplete, onActionCompleteTriggered)                                          \
    X(actionRegularize, onActionRegularizeTriggered)                                      \
    X(actionEnantiomorph, onActionEnantiomorphTriggered)                                  \
    X(actionTransform, onActionTransformTriggered)                                        \
    X(actionStandardization_of_Crystal_Structure,                                         \
      onActionStandardizationOfCrystalStructureTriggered)                                 \
    X(actionOptimize_geometry, onActionOptimizeGeometryTriggered)                         \
    X(actionOptimize_Selected_Atoms, onActionOptimizeSelectedAtomsTriggered)              \
    X(actionMOPAC, onActionMOPACTriggered)                                                \
    X(actionView_MOPAC_Output, onActionViewMOPACOutputTriggered)                          \
    X(actionOptimize_Crystal_Structure_by_DFT_D, onActionOptimizeCrystalStructureByDFTDTriggered) \
    X(actionOverlay_Structures, onActionOverlayStructuresTriggered)                       \
    X(actionOverlay_Info, onActionOverlayInfoTriggered)                                   \
    X(actionCentroids, onActionCentroidsTriggered)                                        \
    X(actionPowder_Diffraction_Pattern, onActionPowderDiffractionPatternTriggered)        \
    X(actionPair_Distribution_Function_PDF, onActionPairDistributionFunctionPDFTriggered) \
    X(actionBond_Valence_Sum, onActionBondValenceSumTriggered)                            \
    X(actionGeometry, onActionGeometryTriggered)                                          \
    X(actionSphere, onActionSphereTriggered)                                              \
    X(actionClear_Measurements, onActionClearMeasurementsTriggered)

// Actions whose slot takes the action's new checked state: (action, slot).
#define ZARN_VIEWER_CHECKED_SLOTS(X)                                  \
    X(actionRectangular, onActionRectangularTriggered)                \
    X(actionMolecule, onActionMoleculeTriggered)                      \
    X(actionZoom_Mode, onActionZoomModeTriggered)                     \
    X(actionSelection_Mode, onActionSelectionModeTriggered)           \
    X(actionDistances, onActionDistancesTriggered)                    \
    X(actionAngles, onActionAnglesTriggered)                          \
    X(actionTorsion_Angles, onActionTorsionAnglesTriggered)           \
    X(actionPacking, onActionPacking)                                 \
    X(actionViewCellEdges, onActionViewCellEdges)

// Actions whose slot takes fixed arguments: (action, slot, arguments...).
#define ZARN_VIEWER_FIXED_ARGUMENT_SLOTS(X)                              \
    X(actionFrom_Smiles, onActionFromSmilesTriggered, 0)                 \
    X(actionFrom_Smiles_2, onActionFromSmilesTriggered, 1)               \
    X(actionFrom_COD, onActionFromCODTriggered, 0)                       \
    X(actionFrom_COD_2, onActionFromCODTriggered, 1)                     \
    X(actionAtom_Properties, onActionStructurePropertiesTriggered, 0)    \
    X(actionBond_Properties, onActionStructurePropertiesTriggered, 1)    \
    X(actionAngle_Properties, onActionStructurePropertiesTriggered, 2)   \
    X(actionTorsion_Properties, onActionStructurePropertiesTriggered, 3) \
    X(actionStructure, onActionStructureInfoTriggered, 0)                \
    X(actionList_of_Atoms, onActionStructureInfoTriggered, 1)            \
    X(actionList_of_Bonds, onActionStructureInfoTriggered, 2)            \
    X(actionList_of_Angles, onActionStructureInfoTriggered, 3)           \
    X(actionList_of_Torsion_Angles, onActionStructureInfoTriggered, 4)   \
    X(actionBar_Chart, onActionStructureInfoTriggered, 5)                \
    X(actionList_of_Contacts, onActionStructureInfoTriggered, 6)         \
    X(actionAutomatic, onActionAddHydrogensTriggered, 12)                \
    X(actionMethine_C_H, onActionAddHydrogensTriggered, 13)              \
    X(actionMethylene_Group, onActionAddHydrogensTriggered, 14)          \
    X(actionMethyl_Group, onActionAddHydrogensTriggered, 15)             \
    X(actionAromatic_C_H, onActionAddHydrogensTriggered, 16)             \
    X(actionHydroxyl_O_H, onActionAddHydrogensTriggered, 17)             \
    X(actionTerminal_X_CH2, onActionAddHydrogensTriggered, 18)           \
    X(actionTerminal_B_H, onActionAddHydrogensTriggered, 19)             \
    X(actionAcetylenic_C_H, onActionAddHydrogensTriggered, 20)           \
    X(actionTetrahedron, onActionImportFragment, 0, 0)                   \
    X(actionOctahedron, onActionImportFragment, 1, 0)                    \
    X(actionSquare_Plane, onActionImportFragment, 2, 0)                  \
    X(actionCube, onActionImportFragment, 3, 0)                          \
    X(actionTrigonal_Plane, onActionImportFragment, 4, 0)                \
    X(actionAntiprism_Tetragonal, onActionImportFragment, 5, 0)          \
    X(actionPrism_Trigonal, onActionImportFragment, 6, 0)                \
    X(actionIcosahedron, onActionImportFragment, 7, 0)                   \
    X(actionIsolated_Atoms, onActionImportFragment, 8, 0)                \
    X(actionTetrahedron_2, onActionImportFragment, 0, 1)                 \
    X(actionOctahedron_2, onActionImportFragment, 1, 1)                  \
    X(actionSquare_Plane_2, onActionImportFragment, 2, 1)                \
    X(actionCube_2, onActionImportFragment, 3, 1)                        \
    X(actionTrigonal_Plane_2, onActionImportFragment, 4, 1)              \
    X(actionAntiprism_Tetragonal_2, onActionImportFragment, 5, 1)        \
    X(actionPrism_Trigonal_2, onActionImportFragment, 6, 1)              \
    X(actionIcosahedron_2, onActionImportFragment, 7, 1)                 \
    X(actionIsolated_Atoms_2, onActionImportFragment, 8, 1)              \
    X(actionrxplus, onActionRotateTriggered, 0, 1.0)                     \
    X(actionrxminus, onActionRotateTriggered, 0, -1.0)                   \
    X(actionryplus, onActionRotateTriggered, 1, 1.0)                     \
    X(actionryminus, onActionRotateTriggered, 1, -1.0)                   \
    X(actionrzplus, onActionRotateTriggered, 2, 1.0)                     \
    X(actionrzminus, onActionRotateTriggered, 2, -1.0)                   \
    X(actionxcplus, onActionTranslateTriggered, 0, 1.0)                  \
    X(actionxcminus, onActionTranslateTriggered, 0, -1.0)                \
    X(actionycplus, onActionTranslateTriggered, 1, -1.0)                 \
    X(actionycminus, onActionTranslateTriggered, 1, 1.0)                 \
    X(actionzcplus, onActionTranslateTriggered, 2, 1.0)                  \
    X(actionzcminus, onActionTranslateTriggered, 2, -1.0)                \
    X(actionDeleteGhost, onActionSpecie, -1)                             \
    X(actionChangeSpecieOther, onActionSpecie, -1)                       \
    X(actionAddAtomOther, onActionSpecie, -1)                            \
    X(actionSelectGhost, onActionSpecie, -1)

/// Connects every viewer action to its slot on `viewer` (the element actions
/// of the species lists to onActionSpecie and the bond kinds to onChangeMult
/// with their positions; actionLabels_On_Off to `labelsSwitch`, the window's
/// slot). actionManipulation_Mode is only a member of the mouse-mode group.
/// The connections live as long as `context`.
template <class Viewer>
void wireViewerActions(const ViewerUi& ui, Viewer* viewer, QObject* context, std::function<void()> labelsSwitch) {
#define ZARN_WIRE_PLAIN(action, slot) \
    QObject::connect(ui.action, &QAction::triggered, context, [viewer] { viewer->slot(); });
#define ZARN_WIRE_CHECKED(action, slot) \
    QObject::connect(ui.action, &QAction::triggered, context, [viewer](bool checked) { viewer->slot(checked); });
#define ZARN_WIRE_FIXED(action, slot, ...) \
    QObject::connect(ui.action, &QAction::triggered, context, [viewer] { viewer->slot(__VA_ARGS__); });
    ZARN_VIEWER_PLAIN_SLOTS(ZARN_WIRE_PLAIN)
    ZARN_VIEWER_CHECKED_SLOTS(ZARN_WIRE_CHECKED)
    ZARN_VIEWER_FIXED_ARGUMENT_SLOTS(ZARN_WIRE_FIXED)
#undef ZARN_WIRE_PLAIN
#undef ZARN_WIRE_CHECKED
#undef ZARN_WIRE_FIXED
    for (const QList<QAction*>* list :
         {&ui.deleteSpecieActions, &ui.changeSpecieActions, &ui.addAtomActions, &ui.selectSpecieActions}) {
        for (int j = 0; j < list->size(); ++j)
            QObject::connect(list->at(j), &QAction::triggered, context, [viewer, j] { viewer->onActionSpecie(j); });
    }
    for (int j = 0; j < ui.addBondActions.size(); ++j)
        QObject::connect(ui.addBondActions.at(j), &QAction::triggered, context, [viewer, j] { viewer->onChangeMult(j); });
    QObject::connect(ui.actionLabels_On_Off, &QAction::triggered, context,
                     [labelsSwitch = std::move(labelsSwitch)] {
                         if (labelsSwitch) labelsSwitch();
                     });
}

}  // namespace zarn::gui
