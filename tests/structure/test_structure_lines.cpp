// The free-form model file (.fra): atom lines with three to five numbers,
// comments, labels that are or are not element symbols, and the errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/test_support.h"
#include "crystal/elements.h"
#include "structure/structure_lines.h"

namespace zarn {
namespace {

void write_text(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

class StructureLines : public ::testing::Test {
protected:
    void SetUp() override {
        ERROR_TYPE error;
        read_atom_properties((testing::shared_data() / "support" / "AtomProperties.xen").string(), error);
        ASSERT_FALSE(error.error) << error.message;
        dir_ = testing::fresh_temp_dir("structure_lines");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(StructureLines, AtomLinesCommentsAndGivenFlags) {
    const auto file = dir_ / "model.fra";
    write_text(file,
                        "> a comment\n"
                        "Pb  0.1875 0.25 0.1667 1.4 1.0\n"
                        "\n"
                        "  ! another comment\n"
                        "S 0.0654 0.25 0.6845 0.9\n"
                        "O12 0.9075 0.25 0.5950 label-ends-the-numbers 7 7\n");
    atom_list atoms;
    bool b = true, occ = true;
    ERROR_TYPE error;
    read_structure_lines(file.string(), atoms, b, occ, error);
    ASSERT_FALSE(error.error) << error.message;
    ASSERT_EQ(atoms.size(), 3);
    EXPECT_EQ(atoms(1).label, "Pb");
    EXPECT_FLOAT_EQ(atoms(1).x, 0.1875f);
    EXPECT_FLOAT_EQ(atoms(1).b_iso, 1.4f);
    EXPECT_FLOAT_EQ(atoms(2).z, 0.6845f);
    EXPECT_FLOAT_EQ(atoms(2).b_iso, 0.9f);
    EXPECT_FLOAT_EQ(atoms(3).occupancy, 1.0f);
    // Element symbols give the table entry; a label such as O12 gives 0.
    EXPECT_EQ(atoms(1).element_index, element_index_of_symbol("Pb"));
    EXPECT_GT(atoms(1).element_index, 0);
    EXPECT_EQ(atoms(3).element_index, 0);
    // B and occupancy count as given only when every line gives them.
    EXPECT_FALSE(b);
    EXPECT_FALSE(occ);
}

TEST_F(StructureLines, Errors) {
    atom_list atoms;
    bool b = false, occ = false;
    ERROR_TYPE error;
    read_structure_lines((dir_ / "missing.fra").string(), atoms, b, occ, error);
    ASSERT_TRUE(error.error);
    EXPECT_EQ(error.message.rfind("Cannot open: " + (dir_ / "missing.fra").string() + "\nMessage: ", 0), 0u)
        << error.message;

    write_text(dir_ / "empty.fra", "> only a comment\n\n");
    read_structure_lines((dir_ / "empty.fra").string(), atoms, b, occ, error);
    EXPECT_EQ(error.message, "Cannot read file " + (dir_ / "empty.fra").string());

    // Line numbers count every physical line; the atoms before stay.
    write_text(dir_ / "bad.fra", "C 0 0 0 2 1\n\nN 0.5 0.5\n");
    read_structure_lines((dir_ / "bad.fra").string(), atoms, b, occ, error);
    EXPECT_EQ(error.message, "Error on reading line 3 in file " + (dir_ / "bad.fra").string());
    ASSERT_EQ(atoms.size(), 2);
    EXPECT_EQ(atoms(1).label, "C");
}

}  // namespace
}  // namespace zarn
