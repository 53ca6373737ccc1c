// Telling values of the direct-methods code: the packed record word, the
// seminvariant test in P-1, and the phase directives that end the command
// with an error naming the offending line.
#include <algorithm>
#include <cstdlib>

#include "base/base2_capture.h"
#include "dm_test_support.h"
#include "reciprocal/dm_code.h"
#include "reciprocal/fom_references.h"
#include "reciprocal/fourier_cell.h"
#include "reciprocal/fourier_procedure.h"
#include "reciprocal/map_peaks.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal/invariants.h"
#include "reciprocal/phasing.h"
#include "store/dm_data_modules.h"
#include "store/phase_set_list.h"

namespace zarn {
namespace {

using testing::driver;
using testing::message_contains;

TEST(DirectMethodsCode, ThreeSignedFieldsPackAndUnpack) {
    struct row {
        std::int32_t a, b, c, word;
    };
    const row rows[] = {
        {0, 0, 0, 268500993},
        {-3, 5, 30, 2045 * 131072 + 2053 * 32 + 31},
        {-2048, -2048, -1, 0},
        {14335, 2047, 30, 2147483647},
    };
    for (const row& r : rows) {
        EXPECT_EQ(pack_dm_code(r.a, r.b, r.c), r.word);
        std::int32_t a = 0, b = 0, c = 0;
        unpack_hkl(r.word, a, b, c);
        EXPECT_EQ(a, r.a);
        EXPECT_EQ(b, r.b);
        EXPECT_EQ(c, r.c);
        EXPECT_TRUE(dm_code_fits(r.a, r.b, r.c));
    }
    // A low field of 31 would carry into the middle one: not representable.
    EXPECT_FALSE(dm_code_fits(0, 0, 31));
    EXPECT_FALSE(dm_code_fits(0, 0, -2));
    std::int32_t a = 0, b = 0, c = 0;
    unpack_hkl(pack_dm_code(1, 2, 31), a, b, c);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(c, -1);
}

TEST(MagicIntegers, SequencesAndIntervals) {
    struct row {
        int n;
        std::vector<int> sequence;
        int intervals;
    };
    const row rows[] = {
        {0, {}, 1},
        {1, {1}, 4},
        {2, {3, 2}, 14},
        {3, {5, 4, 3}, 18},
        {4, {9, 8, 7, 5}, 30},
        {5, {15, 14, 13, 11, 8}, 48},
    };
    for (const row& r : rows) {
        std::vector<int> seq;
        int intervals = 0;
        magic_integers(r.n, seq, intervals);
        EXPECT_EQ(seq, r.sequence) << r.n;
        EXPECT_EQ(intervals, r.intervals) << r.n;
    }
    // Longer sequences keep Fibonacci differences and an even interval count.
    for (int n = 6; n <= 12; ++n) {
        std::vector<int> seq;
        int intervals = 0;
        magic_integers(n, seq, intervals);
        ASSERT_EQ(static_cast<int>(seq.size()), n);
        EXPECT_EQ(intervals % 2, 0) << n;
        for (int k = 3; k < n; ++k)
            EXPECT_EQ(seq[static_cast<std::size_t>(k - 1)] - seq[static_cast<std::size_t>(k)],
                      (seq[static_cast<std::size_t>(k - 2)] - seq[static_cast<std::size_t>(k - 1)]) +
                          (seq[static_cast<std::size_t>(k - 3)] - seq[static_cast<std::size_t>(k - 2)]))
                << n;
    }
}

class DirectMethodsChecks : public testing::DirectMethodsJob {};

TEST_F(DirectMethodsChecks, SeminvariantsOfPMinus1AreTheAllEvenReflections) {
    // In P-1 the permissible origins are the eight half shifts (0 or 1/2
    // along each axis): a phase is unchanged by all of them exactly when
    // h, k and l are even.
    symmetry_area_release();
    set_symmetry_symbol("P -1");
    int status = 99;
    interpret_space_group_symbol(0, {0, 0, 0}, status);
    ASSERT_EQ(status, 0);
    int checked = 0;
    for (int h = -3; h <= 3; ++h)
        for (int k = -3; k <= 3; ++k)
            for (int l = -3; l <= 3; ++l) {
                const bool even = h % 2 == 0 && k % 2 == 0 && l % 2 == 0;
                EXPECT_EQ(is_not_seminvariant({h, k, l}), even ? 0 : 1) << h << " " << k << " " << l;
                ++checked;
            }
    EXPECT_EQ(checked, 343);
}

TEST_F(DirectMethodsChecks, BadPhaseDirectivesEndTheCommandNamingTheLine) {
    make_job(testing::pbso4(), 0.95, 90, 40);
    driver().lines = {};
    int status = 1;
    compute_invariants(status);
    ASSERT_EQ(status, 0);
    const char* bad[] = {
        "symb 13",         // more symbols than the table holds
        "symb",            // no count
        "phas 1 90",       // phase triples: reflection, phase, weight
        "orig 1",          // origin pairs: reflection, phase
        "phas 999 90 1.0", // a known phase beyond the phased reflections
        "orig 1 0",        // fewer origin reflections than Pnma needs
        "frobnicate",      // not a directive
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        driver().messages.clear();
        driver().lines = {line};
        status = 0;
        assign_phases(status);
        EXPECT_LT(status, 0);
        EXPECT_TRUE(message_contains(line));
        alloc_phasestuff_arrays(2);
    }
    // The same job phases normally once the directives are sound.
    driver().messages.clear();
    driver().lines = {"symb 5"};
    assign_phases(status);
    EXPECT_EQ(status, 0);
}

// The E-map work limits: the constants of the map code and the map code's
// copy of the space-group summary, which follows a change of group.
TEST_F(DirectMethodsChecks, EmapLimitsRefreshTheGroupSummary) {
    auto summary = [] {
        const current_crystal_state& c = current_crystal();
        return c.dm_origin_copy;
    };
    set_current_space_group(make_space_group_by_symbol("p 1"));
    EXPECT_EQ(init_emap_limits(), 29999);
    const auto p1 = summary();
    EXPECT_EQ(init_emap_limits(), 29999);
    EXPECT_EQ(summary(), p1);
    EXPECT_EQ(map_peaks_module().work_limit, 10000);
    EXPECT_EQ(map_peaks_module().peak_capacity, 300);
    EXPECT_EQ(map_peaks_module().section_space, 100000);
    EXPECT_FLOAT_EQ(fourier_cell_module().d_sep, 0.85f);
    // P n m a: the origins of the group replace those of P 1.
    set_current_space_group(make_space_group_by_symbol("p n m a"));
    init_emap_limits();
    const auto pnma = summary();
    EXPECT_NE(pnma, p1);
    current_crystal().dm_origin_copy.fill(-1.0f);
    refresh_space_group_common();
    EXPECT_EQ(summary(), pnma);
}

// A phase command with no triplets stored ends in error, saying so in the
// listing and in the message (which the log receives).
TEST_F(DirectMethodsChecks, APhaseCommandWithoutTripletsSaysWhy) {
    make_job(testing::pbso4(), 0.95, 90, 40);
    driver().lines = {};
    const int unit = 72;
    engine_listing().listing_unit = unit;
    int status = 0;
    const auto lines = testing::capture_unit(unit, [&] { assign_phases(status); });
    engine_listing().listing_unit = 6;
    alloc_phasestuff_arrays(2);
    EXPECT_LT(status, 0);
    EXPECT_NE(std::find(lines.begin(), lines.end(), " ****  error : no triplets calculated  ****"), lines.end());
    EXPECT_TRUE(message_contains("ERROR|No triplets calculated"));
}

// Every kept set with half its phases undetermined: the command ends in
// error, and the listing and the message say what to try next.
TEST_F(DirectMethodsChecks, AllSetsUndeterminedSaysWhatToTryNext) {
    driver().known = 0;
    ASSERT_TRUE(store_phase_set_list(10, KEPT_SET_SLOTS));
    phasing_state& s = phasing_module();
    s.nref = 10;
    for (int j = 0; j < 3; ++j) {
        kept_set& k = s.kept[static_cast<std::size_t>(j)];
        k = kept_set{};
        k.cfom = 0.5f + 0.1f * static_cast<float>(j);
        k.nund = 5.0f;  // nref div 2
        k.trial = static_cast<float>(j + 1);
    }
    s.fom_min.fill(0.0f);
    s.fom_max.fill(0.7f);
    const int unit = 72;
    engine_listing().listing_unit = unit;
    int n = 3, status = 0;
    const auto lines = testing::capture_unit(unit, [&] { fom_table(n, 0, status); });
    engine_listing().listing_unit = 6;
    EXPECT_EQ(status, -1);
    auto listed = [&](const std::string& part) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(listed("have undetermined phases. Zarn stops"));
    EXPECT_TRUE(listed("more reflections"));
    EXPECT_TRUE(listed("lower figure-of-merit threshold"));
    EXPECT_TRUE(listed("Patterson methods"));
    EXPECT_TRUE(message_contains("ERROR|All phase sets have undetermined phases: try more reflections"));
    // The failed run leaves no phase-set list for the later stages.
    EXPECT_LE(list_address(16), 0);
}

}  // namespace
}  // namespace zarn
