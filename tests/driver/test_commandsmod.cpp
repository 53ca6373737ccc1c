// The instruction language: the reader on well-formed and malformed files,
// the list's searches and edits, and the listing of the commands used.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/errormod.h"
#include "base/fortran_io.h"
#include "driver/commandsmod.h"
#include "driver_test_support.h"

namespace fs = std::filesystem;
using namespace zarn;
using namespace zarn::testing;

namespace {

class Reader : public ::testing::Test {
protected:
    void SetUp() override { dir = fresh_temp_dir("reader"); }
    void TearDown() override { fs::remove_all(dir); }
    ERROR_TYPE read(const std::string& text) {
        write_file(dir / "in.zar", text);
        ERROR_TYPE e;
        read_instruction_file((dir / "in.zar").string(), command_list(), e);
        return e;
    }
    std::vector<int> codes() {
        std::vector<int> v;
        for (const auto& c : command_list()) v.push_back(c.code);
        return v;
    }
    fs::path dir;
};

TEST_F(Reader, CommandFormsCommentsAndDirectives) {
    ERROR_TYPE e = read(
        "> header comment\n"
        "# another comment\n"
        "   ! indented comment\n"
        "   %data wave 1.54056 ! Cu\n"
        "\tcell\t5.0  5.0 5.0 ! tabs become blanks\n"
        "%DAT\n"
        "wave 1.54056\n"
        "%datafile\n"
        "%e fast\n"
        "%p 1\n"
        "%Crystal x.cif\n"
        "%cry y.cif\n"
        "%s 1\n"
        "%normalize\n"
        "%end\n");
    EXPECT_FALSE(e.error) << e.message;
    EXPECT_FALSE(e.warning);
    EXPECT_EQ(codes(), (std::vector<int>{4, 4, 4, 5, 9, 26, 26, 7, 6, 12}));
    const auto& l = command_list();
    EXPECT_EQ(command_line(l[0], 1), "wave 1.54056");
    EXPECT_TRUE(l[0].first_on_command_line);
    EXPECT_EQ(command_line(l[0], 2), "cell 5.0  5.0 5.0");
    EXPECT_EQ(l[0].line_count, 2);
    EXPECT_EQ(command_line(l[1], 1), "wave 1.54056");
    EXPECT_FALSE(l[1].first_on_command_line);
    EXPECT_EQ(l[0].lines[0].size(), DIRECTIVE_LENGTH);
    EXPECT_EQ(command_argument(l[0], 2), "5.0  5.0 5.0");
}

TEST_F(Reader, EmptyOrCommentOnlyFileGivesAnEmptyList) {
    ERROR_TYPE e = read("! nothing\n\n> here\n");
    EXPECT_FALSE(e.error);
    EXPECT_EQ(command_count(), 0);
}

struct malformed_case {
    const char* name;
    const char* text;
    bool error;
    const char* message;
};

TEST_F(Reader, MalformedFiles) {
    const malformed_case cases[] = {
        {"unknown word", "%data\n%indexing\n", true, "Wrong command on line: \n%indexing"},
        {"blank after prefix", "% data\n", true, "Wrong command on line: \n% data"},
        {"prefix alone", "%data\n%    \n%end\n", false, ""},
        {"directive first", "wave 1.5\n%data\n", true, " no command specified for directive wave 1.5"},
        {"short line", "%en\n%end\n", false, "Line %en will be ignored"},
        {"binary garbage", "%data\n\x01\x02\xff\xfe garbage\n%end\n", false, ""},
        {"no newline at end", "%end", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ERROR_TYPE e = read(c.text);
        EXPECT_EQ(e.error, c.error) << e.message;
        if (*c.message) {
            EXPECT_EQ(e.message, c.message);
        }
    }
}

TEST_F(Reader, CannotOpen) {
    ERROR_TYPE e;
    command_list().assign(3, COMMAND_TYPE{});
    read_instruction_file((dir / "absent.zar").string(), command_list(), e);
    EXPECT_TRUE(e.error);
    EXPECT_EQ(e.message.rfind("Cannot open: " + (dir / "absent.zar").string() + "\n Message: ", 0), 0u)
        << e.message;
    EXPECT_EQ(command_count(), 3);
}

TEST_F(Reader, LongDirectivesAreRefusedAndManyLinesGrow) {
    // A line of the full length is kept whole, a comment after it aside.
    const std::string full = "content " + std::string(DIRECTIVE_LENGTH - 8, 'x');
    std::string text = "%data\n" + full + " ! a note " + std::string(2000, 'n') + "\n";
    for (int i = 0; i < 45; ++i) text += "line" + std::to_string(i) + "\n";
    ERROR_TYPE e = read(text);
    ASSERT_FALSE(e.error) << e.message;
    const auto& c = command_list()[0];
    EXPECT_EQ(c.line_count, 46);
    EXPECT_EQ(command_line(c, 1), full);
    EXPECT_EQ(command_line(c, 46), "line44");
    // One character more (on a command line or a directive line) is refused
    // rather than cut: "content C772..." cut short would say something else.
    for (const std::string& bad :
         {"%data\ncontent C772" + std::string(100000, '0') + "\n", "%data " + std::string(DIRECTIVE_LENGTH, 'x') + "\n"}) {
        e = read(bad);
        ASSERT_TRUE(e.error);
        EXPECT_EQ(e.message.rfind("Line ", 0), 0u) << e.message;
        EXPECT_NE(e.message.find("of the instruction file is longer than 780 characters"), std::string::npos)
            << e.message;
    }
    const std::string expected = "Line 2 of the instruction file is longer than 780 characters (100012): content C772";
    EXPECT_EQ(read("%data\ncontent C772" + std::string(100000, '0') + "\n").message.substr(0, expected.size()),
              expected);
}

TEST_F(Reader, HundredCommandsFitTheHundredFirstIsRefused) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "%cflip\n";
    EXPECT_FALSE(read(text).error);
    EXPECT_EQ(command_count(), 100);
    ERROR_TYPE e = read(text + "%end\n");
    EXPECT_TRUE(e.error);
    EXPECT_NE(e.message.find("at most 100 commands"), std::string::npos);
}

TEST_F(Reader, DirectiveLinesAreLimitedAsTheyAreRead) {
    // A hundred lines fit, beside the job header's own line.
    std::string text = "%job A title\n%data\n";
    for (int i = 0; i < 100; ++i) text += "x" + std::to_string(i) + "\n";
    EXPECT_FALSE(read(text).error);
    EXPECT_EQ(command_list()[1].line_count, 100);
    // A long file stops at the first line beyond the limit: nothing more is stored.
    std::string flood = "%data\n";
    for (int i = 0; i < 100000; ++i) flood += "a\n";
    ERROR_TYPE e = read(flood);
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.message, "The instruction file holds more than 100 directive lines (line: a)");
    EXPECT_LE(command_list()[0].line_count, 100);
    // The first directive on a command line counts too.
    std::string split = "%data\n";
    for (int i = 0; i < 99; ++i) split += "y\n";
    EXPECT_FALSE(read(split + "%end z\n").error);
    EXPECT_TRUE(read(split + "%end z\n%end w\n").error);
}

// ---------------------------------------------------------------------------
// List operations
// ---------------------------------------------------------------------------

void make_list(std::initializer_list<int> codes) {
    command_list().clear();
    for (int c : codes) {
        COMMAND_TYPE r;
        command_set_code(r, c);
        command_list().push_back(r);
    }
}

std::vector<int> list_codes() {
    std::vector<int> v;
    for (const auto& c : command_list()) v.push_back(c.code);
    return v;
}

TEST(CommandList, RecordOperations) {
    COMMAND_TYPE c;
    command_add_line(c, "   ");
    EXPECT_EQ(c.line_count, 0);
    EXPECT_EQ(command_line(c, 1), " ");
    for (int i = 1; i <= 21; ++i) command_add_line(c, "l" + std::to_string(i));
    EXPECT_EQ(c.line_count, 21);
    EXPECT_EQ(c.lines.size(), 40u);
    EXPECT_EQ(command_line(c, 20), "l20");
    EXPECT_EQ(command_line(c, 0), " ");
    EXPECT_EQ(command_line(c, 22), " ");
    command_init(c, "DATA");
    EXPECT_EQ(c.code, 4);
    command_init(c, "dat");  // exact-word rule: no abbreviation
    EXPECT_EQ(c.code, 0);
    command_set_code(c, 60);
    EXPECT_EQ(c.code, 0);
    command_set(c, CMD_SANNEL, {"bump 1", "other", "intdof 2"});
    order_directives_by_keys(c, {"intdof", "bump"});
    EXPECT_EQ(command_line(c, 1), "intdof 2");
    EXPECT_EQ(command_line(c, 2), "other");
    EXPECT_EQ(command_line(c, 3), "bump 1");
    EXPECT_EQ(command_find_directive(c, "oth"), 2);
    EXPECT_EQ(command_find_directive(c, "othello"), 0);
    EXPECT_EQ(command_find_directive(c, "o"), 2);
}

TEST(CommandList, Searches) {
    make_list({CMD_DATA, CMD_EXTRACTION, CMD_END, CMD_NORMAL, CMD_EXTRACTION});
    EXPECT_EQ(command_code_at(0), CMD_DATA);
    EXPECT_EQ(command_code_at(5), 0);
    EXPECT_TRUE(command_has_code(5, 0));
    EXPECT_TRUE(command_name_is(1, "EXTRACTION"));
    EXPECT_EQ(find_command_by_code(CMD_EXTRACTION), 2);
    EXPECT_EQ(find_command_by_code(CMD_EXTRACTION, true), 5);
    EXPECT_EQ(find_command_between(CMD_EXTRACTION, false, 3), 5);
    EXPECT_EQ(find_command_between(CMD_EXTRACTION, false, 3, 4), 0);
    EXPECT_EQ(find_command_between(CMD_EXTRACTION, false, 6), 0);
    EXPECT_EQ(find_next_command_before_end(CMD_NORMAL, 0), 0);
    EXPECT_EQ(find_next_command_before_end(CMD_END, 0), 0);
    EXPECT_EQ(find_next_command_before_end(CMD_EXTRACTION, 3), 5);
    COMMAND_TYPE ext;
    ext.code = CMD_EXTRACTION;
    EXPECT_EQ(find_previous_command(ext, 5), 2);
    EXPECT_EQ(find_previous_command(ext, 1), 0);
    int index = 0;
    EXPECT_EQ(find_latest_of_codes({CMD_EXTRACTION, CMD_NORMAL, CMD_PHASE}, &index), 4);
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(list_has_solution_commands());
    EXPECT_TRUE(normal_or_rietveld_first());
    command_add_line(command_list()[0], "findspace");
    command_add_line(command_list()[0], "pattern a.xy");
    EXPECT_EQ(find_directive_text("patt"), "a.xy");
    EXPECT_TRUE(command_has_directive("data", "find"));
    EXPECT_EQ(count_directives_before(3), 2);
}

TEST(CommandList, DefaultChainAndSequences) {
    make_list({CMD_DATA, CMD_EXTRACTION});
    insert_default_commands(2, 1);
    EXPECT_EQ(list_codes(), (std::vector<int>{4, 5, 6, 8, 9, 10, 11, 12}));
    // Two wavelengths: the extraction models the second line itself.
    make_list({CMD_DATA, CMD_SAVE});
    insert_default_commands(1, 2);
    EXPECT_EQ(list_codes(), (std::vector<int>{4, 5, 6, 8, 9, 10, 11, 12}));
    make_list({CMD_FOURIER});
    insert_default_commands(1, 1);
    EXPECT_EQ(list_codes(), (std::vector<int>{10, 11, 12}));
    make_list({});
    insert_default_commands(0, 1);
    EXPECT_EQ(list_codes(), (std::vector<int>{5, 6, 8, 9, 10, 11, 12}));

    make_list({CMD_DATA, CMD_SAVE, CMD_LOAD, CMD_CFLIP, CMD_END});
    command_add_line(command_list()[3], "kept");
    replace_command_by_sequence(1, {CMD_EXTRACTION, CMD_NORMAL, CMD_PHASE});
    EXPECT_EQ(list_codes(), (std::vector<int>{5, 6, 9, 34, 35, 43, 12}));
    EXPECT_EQ(command_line(command_list()[5], 1), "kept");
    insert_commands_after(0, {CMD_JOB});
    EXPECT_EQ(command_code_at(0), CMD_JOB);
    remove_command();
    EXPECT_EQ(command_count(), 8);
    remove_commands_with_code(CMD_JOB);
    EXPECT_EQ(command_count(), 7);
    replace_command_code(CMD_CFLIP, CMD_PDF, nullptr, true);
    EXPECT_EQ(command_code_at(5), CMD_PDF);
    EXPECT_EQ(command_list()[5].line_count, 0);
}

TEST(CommandList, TransferRoundTrip) {
    make_list({CMD_DATA, CMD_CFLIP, CMD_END});
    command_add_line(command_list()[0], "wave 1.5");
    command_add_line(command_list()[0], "cell 5 5 5");
    command_add_line(command_list()[2], "x");
    int n = 0;
    std::vector<std::array<int, 2>> table;
    std::vector<std::string> texts;
    get_command_list(n, table, texts);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(texts.size(), 3u);
    command_list().clear();
    set_command_list(n, table, texts);
    EXPECT_EQ(list_codes(), (std::vector<int>{4, 43, 12}));
    EXPECT_EQ(command_line(command_list()[0], 2), "cell 5 5 5");
    EXPECT_EQ(command_line(command_list()[2], 1), "x");
}

TEST(CommandList, BracketedArgument) {
    std::string text;
    int pos = 0;
    bracketed_argument("use fix(1 2) now", "fix", text, pos);
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(text, "1 2");
    bracketed_argument("use FIX(1 2)", "fix", text, pos);
    EXPECT_EQ(pos, 0);
    bracketed_argument("fix(1 (2)", "fix", text, pos);
    EXPECT_EQ(pos, 0);
}

TEST(CommandList, PrintedList) {
    auto dir = fresh_temp_dir("printlist");
    make_list({CMD_DATA, CMD_END});
    command_add_line(command_list()[0], "wave 1.5");
    command_add_line(command_list()[0], "cell 5 5 5");
    ASSERT_TRUE(fio::open_unit(77, dir / "list.txt", fio::open_mode::replace));
    print_command_list(77);
    fio::close_unit(77);
    EXPECT_EQ(read_file(dir / "list.txt"),
              " Used  commands & directives:\n\n"
              "           %data           wave 1.5\n"
              "                           cell 5 5 5\n\n"
              "           %end            default\n\n");
    fs::remove_all(dir);
}

}  // namespace
