// The choice among the plausible space groups: the first candidate in an
// automatic run, the user's row of the front end's list otherwise.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/frontend_bridge.h"
#include "pattern/sg_candidates.h"
#include "pattern/space_group_determination.h"

namespace zarn {
namespace {

std::vector<SPACE_GROUP_LIST_ROW> sg_listed_rows;
int sg_list_answer = 0;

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
        install_frontend(b);
        sg_listed_rows.clear();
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

}  // namespace
}  // namespace zarn
