#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/fortran_io.h"
#include "common/test_support.h"
#include "pattern/background_bridge.h"
#include "pattern/column_files.h"
#include "pattern/datasetmod.h"
#include "pattern/fileutil.h"

namespace {

using namespace zarn;
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ColumnFiles, NumberColumn) {
    auto dir = zarn::testing::fresh_temp_dir("columns");
    const fs::path f = dir / "peaks.txt";
    std::ofstream(f) << "! peaks\n10.5 3 4\n! more\n12.25\n";
    std::vector<float> v;
    int n = 0;
    ERROR_TYPE e;
    read_number_column(f.string(), v, n, e);
    ASSERT_FALSE(e.error) << e.message;
    EXPECT_EQ(v, (std::vector<float>{10.5f, 12.25f}));
    std::ofstream(f) << "10.5\n\n12.25\n";
    read_number_column(f.string(), v, n, e);
    EXPECT_EQ(e.message, "Error reading line 2 in " + f.string() + "\n");
    read_number_column((dir / "none").string(), v, n, e);
    EXPECT_EQ(e.message.rfind("Cannot open: ", 0), 0u);
}

TEST(ColumnFiles, WriterToFileAndUnit) {
    auto dir = zarn::testing::fresh_temp_dir("xywrite");
    const float x[5] = {1.5f, 2, 3, 4, 5};
    const float y[3] = {10, 20.25f, 30};
    write_xy_columns((dir / "a.txt").string(), 0, x, std::span<const float>(y));
    const std::string a = slurp(dir / "a.txt");
    EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), 3);
    EXPECT_EQ(a.substr(0, a.find('\n')), "1.500000 10.000000");
    FILE_HANDLE h;
    open_file_handle(h, (dir / "b.txt").string(), "w");
    const int u = file_handle_unit(h);
    write_xy_columns(std::nullopt, u, x, std::nullopt, "#2theta values   ");
    EXPECT_EQ(slurp(dir / "b.txt"), "#2theta values\n1.500000\n2.000000\n3.000000\n4.000000\n5.000000\n");
    EXPECT_EQ(find_free_unit(), u);  // the unit was closed
}

TEST(BackgroundBridge, DirectiveConversionsAndFilter) {
    BKG_SETTINGS_TYPE s;
    int st = -1;
    parse_background_directive(s, "3 0", st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(s.kind, 3);
    EXPECT_TRUE(s.automatic);
    parse_background_directive(s, "0 12", st);
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(s.n_coefficients, 12);
    EXPECT_FALSE(s.automatic);
    for (const char* bad : {"5", "1 2 3", "1 x"}) {
        parse_background_directive(s, bad, st);
        EXPECT_EQ(st, 1) << bad;
        EXPECT_EQ(s.kind, 0);
    }
    s.min_2theta = 12.5f;
    const BKG_SETTINGS_C c = bkg_settings_to_c(s);
    EXPECT_DOUBLE_EQ(c.min_2theta, 12.5);
    EXPECT_FALSE(c.automatic);
    const BKG_SETTINGS_TYPE back = bkg_settings_from_c(c);
    EXPECT_EQ(back.n_coefficients, 12);

    std::vector<float> curve = {10, 10, 100, 10, 10}, same = curve;
    apply_background_filter(curve, 0, 1);
    EXPECT_EQ(curve, same);
    apply_background_filter(curve, 1, 1);
    EXPECT_FLOAT_EQ(curve[2], 40.0f);
    EXPECT_FLOAT_EQ(curve[1], 10.0f);

    clear_datasets(engine_datasets());
    DATASET_TYPE ds;
    const float x[4] = {10, 11, 12, 13}, yv[4] = {1, 2, 3, 4};
    set_dataset_pattern(ds, x, yv, 4, "d", 1);
    set_dataset_range(ds, 2, 3);
    append_dataset(engine_datasets(), ds);
    BKG_SETTINGS_C rec;
    get_background_settings(&rec);
    EXPECT_DOUBLE_EQ(rec.min_2theta, 11.0);
    EXPECT_DOUBLE_EQ(rec.max_2theta, 12.0);
    clear_datasets(engine_datasets());
}

}  // namespace
