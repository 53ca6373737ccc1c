// The built-in indexer on peak lists computed by gemmi from known cells of
// every crystal system: the known lattice must come out first (compared as
// Niggli-reduced cells), refined to the generating cell on exact data.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "indexing_test_support.h"
#include "pattern/cell_refinement.h"
#include "pattern/indexing/kalvor.h"

namespace {

using namespace zarn;
using zarn::testing::cell_params;

struct known_cell {
    const char* name;  // the crystal system, also the test's name
    cell_params cell;
    const char* space_group;
    double tmax;
    const char* code;
};

// Failure messages and test listings show the case, not its bytes.
void PrintTo(const known_cell& k, std::ostream* os) {
    *os << k.name << " " << zarn::testing::cell_text(k.cell) << " " << k.space_group;
}

class KalvorKnownCells : public ::testing::TestWithParam<known_cell> {};

TEST_P(KalvorKnownCells, FindsTheLatticeFirst) {
    const known_cell& k = GetParam();
    const auto dir = zarn::testing::fresh_temp_dir(std::string("kalvor_") + k.name);
    const float lambda = 1.54056f;
    const auto tt = zarn::testing::gemmi_two_theta(k.cell, k.space_group, lambda, k.tmax, 0.05, 25);
    ASSERT_GE(tt.size(), 10u);
    zarn::testing::set_peaks(tt, lambda);
    int status = 0;
    const auto cells = zarn::testing::run_kalvor_in(dir, lambda, status);
    ASSERT_EQ(status, 0);
    ASSERT_FALSE(cells.empty());
    const auto diff = zarn::testing::niggli_differences(k.cell, {cells.front()});
    ASSERT_EQ(diff.size(), 1u);
    // Exact positions: the refined cell reproduces the generating one.
    EXPECT_LT(diff[0], 1e-4) << "first cell " << zarn::testing::cell_text(cells.front());
    EXPECT_EQ(cell_code(indexing_cell_list()[0]), k.code);
    EXPECT_EQ(cell_int_word(indexing_cell_list()[0], CELL_WORD_PROGRAM), 1);
    // The run leaves its listings in the job's folder.
    EXPECT_TRUE(std::filesystem::exists(dir / "kalvor.out"));
    EXPECT_TRUE(std::filesystem::exists(dir / "condens.out"));
    EXPECT_TRUE(std::filesystem::exists(dir / "job.new"));
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, KalvorKnownCells,
    ::testing::Values(known_cell{"cubic", {5.43102, 5.43102, 5.43102, 90, 90, 90}, "F d -3 m", 130, "CU"},
                      known_cell{"tetragonal", {8.3, 8.3, 5.9, 90, 90, 90}, "P 42/n", 60, "TE"},
                      known_cell{"hexagonal", {9.37, 9.37, 6.88, 90, 90, 120}, "P 63/m", 60, "HE"},
                      known_cell{"orthorhombic", {8.482, 5.398, 6.959, 90, 90, 90}, "P n m a", 60, "OR"},
                      known_cell{"monoclinic", {10.394, 18.819, 6.825, 90, 106.44, 90}, "P 1 21/a 1", 60, "MO"},
                      known_cell{"triclinic", {5.5, 6.7, 7.9, 82, 106, 69}, "P -1", 60, "TR"}),
    [](const ::testing::TestParamInfo<known_cell>& info) { return std::string(info.param.name); });

TEST(Kalvor, NoPeaksEndWithStatusMinusOne) {
    const auto dir = zarn::testing::fresh_temp_dir("kalvor_nopeaks");
    peak_util_module().peak_list.release();
    int status = 0;
    const auto cells = zarn::testing::run_kalvor_in(dir, 1.54056f, status);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(cells.empty());
    std::filesystem::remove_all(dir);
}

TEST(Kalvor, KeywordCardsFollowTheirSyntax) {
    kalvor_keywords kw;
    EXPECT_TRUE(parse_kalvor_keywords({"VOL=2500.000,MERIT=20,", "wave= 1.540560,", "end*"}, kw));
    EXPECT_FLOAT_EQ(kw.vol, 2500.0f);
    EXPECT_EQ(kw.merit, 20);
    EXPECT_FLOAT_EQ(kw.wave, 1.54056f);
    // a real given to an integer keyword takes its integer part, a minus sign anywhere negates
    kalvor_keywords k2;
    EXPECT_TRUE(parse_kalvor_keywords({"NIX=2.7,VOL=2000-.,END*"}, k2));
    EXPECT_EQ(k2.nix, 2);
    EXPECT_FLOAT_EQ(k2.vol, -2000.0f);
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"MERIT=10,MERIT=12,end*"},  // repeated keyword
                                               {"VOL=2000"},                 // missing delimiter
                                               {"FOO=1,end*"},               // unknown keyword
                                               {"CEM=2x,end*"}}) {           // not a number
        kalvor_keywords k3;
        EXPECT_FALSE(parse_kalvor_keywords(bad, k3)) << bad.front();
    }
    // Values the search cannot hold are refused by name.
    for (const auto& [card, key] : {std::pair{"OH1=99999999999,end*", "OH1"}, std::pair{"SSQTL=99999,end*", "SSQTL"},
                                    std::pair{"D1=-2.,end*", "D1"}, std::pair{"NIX=-3000000000,end*", "NIX"}}) {
        kalvor_keywords k4;
        std::string refused;
        EXPECT_FALSE(parse_kalvor_keywords({card}, k4, &refused)) << card;
        EXPECT_EQ(refused, key);
    }
    kalvor_keywords k5;
    EXPECT_TRUE(parse_kalvor_keywords({"OH1=2147483647,SSQTL=1.,end*"}, k5));
    EXPECT_EQ(k5.oh1, 2147483647);
}

TEST(Kalvor, InputFileCarriesTheWavelengthAndZeroShiftsAlternate) {
    const auto dir = zarn::testing::fresh_temp_dir("kalvor_input");
    zarn::testing::set_peaks({10.0f, 14.2f, 17.4f, 20.1f}, 1.54056f, 0.08f);
    auto& s = kalvor_module();
    s = kalvor_state{};
    s.job.wavelength = 1.54056f;
    s.job.input_file = (dir / "job.new").string();
    s.job.directives = {"VOL=1500.000,"};
    s.pass = 1;
    int status = 0;
    bool stop = false;
    write_kalvor_input(status, stop);
    ASSERT_EQ(status, 0);
    std::ifstream in(dir / "job.new");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[9], "end*");
    EXPECT_EQ(lines[5], std::string(16, ' '));
    EXPECT_EQ(lines[6], "choice=4,");
    EXPECT_EQ(lines[7], "VOL=1500.000,");
    EXPECT_EQ(lines[8].substr(0, 5), "wave=");  // the wavelength is added when no card gives it
    // d of the first line: λ / (2 sin θ) with 7 decimals
    EXPECT_NEAR(std::stod(lines[1]), 1.54056 / (2 * std::sin(5.0 * 3.14159265 / 180)), 1e-6);
    // Shift step: half the mean width (0.04) against 0.02: +s, -s, +2s, -2s.
    std::vector<float> shifts;
    for (int p = 2; p <= 5; ++p) {
        s.pass = p;
        s.previous_shift = s.pass_theta_shift[static_cast<std::size_t>(p - 1)];
        write_kalvor_input(status, stop);
        ASSERT_FALSE(stop);
        shifts.push_back(s.pass_theta_shift[static_cast<std::size_t>(p)]);
    }
    EXPECT_NEAR(shifts[0], 0.02f, 1e-6);
    EXPECT_NEAR(shifts[1], -0.02f, 1e-6);
    EXPECT_NEAR(shifts[2], 0.04f, 1e-6);
    EXPECT_NEAR(shifts[3], -0.04f, 1e-6);
    // The run stops when twice the next shift passes the limit (0.16 degrees).
    for (int p = 6; p <= 12 && !stop; ++p) {
        s.pass = p;
        s.previous_shift = s.pass_theta_shift[static_cast<std::size_t>(p - 1)];
        write_kalvor_input(status, stop);
    }
    EXPECT_TRUE(stop);
    std::filesystem::remove_all(dir);
}

TEST(Kalvor, ReaderDropsHigherOrdersOfTheFirstLines) {
    const auto dir = zarn::testing::fresh_temp_dir("kalvor_orders");
    // Line 3 is the second order of line 1 (d/2): it leaves the base lines.
    auto& s = kalvor_module();
    s = kalvor_state{};
    s.job.input_file = (dir / "job.new").string();
    std::ofstream(s.job.input_file) << "title\n  11.0000000\n   7.0000000\n   5.5000000\n   4.1000000\n   3.3000000\n"
                                    << "   3.1000000\n   2.9000000\n                \nchoice=4,\nwave=1.540560,\nend*\n";
    read_kalvor_input();
    EXPECT_EQ(s.input_error, 0);
    EXPECT_EQ(s.deleted_lines, 1);
    EXPECT_EQ(s.n_full, 6);
    EXPECT_EQ(s.use, 6);
    EXPECT_EQ(s.iq, 3);
    // a first line of d above 10 Å doubles the volume and raises the edge limit
    EXPECT_FLOAT_EQ(s.max_volume, 4000.0f);
    EXPECT_FLOAT_EQ(s.cem, 35.0f);
    EXPECT_TRUE(s.kalvor_mode);
    EXPECT_NEAR(s.q[1], 1.54056 * 1.54056 / 484.0, 1e-7);
    std::filesystem::remove_all(dir);
}

TEST(Kalvor, IndexGeneratorsGiveTheirOrders) {
    using triple = std::array<int, 3>;
    std::vector<triple> got;
    int h = 0, k = 0, l = 0, more = 1;
    for (;;) {
        next_index_triple(2, 1, 1, 3, 2, more, h, k, l);
        if (more == 0) break;
        got.push_back({h, k, l});
    }
    const std::vector<triple> expected{{1, 0, 0}, {2, 0, 0},  {0, 1, 0}, {1, 1, 0}, {2, 1, 0},  {0, 0, 1}, {1, 0, 1},
                                       {-1, 0, 1}, {2, 0, 1}, {-2, 0, 1}, {0, 1, 1}, {1, 1, 1}, {-1, 1, 1}};
    EXPECT_EQ(got, expected);
    got.clear();
    h = k = l = 0;
    more = 1;
    for (;;) {
        next_ordered_index_triple(2, 2, 2, 3, 0, more, h, k, l);
        if (more == 0) break;
        got.push_back({h, k, l});
    }
    EXPECT_EQ(got, (std::vector<triple>{{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 1, 0}, {1, 1, 1}}));
    int i1 = 0, i2 = 0, i3 = 0, counter = 1;
    std::vector<triple> sel;
    for (;;) {
        next_base_line_triple(i1, i2, i3, counter, 4);
        if (counter == 0) break;
        sel.push_back({i1, i2, i3});
    }
    EXPECT_EQ(sel, (std::vector<triple>{{4, 1, 2}, {4, 1, 3}, {4, 2, 3}}));
}

TEST(Kalvor, SameCellToleratesAxisPermutationsWithinEdgeTolerances) {
    const std::array<float, 6> a{20.0f, 7.0f, 9.0f, 90.0f, 101.0f, 90.0f};
    // a and c exchanged with their angles
    EXPECT_TRUE(same_cell(a, {9.0f, 7.0f, 20.0f, 90.0f, 101.0f, 90.0f}));
    // 20 Å takes the tolerance 0.018
    EXPECT_TRUE(same_cell(a, {20.017f, 7.0f, 9.0f, 90.0f, 101.0f, 90.0f}));
    EXPECT_FALSE(same_cell(a, {20.019f, 7.0f, 9.0f, 90.0f, 101.0f, 90.0f}));
    EXPECT_FALSE(same_cell(a, {20.0f, 7.0f, 9.0f, 90.0f, 101.15f, 90.0f}));
}

}  // namespace
