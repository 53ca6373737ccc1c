#include <gtest/gtest.h>

#include <cstring>

#include "base/matrix_listing.h"
#include "base2_capture.h"

using namespace zarn;
using zarn::testing::capture_unit;

TEST(MatrixListing, BlocksOfColumns) {
    const int e = 12;
    std::vector<double> m(e * e);
    std::vector<std::string> labels;
    for (int i = 0; i < e; ++i) labels.push_back("p" + std::to_string(i + 1));
    for (int u = 0; u < e; ++u)
        for (int x = 0; x < e; ++x) m[x + u * e] = (x + 1) + 0.01 * (u + 1);
    const int unit = 33;
    auto lines = capture_unit(unit, [&] { print_matrix(m, e, labels, 7, unit); });
    ASSERT_EQ(lines.size(), 3u * 13u);  // blocks 1-5, 6-10, 11-12
    EXPECT_EQ(lines[0], std::string(14, ' ') + "      p1      " + "      p2      " + "      p3      " +
                            "      p4      " + "      p5      ");
    // Row of label p2 lists M(x, 2) for x = 1..5, values from column 15 in 14 columns each.
    EXPECT_EQ(lines[2].substr(0, 14), " p2           ");
    EXPECT_EQ(lines[2].substr(14, 14), "1.020000      ");
    EXPECT_EQ(lines[2].substr(28, 14), "2.020000      ");
    EXPECT_EQ(lines[26].substr(0, 28), std::string(14, ' ') + "     p11      ");
    EXPECT_EQ(lines[38].substr(14), "11.12000      12.12000      ");
}

TEST(MatrixListing, TitleGoesToUnitSixAndVectors) {
    const std::vector<double> m = {1.0, 0.0, 0.0, 1.0};
    const std::vector<std::string> labels = {"a", "b"};
    std::vector<std::string> table;
    auto title = capture_unit(
        6, [&] { table = capture_unit(34, [&] { print_matrix(m, 2, labels, 3, 34, "Hessian", 20); }); });
    ASSERT_EQ(title.size(), 2u);
    EXPECT_EQ(title[0], "");
    EXPECT_EQ(title[1], std::string(14, ' ') + "Hessian" + std::string(15, ' '));
    EXPECT_EQ(table.size(), 3u);  // 2 columns of 10 fit 20: one block

    const std::vector<double> v = {0.5, -1.25, 3.0};
    auto lines = capture_unit(34, [&] { print_vector(v, {"x", "y", "z"}, 7, 34); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::string(14, ' ') + "0.5000000     -1.250000     3.000000      ");

    const int im[] = {1, 4, 2, 5, 3, 6};  // 2 x 3, column-major
    lines = capture_unit(34, [&] { print_int_matrix(im, 2, 3, 34); });
    EXPECT_EQ(lines, (std::vector<std::string>{"     1     2     3", "     4     5     6"}));
}

TEST(MatrixListing, DirectAccessWorkFiles) {
    EXPECT_EQ(work_file_module().direct_record_length, 2048);
    reset_direct_record_length();
    EXPECT_EQ(work_file_module().direct_record_length, 512);

    const auto dir = zarn::testing::fresh_temp_dir("workfile");
    const auto name = (dir / "list.store").string();
    int mode = 0, status = -1;
    EXPECT_FALSE(open_direct_access_file(41, name, 4, mode, status));
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(status, 0);
    fio::direct_file* f = direct_access_file(41);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->record_length(), 16u);
    const char rec[16] = "record two";
    ASSERT_TRUE(f->write_record(2, rec, sizeof rec));
    close_direct_access_file(41);
    EXPECT_EQ(direct_access_file(41), nullptr);

    mode = 2;  // the existing file
    EXPECT_FALSE(open_direct_access_file(41, name, 4, mode, status));
    EXPECT_EQ(mode, 3);
    char back[16] = {};
    ASSERT_TRUE(direct_access_file(41)->read_record(2, back, sizeof back));
    EXPECT_STREQ(back, "record two");
    close_direct_access_file(41);

    mode = 2;
    EXPECT_TRUE(open_direct_access_file(42, (dir / "missing").string(), 4, mode, status));
    EXPECT_NE(status, 0);
    EXPECT_EQ(direct_access_file(42), nullptr);

    mode = 1;  // scratch
    EXPECT_FALSE(open_direct_access_file(43, "", 4, mode, status));
    EXPECT_EQ(mode, 2);
    EXPECT_NE(direct_access_file(43), nullptr);
    const auto scratch = work_file_module().units.at(43).scratch;
    EXPECT_TRUE(std::filesystem::exists(scratch));
    release_work_files();
    EXPECT_FALSE(std::filesystem::exists(scratch));
    EXPECT_TRUE(work_file_module().units.empty());
    std::filesystem::remove_all(dir);
}
