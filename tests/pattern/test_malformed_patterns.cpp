#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include <sys/stat.h>

#include "common/test_support.h"
#include "pattern/pattern_readers.h"

namespace {

using namespace zarn;
namespace fs = std::filesystem;

fs::path fixture(const std::string& name, const std::string& bytes) {
    static const fs::path dir = zarn::testing::fresh_temp_dir("malformed");
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

std::string noise(unsigned seed, std::size_t n) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(g() & 0xff);
    return s;
}

std::string head_of(const std::string& rel, std::size_t bytes) {
    std::ifstream in(zarn::testing::shared_file(std::filesystem::path("powder") / rel), std::ios::binary);
    std::string s(bytes, '\0');
    in.read(s.data(), static_cast<std::streamsize>(bytes));
    s.resize(static_cast<std::size_t>(in.gcount()));
    return s;
}

// Every code runs on every malformed input; the reader must end with a clear
// error or with a self-consistent pattern, never crash or hang.
TEST(MalformedPatterns, EveryReaderOnEveryInput) {
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"empty", ""},
        {"noise", noise(1, 4096)},
        {"nul bytes", std::string(300, '\0')},
        {"no newline", std::string(100000, '7')},
        {"truncated gsas", head_of("pbso4/PBSO4_xray.gda", 300)},
        {"truncated xrdml", head_of("readers/empyrean.xrdml", 4000)},
        {"truncated uxd", head_of("readers/BT86_.UXD", 1500)},
        {"huge range", "0 1e-30 1e30\n1 2 3\n"},
        {"huge gsas", "BANK 1 2000000000 1 CONST 1000 2 0 0 STD\n     179     147\n"},
        {"bad gsas field", "BANK 1 5 1 CONST 1000 2 0 0 STD\n  1 abc    2\n"},
        {"huge numbers", "1e38 1e38\n3e38 9e99\n"},
        {"nan words", "nan inf\n1 2\n"},
        {"xml without values", "<dataPoints>\n<positions axis=\"2Theta\">\n<a>1</a>\n"},
        {"unterminated cif", "data_x\nloop_\n_pd_meas_counts_total\n;\nnever closed\n"},
        {"uxd no value", "_START=\n_COUNTS\n1\n"},
        {"udf slash only", "RawScan\n/\n"},
        {"cpi short", "a\n1\n"},
    };
    for (int code = 0; code <= 16; ++code) {
        for (const auto& [label, bytes] : inputs) {
            SCOPED_TRACE(label + " code " + std::to_string(code));
            pattern_read_result r;
            ASSERT_NO_THROW(read_pattern_file(fixture("m.dat", bytes).string(), code, r));
            if (label == "empty" || label == "noise" || label == "nul bytes" || code < 2 || code > 15) {
                EXPECT_TRUE(r.status.error);
                EXPECT_FALSE(r.status.message.empty());
            }
            if (!r.status.error) {
                EXPECT_FALSE(r.points.empty());
                EXPECT_LE(r.points.size(), 200000u);
            }
        }
    }
}

TEST(MalformedPatterns, SpecificMessages) {
    pattern_read_result r;
    read_pattern_file(fixture("g.gda", "BANK 1 5 1 CONST 1000 2 0 0 STD\n  1 abc    2\n").string(), 4, r);
    EXPECT_TRUE(r.status.error);
    read_pattern_file(
        fixture("h.gda", "BANK 1 2000000000 1 CONST 1000 2 0 0 STD\n     179     147\n").string(), 4, r);
    ASSERT_FALSE(r.status.error);
    // The record's ten fields, blank ones as 0, whatever the channel count says.
    EXPECT_EQ(r.points.size(), 10u);
    // A range of a billion points with three counts gives three points.
    read_pattern_file(fixture("i.dat", "0 1e-6 1e3\n1 2 3\n").string(), 2, r);
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_EQ(r.points.size(), 3u);
}

}  // namespace

// A device that never ends, a FIFO nobody writes and a file of one endless
// line: each is refused at once with its reason, through every reader.
TEST(MalformedPatterns, NonRegularFilesAndEndlessLines) {
    const fs::path dir = zarn::testing::fresh_temp_dir("malformed_special");
    const fs::path fifo = dir / "pipe.xy";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& p : {fs::path("/dev/zero"), fifo}) {
        pattern_read_result r;
        read_pattern_file(p.string(), 14, r);
        ASSERT_TRUE(r.status.error);
        EXPECT_EQ(r.status.message,
                  "Cannot open " + p.string() + "\n Message: Cannot open file '" + p.string() + "': Not a regular file");
    }
    const fs::path endless = dir / "line.dat";
    {
        std::ofstream out(endless, std::ios::binary);
        const std::string block(1 << 20, '7');
        for (int i = 0; i < 17; ++i) out << block;
    }
    for (int code : {3, 4, 5, 7, 13, 14}) {
        pattern_read_result r;
        read_pattern_file(endless.string(), code, r);
        ASSERT_TRUE(r.status.error) << code;
        EXPECT_EQ(r.status.message,
                  "A line of " + endless.string() + " is longer than 16777216 characters: this is not a pattern file");
    }
    fs::remove_all(dir);
}
