// The viewer's residue, nucleotide and element tables and their look-ups,
// with the further species appended from the support folder's
// atom-properties file.
#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

#include "common/element_colors.h"
#include "gui_test_support.h"

namespace zarn::gui {
namespace {

TEST(ViewerTables, ResiduesAndNucleotides) {
    struct Case {
        const char* name;
        int type;
        const char* letter;
    };
    for (const Case& c : {Case{"ALA", 1, "A"}, Case{"mse", 21, "M"}, Case{"MsE", 21, "M"}, Case{"Met", 13, "M"},
                          Case{"Trp", 18, "W"}, Case{"DG", 24, "G"}, Case{"u", 26, "U"}, Case{"HOH", 27, "X"},
                          Case{"", 27, "X"}}) {
        EXPECT_EQ(residueType(QString::fromLatin1(c.name)), c.type) << c.name;
        EXPECT_EQ(residueOneLetterCode(c.type), QString::fromLatin1(c.letter)) << c.name;
    }
    EXPECT_EQ(residueOneLetterCode(0), QStringLiteral("X"));
    EXPECT_STREQ(residueColorTable()[20].code, " Mse");
    EXPECT_STREQ(nucleotideColorTable()[4].code, "   U");
}

TEST(ViewerTables, BuiltInElementsAndOutOfRangeSlots) {
    EXPECT_EQ(elementRecord(0), QStringLiteral("H"));
    EXPECT_EQ(elementColor(7), QColor(QStringLiteral("#ff0d0d")));
    EXPECT_EQ(elementAtomicNumber(81), 82);
    EXPECT_EQ(elementRecord(81), QStringLiteral("Pb"));
    EXPECT_EQ(elementName(38), QStringLiteral("Ytrium "));
    EXPECT_EQ(elementName(15), QStringLiteral("Sulphur"));
    EXPECT_EQ(elementRecord(110), QStringLiteral("Rg"));
    EXPECT_EQ(elementAtomicNumber(110), 111);
    for (int slot : {-1, 500, 1000}) {
        EXPECT_EQ(elementRecord(slot), QStringLiteral("Q"));
        EXPECT_EQ(elementName(slot), QStringLiteral("Q"));
        EXPECT_FALSE(elementColor(slot).isValid());
        EXPECT_EQ(elementAtomicNumber(slot), 0);
    }
    EXPECT_EQ(findElement(QStringLiteral(" fe ")), 25);
    EXPECT_EQ(findElement(QStringLiteral("PB")), 81);
    EXPECT_EQ(findElement(QStringLiteral("Pb"), 50), 0);  // beyond the searched slots
    EXPECT_EQ(findElement(QStringLiteral("Xx")), 0);
}

TEST(ViewerTables, FurtherSpeciesFromTheAtomPropertiesFile) {
    // A file that cannot be read: a warning box, the table unchanged.
    {
        zarn::testing::ModalAnswerer answer;
        EXPECT_EQ(readAtomColours(nullptr, QStringLiteral("/nonexistent/AtomProperties.xen")), 0);
        ASSERT_EQ(answer.titles.size(), 1);
        EXPECT_EQ(answer.titles[0], QStringLiteral("Warning"));
        EXPECT_TRUE(answer.texts[0].startsWith(QStringLiteral("Cannot read file /nonexistent/AtomProperties.xen:\n")));
    }
    EXPECT_EQ(elementRecord(111), QString());
    const QString path = QStringLiteral(ZARN_SUPPORT_DIR "/AtomProperties.xen");
    ASSERT_TRUE(QFile::exists(path));
    const int filled = readAtomColours(nullptr, path);
    // The support file holds 223 species beyond its comment record: 111
    // elements, then deuterium and the ions.
    EXPECT_EQ(filled, 112);
    EXPECT_EQ(elementRecord(111), QStringLiteral("D"));
    EXPECT_EQ(elementName(111), QStringLiteral("Hydrogen"));
    EXPECT_EQ(elementAtomicNumber(111), 1);
    EXPECT_EQ(elementColor(111), elementColor(0));
    const int iron = findElement(QStringLiteral("Fe3+"));
    ASSERT_GT(iron, 110);
    EXPECT_EQ(elementAtomicNumber(iron), 26);
    EXPECT_EQ(elementColor(iron), QColor(QStringLiteral("#e06633")));
    // A second reading adds nothing.
    EXPECT_EQ(readAtomColours(nullptr, path), 0);
}

}  // namespace
}  // namespace zarn::gui
