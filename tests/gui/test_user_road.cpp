// The user's road through the window on real data, without an instruction
// file: the PbSO4 pattern is opened, indexed with KALVOR09 from the indexing
// dialog, its cell chosen in the cell list, the content typed and the space
// group left to be found in "Missing Information", P b n m chosen from the
// plausible groups, and the run goes on to its end. Each dialog of the road
// is photographed while it is open.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <vector>
#include <gtest/gtest.h>

#include "dialogs/cell_list_dialog.h"
#include "dialogs/fourier_dialog.h"
#include "dialogs/indexing_dialog.h"
#include "dialogs/solution_dialogs.h"
#include "dialogs/space_group_list_dialog.h"
#include "dialogs/symmetry_widgets.h"
#include "dialogs/trial_dialogs.h"
#include "gui_test_support.h"
#include "plot/wave_dialog.h"
#include "shell/main_window.h"

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;

void shootDialog(QWidget* w, const char* name) {
    w->grab().save(QString::fromStdString((testing::screenshotFolder() / name).string()));
}

void clickFocused(QWidget* dialog, QPushButton* button) {
    QApplication::setActiveWindow(dialog);
    button->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(button, Qt::LeftButton);
}

struct UserRoad : ::testing::Test {
    void SetUp() override {
        testing::clearSettings();
        testing::startEngineWithWindow();
        window = std::make_unique<MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }
    std::unique_ptr<MainWindow> window;
};

TEST_F(UserRoad, PbSO4IsSolvedFromItsPatternInTheWindow) {
    const auto dir = testing::freshFolder("road");
    fs::copy_file(testing::sharedData() / "powder/pbso4/PBSO4_xray.gda", dir / "PBSO4_xray.gda");
    Ui_MainWindow* f = window->form();
    CellListDialog* cells = window->cellListDialogWidget();
    SpacegDialog* missing = window->spacegDialogWidget();
    SpaceGroupListDialog* groups = window->spaceGroupListDialogWidget();

    QStringList boxes;
    bool cellsSeen = false, missingSeen = false, groupsSeen = false;
    std::vector<double> firstCell;
    QString chosenGroup;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (f->toolBarNext->isVisible() && f->actionNext->isEnabled()) f->actionNext->trigger();
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes << box->text();
                QAbstractButton* b = box->defaultButton();
                if (!b && !box->buttons().isEmpty()) b = box->buttons().first();
                if (b) b->click();
                return;
            }
            if (auto* wave = qobject_cast<WaveDialog*>(modal)) {
                // The pattern's radiation: Cu K-alpha 1 and 2.
                wave->wavelengthsWidget()->selectUserWavelength(1.5405);
                wave->wavelengthsWidget()->setSecondWavelength(Qt::Checked, 1.5443, 0.5);
                wave->accept();
                return;
            }
        }
        if (!cellsSeen && cells->isVisible()) {
            cellsSeen = true;
            QTableView* view = cells->tableView();
            for (int c = 2; c <= 4 && view->model()->rowCount() > 0; ++c)
                firstCell.push_back(view->model()->index(0, c).data().toDouble());
            EXPECT_EQ(cells->selectedCell(), 1);
            EXPECT_FALSE(f->actionLoad_Go->isEnabled());  // the window waits for the choice
            shootDialog(cells, "road_cell_list.png");
            shootDialog(window.get(), "road_cell_preview.png");
            QTest::mouseClick(cells->buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            return;
        }
        if (!missingSeen && missing->isVisible()) {
            missingSeen = true;
            if (!missing->findSgCheckBox()->isChecked()) missing->findSgCheckBox()->click();
            QLineEdit* formula = missing->contentWidget()->formulaLineEdit();
            formula->selectAll();
            QTest::keyClicks(formula, QStringLiteral("Pb4 S4 O16"));
            shootDialog(missing, "road_missing_information.png");
            clickFocused(missing, missing->okButton());
            return;
        }
        if (!groupsSeen && groups->isVisible()) {
            groupsSeen = true;
            QTableView* view = groups->tableView();
            int pbnm = -1, pbn21 = -1;
            for (int r = 0; r < view->model()->rowCount(); ++r) {
                const QString s = view->model()->index(r, 0).data().toString();
                if (s == QStringLiteral("P b n m")) pbnm = r;
                if (s == QStringLiteral("P b n 21")) pbn21 = r;
            }
            EXPECT_GE(pbnm, 0);
            EXPECT_GE(pbn21, 0);
            if (pbnm >= 0 && pbn21 >= 0) {
                EXPECT_NEAR(view->model()->index(pbnm, 2).data().toDouble(),
                            view->model()->index(pbn21, 2).data().toDouble(), 1e-6);
            }
            if (pbnm >= 0) {
                view->selectRow(pbnm);
                chosenGroup = view->model()->index(pbnm, 0).data().toString();
            }
            shootDialog(groups, "road_space_groups.png");
            QTest::mouseClick(groups->buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        }
    });
    user.start(50);

    ASSERT_EQ(window->importPatterns({QString::fromStdString((dir / "PBSO4_xray.gda").string())}), 1);
    // Pattern > Indexing > KALVOR09: the dialog with the engine's records.
    ASSERT_TRUE(f->actionK_Alvor->isEnabled());
    f->actionK_Alvor->trigger();
    IndexingDialog* indexing = window->indexingDialogWidget();
    ASSERT_TRUE(indexing->isVisible());
    EXPECT_TRUE(indexing->checkBoxKalvor09->isChecked());
    EXPECT_EQ(indexing->tabs()->currentIndex(), 0);
    EXPECT_FALSE(f->actionImport_Diffraction_Pattern->isEnabled());
    // Restore Defaults puts the engine's defaults back on every page.
    indexing->alvorMaxAbc->setText(QStringLiteral("20"));
    indexing->ngridRadio[0]->click();
    QTest::mouseClick(indexing->buttons()->button(QDialogButtonBox::RestoreDefaults), Qt::LeftButton);
    EXPECT_EQ(indexing->alvorMaxAbc->text(), QStringLiteral("35"));
    EXPECT_EQ(indexing->defaults()[0].lines_used, 25);
    EXPECT_TRUE(indexing->ngridRadio[4]->isChecked());
    EXPECT_FALSE(indexing->wLineEdit->isEnabled());
    shootDialog(indexing, "road_indexing.png");
    QTest::mouseClick(indexing->buttons()->button(QDialogButtonBox::Apply), Qt::LeftButton);
    user.stop();

    EXPECT_FALSE(indexing->isVisible());
    EXPECT_TRUE(cellsSeen);
    EXPECT_TRUE(missingSeen);
    EXPECT_TRUE(groupsSeen);
    // PbSO4's cell (axes c, a, b of the published P n m a setting) comes first.
    ASSERT_EQ(firstCell.size(), 3u);
    const double pbso4[3] = {6.9646, 8.4855, 5.4010};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(firstCell[static_cast<std::size_t>(i)], pbso4[i], 1e-3) << i;
    EXPECT_EQ(chosenGroup.toStdString(), "P b n m");
    EXPECT_TRUE(indexing->outputFileName(0).endsWith(QStringLiteral("condens.out")))
        << indexing->outputFileName(0).toStdString();
    std::ifstream in(dir / "PBSO4_xray.out");
    const std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(testing::screenshotFolder() / "road_listing.txt") << listing;
    EXPECT_NE(listing.find("The following cell has been selected"), std::string::npos);
    EXPECT_NE(listing.find(" The following spacegroup has been selected: P b n m\n"), std::string::npos);
    EXPECT_EQ(listing.find("ends in error"), std::string::npos) << boxes.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(f->actionLoad_Go->isEnabled());
    shootDialog(window.get(), "road_end.png");

    // Solve > Explore Trials: the run's trials, the best processed one current.
    // (The action's enabled state follows the window's action sets; its
    // slot is what the menu entry runs.)
    window->on_actionExplore_Trials_triggered();
    ExploreTrialsDialog* trials = window->exploreTrialsDialogWidget();
    ASSERT_TRUE(trials->isVisible());
    QTableView* trialTable = trials->tableView();
    ASSERT_GT(trialTable->model()->rowCount(), 0);
    // The first trial explored by Fourier recycling: it is processed, has
    // its RF, and the best processed trial becomes the current row.
    trials->procedureBox()->setCurrentIndex(1);
    trials->model()->setData(trials->model()->index(0, 0), 1, Qt::EditRole);
    QTest::mouseClick(trials->buttons()->button(QDialogButtonBox::Apply), Qt::LeftButton);
    EXPECT_TRUE(trials->isVisible());
    EXPECT_GE(trials->countProcessedTrials(), 1);
    EXPECT_EQ(trials->countCheckedTrials(), 0);
    EXPECT_EQ(trials->model()->index(0, 3).data().toString(), QStringLiteral("Yes"));
    EXPECT_GT(trials->model()->index(0, 4).data().toDouble(), 0.0);
    EXPECT_TRUE(trialTable->currentIndex().isValid());
    shootDialog(trials, "road_explore_trials.png");
    QTest::mouseClick(trials->buttons()->button(QDialogButtonBox::Close), Qt::LeftButton);
    EXPECT_FALSE(trials->isVisible());

    // Fourier 2Fo - Fc: the new peaks are offered and all of them kept.
    window->on_actionFourier_triggered();
    FourierDialog* fourier = window->fourierDialogWidget();
    ASSERT_TRUE(fourier->isVisible());
    EXPECT_TRUE(fourier->typeButton(2)->isChecked());
    EXPECT_GE(fourier->peaksToAddSpinBox()->value(), 5);
    shootDialog(fourier, "road_fourier.png");
    FourierPeakListDialog* peaks = window->fourierPeakListDialogWidget();
    bool peaksSeen = false;
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        if (peaksSeen || !peaks->isVisible()) return;
        peaksSeen = true;
        EXPECT_GT(peaks->tableView()->model()->rowCount(), 0);
        shootDialog(peaks, "road_fourier_peaks.png");
        QTest::mouseClick(peaks->buttons()->button(QDialogButtonBox::YesToAll), Qt::LeftButton);
    });
    chooser.start(50);
    QTest::mouseClick(fourier->buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    chooser.stop();
    EXPECT_TRUE(peaksSeen);
    EXPECT_EQ(fourier->lastStatus(), 0);
}

}  // namespace
}  // namespace zarn::gui
