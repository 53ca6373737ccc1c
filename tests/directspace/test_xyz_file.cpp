// XYZ structure files: the written layout, the round trip through a cell and
// the reader's errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/crystal_tables.h"
#include "common/test_support.h"
#include "crystal/elements.h"
#include "crystal/molecular_geometry.h"
#include "crystal/unit_cell.h"
#include "directspace/zmatrix/xyz_file.h"

namespace zarn {
namespace {

class XyzFile : public ::testing::Test {
protected:
    void SetUp() override { testing::load_support_tables(); }
    std::filesystem::path dir = testing::fresh_temp_dir("xyz");
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path file_with(const std::string& text) {
        const auto path = dir / "in.xyz";
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(XyzFile, WrittenAtomsReadBackThroughTheCell) {
    const CELL_TYPE cell = cell_from_parameters({5, 7, 9, 80, 100, 110});
    atom_list atoms;
    atoms.allocate(2);
    atoms(1).element_index = element_index_of_symbol("C");
    atoms(1).x = 0.1f, atoms(1).y = 0.2f, atoms(1).z = 0.3f;
    atoms(2).element_index = element_index_of_symbol("Cl");
    atoms(2).x = -0.4f, atoms(2).y = 0.9f, atoms(2).z = 0.05f;
    const auto path = dir / "out.xyz";
    ASSERT_TRUE(write_xyz_file(path, atoms, cell, "Structure test   "));
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "2");
    EXPECT_EQ(lines[1], "Structure test");
    EXPECT_EQ(lines[2].size(), 35u);
    EXPECT_EQ(lines[2].substr(0, 3), "C  ");
    EXPECT_EQ(lines[3].substr(0, 3), "Cl ");
    const vec3 c = matrix_times_point(cell.cell_orthogonalisation_matrix(), {0.1f, 0.2f, 0.3f});
    EXPECT_NEAR(std::stof(lines[2].substr(3, 10)), c[0], 1e-5f);

    atom_list back;
    ERROR_TYPE error;
    read_xyz_file(path, cell, back, error);
    ASSERT_FALSE(error.error) << error.message;
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back(2).label, "Cl");
    EXPECT_EQ(element_z(back(2).element_index), 17);
    for (std::int32_t i = 1; i <= 2; ++i) {
        const vec3 a = matrix_times_point(cell.cell_orthogonalisation_matrix(), atom_position(atoms(i)));
        const vec3 b = matrix_times_point(cell.cell_orthogonalisation_matrix(), atom_position(back(i)));
        EXPECT_LT(cartesian_distance(a, b), 2e-5f);
    }
}

TEST_F(XyzFile, ReaderAcceptsShortFilesAndNamesBadLines) {
    const CELL_TYPE cell = cell_from_parameters({10, 10, 10, 90, 90, 90});
    struct xyz_case {
        std::string text, message;
        std::int32_t atoms;
    };
    for (const xyz_case& c : {xyz_case{"0\nt\n", "Cannot read this file", 0},
                              xyz_case{"two\nt\n", "Error on reading line 1", 0},
                              xyz_case{"", "Error on reading line 1", 0},
                              xyz_case{"3\nt\nC 1 2 3\ncl 0 0 1\n", "", 2},
                              xyz_case{"-2\nt\n", "", 0},
                              xyz_case{"2\nt\nC1 1 2 3\n", "Error on reading line 3", 0},
                              xyz_case{"2\nt\nC 1 2 3\nCar 1 2 3\n", "Error on reading line 4", 0},
                              xyz_case{"2\nt\nC 1 2 3\n\n", "Error on reading line 4", 0},
                              xyz_case{"1\nt\nC 1 2 3 -1\n", "Error on reading line 3", 0},
                              xyz_case{"2000000000\nt\nXx 1 2 3\n", "", 1}}) {
        atom_list atoms;
        ERROR_TYPE error;
        read_xyz_file(file_with(c.text), cell, atoms, error);
        EXPECT_EQ(error.message, c.message) << c.text;
        if (c.message.empty()) {
            EXPECT_EQ(atoms.size(), c.atoms) << c.text;
        }
    }
    atom_list atoms;
    ERROR_TYPE error;
    read_xyz_file(file_with("1\nt\ncl 1 2 3\n"), cell, atoms, error);
    EXPECT_EQ(element_z(atoms(1).element_index), 17);
    EXPECT_NEAR(atoms(1).z, 0.3f, 1e-6f);
    read_xyz_file(dir / "none.xyz", cell, atoms, error);
    EXPECT_EQ(error.message.rfind("Cannot open: " + (dir / "none.xyz").string() + "\nMessage: ", 0), 0u);
}

}  // namespace
}  // namespace zarn
