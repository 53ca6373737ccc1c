// The atom set: copies between the working arrays, the model block and its
// saved copy, the peak coordinates lists, and the counts list of the pattern.
#include <bit>

#include "crystal/atomi.h"
#include "store/counts_list.h"
#include "store/model_lists.h"
#include "store_test_support.h"

namespace zarn {
namespace {

using testing::message_shown;
using testing::real_word;

class ModelLists : public testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        model_block_release();
        atomi_module().work_atom_capacity = 2500;
        alloc_atomi_arrays(1);
    }
    void TearDown() override {
        model_block_release();
        alloc_atomi_arrays(1);
        atomi_module().work_atom_count = 0;
        StoreTest::TearDown();
    }
    void atoms(const std::vector<std::int32_t>& codes) {
        atomi_state& a = atomi_module();
        a.work_atom_count = static_cast<int>(codes.size());
        for (std::size_t k = 0; k < codes.size(); ++k) {
            a.work_element_code[k] = codes[k];
            a.work_fragment[k] = static_cast<int>(k) + 3;
            a.work_label[k] = "ATOM" + std::to_string(k) + "_long_label";
            a.work_coords[k] = {0.1f * static_cast<float>(k), 0.25f, 0.5f, 99.5f, 1.0f};
        }
        a.work_bond_pairs[0] = 2;
        for (int w = 1; w <= 6; ++w) a.work_bond_pairs[static_cast<std::size_t>(w)] = 10 + w;
    }
};

TEST_F(ModelLists, AtomCodesAndLabelsThroughThePeakList) {
    atoms({612, -600, 600, 5});
    model_scalars& s = model_block_module().scalars;
    s.source_set_number = 17;
    s.reals = {real_word(1.5f), real_word(-2.0f), real_word(3.25f)};
    s.integers = {7, -8};
    s.matrix = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    s.grid_divisions = {24, 32, 40};
    ASSERT_TRUE(store_peak_list(1));
    EXPECT_EQ(list_store().ws_next_free, 1);
    EXPECT_EQ(model_block_module().peak_preamble_length, 30);
    int serial, address, end, preamble, total = 0;
    query_list_index(15, serial, address, end, preamble, total);
    EXPECT_EQ(total, 30000);
    const std::vector<std::int32_t> w = words_on_file();
    auto at = [&](int k) { return w[static_cast<std::size_t>(address + k - 1)]; };
    EXPECT_EQ(at(31), 6);    // S of 612
    EXPECT_EQ(at(33), 12);   // U
    EXPECT_EQ(at(31 + 15), 6);
    EXPECT_EQ(at(33 + 15), 0);  // -600: U = 0
    EXPECT_EQ(at(31 + 45), 5);
    EXPECT_EQ(at(20), real_word(-1.0f));  // the matrix by rows: element (1, 2), from column order

    atomi_state& a = atomi_module();
    a.work_atom_count = 0;
    a.work_bond_pairs[0] = 0;
    s = model_scalars{};
    int start = 501, flag = -1;
    list_store().ws_next_free = 1;
    ASSERT_TRUE(load_peak_list(start, flag));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(a.work_atom_count, 4);
    EXPECT_EQ(a.work_element_code[0], 612);
    EXPECT_EQ(a.work_element_code[1], -600);
    EXPECT_EQ(a.work_element_code[2], -600);  // 600 comes back as -600
    EXPECT_EQ(a.work_element_code[3], -500);  // 5 comes back as -500
    EXPECT_EQ(a.work_label[1], "ATOM1_lo        ");
    EXPECT_EQ(a.work_fragment[2], 5);
    EXPECT_FLOAT_EQ(a.work_coords[3][3], 99.5f);
    EXPECT_EQ(a.work_bond_pairs[6], 16);
    EXPECT_EQ(s.source_set_number, 17);
    EXPECT_EQ(s.integers[1], -8);
    EXPECT_EQ(s.matrix[3], -1.0f);
    EXPECT_EQ(s.grid_divisions[2], 40);
    // The block mirrors the loaded set.
    EXPECT_EQ(model_block_module().block.count, 4);
    EXPECT_EQ(list_loaded(15), 1);

    // Flag 0 leaves the species table out, and loading leaves the working table alone.
    a.work_bond_pairs[1] = -1;
    ASSERT_TRUE(store_peak_list(0));
    a.work_bond_pairs[1] = 55;
    start = 0;
    list_store().ws_next_free = 1;
    ASSERT_TRUE(load_peak_list(start, flag));
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(a.work_bond_pairs[1], 55);
    // The copy keeps type 30 in word 2.
    list_store().ws_next_free = 1;
    ASSERT_TRUE(store_peak_list_copy());
    query_list_index(30, serial, address, end, preamble, total);
    EXPECT_EQ(words_on_file()[static_cast<std::size_t>(address + 1)], real_word(30.0f));
}

TEST_F(ModelLists, ASetThatDoesNotFitIsRefused) {
    atomi_state& a = atomi_module();
    a.work_atom_count = 2000;  // 30 + 15 × 2000 words
    EXPECT_FALSE(store_peak_list(0));
    EXPECT_TRUE(message_shown("more than the 30000 of a peak list"));
    EXPECT_EQ(list_address(15), -1);
    a.work_atom_count = 2501;
    EXPECT_FALSE(copy_atoms_to_model_block(0));
    a.work_atom_count = 0;
    ASSERT_TRUE(store_peak_list(0));  // the preamble alone, still 30000 words
    int start = 1, flag = 0;
    a.work_atom_count = 9;
    ASSERT_TRUE(load_peak_list(start, flag));
    EXPECT_EQ(a.work_atom_count, 0);
}

TEST_F(ModelLists, BlockAndSavedCopyRoundTrips) {
    atoms({800, 1400});
    model_scalars& s = model_block_module().scalars;
    s.phase_set_number = 16777216;
    s.integers = {-16777216, 3};
    ASSERT_TRUE(store_current_atoms(2, 1));
    EXPECT_EQ(s.model_atom_count, 2);
    ASSERT_TRUE(save_atom_set_copy());
    EXPECT_EQ(list_loaded(30), 1);
    atoms({1});
    ASSERT_TRUE(store_current_atoms(1, 0));
    ASSERT_TRUE(restore_atom_set_copy());
    atomi_state& a = atomi_module();
    a.work_bond_pairs[0] = 0;
    s = model_scalars{};
    int count = 0, flag = 0;
    ASSERT_TRUE(restore_current_atoms(count, 0, flag));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(s.phase_set_number, 16777216);
    EXPECT_EQ(s.integers[0], -16777216);
    EXPECT_EQ(a.work_element_code[1], 1400);
    EXPECT_EQ(a.work_label[0], "ATOM0_long_label");  // 16 characters kept whole
    EXPECT_EQ(a.work_bond_pairs[0], 2);
    int set = 0;
    ASSERT_TRUE(hand_over_saved_atoms(count, 0, set, flag));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(set, 16777216);
    EXPECT_EQ(model_block_module().dm_set.code[1], 1400);
    // An empty set still marks a model; taking an empty block back does not.
    atomi_module().work_atom_count = 0;
    clear_list_loaded_flags();
    ASSERT_TRUE(copy_atoms_to_model_block(0));
    EXPECT_EQ(list_loaded(15), 1);
    clear_list_loaded_flags();
    ASSERT_TRUE(copy_model_block_to_atoms(flag));
    EXPECT_EQ(list_loaded(15), 0);
}

TEST_F(ModelLists, ShortPeakListAlwaysCarriesTheSpeciesTable) {
    atoms({612, 700});
    model_block_module().scalars.phase_set_number = 12;
    ASSERT_TRUE(store_short_peak_list());
    atomi_module().work_atom_count = 0;
    atomi_module().work_bond_pairs[3] = 0;
    model_block_module().scalars.phase_set_number = 0;
    list_store().ws_next_free = 1;
    ASSERT_TRUE(load_short_peak_list());
    EXPECT_EQ(atomi_module().work_atom_count, 2);
    EXPECT_EQ(atomi_module().work_element_code[1], -700);
    EXPECT_EQ(atomi_module().work_bond_pairs[3], 13);
    EXPECT_EQ(model_block_module().scalars.phase_set_number, 12);
    EXPECT_EQ(model_block_module().block.flag, 1.0f);
    put_peak_record(500, 15);
    EXPECT_EQ(ws_word(500), 7);
}

TEST_F(ModelLists, CountsListCarriesThePatternAndTheSetUp) {
    data_modules_state& m = data_modules();
    m.pattern_point_count = 5;
    m.pattern_count_table.assign(35, 0.0f);
    for (int i = 1; i <= 5; ++i) {
        m.pattern_count_table[static_cast<std::size_t>(i - 1)] = 10.0f + static_cast<float>(i);        // 2θ
        m.pattern_count_table[static_cast<std::size_t>(5 + i - 1)] = 100.0f * static_cast<float>(i);  // counts
        m.pattern_count_table[static_cast<std::size_t>(30 + i - 1)] = 10.5f + static_cast<float>(i);  // column 7
    }
    extraction_setup_state& e = extraction_setup();
    e.profile_kind = 4;
    e.interval_entries = 7;
    e.intervals[9].scale = 2.5f;
    e.r_profile = 12.5f;
    ASSERT_TRUE(store_counts_list(5));
    int serial, address, end, preamble, total = 0;
    query_list_index(37, serial, address, end, preamble, total);
    EXPECT_EQ(total, 11 * 5 + 331);
    const std::vector<std::int32_t> w = words_on_file();
    EXPECT_EQ(w[static_cast<std::size_t>(address + 2)], real_word(1.0f));  // the serial
    EXPECT_EQ(w[static_cast<std::size_t>(address + 308)], real_word(12.5f));
    EXPECT_EQ(w[static_cast<std::size_t>(address + 320 + 55)], real_word(11111.0f));  // the closing record
    e = extraction_setup_state{};
    int n = 0;
    ASSERT_TRUE(open_counts_list(n));
    EXPECT_EQ(n, 5);
    EXPECT_EQ(e.profile_kind, 4);
    EXPECT_EQ(e.interval_entries, 7);
    EXPECT_FLOAT_EQ(e.intervals[9].scale, 2.5f);
    EXPECT_EQ(list_store().ws_next_free, 344);
    std::array<float, 9> rec{};
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(read_next_count_record(rec));
        EXPECT_EQ(rec[0], 10.0f + static_cast<float>(i));
        EXPECT_EQ(rec[1], 100.0f * static_cast<float>(i));
        EXPECT_EQ(rec[3], 10.5f + static_cast<float>(i));
        EXPECT_EQ(rec[7], 0.0f);
        EXPECT_EQ(rec[8], 0.0f);
    }
    EXPECT_FALSE(read_next_count_record(rec));  // no sixth point
    EXPECT_FALSE(store_counts_list(6));        // more points than the pattern holds
    m.pattern_point_count = 0;
    m.pattern_count_table.clear();
    ASSERT_TRUE(store_counts_list(0));
    ASSERT_TRUE(open_counts_list(n));
    EXPECT_EQ(n, 0);
    extraction_setup_release();
}

}  // namespace
}  // namespace zarn
