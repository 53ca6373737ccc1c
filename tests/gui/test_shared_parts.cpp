// Tables, framing, the information table, highlighting, file-dialog names
// and the conversions of the pattern plot's abscissae.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QPen>
#include <QSettings>
#include <fstream>
#include <gtest/gtest.h>

#include "common/file_dialogs.h"
#include "common/highlighter.h"
#include "common/info_table.h"
#include "common/interface_utils.h"
#include "common/name_tables.h"
#include "common/spacegroup_table.h"
#include "gui_test_support.h"
#include "plot/plot_abscissa.h"
#include "plot/plot_curve.h"
#include "plot/plot_settings.h"
#include "shell/app_start.h"

namespace zarn::gui {
namespace {

TEST(FrontEndTables, SpaceGroupTableHoldsEverySettingInNumberOrder) {
    const auto& t = spaceGroupSymbolTable();
    EXPECT_EQ(t[0].number, 1);
    EXPECT_EQ(t[0].symbol, QStringLiteral("P 1"));
    EXPECT_EQ(t[529].number, 230);
    EXPECT_EQ(t[529].symbol, QStringLiteral("I a -3 d"));
    int first14 = -1, count14 = 0;
    std::array<int, 7> perSystem{};
    const int bounds[7] = {2, 15, 74, 142, 167, 194, 230};
    for (int i = 0; i < 530; ++i) {
        if (i > 0) {
            EXPECT_GE(t[i].number, t[i - 1].number);
        }
        if (t[i].number == 14) {
            if (first14 < 0) first14 = i;
            ++count14;
        }
        int s = 0;
        while (t[i].number > bounds[s]) ++s;
        ++perSystem[s];
    }
    EXPECT_EQ(first14, 80);
    EXPECT_EQ(count14, 9);
    EXPECT_EQ(t[80].symbol, QStringLiteral("P 21/c"));
    EXPECT_EQ(perSystem, (std::array<int, 7>{2, 105, 241, 81, 32, 27, 42}));
    // Origin choices and rhombohedral axes are named in the symbol.
    const auto index_of = [&](const QString& symbol) {
        for (int i = 0; i < 530; ++i)
            if (t[i].symbol == symbol) return i;
        return -1;
    };
    for (const char* symbol : {"P n n n :1", "P n n n :2", "F d -3 m :2", "R 3 :H", "R -3 c :R", "P b a n :1"})
        EXPECT_GE(index_of(QString::fromLatin1(symbol)), 0) << symbol;
    EXPECT_EQ(index_of(QStringLiteral("R 3")), -1);
    EXPECT_EQ(t[index_of(QStringLiteral("F d -3 m :2"))].number, 227);
}

TEST(FrontEndTables, NameTablesAndPalette) {
    EXPECT_EQ(plotCurveNames().size(), 15);
    EXPECT_EQ(plotColor(10), QColor(Qt::blue));
    EXPECT_EQ(plotColor(13), QColor(Qt::black));
    EXPECT_EQ(costFunctionNames().size(), 8);
    EXPECT_EQ(structureWriteFilters().split(QStringLiteral(";;")).size(), 17);
    EXPECT_EQ(structureReadFilters().split(QStringLiteral(";;")).size(), 16);
    EXPECT_EQ(displayStyleNames().size() + proteinDisplayStyleNames().size(), 12);
    EXPECT_EQ(colourModeNames().size() + proteinColourModeNames().size(), 9);
}

TEST(InterfaceUtilities, BoxTextFramesTheDisplayWarning) {
    const QString box =
        boxText(QStringLiteral("The Display cannot be accessed !!!\nProgram will go on without graphics"), 50);
    QStringList lines = box.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.takeLast(), QString());
    ASSERT_EQ(lines.size(), 5);
    for (const QString& l : lines) EXPECT_EQ(l.size(), 51) << l.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral(" ") + QString(50, QLatin1Char('*')));
    EXPECT_EQ(lines[1], QStringLiteral(" *       The Display cannot be accessed !!!       *"));
    EXPECT_EQ(lines[2], QStringLiteral(" *") + QString(48, QLatin1Char(' ')) + QStringLiteral("*"));
    EXPECT_EQ(lines[3], QStringLiteral(" *      Program will go on without graphics       *"));
    // A line longer than the frame runs past it unpadded.
    EXPECT_TRUE(boxText(QString(60, QLatin1Char('x')), 10).contains(QStringLiteral(" *") + QString(60, QLatin1Char('x')) +
                                                                     QStringLiteral("*")));
    EXPECT_EQ(labelColorStyleSheet(Qt::white, Qt::red),
              QStringLiteral("QLabel {background-color: '#ffffff'; color: '#ff0000'}"));
}

TEST(InterfaceUtilities, ReleaseWaitCursorTakesOnlyTheWaitCursor) {
    EXPECT_FALSE(releaseWaitCursor());
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    EXPECT_FALSE(releaseWaitCursor());
    QApplication::restoreOverrideCursor();
    setWaitCursor();
    EXPECT_TRUE(releaseWaitCursor());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(InfoTable, LinesLabelsSpansAndSearch) {
    InfoTableWidget table;
    setInfoRowCount(&table, 0);
    setInfoLine(&table, QStringLiteral("Title"), 1);  // a title never grows the table
    EXPECT_EQ(table.rowCount(), 0);
    setInfoRowCount(&table, 3);
    setInfoLine(&table, QStringLiteral("Job title"), 1);
    setInfoLine(&table, QStringLiteral("Best selected trial:   12"), 5);
    EXPECT_EQ(table.rowCount(), 5);
    EXPECT_EQ(table.item(3, 0), nullptr);  // row 4 stays empty
    EXPECT_EQ(table.item(4, 0)->text(), QStringLiteral("Best selected trial:"));
    EXPECT_EQ(table.item(4, 0)->foreground().color(), QColor(Qt::blue));
    EXPECT_EQ(table.item(4, 1)->text(), QStringLiteral("   12"));
    EXPECT_EQ(table.item(0, 0)->foreground().color(), QColor(Qt::red));
    setInfoLine(&table, QStringLiteral("No colon here"), 3);
    EXPECT_EQ(table.columnSpan(2, 0), 2);
    EXPECT_EQ(findInfoRow(&table, QStringLiteral("Best selected trial:")), 4);
    EXPECT_EQ(findInfoRow(&table, QStringLiteral("Best selected trial")), -1);  // whole-cell match only
    EXPECT_EQ(findInfoRow(&table, QStringLiteral("Job title")), 0);
    setInfoRowCount(&table, 5);  // same count keeps the spans
    EXPECT_EQ(table.columnSpan(2, 0), 2);
    setInfoRowCount(&table, 6);
    EXPECT_EQ(table.columnSpan(2, 0), 1);
    EXPECT_EQ(table.columnSpan(0, 0), 2);
}

// The colour of the first character of a highlighted line (invalid when none).
QColor colourAt(const QString& line, int position) {
    QTextDocument doc;
    Highlighter h(&doc);
    h.addStandardRules();
    doc.setPlainText(line);
    h.rehighlight();
    for (const QTextLayout::FormatRange& r : doc.firstBlock().layout()->formats())
        if (position >= r.start && position < r.start + r.length) return r.format.foreground().color();
    return QColor();
}

TEST(Highlighter, DirectivesKeywordsAndComments) {
    QTextDocument doc;
    Highlighter h(&doc);
    h.addStandardRules();
    EXPECT_EQ(h.ruleCount(), 510 + 152 + 1);
    EXPECT_EQ(colourAt(QStringLiteral("%alltr"), 0), QColor(Qt::red));
    EXPECT_FALSE(colourAt(QStringLiteral("%all"), 1).isValid());
    EXPECT_EQ(colourAt(QStringLiteral("%end"), 1), QColor(Qt::red));
    EXPECT_EQ(colourAt(QStringLiteral("CELL 10.0"), 0), QColor(Qt::darkCyan));
    EXPECT_FALSE(colourAt(QStringLiteral("cells 10"), 0).isValid());
    EXPECT_EQ(colourAt(QStringLiteral("e*f 3"), 0), QColor(Qt::darkCyan));
    EXPECT_FALSE(colourAt(QStringLiteral("eef 3"), 0).isValid());
    const QString line = QStringLiteral("spacegroup P 21/c ! from indexing cell");
    EXPECT_EQ(colourAt(line, 0), QColor(Qt::darkCyan));
    EXPECT_EQ(colourAt(line, line.indexOf(QStringLiteral("cell"))), QColor(Qt::green));
}

TEST(FileDialogs, ListingNamesFollowTheRunStem) {
    EXPECT_EQ(listingNameFor(QStringLiteral("run1.zar")), QStringLiteral("run1.out"));
    EXPECT_EQ(listingNameFor(QStringLiteral("/data/x.y/a.b.zar")), QStringLiteral("a.b.out"));
    const struct {
        const char* filter;
        const char* suffix;
    } cases[] = {{"Text file (*.txt)", "txt"}, {"JPEG (*.jpeg *jpg *jpe)", "jpeg"}, {"Windows icon(*.ico,*.cur)", "ico"},
                 {"*.txt", "txt"},             {" All Files (*.*)", ""},            {"Text file", ""},
                 {"*.txt (x)", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(suffixFromFilter(QString::fromLatin1(c.filter)), QString::fromLatin1(c.suffix)) << c.filter;
    EXPECT_EQ(stripExtension(QStringLiteral("dir.v2/file")), QStringLiteral("dir.v2/file"));
    EXPECT_EQ(stripExtension(QStringLiteral("a.b/run.zar")), QStringLiteral("a.b/run"));
    EXPECT_EQ(stripExtension(QStringLiteral("a.b/.hidden")), QStringLiteral("a.b/.hidden"));
    EXPECT_EQ(stripExtension(QStringLiteral(".hidden")), QStringLiteral(".hidden"));
}

TEST(FileDialogs, AnEmptyListingNameIsRefused) {
    const auto dir = testing::freshFolder("mfd");
    {
        std::ofstream(dir / "run1.zar") << "%end\n";
    }
    MyFileDialog dialog;
    dialog.setDirectory(QString::fromStdString(dir.string()));
    dialog.selectFile(QStringLiteral("run1.zar"));
    dialog.onCurrentChanged(QString::fromStdString((dir / "run1.zar").string()));
    EXPECT_EQ(dialog.outputFileName, QStringLiteral("run1.out"));
    EXPECT_TRUE(dialog.editButton->isEnabled());
    dialog.outputEdit->clear();
    testing::ModalAnswerer answer;
    dialog.show();
    dialog.accept();
    QApplication::processEvents();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.isVisible());  // still open: the run needs a listing name
    dialog.hide();
}

TEST(PlotAbscissa, BraggTellingValuesAndRoundTrips) {
    const double lambda = 1.54056;
    EXPECT_NEAR(fromTwoTheta(30.0, lambda, DAbscissa), 2.97613, 5e-6);
    EXPECT_NEAR(fromTwoTheta(30.0, lambda, InverseDAbscissa), 0.336006, 5e-7);
    EXPECT_NEAR(fromTwoTheta(30.0, lambda, InverseD2Abscissa), 0.1129, 5e-5);
    for (int a : {1, 2, 3}) {
        const double v = fromTwoTheta(30.0, lambda, a);
        EXPECT_NEAR(toTwoTheta(v, lambda, a), 30.0, 1e-10);
        for (int b : {1, 2, 3}) EXPECT_NEAR(convertAbscissaValue(v, lambda, a, b), fromTwoTheta(30.0, lambda, b), 1e-12);
    }
    EXPECT_EQ(abscissaTitle(0), QStringLiteral("2") + QChar(0x03B8));
    EXPECT_EQ(abscissaTitle(4), QString());
    QList<double> x = {10, 20, 30}, y = {1, 2, 3};
    convertCurveToD(x, y, lambda);
    EXPECT_LT(x[0], x[1]);
    EXPECT_EQ(y, (QList<double>{3, 2, 1}));
}

TEST(PlotCurves, NearestIndexRules) {
    const QList<double> up = {10, 20, 30}, down = {30, 20, 10};
    const struct {
        const QList<double>* xs;
        double x;
        int index;
    } cases[] = {{&up, 14, 0}, {&up, 15, 1}, {&up, 30, 2}, {&up, 5, 0}, {&up, 35, 2}, {&down, 26, 0}, {&down, 15, 2}};
    for (const auto& c : cases) EXPECT_EQ(nearestIndex(*c.xs, c.x), c.index) << c.x;
}

TEST(PlotCurves, StylesAreSeededAndKeyed) {
    testing::clearSettings();
    PlotCurve observed(0, 0);
    observed.loadStyle(0);
    QSettings s;
    EXPECT_EQ(s.value(QStringLiteral("Observed/pen0")).value<QPen>().color(), QColor(Qt::blue));
    EXPECT_EQ(s.value(QStringLiteral("Observed/scatterStyle0")).toInt(), 0);
    EXPECT_EQ(observed.settingsKey(QStringLiteral("pen"), 1), QStringLiteral("Observed/pen1"));
    PlotCurve reflections(6, 0);
    EXPECT_EQ(reflections.settingsKey(QStringLiteral("pen"), -1), QStringLiteral("Reflections/pen"));
    // One of the two scatter keys missing rewrites both with the defaults.
    s.setValue(QStringLiteral("Background_Points/scatterPen"), QPen(Qt::red));
    PlotCurve points(3, 3);
    points.loadStyle(-1);
    EXPECT_EQ(s.value(QStringLiteral("Background_Points/scatterPen")).value<QPen>().color(), QColor(Qt::black));
    EXPECT_EQ(s.value(QStringLiteral("Background_Points/scatterStyle")).toInt(), 4);
    PlotCurve peaks(7, 6);
    peaks.setName(QString());
    EXPECT_EQ(peaks.name(), QStringLiteral("Peaks"));
    PlotCurve eleventh(0, 0);
    eleventh.loadStyle(10);
    EXPECT_EQ(eleventh.pen().color(), QColor(Qt::blue));
}

TEST(PlotSettings, DefaultsFromEmptySettings) {
    testing::clearSettings();
    PlotSettings p;
    p.readSettings();
    EXPECT_EQ(p.backgroundColor, QColor(Qt::white));
    EXPECT_EQ(p.backgroundColorType, 1);
    EXPECT_EQ(p.xGridPen.style(), Qt::DotLine);
    EXPECT_TRUE(p.legendVisible);
    EXPECT_EQ(p.yOffset, 1000.0);
    EXPECT_EQ(p.yAxisLabel(), QStringLiteral("Counts"));
    p.yScaleType = 1;
    p.setAbscissa(1);
    p.restoreDefaults();
    EXPECT_EQ(p.yScaleType, 0);
    EXPECT_EQ(p.abscissa(), 0);
    QBrush b;
    EXPECT_FALSE(fillBrush(8, Qt::red, Qt::red, Qt::red, b));
    ASSERT_TRUE(fillBrush(2, Qt::red, Qt::green, Qt::blue, b));
    EXPECT_EQ(b.color(), QColor(Qt::red));
}

}  // namespace
}  // namespace zarn::gui
