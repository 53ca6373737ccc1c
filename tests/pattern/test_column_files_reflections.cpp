// Reflection-list files in the three layouts, with the failures a malformed
// file gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/test_support.h"
#include "pattern/column_files_reflections.h"

namespace {

using namespace zarn;
namespace fs = std::filesystem;

struct read_result {
    reflection_list list;
    int count = -1;
    ERROR_TYPE error;
};

read_result read_text(const fs::path& f, const std::string& text, std::string_view kind) {
    std::ofstream(f, std::ios::binary) << text;
    read_result r;
    read_reflection_file(f.string(), r.list, r.count, kind, r.error);
    return r;
}

TEST(ReflectionFiles, FixedLayouts) {
    const fs::path f = zarn::testing::fresh_temp_dir("reflfiles") / "obs.hkl";
    // shelx: 3I4,2F8.2; a comment, a blank line, a short line (missing fields
    // read as blanks), a number without a point (two implied decimals) and a
    // closing line of zeros, which is a reflection like any other.
    const read_result s = read_text(f,
                                    "! observed\n"
                                    "   1   0  -2  123.45    1.50\n"
                                    "\n"
                                    "  -3   4   5    1234\n"
                                    "   0   0   0    0.00    0.00\n",
                                    "shelx  ");
    ASSERT_FALSE(s.error.error) << s.error.message;
    ASSERT_EQ(s.count, 3);
    ASSERT_EQ(s.list.size(), 3);
    EXPECT_EQ(s.list[0].h, 1);
    EXPECT_EQ(s.list[0].l, -2);
    EXPECT_FLOAT_EQ(s.list[0].f_obs, 123.45f);
    EXPECT_FLOAT_EQ(s.list[0].f_calc, 1.5f);
    EXPECT_EQ(s.list[1].h, -3);
    EXPECT_FLOAT_EQ(s.list[1].f_obs, 12.34f);
    EXPECT_FLOAT_EQ(s.list[1].f_calc, 0.0f);
    EXPECT_EQ(s.list[2].h, 0);
    EXPECT_EQ(s.list[2].phase_code, 13);  // untouched defaults

    // fc: a third number rounded, halves away from zero.
    const read_result c = read_text(f,
                                    "   1   1   1   10.00    0.50  179.50\n"
                                    "   2   0   0   20.00    0.50  -90.50\n"
                                    "   2   2   0   20.00    0.50   45.49\n",
                                    "fc");
    ASSERT_FALSE(c.error.error) << c.error.message;
    ASSERT_EQ(c.count, 3);
    EXPECT_EQ(c.list[0].phase_calc, 180);
    EXPECT_EQ(c.list[1].phase_calc, -91);
    EXPECT_EQ(c.list[2].phase_calc, 45);

    // The kind is compared exactly: "SHELX" is the free layout.
    const read_result u = read_text(f, "1 2 3 4.5\n", "SHELX");
    ASSERT_FALSE(u.error.error) << u.error.message;
    EXPECT_EQ(u.list[0].k, 2);
    EXPECT_FLOAT_EQ(u.list[0].f_obs, 4.5f);
}

TEST(ReflectionFiles, FreeLayoutAndFailures) {
    const fs::path dir = zarn::testing::fresh_temp_dir("reflfiles_free");
    const fs::path f = dir / "obs.txt";
    const read_result ok = read_text(f, "# h k l I\n 1 0 0 55.5 2.5\n\t-1 2 3 7\n", "free");
    ASSERT_FALSE(ok.error.error) << ok.error.message;
    ASSERT_EQ(ok.count, 2);
    EXPECT_FLOAT_EQ(ok.list[0].f_calc, 2.5f);
    EXPECT_EQ(ok.list[1].h, -1);  // the tab became a blank
    EXPECT_FLOAT_EQ(ok.list[1].f_calc, 0.0f);

    // Row numbers count every record, comments and blank lines included.
    struct bad_case {
        std::string text, kind;
        int row;
        std::string line;
    };
    const bad_case cases[] = {
        {"! c\n\n1 2 3\n", "free", 3, "1 2 3"},            // three words
        {"1 2 3 4\n1 2.5 3 4\n", "free", 2, "1 2.5 3 4"},  // a real index
        {"1 2 3 x\n", "free", 1, "1 2 3 x"},               // no number
        {"1 2 3 4 5 6\n1 2 3 4 y\n", "free", 2, "1 2 3 4 y"},
        {"   1   2   3   abcde    1.00\n", "shelx", 1, "   1   2   3   abcde    1.00"},
        {"   1   2   3    1.00    1.00     ???\n", "fc", 1, "   1   2   3    1.00    1.00     ???"},
    };
    for (const bad_case& b : cases) {
        const read_result r = read_text(f, b.text, b.kind);
        EXPECT_TRUE(r.error.error) << b.text;
        EXPECT_EQ(r.error.message, "Error reading row " + std::to_string(b.row) + " in reflection file " +
                                       f.string() + "\n" + b.line);
    }

    const read_result empty = read_text(f, "", "shelx");
    EXPECT_TRUE(empty.error.error);
    EXPECT_EQ(empty.error.message, "Error reading from reflection file " + f.string());

    reflection_list list;
    int count = -1;
    ERROR_TYPE e;
    read_reflection_file((dir / "missing.hkl").string(), list, count, "shelx", e);
    EXPECT_TRUE(e.error);
    EXPECT_FALSE(e.message.empty());
    EXPECT_EQ(count, 0);
}

}  // namespace
