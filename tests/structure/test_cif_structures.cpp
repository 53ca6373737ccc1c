// CIF structures against gemmi and the block status codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/crystal_tables.h"
#include "common/test_support.h"
#include "crystal/elements.h"
#include "structure/cif_structures.h"
#include "structure/structure_cif.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;

class CifStructures : public ::testing::Test {
protected:
    void SetUp() override {
        testing::load_support_tables();
    }
    fs::path fixture(const std::string& name, const std::string& text) {
        static const fs::path dir = testing::fresh_temp_dir("cifstruct");
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    void read(const fs::path& p, const cif_read_options& options = {}) {
        read_cif_structures(p.string(), phases, count, false, default_cell(), statuses, options);
    }
    std::vector<CRYSTAL_PHASE_T> phases;
    std::vector<ERROR_TYPE> statuses;
    int count = 0;
};

// Sites, cell and group number of gemmi's reading of the same file.
TEST_F(CifStructures, PbSO4FilesAgreeWithGemmi) {
    for (const char* name : {"PbSO4-Wyckoff.cif", "PbSO4-COD-1528837.cif"}) {
        SCOPED_TRACE(name);
        const fs::path path = testing::shared_file(fs::path("powder") / "pbso4" / name);
        std::istringstream truth(testing::run_python(
            "import gemmi\n"
            "s = gemmi.read_small_structure(r'" + path.string() + "')\n"
            "c = s.cell\n"
            "print(c.a, c.b, c.c, c.alpha, c.beta, c.gamma, s.find_spacegroup().number, len(s.sites))\n"
            "for a in s.sites: print(a.label, a.element.name, a.fract.x, a.fract.y, a.fract.z, a.u_iso, a.occ)\n"));
        read(path);
        ASSERT_EQ(count, 1);
        ASSERT_FALSE(statuses[0].error) << statuses[0].message;
        const CRYSTAL_PHASE_T& p = phases[0];
        cell6 cell{};
        int number = 0, sites = 0;
        for (float& v : cell) truth >> v;
        truth >> number >> sites;
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(p.cell.cell_parameters()[static_cast<std::size_t>(i)], cell[static_cast<std::size_t>(i)], 1e-4);
        EXPECT_EQ(p.space_group.number, number);
        ASSERT_EQ(p.atoms.size(), sites);
        for (std::int32_t k = 1; k <= sites; ++k) {
            std::string label, element;
            float x, y, z, u, occ;
            truth >> label >> element >> x >> y >> z >> u >> occ;
            const ATOM_TYPE& a = p.atoms(k);
            EXPECT_EQ(a.label, label);
            EXPECT_EQ(element_z(a.element_index), element_z(element_index_of_symbol(element))) << label;
            EXPECT_NEAR(a.x, x, 1e-5);
            EXPECT_NEAR(a.y, y, 1e-5);
            EXPECT_NEAR(a.z, z, 1e-5);
            EXPECT_NEAR(a.b_iso, 78.95684f * u, 1e-4) << label;
            EXPECT_NEAR(a.occupancy, occ, 1e-6);
        }
    }
}

TEST_F(CifStructures, UisoAnisoAndSkippedRows) {
    const std::string text =
        "data_one\n_cell_length_a 5\n_cell_length_b 6\n_cell_length_c 7\n_cell_angle_alpha 90\n"
        "_cell_angle_beta 90\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'P 1'\n"
        "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
        "_atom_site_U_iso_or_equiv\nO1 0.1 0.2 0.3 0.010\nC1 0.1 ? 0.3 0.01\nN1 0.1 0.2 ? 0.01\n"
        "S1 0.4 0.5 0.6 ?\nCl1 0.4 0.5 0.7 ?\n"
        "loop_\n_atom_site_aniso_label\n_atom_site_aniso_B_11\n_atom_site_aniso_B_22\n_atom_site_aniso_B_33\n"
        "_atom_site_aniso_B_12\n_atom_site_aniso_B_13\n_atom_site_aniso_B_23\nS1 1.0 2.0 3.0 0 0 0\n";
    read(fixture("one.cif", text));
    ASSERT_EQ(count, 1);
    EXPECT_FALSE(statuses[0].error);
    EXPECT_NE(statuses[0].message.find("without z"), std::string::npos) << statuses[0].message;
    const atom_list& atoms = phases[0].atoms;
    ASSERT_EQ(atoms.size(), 3);  // C1 has no y, N1 no z
    EXPECT_NEAR(atoms(1).b_iso, 0.7896f, 1e-4);
    EXPECT_EQ(atoms(2).label, "S1");
    // B_ij a*_i a*_j / 4 for an orthogonal cell.
    EXPECT_NEAR(atoms(2).aniso[0], 1.0f / 25.0f / 4.0f, 1e-7);
    EXPECT_NEAR(atoms(2).aniso[1], 2.0f / 36.0f / 4.0f, 1e-7);
    EXPECT_NEAR(atoms(2).aniso[2], 3.0f / 49.0f / 4.0f, 1e-7);
    EXPECT_NEAR(atoms(2).b_iso, 2.0f, 1e-5);  // the mean of the diagonal B
    EXPECT_FLOAT_EQ(atoms(3).b_iso, 3.0f);    // chlorine's default
}

struct code_case {
    std::string name;
    std::string text;
    std::int32_t code;
    bool error;
    std::string message;
};
void PrintTo(const code_case& c, std::ostream* os) { *os << c.name; }

class CifStatusCodes : public CifStructures, public ::testing::WithParamInterface<code_case> {};

const std::string atom_loop = "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nFe1 0.1 0.2 0.3\n";
const std::string full_cell =
    "_cell_length_a 5\n_cell_length_b 6\n_cell_length_c 7\n_cell_angle_alpha 90\n_cell_angle_beta 90\n"
    "_cell_angle_gamma 90\n";

TEST_P(CifStatusCodes, CodeAndKind) {
    const code_case& c = GetParam();
    read(fixture(c.name + ".cif", c.text));
    ASSERT_GE(count, 1);
    const ERROR_TYPE& s = statuses[static_cast<std::size_t>(count - 1)];
    EXPECT_EQ(s.code, c.code) << s.message;
    EXPECT_EQ(s.error, c.error) << s.message;
    EXPECT_EQ(s.message, c.message);
    cif_read_options strict;
    strict.mode = "strict";
    read(fixture(c.name + "_s.cif", c.text), strict);
    EXPECT_TRUE(statuses[static_cast<std::size_t>(count - 1)].error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CifStatusCodes,
    ::testing::Values(
        code_case{"missing_group", "data_a\n" + full_cell + atom_loop, 1001, false, "Missing space group!"},
        code_case{"unknown_name", "data_a\n" + full_cell + "_symmetry_space_group_name_H-M 'Q 9'\n" + atom_loop, 1002,
                  false, "Unknown space group name: Q 9"},
        code_case{"missing_cell", "data_a\n_symmetry_space_group_name_H-M 'P 1'\n" + atom_loop, 1003, false,
                  "Missing cell parameters"},
        code_case{"no_structure", "data_a\n_journal_year 2020\n", 1004, true,
                  "Problems reading a CIF file: no structure found!"}),
    [](const ::testing::TestParamInfo<code_case>& info) { return info.param.name; });

TEST_F(CifStructures, CubicCellCompletedAndFileThatDoesNotOpen) {
    read(fixture("cubic.cif", "data_c\n_cell_length_a 4.2\n_symmetry_space_group_name_H-M 'F m -3 m'\n" + atom_loop));
    ASSERT_EQ(count, 1);
    EXPECT_FALSE(statuses[0].warning) << statuses[0].message;
    const cell6 p = phases[0].cell.cell_parameters();
    EXPECT_FLOAT_EQ(p[1], 4.2f);
    EXPECT_FLOAT_EQ(p[2], 4.2f);
    EXPECT_FLOAT_EQ(p[5], 90.0f);
    EXPECT_EQ(phases[0].space_group.number, 225);
    EXPECT_EQ(element_z(phases[0].atoms(1).element_index), 26);  // from the label Fe1

    read("/nonexistent/none.cif");
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(phases.empty());
    EXPECT_EQ(statuses[0].message.rfind("Cannot open: /nonexistent/none.cif\nMessage: ", 0), 0u);
}

}  // namespace
}  // namespace zarn
