// The dialogs of the solution road with real widgets: the indexing settings
// and their engine records, the cell list, the cell, content and space-group
// panels, "Missing Information" and "Direct Methods".
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

#include "common/crystal_system.h"
#include "common/float_delegate.h"
#include "dialogs/cell_list_dialog.h"
#include "dialogs/crystal_system_widget.h"
#include "dialogs/dialog_host.h"
#include "dialogs/indexing_dialog.h"
#include "dialogs/solution_dialogs.h"
#include "dialogs/symmetry_widgets.h"
#include "dialogs/trial_dialogs.h"
#include "dialogs/fourier_dialog.h"
#include "common/check_box_delegate.h"
#include "common/check_box_header.h"
#include "gui_test_support.h"

namespace zarn::gui {
namespace {

struct SolutionDialogs : ::testing::Test {
    void SetUp() override {
        testing::clearSettings();
        testing::startEngineWithWindow();
    }
};

// Clicks a button so that it has the keyboard focus, as a user's click does.
void focusAndClick(QWidget* dialog, QPushButton* button) {
    QApplication::setActiveWindow(dialog);
    button->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(button, Qt::LeftButton);
}

IndexingDialog::Records distinctRecords() {
    IndexingDialog::Records r{};
    for (int p = 0; p < 3; ++p) {
        INDEXING_SETTINGS_TYPE& s = r[static_cast<std::size_t>(p)];
        s.lines_used = 30 + p;
        s.systems = {1, 0, 1, 0, 1, p == 2 ? 1 : 0};
        s.max_edge = 21.5f + p;
        s.beta_min = 91.0f;
        s.beta_max = 121.0f;
        s.volume_min = 15.0f + p;
        s.volume_max = 3500.0f + p;
        s.molecular_weight = 303.25f;
        s.density = 6.25f;
        s.density_error = 0.03f;
        s.line_error = 0.015f;
        s.zero_mode = 2;
        s.refine_zero = 0;
        s.zero_point = -0.0125f;
        s.impurity_lines = 3;
        s.search_mode = p == 1 ? 1 : p == 2 ? 4 : 0;
        s.min_fom = 7.5f;
        s.mcmaille_w = 0.375f;
    }
    return r;
}

TEST_F(SolutionDialogs, IndexingRecordsRoundTripThroughTheForm) {
    IndexingDialog dialog;
    const IndexingDialog::Records in = distinctRecords();
    dialog.setSettings(in);
    IndexingDialog::Records out = in;
    dialog.getSettings(out);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(std::memcmp(&in[static_cast<std::size_t>(p)], &out[static_cast<std::size_t>(p)],
                              sizeof(INDEXING_SETTINGS_TYPE)),
                  0)
            << "program " << p;
    // The zero-point entry follows "Use zero-point", also after a fill.
    EXPECT_TRUE(dialog.zeroS2radio->isChecked());
    EXPECT_TRUE(dialog.dicvolZeroSLineEdit->isEnabled());
    // NGrid 4 is a black-box mode: its widgets are off, the zero point stays on.
    EXPECT_FALSE(dialog.wLineEdit->isEnabled());
    EXPECT_FALSE(dialog.mcmailleMinVolume->isEnabled());
    EXPECT_FALSE(dialog.mcmailleCrystalSystem->isEnabled());
    EXPECT_TRUE(dialog.mcmailleZeroSLineEdit->isEnabled());
    QTest::mouseClick(dialog.ngridRadio[0], Qt::LeftButton);
    EXPECT_TRUE(dialog.wLineEdit->isEnabled());
    EXPECT_TRUE(dialog.mcmailleMinVolume->isEnabled());

    // A zero mode outside 0-2 shows "Use zero-point" and reads back 2; an
    // empty field reaches the engine as 0; a stored NGrid outside the six
    // codes leaves the radio buttons as they were.
    IndexingDialog::Records odd = in;
    odd[1].zero_mode = 5;
    odd[2].search_mode = 7;
    dialog.setSettings(odd);
    EXPECT_TRUE(dialog.ngridRadio[0]->isChecked());
    dialog.alvorMw->clear();
    dialog.getSettings(out);
    EXPECT_EQ(out[1].zero_mode, 2);
    EXPECT_EQ(out[0].molecular_weight, 0.0f);
    EXPECT_EQ(out[2].search_mode, 0);
}

TEST_F(SolutionDialogs, IndexingProgramBoxesDriveThePageAndRun) {
    IndexingDialog dialog;
    QPushButton* run = dialog.buttons()->button(QDialogButtonBox::Apply);
    EXPECT_EQ(run->text(), QStringLiteral("Run"));
    EXPECT_FALSE(run->isEnabled());
    dialog.checkBoxMcmaille->setChecked(true);
    EXPECT_EQ(dialog.tabs()->currentIndex(), 2);
    EXPECT_TRUE(run->isEnabled());
    dialog.checkBoxDicvol->setChecked(true);
    EXPECT_EQ(dialog.tabs()->currentIndex(), 1);
    dialog.checkBoxDicvol->setChecked(false);
    EXPECT_EQ(dialog.tabs()->currentIndex(), 1);  // unticking keeps the page
    dialog.checkBoxMcmaille->setChecked(false);
    EXPECT_FALSE(run->isEnabled());
    EXPECT_TRUE(dialog.outputFileName(1).isNull());
}

TEST_F(SolutionDialogs, CrystalSystemSelectorMapsSixInts) {
    CrystalSystemWidget w;
    const int in[6] = {1, -1, 7, 0, 1, 0};
    w.setCrystalSystems(in);
    int out[6];
    w.getCrystalSystems(out);
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{1, 1, 1, 0, 1, 0}));
    EXPECT_EQ(w.box(5)->text(), QStringLiteral("Triclinic"));
    EXPECT_FALSE(w.box(5)->isChecked());
}

TEST_F(SolutionDialogs, CrystalSystemsOfSpaceGroupNumbers) {
    // The last number of each system and the first of the next.
    const int bounds[] = {2, 15, 74, 142, 167, 194, 230};
    for (int s = 0; s < 7; ++s) {
        EXPECT_EQ(crystalSystemOfSpaceGroup(bounds[s]), s) << bounds[s];
        if (s < 6) {
            EXPECT_EQ(crystalSystemOfSpaceGroup(bounds[s] + 1), s + 1) << bounds[s] + 1;
        }
    }
    EXPECT_EQ(crystalSystemOfSpaceGroup(0), 0);
    EXPECT_EQ(crystalSystemOfSpaceGroup(231), 0);
}

CELL_LIST_ROW cellRow(float a, float b, float c, float volume, float m20, float fomNew, int program) {
    CELL_LIST_ROW r;
    const float v[6] = {a, b, c, 90.0f, 90.0f, 90.0f};
    for (int i = 0; i < 6; ++i) r.values[i] = v[i];
    r.values[12] = volume;
    r.values[13] = m20;
    r.values[14] = fomNew;
    r.values[15] = 0.0f;
    r.values[16] = 0.01f;
    r.unindexed = 1;
    std::strcpy(r.system_code, "OR");
    std::strcpy(r.symmetry, "P m m m");
    r.program = program;
    return r;
}

TEST_F(SolutionDialogs, CellListSortsByValueAndReturnsTheEnginesNumber) {
    CellListDialog dialog;
    const CELL_LIST_ROW rows[3] = {cellRow(8.0f, 9.0f, 10.0f, 720.0f, 40.0f, 0.0f, 1),
                                   cellRow(5.0f, 6.0f, 7.0f, 210.0f, 25.0f, 12.5f, 2),
                                   cellRow(6.0f, 7.0f, 8.0f, 336.0f, 30.0f, 3.25f, 3)};
    // The preselection is outside the list: nothing is selected.
    dialog.setCells(rows, 3, 0);
    QTableView* view = dialog.tableView();
    EXPECT_EQ(dialog.selectedCell(), 0);
    EXPECT_EQ(view->model()->index(1, 1).data().toString(), QStringLiteral("D"));
    auto* fom = qobject_cast<FloatDelegate*>(view->itemDelegateForColumn(10));
    ASSERT_NE(fom, nullptr);
    EXPECT_EQ(fom->displayText(view->model()->index(0, 10).data(), QLocale()), QStringLiteral("-"));
    EXPECT_EQ(fom->displayText(view->model()->index(1, 10).data(), QLocale()), QStringLiteral("12.50"));
    // By FOMnew: the numbers in order, "-" apart from them.
    view->sortByColumn(10, Qt::DescendingOrder);
    EXPECT_EQ(view->model()->index(0, 0).data().toInt(), 2);
    EXPECT_EQ(view->model()->index(1, 0).data().toInt(), 3);
    // By volume: the first row is the smallest cell, engine number 2.
    view->sortByColumn(8, Qt::AscendingOrder);
    view->selectRow(0);
    EXPECT_EQ(dialog.selectedCell(), 2);
    view->selectRow(2);
    EXPECT_EQ(dialog.selectedCell(), 1);
    // A new list comes in the engine's order with its preselection.
    dialog.setCells(rows, 3, 3);
    EXPECT_EQ(view->model()->index(0, 0).data().toInt(), 1);
    EXPECT_EQ(dialog.selectedCell(), 3);
    // An empty list: nothing to choose.
    dialog.setCells(rows, 0, 1);
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_EQ(dialog.selectedCell(), 0);
}

TEST_F(SolutionDialogs, WaitingForADialogLiftsTheWaitCursorAndPutsItBack) {
    CellListDialog dialog;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    dialog.show();
    Qt::CursorShape during = Qt::WaitCursor;
    int result = -1;
    QTimer::singleShot(50, &dialog, [&] {
        during = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
        dialog.close();  // the window's close button
    });
    waitUntilFinished(&dialog);
    result = dialog.result();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    EXPECT_NE(during, Qt::WaitCursor);
    EXPECT_EQ(result, QDialog::Rejected);
}

// gemmi's volume of a cell.
double gemmiVolume(const double* c) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import gemmi; print(gemmi.UnitCell(%1,%2,%3,%4,%5,%6).volume)")
                                       .arg(c[0], 0, 'g', 10)
                                       .arg(c[1], 0, 'g', 10)
                                       .arg(c[2], 0, 'g', 10)
                                       .arg(c[3], 0, 'g', 10)
                                       .arg(c[4], 0, 'g', 10)
                                       .arg(c[5], 0, 'g', 10)});
    EXPECT_TRUE(p.waitForFinished(60000));
    bool ok = false;
    const double v = QString::fromUtf8(p.readAllStandardOutput()).trimmed().toDouble(&ok);
    EXPECT_TRUE(ok) << "gemmi is needed for this check: " << p.readAllStandardError().toStdString();
    return v;
}

TEST_F(SolutionDialogs, CellEntriesFollowTheGroupsTiesAndGemmisVolume) {
    CellParametersWidget w;
    struct Case {
        const char* symbol;
        double cell[6];
        const char* shown[6];  // what each disabled entry shows ("" for a free one)
    };
    const Case cases[] = {
        {"P 1", {5.1, 6.2, 7.3, 81, 92, 103}, {"", "", "", "", "", ""}},
        {"P 1 21/c 1", {5.1, 6.2, 7.3, 90, 104.5, 90}, {"", "", "", "90", "", "90"}},
        {"P b n m", {6.9646, 8.4855, 5.401, 90, 90, 90}, {"", "", "", "90", "90", "90"}},
        {"P 41 21 2", {5.5, 5.5, 9.1, 90, 90, 90}, {"", "5.5000000", "", "90", "90", "90"}},
        {"P 63/m m c", {3.2, 3.2, 5.2, 90, 90, 120}, {"", "3.2000000", "", "90", "90", "120"}},
        {"R -3 m :R", {6.1, 6.1, 6.1, 47.5, 47.5, 47.5}, {"", "6.1000000", "6.1000000", "", "47.500000", "47.500000"}},
        {"F m -3 m", {4.05, 4.05, 4.05, 90, 90, 90}, {"", "4.0500000", "4.0500000", "90", "90", "90"}},
    };
    for (const Case& c : cases) {
        w.setCellParameters(c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5],
                            QString::fromLatin1(c.symbol));
        for (int i = 0; i < 6; ++i) {
            const bool tied = c.shown[i][0] != '\0';
            EXPECT_EQ(w.entry(i)->isEnabled(), !tied) << c.symbol << " entry " << i;
            if (tied) {
                EXPECT_EQ(w.entry(i)->text(), QString::fromLatin1(c.shown[i])) << c.symbol << " entry " << i;
            }
        }
        EXPECT_NEAR(w.volume(), gemmiVolume(c.cell), 1e-3 * w.volume()) << c.symbol;
        EXPECT_FALSE(w.isModified());
    }
    // Typing in a (cubic) carries the text into b and c and the volume.
    w.entry(0)->selectAll();
    QTest::keyClicks(w.entry(0), QStringLiteral("5"));
    EXPECT_EQ(w.entry(1)->text(), QStringLiteral("5"));
    EXPECT_EQ(w.entry(2)->text(), QStringLiteral("5"));
    EXPECT_NEAR(w.volume(), 125.0, 1e-3);
    EXPECT_TRUE(w.isModified());
    // An empty entry clears the volume label and keeps the last volume.
    w.setSpaceGroup(QStringLiteral("P 1"));
    const double last = w.volume();
    w.entry(4)->selectAll();
    QTest::keyClick(w.entry(4), Qt::Key_Backspace);
    EXPECT_TRUE(w.volumeLabel()->text().isEmpty());
    EXPECT_TRUE(w.hasEmptyField());
    EXPECT_EQ(w.volume(), last);
}

TEST_F(SolutionDialogs, FormulaFiguresAndColour) {
    FormulaWidget w;
    bool lastValid = false;
    int signals_ = 0;
    QObject::connect(&w, &FormulaWidget::formulaEdited, [&](bool v) {
        lastValid = v;
        ++signals_;
    });
    QTest::keyClicks(w.formulaLineEdit(), QStringLiteral("(C10 H16 N6 S)4"));
    EXPECT_TRUE(lastValid);
    EXPECT_NEAR(w.formulaLineEdit()->molecularWeight(), 4 * 252.34, 0.05);
    EXPECT_FALSE(w.valueLabel(0)->text().isEmpty());
    // No cell volume yet: no volume per atom, no density.
    EXPECT_TRUE(w.valueLabel(1)->text().isEmpty());
    EXPECT_TRUE(w.valueLabel(2)->text().isEmpty());
    const int before = signals_;
    w.setVolume(1200.0);
    EXPECT_EQ(signals_, before);
    EXPECT_FALSE(w.valueLabel(1)->text().isEmpty());
    EXPECT_FALSE(w.valueLabel(2)->text().isEmpty());
    // A text that no longer parses turns red and clears the figures.
    QTest::keyClick(w.formulaLineEdit(), Qt::Key_Backspace);
    QTest::keyClick(w.formulaLineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(w.formulaLineEdit(), QStringLiteral("Xq"));
    EXPECT_FALSE(lastValid);
    EXPECT_EQ(w.formulaLineEdit()->palette().color(QPalette::Text), QColor(Qt::red));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(w.valueLabel(i)->text().isEmpty());
}

TEST_F(SolutionDialogs, SpaceGroupChooserListsBySystemAndKeepsTypedSymbols) {
    SymmetryWidget w;
    SpaceGroupWidget* g = w.spaceGroupWidget();
    QString symbol;
    // Nothing chosen yet: the edit text and -1.
    EXPECT_EQ(g->spaceGroup(symbol), -1);
    EXPECT_FALSE(g->isValid());
    g->systemComboBox()->setCurrentIndex(0);
    ASSERT_EQ(g->spacegComboBox()->count(), 2);
    EXPECT_EQ(g->spacegComboBox()->itemText(0), QStringLiteral("P 1 (1)"));
    EXPECT_EQ(g->spaceGroup(symbol), 0);
    EXPECT_EQ(symbol, QStringLiteral("P 1"));
    g->setSpaceGroup(1, QString());
    EXPECT_EQ(g->spaceGroup(symbol), 1);
    EXPECT_EQ(symbol, QStringLiteral("P -1"));
    // Hexagonal: b, α, β, γ tied to a, 90, 90, 120.
    const double cell[6] = {3.2, 3.3, 5.2, 88, 91, 100};
    w.setSymmetry(cell, -1, QString());
    g->systemComboBox()->setCurrentIndex(5);
    CellParametersWidget* c = w.cellParametersWidget();
    EXPECT_FALSE(c->entry(1)->isEnabled());
    EXPECT_EQ(c->entry(3)->text(), QStringLiteral("90"));
    EXPECT_EQ(c->entry(4)->text(), QStringLiteral("90"));
    EXPECT_EQ(c->entry(5)->text(), QStringLiteral("120"));
    // A typed symbol comes back as typed (cut at its last "(") with -1.
    g->spacegComboBox()->setEditText(QStringLiteral("  P  63 (x) (194)"));
    EXPECT_EQ(g->spaceGroup(symbol), -1);
    EXPECT_EQ(symbol, QStringLiteral("P 63 (x)"));
}

TEST_F(SolutionDialogs, MissingInformationAcceptsOnlyACompleteAnswerFromItsOkButton) {
    SpacegDialog dialog;
    dialog.setTextLimits(71, 199);
    const double cell[6] = {6.9646, 8.4855, 5.401, 90, 90, 90};
    dialog.setOptions(cell, -1, QString(), QString(), 1);
    QPushButton* ok = dialog.okButton();
    EXPECT_FALSE(ok->isEnabled());  // no content
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Find Space Group: the chooser is off, the cell and content decide.
    EXPECT_FALSE(dialog.symmetryWidget()->spaceGroupWidget()->isEnabled());
    QLineEdit* formula = dialog.contentWidget()->formulaLineEdit();
    QTest::keyClicks(formula, QStringLiteral("Pb4 S4 O16"));
    EXPECT_TRUE(ok->isEnabled());
    // Return in an entry does not accept.
    QTest::keyClick(formula, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    // Unticking Find leaves OK until the symmetry or content changes.
    dialog.findSgCheckBox()->click();
    EXPECT_TRUE(dialog.symmetryWidget()->spaceGroupWidget()->isEnabled());
    EXPECT_TRUE(ok->isEnabled());
    QTest::keyClick(formula, Qt::Key_Space);
    EXPECT_FALSE(ok->isEnabled());  // no space group chosen
    dialog.findSgCheckBox()->click();
    QTest::keyClick(formula, Qt::Key_Backspace);
    EXPECT_TRUE(ok->isEnabled());
    // A content longer than the engine can take back keeps OK off with a tip.
    const QString longFormula = QStringLiteral("C1 H1 ").repeated(40);
    formula->setText(longFormula);
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(ok->toolTip().contains(QStringLiteral("199"))) << ok->toolTip().toStdString();
    formula->setText(QStringLiteral("Pb4 S4 O16"));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(ok->toolTip().isEmpty());
    focusAndClick(&dialog, ok);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.formula(), QStringLiteral("Pb4 S4 O16"));
    EXPECT_EQ(dialog.isFindChecked(), 1);
}

TEST_F(SolutionDialogs, TrialTableKeepsTheEnginesNumbersAndAKnownProcedure) {
    ExploreTrialsDialog dialog;
    const trial_row rows[3] = {{11, 0.9f, 1, 0.31f}, {12, 0.7f, 0, 0.0f}, {13, 0.8f, 2, 0.22f}};
    // A procedure code the engine does not know shows the first procedure.
    dialog.setTrials(9, 1, 3, 0, rows);
    EXPECT_EQ(dialog.procedureBox()->currentIndex(), 0);
    EXPECT_TRUE(dialog.shiftAndFixBox()->isChecked());
    QAbstractItemModel* view = dialog.tableView()->model();
    EXPECT_EQ(view->index(1, 3).data().toString(), QStringLiteral("No"));
    EXPECT_EQ(view->index(1, 4).data().toString(), QStringLiteral("-"));
    EXPECT_EQ(dialog.countProcessedTrials(), 2);
    // "Explore trials non processed yet" ticks the one unprocessed trial,
    // which is every row but two: the header box stays off.
    dialog.exploreBox()->setChecked(true);
    EXPECT_EQ(dialog.countCheckedTrials(), 1);
    EXPECT_TRUE(dialog.model()->index(1, 0).data().toBool());
    EXPECT_FALSE(dialog.header()->isChecked(0));
    // Ticking the other rows through the delegate ticks the header's box.
    for (int r : {0, 2}) {
        const QModelIndex i = dialog.model()->index(r, 0);
        dialog.model()->setData(i, 1, Qt::EditRole);
        emit dialog.checkDelegate()->rowChecked(i, true);
    }
    EXPECT_TRUE(dialog.header()->isChecked(0));
    // Sorted by cfom, the first row is still trial 1 of the engine (cfom 0.9).
    dialog.tableView()->sortByColumn(2, Qt::DescendingOrder);
    EXPECT_EQ(view->index(0, 1).data().toInt(), 11);
    // All processed: the table is sorted by RF, lowest first.
    const trial_row done[3] = {{11, 0.9f, 1, 0.31f}, {12, 0.7f, 1, 0.12f}, {13, 0.8f, 2, 0.22f}};
    dialog.setTrials(2, 0, 3, 0, done);
    EXPECT_EQ(dialog.procedureBox()->currentIndex(), 1);
    EXPECT_EQ(view->index(0, 1).data().toInt(), 12);
}

TEST_F(SolutionDialogs, PeakChoiceMapsRowsToTheEnginesPeaks) {
    FourierPeakListDialog dialog;
    FourierPeakEntry peaks[3];
    const float heights[3] = {10.4f, 30.6f, 20.0f};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(peaks[i].label, sizeof peaks[i].label, "Q%d", i + 1);
        peaks[i].height = heights[i];
        peaks[i].distance = 1.5f + static_cast<float>(i);
        std::strcpy(peaks[i].from, "Pb1");
    }
    dialog.setPeaks(peaks, 3, 6);
    EXPECT_EQ(dialog.countLabel()->text(), QStringLiteral("3 new peaks found."));
    QAbstractItemModel* view = dialog.tableView()->model();
    // Strongest first; the intensity shows as a whole number.
    EXPECT_EQ(view->index(0, 0).data().toString(), QStringLiteral("Q2"));
    EXPECT_EQ(view->index(0, 1).data().toInt(), 31);
    // OK with the first row selected keeps the engine's peak 2 only.
    dialog.tableView()->selectRow(0);
    EXPECT_EQ(dialog.selectedPeaks(), QList<int>{7});
    QTest::mouseClick(dialog.buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    dialog.applyChoice(peaks);
    EXPECT_EQ(peaks[0].keep + peaks[1].keep * 10 + peaks[2].keep * 100, 10);
    // Cancel keeps none, Yes to All every one.
    dialog.setPeaks(peaks, 3, 6);
    dialog.tableView()->selectRow(1);
    QTest::mouseClick(dialog.buttons()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    dialog.applyChoice(peaks);
    EXPECT_EQ(peaks[0].keep + peaks[1].keep + peaks[2].keep, 0);
    dialog.setPeaks(peaks, 3, 6);
    QTest::mouseClick(dialog.buttons()->button(QDialogButtonBox::YesToAll), Qt::LeftButton);
    dialog.applyChoice(peaks);
    EXPECT_EQ(peaks[0].keep + peaks[1].keep + peaks[2].keep, 3);
}

TEST_F(SolutionDialogs, FourierSettingsStartAt2FoFcAndCancelPutsThemBack) {
    FourierDialog dialog;
    dialog.updateFromEngine();
    EXPECT_TRUE(dialog.typeButton(2)->isChecked());
    EXPECT_EQ(dialog.typeButton(2)->text(), QStringLiteral("2*Fobs - Fcalc"));
    EXPECT_GE(dialog.peaksToAddSpinBox()->value(), 5);
    EXPECT_FALSE(dialog.weightCheckBox()->isChecked());
    EXPECT_FALSE(dialog.mapCheckBox()->isChecked());
    EXPECT_TRUE(dialog.infoLabel()->text().endsWith(QStringLiteral(" atoms in the current model")));
    dialog.typeButton(1)->setChecked(true);
    dialog.weightCheckBox()->setChecked(true);
    QTest::mouseClick(dialog.buttons()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    dialog.updateFromEngine();
    EXPECT_TRUE(dialog.typeButton(2)->isChecked());
    EXPECT_FALSE(dialog.weightCheckBox()->isChecked());
    EXPECT_EQ(dialog.request().percentage, 100.0f);
    EXPECT_EQ(dialog.request().order, 0);
}

TEST_F(SolutionDialogs, DirectMethodsRunNeedsGroupCellAndContentAndItsOwnButton) {
    DirectMethodsDialog dialog;
    const double cell[6] = {6.9646, 8.4855, 5.401, 90, 90, 90};
    dialog.symmetryWidget()->setSymmetry(cell, -1, QString());
    dialog.contentWidget()->setFormula(QStringLiteral("Pb4 S4 O16"), dialog.symmetryWidget()->volume());
    dialog.enableOkButton();
    EXPECT_FALSE(dialog.runButton()->isEnabled());  // no group chosen
    dialog.symmetryWidget()->spaceGroupWidget()->systemComboBox()->setCurrentIndex(2);
    EXPECT_TRUE(dialog.runButton()->isEnabled());
    EXPECT_EQ(dialog.runButton()->text(), QStringLiteral("Run"));
    // Clearing a cell entry turns Run off at once.
    QLineEdit* a = dialog.symmetryWidget()->cellParametersWidget()->entry(0);
    a->selectAll();
    QTest::keyClick(a, Qt::Key_Backspace);
    EXPECT_FALSE(dialog.runButton()->isEnabled());
    QTest::keyClicks(a, QStringLiteral("6.9646"));
    EXPECT_TRUE(dialog.runButton()->isEnabled());
    // Return in the formula entry starts nothing.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(dialog.contentWidget()->formulaLineEdit(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.lastStatus(), 0);
}

}  // namespace
}  // namespace zarn::gui
