// The list of plausible space groups with real widgets: a determination run
// from the window shows the engine's candidates with their figures, marks a
// candidate's absences on the pattern plot, lists them in the window of
// absent reflections and hands the chosen group back to the engine; the
// window's actions are restricted while the list is open.
#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <set>
#include <gtest/gtest.h>

#include "common/float_delegate.h"
#include "crystal/current_crystal.h"
#include "dialogs/space_group_list_dialog.h"
#include "gui_test_support.h"
#include "shell/engine_bridge.h"
#include "shell/main_window.h"

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;

struct SpaceGroupListWindow : ::testing::Test {
    void SetUp() override {
        testing::clearSettings();
        testing::startEngineWithWindow();
        window = std::make_unique<MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        list = window->spaceGroupListDialogWidget();
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override { window.reset(); }

    // Runs `act` once, as soon as the list is on the screen (the engine
    // waits inside the bridge call meanwhile).
    void onceListShown(std::function<void()> act) {
        auto* timer = new QTimer(list);
        QObject::connect(timer, &QTimer::timeout, list, [this, timer, act] {
            if (!list->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            acted = true;
            act();
            // A failed check must not leave the engine waiting.
            if (list->isVisible()) list->reject();
        });
        timer->start(20);
    }

    // The text a cell shows (numbers through the column's delegate).
    static QString shown(QTableView* view, int row, int column) {
        const QModelIndex i = view->model()->index(row, column);
        if (auto* d = qobject_cast<FloatDelegate*>(view->itemDelegateForColumn(column)))
            return d->displayText(i.data(), QLocale());
        return i.data().toString();
    }

    QCPGraph* graphNamed(const QString& name) const {
        XpdViewWidget* plot = window->xpdViewWidget();
        for (int i = 0; i < plot->graphCount(); ++i)
            if (plot->graph(i)->name() == name) return plot->graph(i);
        return nullptr;
    }

    QCPGraph* selectedReflectionGraph() const {
        XpdViewWidget* plot = window->xpdViewWidget();
        const int i = plot->curveOfKind(11).graphIndex();
        return i >= 0 && i < plot->graphCount() ? plot->graph(i) : nullptr;
    }

    // The positions (0-based, in the first reflection row) of the marked absences.
    std::set<int> markedPositions() const {
        std::set<int> out;
        QCPGraph* g = graphNamed(QStringLiteral("Systematic Absences"));
        XpdViewWidget* plot = window->xpdViewWidget();
        if (!g || plot->phases().isEmpty()) return out;
        const PlotCurve& ticks = plot->phases().first();
        for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
            for (int i = 0; i < ticks.pointCount(); ++i)
                if (std::abs(ticks.xValue(i) - it->key) < 1e-9) out.insert(i);
        return out;
    }

    void clickRow(QTableView* view, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QModelIndex i = view->model()->index(row, 0);
        view->scrollTo(i);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(i).center());
    }

    void shoot(QWidget* w, const char* name) {
        w->grab().save(QString::fromStdString((testing::screenshotFolder() / name).string()));
    }

    std::unique_ptr<MainWindow> window;
    SpaceGroupListDialog* list = nullptr;
    bool acted = false;
};

TEST_F(SpaceGroupListWindow, ADeterminationShowsItsCandidatesMarksAbsencesAndTakesTheChosenGroup) {
    const auto dir = testing::freshFolder("sglist");
    fs::copy_file(testing::sharedData() / "powder/pbso4/PBSO4_xray.gda", dir / "job.gda");
    // A cell and a content, no group: the data step determines it.
    std::ofstream(dir / "job.zar") << "%data\n pattern job.gda\n wave 1.5405 1.5443 0.5\n"
                                      " cell 8.4824 5.4000 6.9620 90 90 90\n cont Pb4 S4 O16\n find\n%end\n";
    Ui_MainWindow* f = window->form();
    QString chosen;
    onceListShown([&] {
        QTableView* view = list->tableView();
        const int rows = view->model()->rowCount();
        ASSERT_GE(rows, 2);
        QStringList headers;
        for (int c = 0; c < 9; ++c) headers << view->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(headers, (QStringList{"Space Group", "Extinction symbol", "FoM", "Nabs", "Nasym", "No. in CSD",
                                        "% of CSD", "Rank", "Chiral"}));
        // Highest figure of merit first, with three decimals; the first row current.
        for (int r = 1; r < rows; ++r)
            EXPECT_GE(view->model()->index(r - 1, 2).data().toDouble(), view->model()->index(r, 2).data().toDouble());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3}$")).match(shown(view, 0, 2)).hasMatch())
            << shown(view, 0, 2).toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d{2}$")).match(shown(view, 0, 6)).hasMatch());
        QStringList symbols;
        for (int r = 0; r < rows; ++r) symbols << shown(view, r, 0);
        EXPECT_TRUE(symbols.contains(QStringLiteral("P n m a"))) << symbols.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(view->currentIndex().row(), 0);
        // The first candidate's absences are marked: as many as its Nabs.
        const auto nabs = [&](int r) { return view->model()->index(r, 3).data().toInt(); };
        EXPECT_EQ(static_cast<int>(markedPositions().size()), nabs(0));
        // The window's actions wait for the list.
        EXPECT_FALSE(f->actionLoad_Go->isEnabled());
        EXPECT_FALSE(f->actionImport_Diffraction_Pattern->isEnabled());
        EXPECT_FALSE(f->toolBarRun->isEnabled());
        EXPECT_FALSE(f->actionRange->isEnabled());

        // Another candidate, by a click on its row: its own absences are marked.
        int target = 1;
        for (int r = 1; r < rows; ++r)
            if (nabs(r) != nabs(0) && nabs(r) > 0) {
                target = r;
                break;
            }
        clickRow(view, target);
        ASSERT_EQ(view->currentIndex().row(), target);
        const std::set<int> marks = markedPositions();
        EXPECT_EQ(static_cast<int>(marks.size()), nabs(target));
        shoot(window.get(), "sglist_window.png");
        shoot(list, "sglist_dialog.png");
        XpdViewWidget* plot = window->xpdViewWidget();
        const QCPRange range = plot->xAxis->range();
        plot->xAxis->setRange(15.0, 35.0);
        plot->replot();
        shoot(plot, "sglist_plot_zoom.png");
        plot->xAxis->setRange(range);
        plot->replot();

        // The absent reflections of that candidate: the marked ones, each
        // with its condition, probability and type.
        QTest::mouseClick(list->listButton(), Qt::LeftButton);
        AbsRefDialog* absent = list->absentReflectionDialog();
        ASSERT_TRUE(absent->isVisible());
        QTableView* table = absent->tableView();
        ASSERT_GT(table->model()->rowCount(), 0);
        std::set<int> numbers;
        for (int r = 0; r < table->model()->rowCount(); ++r) {
            numbers.insert(table->model()->index(r, 0).data().toInt() - 1);
            EXPECT_EQ(table->model()->index(r, 1).data().toString().size(), 9);
            EXPECT_FALSE(table->model()->index(r, 2).data().toString().isEmpty());
            const double p = table->model()->index(r, 3).data().toDouble();
            EXPECT_GE(p, 0.0);
            EXPECT_LE(p, 1.0);
            const QString type = table->model()->index(r, 4).data().toString();
            EXPECT_TRUE(type == QStringLiteral("Single") || type == QStringLiteral("Overlapped"));
        }
        EXPECT_EQ(numbers, marks);
        // The first row is selected and marked; a second one joins it.
        QCPGraph* selected = selectedReflectionGraph();
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(selected->dataCount(), 1);
        if (table->model()->rowCount() > 1) {
            clickRow(table, 1, Qt::ControlModifier);
            EXPECT_EQ(selected->dataCount(), 2);
        }
        shoot(absent, "sglist_absent.png");
        // Moving the list's row refills the open window for that candidate.
        clickRow(view, 0);
        std::set<int> first;
        for (int r = 0; r < table->model()->rowCount(); ++r)
            first.insert(table->model()->index(r, 0).data().toInt() - 1);
        EXPECT_EQ(first, markedPositions());
        EXPECT_EQ(static_cast<int>(first.size()), nabs(0));

        clickRow(view, target);
        chosen = shown(view, target, 0);
        QTest::mouseClick(list->buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    testing::ModalAnswerer answer(QMessageBox::No);
    // The data step waits for Next before it works on the pattern.
    QTimer next;
    QObject::connect(&next, &QTimer::timeout, [f] {
        if (f->toolBarNext->isVisible() && f->actionNext->isEnabled()) f->actionNext->trigger();
    });
    next.start(50);
    window->runFile(QString::fromStdString((dir / "job.zar").string()),
                    QString::fromStdString((dir / "job.out").string()));
    ASSERT_TRUE(acted);
    std::ifstream in(dir / "job.out");
    const std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(listing.find(" The following spacegroup has been selected: " + chosen.toStdString() + "\n"),
              std::string::npos)
        << chosen.toStdString();
    // Closing the list takes the marks and the window of absences away.
    EXPECT_EQ(graphNamed(QStringLiteral("Systematic Absences")), nullptr);
    EXPECT_EQ(selectedReflectionGraph(), nullptr);
    EXPECT_FALSE(list->absentReflectionDialog()->isVisible());
    EXPECT_TRUE(f->actionLoad_Go->isEnabled());
}

TEST_F(SpaceGroupListWindow, TheMenuShowsTheLastDeterminationsListAgainAndInstallsOnlyAChoice) {
    const auto dir = testing::freshFolder("sgmenu");
    fs::copy_file(testing::sharedData() / "powder/pbso4/PBSO4_xray.gda", dir / "job.gda");
    std::ofstream(dir / "job.zar") << "%data\n pattern job.gda\n wave 1.5405 1.5443 0.5\n"
                                      " cell 8.4824 5.4000 6.9620 90 90 90\n cont Pb4 S4 O16\n find\n%end\n";
    Ui_MainWindow* f = window->form();
    EXPECT_FALSE(f->actionSpace_Group_List->isEnabled());  // no pattern yet
    testing::ModalAnswerer answer(QMessageBox::No);
    QTimer next;
    QObject::connect(&next, &QTimer::timeout, [f] {
        if (f->toolBarNext->isVisible() && f->actionNext->isEnabled()) f->actionNext->trigger();
    });
    next.start(50);
    const auto symbolsShown = [this] {
        QStringList out;
        QTableView* view = list->tableView();
        for (int r = 0; r < view->model()->rowCount(); ++r) out << shown(view, r, 0);
        return out;
    };
    // The determination: its first candidate is taken.
    QStringList determined;
    onceListShown([&] {
        determined = symbolsShown();
        QTest::mouseClick(list->buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    window->runFile(QString::fromStdString((dir / "job.zar").string()),
                    QString::fromStdString((dir / "job.out").string()));
    ASSERT_TRUE(acted);
    ASSERT_GE(determined.size(), 2);
    const auto currentGroup = [] { return QString::fromStdString(current_space_group_symbol()).trimmed(); };
    EXPECT_EQ(currentGroup(), determined.first());

    // The menu entry is live now; the determination with its options is not.
    EXPECT_TRUE(f->actionSpace_Group_List->isEnabled());
    EXPECT_FALSE(MainWindow::isUnavailable(f->actionSpace_Group_List));
    EXPECT_TRUE(MainWindow::isUnavailable(f->actionSpace_Group_Determination));
    EXPECT_FALSE(f->actionSpace_Group_Determination->isEnabled());

    // The plot's reflection row: the determination's while the list is open,
    // the installed group's otherwise.
    const auto tickCount = [this] {
        XpdViewWidget* plot = window->xpdViewWidget();
        return plot->phases().isEmpty() ? -1 : plot->phases().first().pointCount();
    };

    // The same candidates come back; another one is chosen and installed.
    acted = false;
    QString other;
    int determinationTicks = -1;
    onceListShown([&] {
        EXPECT_EQ(symbolsShown(), determined);
        determinationTicks = tickCount();
        EXPECT_FALSE(f->actionLoad_Go->isEnabled());  // the window waits for the list
        QTableView* view = list->tableView();
        int target = -1;
        for (int r = 0; r < view->model()->rowCount() && target < 0; ++r)
            if (shown(view, r, 0) == QStringLiteral("P n m a") && shown(view, r, 0) != determined.first()) target = r;
        if (target < 0) target = 1;
        clickRow(view, target);
        other = shown(view, target, 0);
        shoot(window.get(), "sgmenu_window.png");
        QTest::mouseClick(list->buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    f->actionSpace_Group_List->trigger();
    ASSERT_TRUE(acted);
    ASSERT_NE(other, determined.first());
    EXPECT_EQ(currentGroup(), other);
    EXPECT_TRUE(f->actionSpace_Group_List->isEnabled());
    EXPECT_TRUE(f->actionLoad_Go->isEnabled());
    const int ticks = tickCount();
    EXPECT_GT(ticks, 0);
    EXPECT_NE(ticks, determinationTicks);
    shoot(window.get(), "sgmenu_chosen.png");

    // Cancel: the installed group stays, and the plot gets its own reflection
    // row back.
    acted = false;
    onceListShown([&] {
        EXPECT_EQ(tickCount(), determinationTicks);
        clickRow(list->tableView(), 0);
        QTest::mouseClick(list->buttons()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    f->actionSpace_Group_List->trigger();
    ASSERT_TRUE(acted);
    EXPECT_EQ(currentGroup(), other);
    EXPECT_EQ(tickCount(), ticks);
}

TEST_F(SpaceGroupListWindow, TheChoiceIsTheEnginesPositionWhateverTheSortAndTheWindowComesBack) {
    SPACE_GROUP_LIST_ROW rows[3];
    const struct {
        const char* symbol;
        float fom, percent;
        int chiral;
    } given[] = {{"P 1 21 1", 0.2f, 1.25f, 1}, {"P 21 21 21", 0.9f, 7.1f, 1}, {"P n m a", 0.5f, 3.5f, 0}};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(rows[i].symbol, sizeof rows[i].symbol, "%s", given[i].symbol);
        std::snprintf(rows[i].extinction_symbol, sizeof rows[i].extinction_symbol, "P - - -");
        rows[i].fom = given[i].fom;
        rows[i].csd_percent = given[i].percent;
        rows[i].chiral = given[i].chiral;
        rows[i].rank = i + 1;
    }
    Ui_MainWindow* f = window->form();
    window->setEnabledActions(MainWindow::PatternAction, true);
    f->toolBarRun->setEnabled(true);
    QMap<QString, bool> before;
    for (QAction* a : f->menubar->findChildren<QAction*>())
        if (!a->objectName().isEmpty()) before[a->objectName()] = a->isEnabled();
    ASSERT_TRUE(f->actionRange->isEnabled());

    onceListShown([&] {
        QTableView* view = list->tableView();
        QStringList order;
        for (int r = 0; r < 3; ++r) order << shown(view, r, 0);
        EXPECT_EQ(order, (QStringList{"P 21 21 21", "P n m a", "P 1 21 1"}));
        EXPECT_EQ(shown(view, 0, 2), QStringLiteral("0.900"));
        EXPECT_EQ(shown(view, 0, 6), QStringLiteral("7.10"));
        EXPECT_EQ(shown(view, 0, 8), QStringLiteral("Yes"));
        EXPECT_EQ(shown(view, 1, 8), QStringLiteral("No"));
        EXPECT_EQ(list->chosenCandidate(), 1);
        EXPECT_FALSE(f->actionRange->isEnabled());
        EXPECT_FALSE(f->actionLoad_Go->isEnabled());
        EXPECT_FALSE(f->toolBarRun->isEnabled());
        // Sorting by symbol moves the rows; the choice still names the
        // candidate's place in the engine's array.
        QHeaderView* header = view->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
        int pnma = -1;
        for (int r = 0; r < 3; ++r)
            if (shown(view, r, 0) == QStringLiteral("P n m a")) pnma = r;
        ASSERT_GE(pnma, 0);
        EXPECT_NE(pnma, 1);
        clickRow(view, pnma);
        EXPECT_EQ(list->chosenCandidate(), 2);
        QTest::mouseClick(list->buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    int choice = -5;
    bridgeChooseSpaceGroup(rows, 3, choice);
    ASSERT_TRUE(acted);
    EXPECT_EQ(choice, 3);
    for (QAction* a : f->menubar->findChildren<QAction*>()) {
        if (before.contains(a->objectName())) {
            EXPECT_EQ(a->isEnabled(), before[a->objectName()]) << a->objectName().toStdString();
        }
    }
    EXPECT_TRUE(f->toolBarRun->isEnabled());

    // Closed without a choice (Escape, with the absences window open): 0,
    // and the window of absences closes with the list.
    acted = false;
    onceListShown([&] {
        QTest::mouseClick(list->listButton(), Qt::LeftButton);
        EXPECT_TRUE(list->absentReflectionDialog()->isVisible());
        QTest::keyClick(list, Qt::Key_Escape);
    });
    bridgeChooseSpaceGroup(rows, 3, choice);
    ASSERT_TRUE(acted);
    EXPECT_EQ(choice, 0);
    EXPECT_FALSE(list->absentReflectionDialog()->isVisible());
    EXPECT_TRUE(f->actionRange->isEnabled());
}

}  // namespace
}  // namespace zarn::gui
