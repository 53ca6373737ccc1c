// The block reader on files that used to lose or shift values: quoted loop
// words, long lines, rows over two lines and loops with too many tags.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "pattern/cif_frm.h"
#include "pattern/fileutil.h"

namespace {

using namespace zarn;
namespace fs = std::filesystem;

struct block_case {
    std::string name;
    std::string text;
    std::vector<std::string> operators;  // expected operator texts
    std::vector<float> z;                // expected _atom_site_fract_z column
    bool error = false;                  // the block's status holds an error
};

void PrintTo(const block_case& c, std::ostream* os) { *os << c.name; }

std::string long_line_block() {
    std::string s = "data_long\n_cell_length_a 5.0" + std::string(1990, ' ') + "\n";
    s += "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";
    // One line of 2,000 characters holding many rows: each row must stay whole.
    std::string line;
    for (int k = 0; line.size() < 2000; ++k) line += "C" + std::to_string(k) + " 0.1 0.2 0.3" + std::to_string(k % 10) + " ";
    return s + line + "\n";
}

std::string many_tags_block(int tags) {
    std::string s = "data_wide\nloop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";
    for (int k = 4; k < tags; ++k) s += "_other_tag_" + std::to_string(k) + "\n";
    for (int row = 0; row < 2; ++row) {
        s += "A" + std::to_string(row) + " 0.1 0.2 0." + std::to_string(row + 5);
        for (int k = 4; k < tags; ++k) s += " x";
        s += "\n";
    }
    return s;
}

std::vector<float> long_line_z() {
    std::vector<float> z;
    std::string line;
    for (int k = 0; line.size() < 2000; ++k) {
        line += "C" + std::to_string(k) + " 0.1 0.2 0.3" + std::to_string(k % 10) + " ";
        z.push_back(std::stof("0.3" + std::to_string(k % 10)));
    }
    return z;
}

class CifBlockFaults : public ::testing::TestWithParam<block_case> {};

TEST_P(CifBlockFaults, ValuesStayInTheirColumns) {
    const block_case& c = GetParam();
    static const fs::path dir = zarn::testing::fresh_temp_dir("cifblock");
    const fs::path path = dir / (c.name + ".cif");
    std::ofstream(path, std::ios::binary) << c.text;
    FILE_HANDLE h;
    open_file_handle(h, path.string());
    ASSERT_TRUE(file_handle_ok(h));
    cif_item_table items;
    init_cif_items(items);
    bool more = true;
    std::string name;
    ERROR_TYPE st;
    read_cif_block(items, file_handle_unit(h), more, name, st);
    EXPECT_EQ(st.error, c.error) << st.message;
    if (c.error) {
        EXPECT_NE(st.message.find("200"), std::string::npos) << st.message;
    }
    auto item = [&](const char* tag) -> const CIFWORD_TYPE& {
        return items[static_cast<std::size_t>(cif_item_position(tag, items) - 1)];
    };
    const CIFWORD_TYPE& ops = item("_symmetry_equiv_pos_as_xyz");
    ASSERT_EQ(ops.count, static_cast<int>(c.operators.size()));
    for (std::size_t k = 0; k < c.operators.size(); ++k) EXPECT_EQ(ops.texts[k], c.operators[k]);
    const CIFWORD_TYPE& z = item("_atom_site_fract_z");
    ASSERT_EQ(z.count, static_cast<int>(c.z.size()));
    for (std::size_t k = 0; k < c.z.size(); ++k) EXPECT_FLOAT_EQ(z.values[k], c.z[k]) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, CifBlockFaults,
    ::testing::Values(
        block_case{"double_quoted_operators",
                   "data_q\nloop_\n_symmetry_equiv_pos_id\n_symmetry_equiv_pos_as_xyz\n1 \"x, y, z\"\n"
                   "2 \"x, 1/2+y, z\"\n3 'x,y,-z'\n"
                   "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_z\n\"O 1\" O 0.25\n"
                   "'O''2' O 0.5\n",
                   {"x, y, z", "x, 1/2+y, z", "x,y,-z"},
                   {0.25f, 0.5f}},
        block_case{"rows_over_two_lines",
                   "data_r\nloop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
                   "_atom_site_fract_z\nPb1 0.1\n0.2 0.3 O1\n0.4 0.5\n0.6\n",
                   {},
                   {0.3f, 0.6f}},
        block_case{"lines_of_2000_characters", long_line_block(), {}, long_line_z()},
        block_case{"loop_of_200_tags", many_tags_block(200), {}, {0.5f, 0.6f}},
        block_case{"loop_of_300_tags", many_tags_block(300), {}, {0.5f, 0.6f}, true}),
    [](const ::testing::TestParamInfo<block_case>& info) { return info.param.name; });

TEST(CifBlockFaults, LongSingleItemLineKeepsItsValue) {
    static const fs::path dir = zarn::testing::fresh_temp_dir("cifblock_item");
    const fs::path path = dir / "item.cif";
    std::ofstream(path, std::ios::binary) << "data_a\n" << std::string(300, ' ') << "_cell_length_b 7.5\n";
    FILE_HANDLE h;
    open_file_handle(h, path.string());
    cif_item_table items;
    init_cif_items(items);
    bool more = false;
    std::string name;
    ERROR_TYPE st;
    read_cif_block(items, file_handle_unit(h), more, name, st);
    const CIFWORD_TYPE& b = items[static_cast<std::size_t>(cif_item_position("_cell_length_b", items) - 1)];
    ASSERT_TRUE(b.found);
    EXPECT_FLOAT_EQ(b.values[0], 7.5f);
}

}  // namespace
