// Data modules: allocation from the engine-wide counts, no resizing of an
// existing array, computed sizes, and the list-store workspace.
#include <gtest/gtest.h>

#include "crystal/atomi.h"
#include "store/data_modules.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

TEST(DataModules, ExistingArraysAreNeverResized) {
    auto& s = data_modules();
    auto& m = data_modules();
    alloc_conteggi_arrays(2);
    s.pattern_point_count = 0;
    alloc_conteggi_arrays(1);
    EXPECT_TRUE(m.conteggi_2.allocated());
    EXPECT_EQ(m.conteggi_2.rows, 0);
    s.pattern_point_count = 2000;
    alloc_conteggi_arrays(1);
    EXPECT_EQ(m.conteggi_2.rows, 0);  // still the old size
    alloc_conteggi_arrays(2);
    EXPECT_FALSE(m.conteggi_2.allocated());
    alloc_conteggi_arrays(1);
    EXPECT_EQ(s.pattern_count_table.size(), 2000u * 7);
    EXPECT_EQ(m.conteggi_2.data.size(), 4000u);
    alloc_conteggi_arrays(2);
    alloc_conteggi_arrays(2);  // releasing an absent module does nothing

    s.pattern_point_count = -5;  // a negative count sizes as 0
    alloc_graphicapp_arrays(1);
    EXPECT_TRUE(m.graphicapp.allocated());
    EXPECT_EQ(m.graphicapp.data.size(), 0u);
    alloc_graphicapp_arrays(2);

    s.pattern_point_count = 10;
    riflessi_module().refl_count = -3;
    alloc_calcfig_arrays(1);
    EXPECT_EQ(m.calcfig_1.data.size(), 10u);
    EXPECT_EQ(m.calcfig_2.rows, 0);  // -3 + 2 < 0
    EXPECT_EQ(m.calcfig_2.cols, 500);
    alloc_calcfig_arrays(2);
    EXPECT_FALSE(m.calcfig_2.allocated());
    s.pattern_point_count = 0;
    riflessi_module().refl_count = 0;
}

TEST(DataModules, SolutionAndChainSizes) {
    struct row {
        int natm, pairs;
    };
    for (const row r : {row{1, 1}, row{2, 1}, row{5, 10}, row{0, 0}}) {
        SCOPED_TRACE(r.natm);
        EXPECT_EQ(solution_pair_count(r.natm), r.pairs);
    }
    auto& m = data_modules();
    atomi_module().work_atom_count = 5;
    alloc_solutions_arrays(1);
    EXPECT_EQ(m.solutions_pairs.rows, 10);
    EXPECT_EQ(m.solutions_atoms.rows, 50);
    alloc_solutions_arrays(0);
    EXPECT_FALSE(m.solutions_pairs.allocated());

    m.stored_solution_count = 3;
    alloc_solutions_acc_arrays(1);
    ASSERT_EQ(m.solutions_acc.size(), 3u);
    EXPECT_EQ(m.solutions_acc[2].coordinates.data.size(), 15u);
    alloc_solutions_acc_arrays(0);
    EXPECT_TRUE(m.solutions_acc.empty());

    EXPECT_EQ(catena1_size(7.0f), 11);  // 3.5 rounds to 4
    EXPECT_EQ(catena2_size(7.0f), 13);  // 4.9 rounds to 5
    EXPECT_EQ(catena1_size(6.6f), 7 + 4);
}

TEST(DataModules, WorkspaceIsZeroedOnEveryAllocation) {
    auto& m = data_modules();
    m.workspace_words = 350000;
    std::int32_t mode = 1;
    allocate_workspace(mode);
    EXPECT_EQ(mode, 1);
    ASSERT_EQ(m.workspace.data.size(), 350000u);
    m.workspace.data[123] = 7;
    m.workspace_words = 10;  // an existing workspace keeps its size
    allocate_workspace(mode);
    EXPECT_EQ(m.workspace.data.size(), 350000u);
    EXPECT_EQ(m.workspace.data[123], 0);
    mode = 2;
    allocate_workspace(mode);
    EXPECT_FALSE(m.workspace.allocated());
}

}  // namespace
}  // namespace zarn
