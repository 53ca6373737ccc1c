// The structure viewer's actions, menus and tool bars, and their wiring to
// the viewer's slots, against a recording stand-in for the viewer.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QTest>
#include <QValidator>
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "shell/main_window.h"
#include "shell/viewer_ui.h"
#include "shell/viewer_wiring.h"

namespace zarn::gui {
namespace {

// Stands in for the crystal view widget: every slot records its name and
// arguments.
struct RecordingViewer {
    struct Call {
        QString slot;
        QVariantList args;
    };
    QList<Call> calls;
    void record(const char* slot, QVariantList args = {}) { calls.append({QString::fromLatin1(slot), args}); }

#define ZARN_RECORD_PLAIN(action, slot) \
    void slot() { record(#slot); }
#define ZARN_RECORD_CHECKED(action, slot) \
    void slot(bool checked) { record(#slot, {checked}); }
    ZARN_VIEWER_PLAIN_SLOTS(ZARN_RECORD_PLAIN)
    ZARN_VIEWER_CHECKED_SLOTS(ZARN_RECORD_CHECKED)
#undef ZARN_RECORD_PLAIN
#undef ZARN_RECORD_CHECKED
    void onActionFromSmilesTriggered(int k) { record("onActionFromSmilesTriggered", {k}); }
    void onActionFromCODTriggered(int k) { record("onActionFromCODTriggered", {k}); }
    void onActionStructurePropertiesTriggered(int k) { record("onActionStructurePropertiesTriggered", {k}); }
    void onActionStructureInfoTriggered(int k) { record("onActionStructureInfoTriggered", {k}); }
    void onActionAddHydrogensTriggered(int k) { record("onActionAddHydrogensTriggered", {k}); }
    void onActionImportFragment(int kind, int add) { record("onActionImportFragment", {kind, add}); }
    void onActionRotateTriggered(int axis, double direction) { record("onActionRotateTriggered", {axis, direction}); }
    void onActionTranslateTriggered(int axis, double direction) {
        record("onActionTranslateTriggered", {axis, direction});
    }
    void onActionSpecie(int k) { record("onActionSpecie", {k}); }
    void onChangeMult(int k) { record("onChangeMult", {k}); }
};

// The slot an action reaches by the name rule.
QString slotByNameRule(const QString& actionName) {
    QString out;
    bool upper = false;
    for (QChar c : actionName.mid(6)) {
        if (c == QLatin1Char('_')) {
            upper = true;
            continue;
        }
        out += upper ? c.toUpper() : c;
        upper = false;
    }
    return QStringLiteral("onAction") + out + QStringLiteral("Triggered");
}

// A menu's entries: texts, "---" for separators, "[title]" for submenus.
QStringList menuEntries(const QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            out << QStringLiteral("---");
        else if (a->menu())
            out << QLatin1Char('[') + a->menu()->title() + QLatin1Char(']');
        else
            out << a->text();
    }
    return out;
}

// A bare window with the menus the viewer form hangs into.
struct ViewerFormFixture : ::testing::Test {
    QMainWindow window;
    QMenu* file = nullptr;
    QMenu* exportData = nullptr;
    QMenu* info = nullptr;
    QMenu* structure = nullptr;
    std::unique_ptr<ViewerUi> v;
    void SetUp() override {
        file = window.menuBar()->addMenu(QStringLiteral("&File"));
        file->addAction(QStringLiteral("Load && Go"));
        exportData = file->addMenu(QStringLiteral("Export Data"));
        file->addAction(QStringLiteral("E&xit"));
        structure = window.menuBar()->addMenu(QStringLiteral("&Structure"));
        info = window.menuBar()->addMenu(QStringLiteral("&Info"));
        info->addAction(QStringLiteral("Summary"));
        v = std::make_unique<ViewerUi>(&window);
        v->buildImportFragmentMenu(file, exportData);
        v->buildModifyMenu(structure);
        v->buildSelectMenu(structure);
        v->buildViewMenu(structure);
        v->buildToolsMenu(structure);
        info->addSeparator();
        v->buildStructureInfoMenu(info);
        v->buildToolBars(&window);
    }
};

using ViewerForm = ViewerFormFixture;

TEST_F(ViewerForm, FixedActionsListsAndTheirStartStates) {
    const QList<QAction*> fixed = v->fixedActions();
    ASSERT_EQ(fixed.size(), 157);
    EXPECT_EQ(QSet<QAction*>(fixed.begin(), fixed.end()).size(), 157);
    EXPECT_EQ(v->listActions().size(), 83);
    EXPECT_EQ(v->actionViewCellEdges->objectName(), QString());
    EXPECT_EQ(v->actionViewCellEdges->statusTip(), QStringLiteral("View Cell Edges"));
    EXPECT_EQ(v->actionViewCellEdges->shortcut(), QKeySequence(QStringLiteral("Shift+E")));
    for (QAction* a : fixed) {
        EXPECT_EQ(a->isEnabled(), a->isVisible()) << a->objectName().toStdString();  // hidden ones count as disabled
        EXPECT_EQ(a->parent(), &window);
    }
    EXPECT_EQ(v->actionycplus->objectName(), QStringLiteral("actionycplus"));
    EXPECT_EQ(v->actionStep->text(), QStringLiteral("&Step (\u00b0)"));
    EXPECT_EQ(v->actionAssemble->toolTip(), QStringLiteral("Assemble Separeted Fragment"));
    EXPECT_EQ(v->actionZoom_Out->shortcut(), QKeySequence(Qt::Key_PageDown));
    EXPECT_EQ(v->actionAround_Z_2->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    EXPECT_FALSE(v->actionUndo->icon().isNull());

    struct ListCase {
        const QList<QAction*>* list;
        const char* prefix;
        const char* data;
    };
    for (const ListCase& c : {ListCase{&v->deleteSpecieActions, "deleteSpecieAction", "delete"},
                              ListCase{&v->changeSpecieActions, "changeSpecieAction", "change"},
                              ListCase{&v->addAtomActions, "addAtomAction", "add"},
                              ListCase{&v->selectSpecieActions, "selectSpecieAction", "selection"}}) {
        ASSERT_EQ(c.list->size(), 20) << c.prefix;
        EXPECT_EQ(c.list->at(7)->objectName(), QString::fromLatin1(c.prefix) + QStringLiteral("7"));
        EXPECT_EQ(c.list->at(7)->data().toString(), QString::fromLatin1(c.data));
        EXPECT_EQ(c.list->at(19)->text(), QStringLiteral("Species 19"));
        for (QAction* a : *c.list) EXPECT_FALSE(a->isVisible());
    }
    ASSERT_EQ(v->addBondActions.size(), 3);
    EXPECT_EQ(v->addBondActions[1]->objectName(), QStringLiteral("addBondActionDouble"));
    EXPECT_TRUE(v->addBondActions[0]->isChecked());
    for (QAction* a : {v->actionDeleteGhost, v->actionChangeSpecieOther, v->actionAddAtomOther, v->actionSelectGhost})
        EXPECT_FALSE(a->isVisible());

    // Check states and the exclusive groups.
    EXPECT_TRUE(v->actionManipulation_Mode->isChecked());
    EXPECT_TRUE(v->actionShow_All->isChecked());
    EXPECT_TRUE(v->actionPacking->isCheckable());
    EXPECT_FALSE(v->actionPacking->isChecked());
    EXPECT_FALSE(v->actionselected_atoms->isCheckable());
    EXPECT_TRUE(v->actionAll_Atoms->isCheckable());
    EXPECT_TRUE(v->actionAtom_Name->isChecked());
    v->actionAtom_Number->trigger();
    EXPECT_FALSE(v->actionAtom_Name->isChecked());
    v->actionAtom_Name->trigger();
    v->actionAtom_Name->trigger();  // a checked member stays checked
    EXPECT_TRUE(v->actionAtom_Name->isChecked());
    v->actionDistances->trigger();
    EXPECT_FALSE(v->actionManipulation_Mode->isChecked());
    v->actionManipulation_Mode->trigger();
    EXPECT_FALSE(v->actionDistances->isChecked());
    EXPECT_EQ(v->actionRectangular->actionGroup(), v->actionMolecule->actionGroup());
    EXPECT_FALSE(v->actionAtoms_or_Bonds->isChecked());

    // The step fields.
    for (QLineEdit* e : {v->rotationStepEdit, v->translationStepEdit}) {
        EXPECT_EQ(e->text(), QStringLiteral("5.00"));
        EXPECT_EQ(e->size(), QSize(40, 22));
        QString text = QStringLiteral("1.234");
        int pos = 0;
        EXPECT_EQ(e->validator()->validate(text, pos), QValidator::Invalid);
        text = QStringLiteral("-720.5");
        EXPECT_NE(e->validator()->validate(text, pos), QValidator::Invalid);  // no range
    }
}

TEST_F(ViewerForm, MenuTreeAndToolBars) {
    EXPECT_EQ(menuEntries(file), (QStringList{QStringLiteral("Load && Go"), QStringLiteral("[Import &Fragment]"),
                                          QStringLiteral("---"), QStringLiteral("[Export Data]"),
                                          QStringLiteral("E&xit")}));
    EXPECT_EQ(menuEntries(v->importFragmentMenu).size(), 12);
    EXPECT_EQ(menuEntries(v->importFragmentMenu).at(9), QStringLiteral("---"));
    EXPECT_EQ(menuEntries(info), (QStringList{QStringLiteral("Summary"), QStringLiteral("---"),
                                          QStringLiteral("[Structure &Info]")}));
    EXPECT_EQ(menuEntries(structure), (QStringList{QStringLiteral("[&Modify]"), QStringLiteral("[Se&lect]"),
                                               QStringLiteral("[&View]"), QStringLiteral("[&Tools]")}));
    EXPECT_EQ(menuEntries(v->modifyMenu),
              (QStringList{"&Undo", "&Redo", "---", "&Delete Selected Atoms or Bonds", "Delete &Bonds",
                           "[D&elete All Types]", "De&lete Duplicate Atoms", "---", "[Change Species]", "Re&name",
                           "Renu&mber", "&Sort by Species", "&Add Bonds", "---", "[&Properties]", "---",
                           "[Add &Fragment]", "---", "[Add At&om]"}));
    EXPECT_EQ(menuEntries(v->menu_Select),
              (QStringList{"[&Selection Mode]", "&Zoom Mode", "&Manipulation Mode", "---", "Se&lect All",
                           "Select &None", "&Invert Selection", "[Sele&ct Type ...]", "&Expand to Molecule"}));
    EXPECT_EQ(menuEntries(v->viewMenu),
              (QStringList{"&Preferences", "---", "[&Symmetry]", "[&Zoom]", "---", "[&Rotate]", "---", "[&Label]",
                           "[La&bel Type]", "---", "[Show/&Hide]", "---", "[&View Along]", "---", "P&olyhedra",
                           "Pol&yhedra Properties", "---", "Show &Multiple Bonds", "---", "[&Contacts]", "---",
                           "[&Display Fourier Maps]"}));
    EXPECT_EQ(menuEntries(v->menuRotate), (QStringList{"&Around X+", "Around &X-", "Around &Y-", "A&round Y+",
                                                   "Around &Z+", "Ar&ound Z-", "&Step (\u00b0)"}));
    EXPECT_EQ(menuEntries(v->toolsMenu),
              (QStringList{"[&Add Hydrogens]", "---", "&Build Bonds", "Bo&nd Settings", "---", "&Complete",
                           "&Regularize", "&Enantiomorph", "&Transform", "Standardization of Crystal Structure",
                           "---", "[&Optimize Geometry]", "---", "Over&lay Structures", "Overlay &Info",
                           "[&Delete Model]", "---", "Centroids", "---", "&Powder Diffraction Pattern",
                           "Pair Distribution &Function (PDF)", "---", "Bond &Valence Sum"}));
    EXPECT_TRUE(v->menu_Delete_Model->actions().isEmpty());
    EXPECT_EQ(menuEntries(v->menuAdd_At_om).size(), 25);
    EXPECT_EQ(menuEntries(v->structureInfoMenu).size(), 10);
    // Named menus are children of the menu holding them and carry their tips.
    EXPECT_EQ(v->menuRotate->objectName(), QStringLiteral("menuRotate"));
    EXPECT_EQ(v->menuRotate->parent(), v->viewMenu);
    EXPECT_EQ(v->menuRotate->toolTip(), QStringLiteral("Rotate "));
    EXPECT_EQ(v->modifyMenu->objectName(), QString());

    EXPECT_EQ(window.toolBarArea(v->mainToolBar), Qt::RightToolBarArea);
    EXPECT_EQ(window.toolBarArea(v->crystalSelectionToolBar), Qt::RightToolBarArea);
    EXPECT_EQ(window.toolBarArea(v->orientationToolbar), Qt::TopToolBarArea);
    EXPECT_EQ(v->mainToolBar->windowTitle(), QStringLiteral("View Toolbar"));
    EXPECT_EQ(v->mainToolBar->actions().first(), v->actionViewCellEdges);
    EXPECT_EQ(v->crystalSelectionToolBar->actions().size(), 6);
    const QList<QAction*> orientation = v->orientationToolbar->actions();
    ASSERT_EQ(orientation.size(), 17);  // 12 buttons, two labels, two fields, one separator
    EXPECT_EQ(qobject_cast<QLabel*>(v->orientationToolbar->widgetForAction(orientation[6]))->text(),
              QStringLiteral("Step (\u00b0)"));
    EXPECT_EQ(v->orientationToolbar->widgetForAction(orientation[16]), v->translationStepEdit);
}

TEST_F(ViewerForm, EveryActionReachesItsSlotOnceWithItsArguments) {
    RecordingViewer viewer;
    int labelSwitches = 0;
    wireViewerActions(*v, &viewer, &window, [&labelSwitches] { ++labelSwitches; });

    // The name rule and its three exceptions.
    const QMap<QString, QString> exceptions = {
        {QStringLiteral("actionSort_by_Species"), QStringLiteral("onActionSorBySpeciesTriggered")},
        {QStringLiteral("actionAround_Y_2"), QStringLiteral("onActionAroundYTriggered")},
        {QStringLiteral("actionAround_Y"), QStringLiteral("onActionAroundY2Triggered")},
        {QStringLiteral("actionPacking"), QStringLiteral("onActionPacking")},
        {QStringLiteral(""), QStringLiteral("onActionViewCellEdges")}};
    int silent = 0;
    for (QAction* a : v->fixedActions()) {
        viewer.calls.clear();
        const int before = labelSwitches;
        a->trigger();
        const QString name = a->objectName();
        if (a == v->actionManipulation_Mode) {
            EXPECT_TRUE(viewer.calls.isEmpty());
            ++silent;
            continue;
        }
        if (a == v->actionLabels_On_Off) {
            EXPECT_TRUE(viewer.calls.isEmpty());
            EXPECT_EQ(labelSwitches, before + 1);
            continue;
        }
        ASSERT_EQ(viewer.calls.size(), 1) << name.toStdString();
        const RecordingViewer::Call& call = viewer.calls.first();
        const bool takesState = call.args.size() == 1 && call.args[0].typeId() == QMetaType::Bool;
        if (call.args.isEmpty() || takesState) {
            EXPECT_EQ(call.slot, exceptions.value(name, slotByNameRule(name))) << name.toStdString();
        }
        if (takesState) {
            EXPECT_EQ(call.args[0].toBool(), a->isChecked()) << name.toStdString();
        }
    }
    EXPECT_EQ(silent, 1);

    struct Expect {
        QAction* action;
        const char* slot;
        QVariantList args;
    };
    const Expect table[] = {
        {v->actionycplus, "onActionTranslateTriggered", {1, -1.0}},
        {v->actionycminus, "onActionTranslateTriggered", {1, 1.0}},
        {v->actionxcplus, "onActionTranslateTriggered", {0, 1.0}},
        {v->actionzcplus, "onActionTranslateTriggered", {2, 1.0}},
        {v->actionryplus, "onActionRotateTriggered", {1, 1.0}},
        {v->actionrzminus, "onActionRotateTriggered", {2, -1.0}},
        {v->actionTerminal_B_H, "onActionAddHydrogensTriggered", {19}},
        {v->actionFrom_Smiles, "onActionFromSmilesTriggered", {0}},
        {v->actionFrom_Smiles_2, "onActionFromSmilesTriggered", {1}},
        {v->actionFrom_COD_2, "onActionFromCODTriggered", {1}},
        {v->actionTorsion_Properties, "onActionStructurePropertiesTriggered", {3}},
        {v->actionStructure, "onActionStructureInfoTriggered", {0}},
        {v->actionList_of_Contacts, "onActionStructureInfoTriggered", {6}},
        {v->actionCube, "onActionImportFragment", {3, 0}},
        {v->actionIsolated_Atoms_2, "onActionImportFragment", {8, 1}},
        {v->actionDeleteGhost, "onActionSpecie", {-1}},
        {v->actionSelectGhost, "onActionSpecie", {-1}},
        {v->changeSpecieActions[2], "onActionSpecie", {2}},
        {v->selectSpecieActions[19], "onActionSpecie", {19}},
        {v->addBondActions[2], "onChangeMult", {2}},
        {v->actionAround_Y_2, "onActionAroundYTriggered", {}},
        {v->actionCompute_Fc, "onActionComputeFcTriggered", {}},
    };
    for (const Expect& e : table) {
        viewer.calls.clear();
        e.action->trigger();
        ASSERT_EQ(viewer.calls.size(), 1) << e.slot;
        EXPECT_EQ(viewer.calls[0].slot, QString::fromLatin1(e.slot));
        EXPECT_EQ(viewer.calls[0].args, e.args) << e.slot;
    }
    // Every list action calls once.
    viewer.calls.clear();
    for (QAction* a : v->listActions()) a->trigger();
    EXPECT_EQ(viewer.calls.size(), 83);
}

TEST(MainWindowViewerForm, StructureMenuSitsBeforeInfoAndWaitsForTheViewer) {
    MainWindow window;
    QStringList titles;
    for (QAction* a : window.form()->menubar->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "Pattern", "&View", "&Solve", "Refine", "&Structure", "&Info", "&Window",
                                   "&Help"}));
    ViewerUi* v = window.viewerUi();
    ASSERT_NE(v, nullptr);
    const QStringList file = menuEntries(window.form()->menuFile);
    const int at = file.indexOf(QStringLiteral("[Import &Fragment]"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(file.mid(at, 3), (QStringList{"[Import &Fragment]", "---", "[Export Data]"}));
    EXPECT_EQ(menuEntries(window.form()->menuInfo).last(), QStringLiteral("[Structure &Info]"));
    // Without the crystal view widget every viewer action stays unavailable,
    // whatever the enabled-action set.
    window.setEnabledActions(MainWindow::PatternAndStructureAction, true);
    window.setStructureActionsEnabled(true);
    for (QAction* a : v->fixedActions() + v->listActions()) {
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_TRUE(MainWindow::isUnavailable(a));
    }
    EXPECT_TRUE(v->mainToolBar->isEnabled());
    // Screenshots of the "&Structure" menu and its "&View" submenu.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QMenu* structure = window.structureMenuWidget();
    structure->popup(window.mapToGlobal(QPoint(300, 30)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(structure));
    structure->grab().save(QString::fromStdString((zarn::testing::screenshotFolder() / "structure_menu.png").string()));
    v->viewMenu->popup(structure->mapToGlobal(QPoint(structure->width(), 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v->viewMenu));
    v->viewMenu->grab().save(QString::fromStdString((zarn::testing::screenshotFolder() / "structure_view_menu.png").string()));
    v->viewMenu->close();
    structure->close();
    window.setStructureActionsEnabled(false);
    EXPECT_FALSE(v->mainToolBar->isEnabled());
    EXPECT_FALSE(v->modifyMenu->isEnabled());
    EXPECT_FALSE(v->structureInfoMenu->isEnabled());
}

}  // namespace
}  // namespace zarn::gui
