// The indexing front end's records and reports: KALVOR keyword lines, the
// front-end form of a found cell, the listing of the cell list, the marks of
// unindexed peaks, the pending zero shift and the known-cell report.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "base/fortran_io.h"
#include "common/shown_messages.h"
#include "common/test_support.h"
#include "pattern/indexing/indexing_frontend.h"
#include "pattern/peak_util.h"
#include "store/data_modules.h"

namespace {

using namespace zarn;

using zarn::testing::read_text;

plausible_cell make_cell(const std::array<float, 6>& c, const char* code, int program) {
    plausible_cell r;
    for (int i = 0; i < 6; ++i) r.set_real_word(i, c[static_cast<std::size_t>(i)]);
    set_cell_code(r, code);
    set_cell_int_word(r, CELL_WORD_PROGRAM, program);
    return r;
}

TEST(KalvorKeywords, OnlySettingsThatDifferAreWritten) {
    const INDEXING_SETTINGS_TYPE defaults = indexing_defaults("kalvor", 1.54056f);
    std::vector<std::string> lines;
    EXPECT_EQ(write_kalvor_keywords(defaults, defaults, lines), 0);
    INDEXING_SETTINGS_TYPE s = defaults;
    s.volume_max = 2500.0f;
    s.min_fom = 20.0f;
    s.line_error = 0.05f;               // not carried by the keyword lines
    s.systems = {0, 0, 0, 0, 0, 1};     // neither
    EXPECT_EQ(write_kalvor_keywords(s, defaults, lines), 2);
    EXPECT_EQ(lines, (std::vector<std::string>{"VOL=2500.000,", "MERIT=20,"}));
    s = defaults;
    s.impurity_lines = 2;
    s.min_fom = 12.5f;
    write_kalvor_keywords(s, defaults, lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"NIX=2,", "MERIT=12.500000,"}));
}

TEST(PlausibleCells, FrontEndFormEndsTextsWithZeroBytes) {
    plausible_cell c = make_cell({5.43f, 5.43f, 5.43f, 90, 90, 90}, "CU", 1);
    set_cell_symmetry(c, "");
    const auto out = cell_record_to_c(c);
    EXPECT_EQ(out[72], 'C');
    EXPECT_EQ(out[73], 'U');
    EXPECT_EQ(out[74], 0);
    EXPECT_EQ(out[75], 0);
    set_cell_symmetry(c, "P n m a");
    const auto out2 = cell_record_to_c(c);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out2[75])), "P n m a");
    EXPECT_EQ(std::vector<unsigned char>(out2.begin(), out2.begin() + 72),
              std::vector<unsigned char>(c.bytes.begin(), c.bytes.begin() + 72));
}

TEST(PlausibleCells, ListingShowsMissingMeritsAsDashes) {
    const auto dir = zarn::testing::fresh_temp_dir("celllisting");
    plausible_cell_list list;
    plausible_cell m = make_cell({10.1f, 11.2f, 12.3f, 90, 101.2f, 90}, "MO", 3);
    m.set_real_word(CELL_WORD_FOM_MCM, 7.25f);
    plausible_cell k = make_cell({5.0f, 5.0f, 5.0f, 90, 90, 90}, "CU", 1);
    k.set_real_word(CELL_WORD_M20, 123456.78f);
    append_cells(list, {m, k});
    const int unit = fio::free_unit();
    fio::open_unit(unit, dir / "list.txt", fio::open_mode::replace);
    print_cell_list(list, unit);
    fio::close_unit(unit);
    std::istringstream in(read_text(dir / "list.txt"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 5u);
    // columns: 5+5+1+2 = 13, cell 3×10 + 3×8 + 10 = 64 -> merits start at 77
    EXPECT_EQ(lines[3].substr(77, 9), "       - ");
    EXPECT_EQ(lines[3].substr(86, 9), "       - ");
    EXPECT_EQ(lines[3].substr(95, 9), "    7.25 ");
    EXPECT_EQ(lines[4].substr(77, 9), "123456.7 ");
    std::filesystem::remove_all(dir);
}

TEST(PlausibleCells, UnindexedMarksGoToTheFarthestPeaks) {
    peak_array peaks;
    peaks.allocate(25);
    std::vector<float> reflections;
    for (int i = 1; i <= 25; ++i) {
        peaks(i).two_theta = 10.0f + i;
        reflections.push_back(10.0f + i + 0.001f * i);
    }
    // peaks 5 and 12 lie far from every reflection, peak 23 (beyond n) too
    peaks(5).two_theta += 0.4f;
    peaks(12).two_theta += 0.3f;
    peaks(23).two_theta += 0.45f;
    mark_unindexed_peaks(peaks, 20, reflections, 2);
    for (int i = 1; i <= 25; ++i) EXPECT_EQ(peaks(i).unindexed_mark, (i == 5 || i == 12) ? 2 : 0) << i;
    mark_unindexed_peaks(peaks, 20, reflections, 0);
    for (int i = 1; i <= 25; ++i) EXPECT_EQ(peaks(i).unindexed_mark, 0);
}

TEST(PlausibleCells, PendingZeroShiftMovesPatternAndPeaks) {
    auto& m = indexing_frontend_module();
    m.view.wavelength = 1.54056f;
    auto& d = data_modules();
    d.pattern_point_count = 3;
    d.pattern_count_table.assign(21, 0.0f);
    for (int i = 0; i < 3; ++i) d.pattern_count_table[static_cast<std::size_t>(18 + i)] = 10.0f + i;
    peak_array& peaks = peak_util_module().peak_list;
    peaks.allocate(1);
    set_peak_2theta(peaks(1), 20.0f, 1.54056f);
    clear_pending_zero_shift();
    apply_pending_zero_shift();
    EXPECT_FLOAT_EQ(peaks(1).two_theta, 20.0f);
    m.zero_shift_pending = true;
    m.pending_zero_shift = 0.05f;
    apply_pending_zero_shift();
    EXPECT_FLOAT_EQ(peaks(1).two_theta, 20.05f);
    EXPECT_NEAR(peaks(1).d_spacing, 1.54056 / (2 * std::sin(20.05 * 3.14159265 / 360)), 1e-5);
    EXPECT_FLOAT_EQ(d.pattern_count_table[19], 11.05f);
    EXPECT_FALSE(m.zero_shift_pending);
    peak_util_release();
    d.pattern_count_table.clear();
    d.pattern_point_count = 0;
}

class KnownCell : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zarn::testing::fresh_temp_dir("knowncell");
        indexing_frontend_module().work_folder = dir_.string();
    }
    void TearDown() override {
        indexing_frontend_module().work_folder.clear();
        std::filesystem::remove_all(dir_);
    }
    std::string report(std::string_view name, const plausible_cell_list& list) {
        check_known_cell(name, 17, list);
        return read_text(dir_ / "cell_out");
    }
    std::filesystem::path dir_;
};

TEST_F(KnownCell, WithoutPublishedCellTheReportEndsAfterTheList) {
    plausible_cell_list list;
    append_cells(list, {make_cell({5, 5, 5, 90, 90, 90}, "CU", 1)});
    const std::string r = report("pbso4", list);
    EXPECT_EQ(r.substr(0, 81), std::string(80, '=') + "\n");
    EXPECT_NE(r.find("Structure: pbso4\nNumber of peaks: 17\n"), std::string::npos);
    EXPECT_EQ(r.find("Published cell"), std::string::npos);
}

TEST_F(KnownCell, MatchesTakeAxisSettingsIntoAccountAndTheWholeKey) {
    // The line of "abc" comes first; only the whole key "CELL_ab" is ours.
    std::ofstream(dir_ / "celle_vere.txt") << "CELL_abc 1 1 1 90 90 90\nCELL_ab 8.482 5.398 6.959 90 90 90 7 8\n";
    plausible_cell_list list;
    append_cells(list, {make_cell({5.398f, 6.959f, 8.482f, 90, 90, 90}, "OR", 1),
                        make_cell({9.5f, 5.4f, 6.9f, 90, 90, 90}, "MO", 2),
                        make_cell({6.959f, 8.482f, 5.398f, 90, 90, 90}, "OR", 3)});
    const std::string r = report("ab", list);
    EXPECT_NE(r.find("Published cell:"), std::string::npos);
    EXPECT_NE(r.find("CORRECT CELL FOUND AT    1   3\n"), std::string::npos);
    EXPECT_NE(r.find("Cell found by Kalvor09: 1\n"), std::string::npos);
    EXPECT_NE(r.find("Cell found by McMaille: 1\n"), std::string::npos);
    EXPECT_EQ(r.find("Cell found by DICVOL14"), std::string::npos);
}

TEST_F(KnownCell, DistanceLimitAndMonoclinicSwap) {
    std::ofstream(dir_ / "celle_vere.txt") << "CELL_cub 5.0 5.0 5.0 90 90 90\nCELL_mon 12.0 6.0 7.0 90 105 90\n";
    plausible_cell_list near, far;
    append_cells(near, {make_cell({5.1f, 5.1f, 5.1f, 90, 90, 90}, "CU", 1)});
    append_cells(far, {make_cell({5.15f, 5.15f, 5.15f, 90, 90, 90}, "CU", 1)});
    EXPECT_NE(report("cub", near).find("CORRECT CELL FOUND AT    1"), std::string::npos);
    EXPECT_NE(report("cub", far).find("CORRECT CELL NOT FOUND"), std::string::npos);
    plausible_cell_list mono;
    append_cells(mono, {make_cell({7.0f, 6.0f, 12.0f, 90, 105, 90}, "MO", 1)});
    EXPECT_NE(report("mon", mono).find("CORRECT CELL FOUND AT    1"), std::string::npos);
    // an empty list against a published cell
    EXPECT_NE(report("mon", plausible_cell_list{}).find("CORRECT CELL NOT FOUND"), std::string::npos);
}

}  // namespace
