// The choice among the plausible space groups: the first candidate in an
// automatic run, the user's row of the front end's list otherwise; the
// reflections a candidate's extinction symbol declares absent, for the
// plot's marks and the absent-reflection window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/frontend_bridge.h"
#include "pattern/sg_candidates.h"
#include "pattern/space_group_determination.h"
#include "pattern/space_group_entries.h"

namespace zarn {
namespace {

std::vector<SPACE_GROUP_LIST_ROW> sg_listed_rows;
int sg_list_answer = 0;
std::vector<std::vector<std::int32_t>> sg_marked;

void sg_mark_reflections(const std::int32_t* positions, int n) { sg_marked.emplace_back(positions, positions + n); }

void sg_list_window(const SPACE_GROUP_LIST_ROW* rows, int n, int& choice) {
    sg_listed_rows.assign(rows, rows + n);
    choice = sg_list_answer;
}

class SpaceGroupChoice : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<sg_candidate_fields> fields = {
            {62, "P n m a    ", "P n - a             ", 0.086f, 0, 1, 50000, 3.5f, 8, false},
            {33, "P n 21 a   ", "P n - a             ", 0.086f, 0, 1, 20000, 1.2f, 15, true},
            {19, "P 21 21 21 ", "P 21 21 21          ", 0.074f, 2, 1, 90000, 7.1f, 4, true},
        };
        auto& list = sg_candidates_module().sg_candidates;
        list.allocate(static_cast<std::int32_t>(fields.size()));
        for (std::size_t i = 0; i < fields.size(); ++i) list[i] = candidate_record(fields[i]);
        kept = frontend();
        frontend_bridge b = kept;
        b.chooseSpaceGroup = sg_list_window;
        b.setReflectionFlags = sg_mark_reflections;
        install_frontend(b);
        sg_listed_rows.clear();
        sg_marked.clear();
    }
    void TearDown() override {
        install_frontend(kept);
        sg_candidates_release();
    }
    frontend_bridge kept;
};

TEST_F(SpaceGroupChoice, AWindowRunTakesTheUsersRowAndABatchRunTheFirst) {
    struct choice_case {
        const char* name;
        bool automatic;
        int answer;
        bool chosen;
        std::string symbol;
        bool shown;
    } cases[] = {
        {"automatic", true, 3, true, "P n m a", false},
        {"row 3 picked", false, 3, true, "P 21 21 21", true},
        {"closed without a choice", false, 0, false, "unchanged", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sg_listed_rows.clear();
        sg_list_answer = c.answer;
        std::string symbol = "unchanged";
        EXPECT_EQ(choose_space_group_candidate(c.automatic, symbol), c.chosen);
        EXPECT_EQ(symbol.substr(0, symbol.find_last_not_of(' ') + 1), c.symbol);
        EXPECT_EQ(sg_listed_rows.size(), c.shown ? 3u : 0u);
    }
    // The rows carry the candidates' fields, texts trimmed and NUL-ended.
    sg_list_answer = 1;
    std::string symbol;
    choose_space_group_candidate(false, symbol);
    ASSERT_EQ(sg_listed_rows.size(), 3u);
    EXPECT_EQ(sg_listed_rows[1].number, 33);
    EXPECT_STREQ(sg_listed_rows[1].symbol, "P n 21 a");
    EXPECT_STREQ(sg_listed_rows[1].extinction_symbol, "P n - a");
    EXPECT_EQ(sg_listed_rows[1].chiral, 1);
    EXPECT_EQ(sg_listed_rows[2].nabs, 2);
    EXPECT_FLOAT_EQ(sg_listed_rows[2].csd_percent, 7.1f);
}

TEST_F(SpaceGroupChoice, TheAbsencesOfACandidateGoToThePlotAndTheWindow) {
    // Five kept reflections of an mmm reference group. P n - a declares
    // 0 1 2 and 0 0 3 (0kl: k + l = 2n) and 1 1 0 (hk0: h = 2n) absent;
    // P 21 21 21 only 0 0 3.
    auto& s = sg_candidates_module();
    const std::vector<std::array<int, 3>> hkl = {{0, 1, 2}, {1, 1, 0}, {2, 0, 0}, {0, 0, 3}, {1, 2, 3}};
    const std::size_t m = hkl.size();
    s.sg_refl_hkl.assign(3 * m, 0);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < 3; ++j) s.sg_refl_hkl[j * m + i] = hkl[i][j];
    s.sg_refl_overlap.assign(m, 1);
    s.sg_refl_overlap[1] = 2;  // 1 1 0 heads a group of two with 2 0 0
    s.sg_refl_overlap[2] = 0;
    s.sg_refl_weight = {0.5f, 2.0f, 1.0f, 0.2f, 1.0f};
    SPACEG_TYPE mmm;
    mmm.n_operators = 8;
    for (int op = 0; op < 8; ++op)
        for (int i = 0; i < 3; ++i)
            mmm.operators[static_cast<std::size_t>(op)].rotation[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] =
                (op >> i) & 1 ? -1 : 1;
    s.sg_reference_group = mmm;

    struct mark_case {
        int row;
        std::vector<std::int32_t> positions;
    } cases[] = {{1, {0, 1, 3}}, {3, {3}}, {4, {}}, {0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        sg_marked.clear();
        mark_candidate_absences(c.row);
        ASSERT_EQ(sg_marked.size(), 1u);  // sent also when empty: the marks are cleared
        EXPECT_EQ(sg_marked[0], c.positions);
    }

    // The window's rows: the value is max(0, 1 - w), never negative.
    std::int32_t count = -1;
    count_candidate_absent_reflections(1, &count);
    ASSERT_EQ(count, 3);
    std::vector<ABSENT_REFLECTION_ROW> rows(static_cast<std::size_t>(count));
    copy_absent_reflection_rows(rows.data());
    std::vector<std::int32_t> positions;
    for (const auto& r : rows) {
        positions.push_back(r.position);
        EXPECT_GE(r.value, 0.0f);
        if (r.position == 4) {
            EXPECT_EQ(r.l, 3);
            EXPECT_FLOAT_EQ(r.value, 0.8f);
            EXPECT_EQ(r.type, 1);
        }
        if (r.position == 2) {
            EXPECT_FLOAT_EQ(r.value, 0.0f);
            EXPECT_EQ(r.type, 2);  // overlapped
        }
        EXPECT_NE(std::string(r.condition).find(r.position == 2 ? "a" : "n"), std::string::npos) << r.condition;
    }
    std::sort(positions.begin(), positions.end());
    EXPECT_EQ(positions, (std::vector<std::int32_t>{1, 2, 4}));
    count_candidate_absent_reflections(9, &count);
    EXPECT_EQ(count, 0);

    // A condition of exactly 50 characters ends with the NUL in the last byte but one.
    ABSENT_REFLECTION_TYPE rec;
    rec.condition.assign(50, 'x');
    rec.condition.append(2, ' ');
    const ABSENT_REFLECTION_ROW row = make_absent_reflection_row(rec);
    EXPECT_EQ(std::strlen(row.condition), 50u);
    EXPECT_EQ(row.condition[50], '\0');
}

}  // namespace
}  // namespace zarn
