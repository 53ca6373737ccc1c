// The output layer against what gfortran writes for the same formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "common/test_support.h"

namespace zarn::fio {

struct format_case {
    const char* fmt;
    values vals;
    const char* expected;  // lines joined with '\n'
};

// Expected texts were produced by gfortran 12 with the same format and values.
TEST(FortranFormat, MatchesGfortran) {
    const format_case cases[] = {
        {"(I5)", {42}, "   42"},
        {"(I5)", {-42}, "  -42"},
        {"(I3)", {12345}, "***"},
        {"(I5.3)", {7}, "  007"},
        {"(F8.3)", {3.14159}, "   3.142"},
        {"(F8.3)", {-3.14159}, "  -3.142"},
        {"(F5.3)", {0.5}, "0.500"},
        {"(F4.3)", {0.5}, ".500"},
        {"(F4.3)", {12.5}, "****"},
        {"(F6.0)", {3.0}, "    3."},
        {"(F10.4)", {1234.56789}, " 1234.5679"},
        {"(F6.2)", {-0.001}, " -0.00"},
        {"(E12.4)", {1234.5678}, "  0.1235E+04"},
        {"(E12.4)", {-0.00012345}, " -0.1234E-03"},
        {"(E10.4)", {1234.5678}, "0.1235E+04"},
        {"(E12.4E3)", {1.0e-5}, " 0.1000E-004"},
        {"(ES12.4)", {1234.5678}, "  1.2346E+03"},
        {"(G12.4)", {1234.5678}, "   1235.    "},
        {"(G12.4)", {0.012345}, "  0.1235E-01"},
        {"(G12.4)", {123456.78}, "  0.1235E+06"},
        {"(G12.4)", {0.0}, "   0.000    "},
        {"(1PE12.4)", {1234.5678}, "  1.2346E+03"},
        {"(A5)", {"ab"}, "   ab"},
        {"(A2)", {"abcdef"}, "ab"},
        {"(L3)", {true}, "  T"},
        {"(1X,A,3F8.2)", {"Cell", 1.0, 2.5, 3.25}, " Cell    1.00    2.50    3.25"},
        {"(2(I3,1X))", {1, 2, 3, 4, 5}, "  1   2\n  3   4\n  5"},
        {"('x=',I2,:,' y=',I2)", {5}, "x= 5"},
        {"('x=',I2,' y=',I2)", {5}, "x= 5 y="},
        {"(I3/I3)", {1, 2}, "  1\n  2"},
        {"(T5,A,T2,A)", {"abc", "z"}, " z  abc"},
        {"(A,TR3,A)", {"a", "b"}, "a   b"},
        {"('It''s',I2)", {3}, "It's 3"},
        {"(3I2)", {}, ""},
        {"(' Title')", {}, " Title"},
    };
    for (const auto& c : cases) EXPECT_EQ(format(c.fmt, c.vals), c.expected) << c.fmt;
}

TEST(FortranFormat, SingleFieldsAndOverflow) {
    EXPECT_EQ(fmt_f(99.996, 5, 2), "*****");
    EXPECT_EQ(fmt_i(0, 0), "0");
    EXPECT_EQ(fmt_f(2.5f, 0, 1), "2.5");
    EXPECT_EQ(fmt_a("abc"), "abc");
    EXPECT_EQ(fmt_x(3), "   ");
    EXPECT_EQ(fmt_e(1.0e120, 12, 4), "  0.1000+121");
}

TEST(FortranFormat, BadFormatsAndWrongKindsStop) {
    EXPECT_THROW(format("I5", {1}), EngineStop);
    EXPECT_THROW(format("(I5", {1}), EngineStop);
    EXPECT_THROW(format("(F8)", {1.0}), EngineStop);
    EXPECT_THROW(format("(I5)", {1.0}), EngineStop);
    EXPECT_THROW(format("('a')", {1}), EngineStop);  // values but no data descriptor
}

TEST(FortranFormat, ListDirected) {
    // gfortran 12's WRITE(*,*) of the same values
    EXPECT_EQ(list_directed({"abc", 5}), " abc           5");
    EXPECT_EQ(list_directed({5, "abc"}), "           5 abc");
    EXPECT_EQ(list_directed({true}), " T");
    EXPECT_EQ(list_directed({1.5f, 2.5}), "   1.50000000       2.5000000000000000     ");
    EXPECT_EQ(list_directed({"x", 1.5f}), " x   1.50000000    ");
    EXPECT_EQ(list_directed({1.0e-5f, 123456789.0f}), "   9.99999975E-06   123456792.    ");
    EXPECT_EQ(list_directed({0.0f, -2.25f}), "   0.00000000      -2.25000000    ");
}

TEST(BinaryRecords, RoundTripAndFraming) {
    auto dir = testing::fresh_temp_dir("records");
    auto file = dir / "r.bin";
    {
        record_writer w;
        ASSERT_TRUE(w.open(file));
        const std::int32_t ints[3] = {1, -2, 3};
        w.put(std::int32_t{7}).put(2.5f).put(1.25).put(true).put_text("PbSO4", 8);
        ASSERT_TRUE(w.end_record());
        w.put(std::span<const std::int32_t>(ints));
        ASSERT_TRUE(w.end_record());
        ASSERT_TRUE(w.close());
    }
    // 4-byte little-endian length before and after: 4+4+8+4+8 = 28 bytes
    EXPECT_EQ(std::filesystem::file_size(file), (4 + 28 + 4) + (4 + 12 + 4));
    {
        std::ifstream in(file, std::ios::binary);
        unsigned char head[4];
        in.read(reinterpret_cast<char*>(head), 4);
        EXPECT_EQ(head[0], 28);
        EXPECT_EQ(head[1] | head[2] | head[3], 0);
    }
    record_reader r;
    ASSERT_TRUE(r.open(file));
    ASSERT_TRUE(r.next_record());
    std::int32_t i;
    float f;
    double d;
    bool b;
    std::string s;
    ASSERT_TRUE(r.get(i) && r.get(f) && r.get(d) && r.get(b) && r.get_text(s, 8));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(d, 1.25);
    EXPECT_TRUE(b);
    EXPECT_EQ(s, "PbSO4   ");
    EXPECT_FALSE(r.get(i)) << "reading past the record must fail";
    ASSERT_TRUE(r.next_record());
    std::int32_t back[3];
    ASSERT_TRUE(r.get(std::span<std::int32_t>(back)));
    EXPECT_EQ(back[1], -2);
    EXPECT_FALSE(r.next_record());
    EXPECT_TRUE(r.error().empty());
    std::filesystem::remove_all(dir);
}

TEST(BinaryRecords, TruncatedAndForeignFilesAreErrors) {
    auto dir = testing::fresh_temp_dir("records_bad");
    auto file = dir / "r.bin";
    {
        record_writer w;
        ASSERT_TRUE(w.open(file));
        w.put(std::int32_t{1}).put(std::int32_t{2});
        ASSERT_TRUE(w.end_record());
    }
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 3);
    record_reader r;
    ASSERT_TRUE(r.open(file));
    EXPECT_FALSE(r.next_record());
    EXPECT_FALSE(r.error().empty());

    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << "this is a text file, not a record file";
    }
    ASSERT_TRUE(r.open(file));
    EXPECT_FALSE(r.next_record());
    EXPECT_FALSE(r.error().empty());
    EXPECT_FALSE(r.open(dir / "missing.bin"));
    std::filesystem::remove_all(dir);
}

TEST(DirectAccess, RecordsFromOne) {
    auto dir = testing::fresh_temp_dir("direct");
    direct_file f;
    ASSERT_TRUE(f.open(dir / "d.bin", 16, true));
    const char a[] = "first";
    const char b[] = "third";
    ASSERT_TRUE(f.write_record(1, a, sizeof a));
    ASSERT_TRUE(f.write_record(3, b, sizeof b));
    EXPECT_EQ(f.record_count(), 3);
    char got[16] = {};
    ASSERT_TRUE(f.read_record(3, got, 16));
    EXPECT_STREQ(got, "third");
    EXPECT_FALSE(f.read_record(4, got, 16));
    EXPECT_FALSE(f.write_record(0, a, sizeof a));
    EXPECT_FALSE(f.write_record(1, got, 17));
    f.close();
    ASSERT_TRUE(f.open(dir / "d.bin", 16, false));
    EXPECT_EQ(f.record_count(), 3);
    std::filesystem::remove_all(dir);
}

TEST(Units, OpenWriteClose) {
    auto dir = testing::fresh_temp_dir("units");
    int u = free_unit();
    EXPECT_GE(u, 10);
    std::string msg;
    ASSERT_TRUE(open_unit(u, dir / "list.out", open_mode::replace, &msg)) << msg;
    EXPECT_TRUE(unit_is_open(u));
    write_line(u, format("(1X,A,I3)", {"n =", 12}));
    close_unit(u);
    EXPECT_FALSE(unit_is_open(u));
    std::ifstream in(dir / "list.out");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, " n = 12");
    EXPECT_FALSE(open_unit(u, dir / "nope" / "x.out", open_mode::replace, &msg));
    EXPECT_NE(msg.find("nope"), std::string::npos);
    EXPECT_FALSE(open_unit(u, dir / "absent.out", open_mode::old, &msg));
    std::filesystem::remove_all(dir);
}

TEST(Units, FailedWritesAreKept) {
    // /dev/full accepts the open and refuses every write: a full disk.
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    const int u = free_unit();
    ASSERT_TRUE(open_unit(u, "/dev/full", open_mode::replace));
    EXPECT_FALSE(unit_write_failed(u));
    for (int i = 0; i < 10; ++i) write_line(u, std::string(100, 'x'));
    flush_unit(u);
    std::string reason;
    ASSERT_TRUE(unit_write_failed(u, &reason));
    EXPECT_EQ(reason, "Cannot write file /dev/full: No space left on device");
    EXPECT_FALSE(close_unit(u));
    // A good file, and the standard streams, report nothing.
    auto dir = testing::fresh_temp_dir("units_ok");
    ASSERT_TRUE(open_unit(u, dir / "ok.out", open_mode::replace));
    write_line(u, "fine");
    flush_unit(u);
    EXPECT_FALSE(unit_write_failed(u));
    EXPECT_TRUE(close_unit(u));
    EXPECT_FALSE(unit_write_failed(6));
    std::filesystem::remove_all(dir);
}

}  // namespace zarn::fio
