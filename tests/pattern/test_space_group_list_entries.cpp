// The front end's entries into the last determination's candidates: the
// plot marks of a candidate's absences and the absent-reflection records of
// the window that lists them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/frontend_bridge.h"
#include "common/test_support.h"
#include "crystal/spginfom.h"
#include "pattern/extinction_conditions.h"
#include "pattern/sg_candidates.h"
#include "pattern/space_group_entries.h"

namespace zarn {
namespace {

std::vector<int> sg_marked_positions;
int sg_mark_calls = 0;

void sg_capture_flags(const int* positions, int n) {
    ++sg_mark_calls;
    sg_marked_positions.assign(positions, positions + n);
}

// The unique reflections of P m m m with indices up to 3, in a fixed order,
// the candidate list of a Pnma determination and its reference group.
class CandidateEntries : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ERROR_TYPE error;
        spginfom_state& s = spginfom_module();
        if (!s.loaded) {
            s.library_file_name = "/usr/share/ccp4/syminfo.lib";
            read_syminfo(error);
            ASSERT_FALSE(error.error) << error.message;
        }
    }
    void SetUp() override {
        for (int h = 0; h <= 3; ++h)
            for (int k = 0; k <= 3; ++k)
                for (int l = 0; l <= 3; ++l)
                    if (h + k + l > 0) hkl.push_back({h, k, l});
        const std::size_t n = hkl.size();
        auto& c = sg_candidates_module();
        c.sg_refl_hkl.assign(3 * n, 0);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < 3; ++j) c.sg_refl_hkl[j * n + i] = hkl[i][j];
        c.sg_refl_overlap.assign(n, 1);
        c.sg_refl_weight.assign(n, 0.25f);
        c.sg_reference_group = make_space_group_by_symbol("P m m m");
        ASSERT_FALSE(spg_is_undefined(c.sg_reference_group));
        const std::vector<sg_candidate_fields> fields = {
            {62, "P n m a", "P n - a", 0.086f, 0, 1, 50000, 3.5f, 8, false},
            {47, "P m m m", "P - - -", 0.05f, 0, 1, 1000, 0.1f, 90, false},
        };
        c.sg_candidates.allocate(static_cast<std::int32_t>(fields.size()));
        for (std::size_t i = 0; i < fields.size(); ++i) c.sg_candidates[i] = candidate_record(fields[i]);
        kept = frontend();
        frontend_bridge b = kept;
        b.setReflectionFlags = sg_capture_flags;
        install_frontend(b);
        sg_marked_positions = {-1};
        sg_mark_calls = 0;
    }
    void TearDown() override {
        install_frontend(kept);
        sg_candidates_release();
        extinction_conditions_release();
    }

    std::vector<std::array<int, 3>> hkl;
    frontend_bridge kept;
};

TEST_F(CandidateEntries, TheMarkedPositionsAreTheReflectionsTheGroupMakesAbsent) {
    // gemmi's systematic absences of P n m a over the same list.
    std::ostringstream script;
    script << "import gemmi\nops = gemmi.SpaceGroup('P n m a').operations()\nrefl = [";
    for (const auto& r : hkl) script << "(" << r[0] << "," << r[1] << "," << r[2] << "),";
    script << "]\nprint(' '.join(str(i) for i, r in enumerate(refl) if ops.is_systematically_absent(list(r))))\n";
    std::istringstream in(testing::run_python(script.str()));
    std::vector<int> expected;
    for (int i; in >> i;) expected.push_back(i);
    ASSERT_FALSE(expected.empty());

    mark_candidate_absences(1);
    EXPECT_EQ(sg_mark_calls, 1);
    EXPECT_EQ(sg_marked_positions, expected);
    // A symbol without absences, and a row outside the list, clear the marks.
    for (int row : {2, 0, 3}) {
        SCOPED_TRACE(row);
        sg_marked_positions = {-1};
        mark_candidate_absences(row);
        EXPECT_TRUE(sg_marked_positions.empty());
    }
    // Without a window nothing is sent and nothing fails.
    install_frontend(frontend_bridge{});
    mark_candidate_absences(1);
}

TEST_F(CandidateEntries, TheAbsentReflectionRowsCarryTheirConditionValueAndType) {
    auto& c = sg_candidates_module();
    // 0 1 0 (absent in P n - a) is far from extinct: w above 1.
    const auto at = [&](int h, int k, int l) {
        for (std::size_t i = 0; i < hkl.size(); ++i)
            if (hkl[i] == std::array<int, 3>{h, k, l}) return i;
        return hkl.size();
    };
    const std::size_t strong = at(0, 1, 0), pair_first = at(0, 1, 2);
    ASSERT_LT(pair_first + 1, hkl.size());
    c.sg_refl_weight[strong] = 1.7f;
    // 0 1 2 overlaps the reflection after it.
    c.sg_refl_overlap[pair_first] = 2;
    c.sg_refl_overlap[pair_first + 1] = 0;

    std::int32_t count = -1;
    count_candidate_absent_reflections(1, &count);
    ASSERT_GT(count, 0);
    std::vector<ABSENT_REFLECTION_ROW> rows(static_cast<std::size_t>(count));
    copy_absent_reflection_rows(rows.data());
    std::set<int> listed;
    bool saw_strong = false, saw_overlapped = false;
    for (const auto& r : rows) {
        ASSERT_GE(r.position, 1);
        ASSERT_LE(r.position, static_cast<int>(hkl.size()));
        const auto& e = hkl[static_cast<std::size_t>(r.position - 1)];
        EXPECT_EQ((std::array<int, 3>{r.h, r.k, r.l}), e);
        const std::size_t len = std::strlen(r.condition);
        EXPECT_GT(len, 0u);
        EXPECT_LE(len, 50u);
        EXPECT_NE(r.condition[len - 1], ' ');
        EXPECT_GE(r.value, 0.0f);
        if (static_cast<std::size_t>(r.position - 1) == strong) {
            saw_strong = true;
            EXPECT_EQ(r.value, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(r.value, 0.75f);
        }
        if (static_cast<std::size_t>(r.position - 1) == pair_first) {
            saw_overlapped = true;
            EXPECT_EQ(r.type, 2);
        }
        listed.insert(r.position - 1);
    }
    EXPECT_TRUE(saw_strong);
    EXPECT_TRUE(saw_overlapped);
    // The listed reflections are the ones the plot marks for the same row.
    mark_candidate_absences(1);
    EXPECT_EQ(std::vector<int>(listed.begin(), listed.end()), sg_marked_positions);

    // No absences, or a row outside the list: count 0 and nothing copied.
    for (int row : {2, 7}) {
        SCOPED_TRACE(row);
        count = -1;
        count_candidate_absent_reflections(row, &count);
        EXPECT_EQ(count, 0);
        ABSENT_REFLECTION_ROW untouched;
        untouched.position = 99;
        copy_absent_reflection_rows(&untouched);
        EXPECT_EQ(untouched.position, 99);
    }
}

}  // namespace
}  // namespace zarn
