// Input files: only regular files are opened, and lines are read with a bound.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/input_file.h"
#include "common/test_support.h"

namespace {

using namespace zarn;
namespace fs = std::filesystem;

TEST(InputFile, OnlyRegularFilesAreOpened) {
    const fs::path dir = zarn::testing::fresh_temp_dir("input_file");
    const fs::path file = dir / "a.txt", fifo = dir / "pipe", link = dir / "link";
    std::ofstream(file) << "x\n";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(file, link);
    struct Case {
        fs::path path;
        const char* problem;
    };
    // A FIFO nobody writes would block the open; /dev/zero would never end.
    for (const Case& c : {Case{file, ""}, Case{link, ""}, Case{fifo, "Not a regular file"},
                          Case{"/dev/zero", "Not a regular file"}, Case{dir, "Is a folder"},
                          Case{dir / "absent", "No such file"}}) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(input_file_problem(c.path), c.problem);
        std::ifstream in;
        std::string message;
        EXPECT_EQ(open_input_file(in, c.path, message), *c.problem == '\0');
        if (*c.problem) {
            EXPECT_EQ(message, "Cannot open file '" + c.path.string() + "': " + c.problem);
        }
    }
    fs::remove_all(dir);
}

TEST(InputFile, BoundedLinesReadAsGetlineDoes) {
    std::istringstream in("first\n\nlast without newline");
    std::string line;
    EXPECT_EQ(read_bounded_line(in, line), line_status::read);
    EXPECT_EQ(line, "first");
    EXPECT_EQ(read_bounded_line(in, line), line_status::read);
    EXPECT_EQ(line, "");
    EXPECT_EQ(read_bounded_line(in, line), line_status::read);
    EXPECT_EQ(line, "last without newline");
    EXPECT_EQ(read_bounded_line(in, line), line_status::end);
    EXPECT_EQ(read_bounded_line(in, line), line_status::end);

    // A line of the bound is read; one character more is refused and ends
    // the reading (the stream fails without reaching its end).
    std::istringstream lines(std::string(8, 'a') + "\n" + std::string(9, 'b') + "\nafter\n");
    EXPECT_EQ(read_bounded_line(lines, line, 8), line_status::read);
    EXPECT_EQ(line, std::string(8, 'a'));
    EXPECT_EQ(read_bounded_line(lines, line, 8), line_status::too_long);
    EXPECT_TRUE(line.empty());
    EXPECT_TRUE(lines.fail());
    EXPECT_FALSE(lines.eof());
    EXPECT_EQ(read_bounded_line(lines, line, 8), line_status::end);
}

}  // namespace
