#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/test_support.h"
#include "pattern/fileutil.h"
#include "pattern/pointmod.h"

namespace {

using namespace zarn;
namespace fs = std::filesystem;

fs::path write_file(const fs::path& dir, const std::string& name, const std::string& text) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

TEST(FileHandle, LowestFreeUnitSkipsReservedOnes) {
    auto dir = zarn::testing::fresh_temp_dir("units");
    auto f = write_file(dir, "a.txt", "x\n");
    std::vector<std::unique_ptr<FILE_HANDLE>> hs;
    std::vector<int> units;
    for (int i = 0; i < 9; ++i) {
        hs.push_back(std::make_unique<FILE_HANDLE>());
        open_file_handle(*hs.back(), f.string());
        ASSERT_TRUE(file_handle_ok(*hs.back()));
        units.push_back(file_handle_unit(*hs.back()));
    }
    EXPECT_EQ(units, (std::vector<int>{1, 2, 3, 4, 7, 8, 10, 11, 12}));
    // A unit freed by a close is handed out again first.
    close_file_handle(*hs[1]);
    EXPECT_EQ(find_free_unit(), 2);
    hs.clear();  // the destructors close the rest
    EXPECT_EQ(find_free_unit(), 1);
}

TEST(FileHandle, AllUnitsBusyFailsWithoutTakingOne) {
    auto dir = zarn::testing::fresh_temp_dir("busy");
    auto f = write_file(dir, "a.txt", "x\n");
    std::vector<std::unique_ptr<FILE_HANDLE>> hs;
    for (int i = 0; i < 96; ++i) {
        hs.push_back(std::make_unique<FILE_HANDLE>());
        open_file_handle(*hs.back(), f.string());
        ASSERT_TRUE(file_handle_ok(*hs.back())) << i;
    }
    EXPECT_EQ(file_handle_unit(*hs.back()), 99);
    EXPECT_EQ(find_free_unit(), 0);
    {
        FILE_HANDLE extra;
        open_file_handle(extra, f.string());
        EXPECT_TRUE(file_handle_failed(extra));
        EXPECT_EQ(file_handle_unit(extra), 0);
    }
    // The failed handle closed nothing: unit 1 still reads its file.
    std::string t;
    EXPECT_TRUE(read_text_line(file_handle_unit(*hs.front()), &t));
    EXPECT_EQ(t, "x");
}

TEST(FileHandle, OpenModesAndFailures) {
    auto dir = zarn::testing::fresh_temp_dir("modes");
    FILE_HANDLE h;
    open_file_handle(h, (dir / "missing.txt").string());
    EXPECT_TRUE(file_handle_failed(h));
    EXPECT_NE(file_handle_iostat(h), 0);
    EXPECT_NE(file_handle_message(h).find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(file_handle_message(h).size(), 200u);
    close_file_handle(h);  // nothing open: status 0
    EXPECT_EQ(file_handle_iostat(h), 0);

    FILE_HANDLE w;
    open_file_handle(w, (dir / "new.txt   ").string(), "w");  // trailing blanks are not part of the name
    ASSERT_TRUE(file_handle_ok(w));
    close_file_handle(w);
    EXPECT_TRUE(file_exists((dir / "new.txt").string()));
}

TEST(FileNames, ExtensionRules) {
    struct Case {
        const char* name;
        const char* ext;
        const char* stripped;
        const char* base;
    };
    const Case cases[] = {
        {"data/run.xye", "xye", "data/run", "run"},
        {"data/run.xrdml", "xrdml", "data/run.xrdml", "run.xrdml"},  // 5 characters: kept
        {"run.", " ", "run", "run"},
        {"run", " ", "run", "run"},
        {"a.bc/f", "bc/f", "a", "f"},  // the last "." counts even in a folder name
        {".xy", "xy", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_extension(c.name), c.ext);
        EXPECT_EQ(strip_file_extension(c.name), c.stripped);
        EXPECT_EQ(file_base_name(c.name), c.base);
    }
    EXPECT_EQ(replace_file_extension("x/run.xy", "hkl"), "x/run.hkl");
    EXPECT_EQ(replace_file_extension("run.xrdml", "hkl"), "run.xrdml.hkl");
    EXPECT_EQ(strip_directory("a/b/"), " ");
    EXPECT_EQ(strip_directory("plain  "), "plain");
    EXPECT_EQ(directory_part("a/b/c.xy"), "a/b/    ");
    EXPECT_EQ(directory_part("c.xy"), "    ");
    EXPECT_TRUE(file_extension_is("A.XrdMl", "xrdml"));
    EXPECT_FALSE(file_extension_is("A.xye", "xy"));
}

TEST(FileLines, WholeLinesCleanAdjustAndEnd) {
    auto dir = zarn::testing::fresh_temp_dir("lines");
    std::string longline(10000, 'a');
    auto f = write_file(dir, "l.txt", longline + "\n  \tb c  \nlast");
    FILE_HANDLE h;
    open_file_handle(h, f.string());
    const int u = file_handle_unit(h);
    std::string t;
    ASSERT_TRUE(read_text_line(u, &t));
    EXPECT_EQ(t.size(), 10000u);
    ASSERT_TRUE(read_text_line(u, &t, true, true));
    EXPECT_EQ(t, "b c");  // tab blanked, then adjusted
    ASSERT_TRUE(read_text_line(u, &t));
    EXPECT_EQ(t, "last");  // a last line without newline
    EXPECT_FALSE(read_text_line(u, &t));
    EXPECT_EQ(t, "last");  // unchanged at end of file
}

TEST(FileLines, SearchesAndNumericLine) {
    auto dir = zarn::testing::fresh_temp_dir("search");
    auto f = write_file(dir, "s.txt", "title\n-1 sign\n.5 point\n  12 3\nSCANDATA x\n");
    FILE_HANDLE h;
    open_file_handle(h, f.string());
    const int u = file_handle_unit(h);
    EXPECT_FALSE(skip_to_first_numeric_line(u));
    std::string t;
    read_text_line(u, &t);
    EXPECT_EQ(t, "  12 3");
    int count = 0, status = 0;
    std::string buf;
    skip_to_line_containing(u, "SCANDATA", count, buf, 8, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(buf, "SCANDATA");
    count = 5;
    skip_to_line_containing(u, "nothing", count, buf, 8, status);
    EXPECT_LT(status, 0);
    EXPECT_EQ(count, 5);
    int reached = 0;
    rewind_file_handle(h);
    EXPECT_NE(skip_records(u, 9, &reached), 0);
    EXPECT_EQ(reached, 6);
}

TEST(FileLines, CommentMarkers) {
    EXPECT_TRUE(is_comment_line("# x"));
    EXPECT_TRUE(is_comment_line("!x"));
    EXPECT_FALSE(is_comment_line(" # x"));
    EXPECT_FALSE(is_comment_line("!x", {"#"}));
    EXPECT_TRUE(is_comment_line("//x", {"//  "}));
    EXPECT_FALSE(is_comment_line("#x", {}));
    EXPECT_EQ(text_before_marker("ab!cd", "!"), "ab");
    EXPECT_EQ(text_before_marker("ab  ", "!"), "ab  ");
}

TEST(FileUtil, RunsProgramsWithoutShell) {
    // Arguments reach the program as they are: no shell expands them.
    EXPECT_EQ(run_system_command({"/bin/sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(run_system_command({"/bin/true", "$(false); exit 1"}), 0);
    EXPECT_EQ(run_system_command({"/nonexistent/program"}), 127);
    auto dir = zarn::testing::fresh_temp_dir("le");
    EXPECT_EQ(detect_line_ending(write_file(dir, "crlf", "a\r\nb").string()), "STREAM_CRLF");
    EXPECT_EQ(detect_line_ending(write_file(dir, "lf", "a\nb").string()), "STREAM_LF  ");
    EXPECT_EQ(delete_file((dir / "lf").string()), 0);
    EXPECT_NE(delete_file((dir / "lf").string()), 0);
}

TEST(PointLists, InsertCutAndResize) {
    point_list l{{1, 10}, {2, 20}, {3, 30}};
    insert_point(l, {0, 0}, 1);
    ASSERT_EQ(point_count(l), 4);
    EXPECT_EQ(l[0].x, 0);
    insert_point(l, {9, 9}, 5);  // beyond the count: nothing
    EXPECT_EQ(point_count(l), 4);
    insert_point(l, {4, 40});
    EXPECT_EQ(l.back().x, 4);
    insert_points(l, {{1.5f, 0}, {1.7f, 0}}, 3);
    EXPECT_EQ(l[2].x, 1.5f);
    EXPECT_EQ(l[4].x, 2.0f);
    insert_points(l, {}, 1);
    EXPECT_EQ(point_count(l), 7);

    point_list c{{1, 0}, {2, 0}, {3, 0}, {4, 0}};
    cut_points_to_x_range(c, 1.4f, std::nullopt);  // between 1 and 2: keep from 2
    EXPECT_EQ(point_count(c), 3);
    EXPECT_EQ(c[0].x, 2);
    cut_points_to_x_range(c, 10.0f, std::nullopt);  // above the last: unchanged
    EXPECT_EQ(point_count(c), 3);
    cut_points_to_x_range(c, std::nullopt, 3.5f);
    EXPECT_EQ(point_count(c), 2);

    point_list r{{1, 1}, {2, 2}};
    allocate_points(r, 2);
    EXPECT_EQ(r[1].y, 2);  // same count: kept
    resize_points(r, 3);
    EXPECT_EQ(r[1].y, 2);
    resize_points(r, 1);
    EXPECT_EQ(r[0].y, 1);
    allocate_points(r, 2);
    EXPECT_EQ(r[0].y, 0);
    delete_point(r, 7);  // outside: ignored
    EXPECT_EQ(point_count(r), 2);
}

}  // namespace
