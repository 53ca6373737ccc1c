// Cell, space-group and cell-content entries of the front end's widgets.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include <vector>
#include "base/engine_channel.h"
#include "base/errormod.h"
#include "common/test_support.h"
#include "crystal/crystal_phase.h"
#include "crystal/spginfom.h"
#include "driver/cell_entries.h"
#include "driver/data_command.h"
#include "driver/reflection_generation.h"
#include "driver/support_files.h"
#include "pattern/datasetmod.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

class CellEntries : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ERROR_TYPE status;
        load_support_files(testing::support_dir().string() + "/", status);
        ASSERT_FALSE(status.error) << status.message;
    }
    static std::array<int, 6> codes(const std::string& symbol, std::array<double, 6> cell) {
        std::array<int, 6> c{9, 9, 9, 9, 9, 9};
        get_cell_constraint_codes(symbol.data(), static_cast<int>(symbol.size()), cell.data(), c.data());
        return c;
    }
};

TEST_F(CellEntries, VolumeAgreesWithGemmi) {
    const std::array<double, 6> cell{5.4, 6.1, 7.3, 81.0, 97.5, 104.2};
    const std::string out = testing::run_python(
        "import gemmi; print('%.4f' % gemmi.UnitCell(5.4, 6.1, 7.3, 81.0, 97.5, 104.2).volume)");
    EXPECT_NEAR(compute_cell_volume(cell.data()), std::stod(out), 0.01);
}

TEST_F(CellEntries, ConstraintCodesFollowTheCrystalSystem) {
    using C = std::array<int, 6>;
    EXPECT_EQ(codes("F m -3 m", {5, 5, 5, 90, 90, 90}), (C{0, -1, -1, -90, -90, -90}));
    EXPECT_EQ(codes("R -3 c", {10, 10, 20, 90, 90, 120}), (C{0, -1, 0, -90, -90, -120}));
    EXPECT_EQ(codes("R -3 c", {10, 10, 10, 80, 80, 80}), (C{0, -1, -1, 0, -1, -1}));
    // A trigonal cell that fits neither setting gets the hexagonal axes.
    EXPECT_EQ(codes("R -3 c", {10, 11, 12, 85, 95, 100}), (C{0, -1, 0, -90, -90, -120}));
    EXPECT_EQ(codes("no such group", {5, 6, 7, 90, 90, 90}), (C{0, 0, 0, 0, 0, 0}));
}

TEST_F(CellEntries, FormulaCountsAndContentValues) {
    EXPECT_EQ(check_formula("", 0), 0);
    EXPECT_EQ(check_formula("   ", 3), 0);
    EXPECT_EQ(check_formula("C6 H6", 5), 2);
    EXPECT_EQ(check_formula("C6 H6xx", 5), 2);  // only the given length counts
    EXPECT_EQ(check_formula("Qq7", 3), 0);

    double v[4] = {1, 1, 1, 1};
    ASSERT_EQ(evaluate_cell_content("C6 H6", 5, 600.0, v), 2);
    EXPECT_NEAR(v[0], 6 * 13.87 + 6 * 5.08, 0.05);  // atomic volume increments
    EXPECT_NEAR(v[1], 100.0, 1e-4);                 // hydrogen not counted
    EXPECT_NEAR(v[3], 78.11, 0.02);                 // benzene
    EXPECT_NEAR(v[2], 1.6605438 * v[3] / 600.0, 1e-5);

    ASSERT_EQ(evaluate_cell_content("H2", 2, 100.0, v), 1);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_EQ(evaluate_cell_content("Qq7", 3, 100.0, v), 0);
    EXPECT_EQ(v[0] + v[1] + v[2] + v[3], 0.0);
}

TEST_F(CellEntries, PhaseSymmetryAndCell) {
    auto& phases = crystal_phase_module().phases;
    phases.release();
    CRYSTAL_PHASE_T phase;
    phase.space_group = make_space_group_by_symbol("P 21/c");
    phase_array_append(phases, phase);

    int index = -5;
    char symbol[41];
    double cell[6];
    get_phase_symmetry_and_cell(1, &index, symbol, cell);
    EXPECT_GE(index, 0);
    EXPECT_STREQ(symbol, "P 1 21/c 1");
    for (double c : cell) EXPECT_EQ(c, -1.0);

    const double mono[6] = {5.0, 6.0, 7.0, 90.0, 101.5, 90.0};
    set_phase_cell(1, mono, 1);
    phases(1).cell_set = true;
    get_phase_symmetry_and_cell(1, &index, symbol, cell);
    EXPECT_NEAR(cell[4], 101.5, 1e-4);
    const auto c = phases(1).phase_cell_codes();
    EXPECT_EQ(c, (std::array<int, 6>{1, 1, 1, -90, 1, -90}));

    get_phase_symmetry_and_cell(7, &index, symbol, cell);  // no such phase
    EXPECT_EQ(index, -1);
    EXPECT_STREQ(symbol, "");
    crystal_phase_release();
}

std::vector<std::string> g_shown;
int keep_message(std::string_view title, std::string_view text, int) {
    g_shown.push_back(std::string(title) + "|" + std::string(text));
    return 0;
}

TEST_F(CellEntries, SymmetryAndCellInstallOnceAndKeepAtomPositions) {
    auto& phases = crystal_phase_module().phases;
    phases.release();
    phase_array_append(phases, CRYSTAL_PHASE_T{});
    auto& datasets = engine_datasets();
    clear_datasets(datasets);
    DATASET_TYPE ds;
    std::vector<float> x, y;
    for (int i = 0; i < 500; ++i) {
        x.push_back(5.0f + 0.1f * static_cast<float>(i));
        y.push_back(10.0f);
    }
    set_dataset_pattern(ds, x, y, 500, "p", 1);
    const float waves[1] = {1.5406f};
    set_dataset_wavelengths(ds, 1, waves);
    append_dataset(datasets, ds);
    copy_dataset_to_counts_table(datasets.front());

    set_show_message_handler(&keep_message);
    const std::string sym = "P 21/c";
    const double cell[6] = {10.0, 6.0, 7.0, 90.0, 100.0, 90.0};
    int status = -1;
    set_symmetry_and_cell(sym.data(), static_cast<int>(sym.size()), cell, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(phases(1).phase_has_cell());
    EXPECT_EQ(phases(1).space_group.hm_symbol.substr(0, 10), "P 1 21/c 1");
    EXPECT_GT(riflessi_module().refl_count, 0);

    // The same group and cell again: nothing is generated.
    riflessi_module().refl_count = -7;
    set_symmetry_and_cell(sym.data(), static_cast<int>(sym.size()), cell, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(riflessi_module().refl_count, -7);

    // A longer a axis: the atom keeps its Cartesian position.
    phases(1).atoms.allocate(1);
    phases(1).atoms(1).x = 0.5f;
    phases(1).atoms(1).y = 0.25f;
    const double longer[6] = {20.0, 6.0, 7.0, 90.0, 100.0, 90.0};
    set_symmetry_and_cell(sym.data(), static_cast<int>(sym.size()), longer, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(phases(1).atoms(1).x, 0.25f, 1e-5);
    EXPECT_NEAR(phases(1).atoms(1).y, 0.25f, 1e-5);

    g_shown.clear();
    const std::string bad = "Q 9/z";
    set_symmetry_and_cell(bad.data(), static_cast<int>(bad.size()), cell, &status);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].substr(0, 5), "ERROR");
    EXPECT_NE(g_shown[0].find("Unknown space group name: Q 9/z"), std::string::npos);
    set_show_message_handler(nullptr);
    clear_datasets(datasets);
    crystal_phase_release();
}

}  // namespace
}  // namespace zarn
