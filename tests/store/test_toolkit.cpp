// The store's toolkit: record operations on the reflections list, the entry
// table list, numeric and sort routines, the index printer, the weighting
// schemes, the atomic-parameters list and the card-image input.
#include <bit>
#include <cmath>
#include <fstream>
#include <sstream>

#include "store/atomic_parameters.h"
#include "store/card_input.h"
#include "store/model_lists.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "store/store_toolkit.h"
#include "store/weighting_scheme.h"
#include "store_test_support.h"

namespace zarn {
namespace {

using testing::message_shown;
using testing::StoreTest;

// A reflections list of n records whose restriction codes and real phases are given.
void phase_list(const std::vector<std::pair<int, float>>& codes_and_theta) {
    riflessi_release();
    riflessi_state& r = riflessi_module();
    r.refl_count = static_cast<int>(codes_and_theta.size());
    alloc_riflessi_arrays(1);
    for (int i = 1; i <= r.refl_count; ++i) {
        r.refl_hkl_codes(i, 1) = i;
        r.refl_hkl_codes(i, 4) = 1;
        r.refl_intensities(i, 2) = 0.5f;
        r.refl_aux2(i) = 2.0f;
        r.refl_aux3(i) = 0.25f;
    }
    ASSERT_TRUE(create_reflection_list());
    ASSERT_TRUE(open_reflection_list());
    reflection_record rec{};
    std::int32_t status = 0;
    for (const auto& [code, theta] : codes_and_theta) {
        ASSERT_EQ(next_list_record(status, rec), 0);
        rec[9] = static_cast<float>(code);
        rec[12] = theta;
        ASSERT_TRUE(rewrite_list_record(0, rec));
    }
    ASSERT_TRUE(flush_store_pages());
}

std::vector<float> phases_on_list() {
    std::vector<float> out;
    list_store().ws_next_free = 1;
    EXPECT_TRUE(open_reflection_list());
    reflection_record rec{};
    std::int32_t status = 0;
    while (next_list_record(status, rec) == 0) out.push_back(rec[8]);
    return out;
}

TEST_F(StoreTest, RestrictedPhasesSnapToTheirAllowedValues) {
    phase_list({{1, 123.7f}, {3, 100.0f}, {3, 120.0f}, {13, 0.0f}});
    const auto listing = dir_ / "fort.77";
    ASSERT_TRUE(fio::open_unit(77, listing, fio::open_mode::replace));
    list_store().ws_next_free = 1;
    ASSERT_TRUE(snap_restricted_phases());
    const long end_before = reflection_list_module().write_cursor;
    fio::close_unit(77);
    EXPECT_EQ(phases_on_list(), (std::vector<float>{123, 30, 210, 360}));
    std::ifstream in(listing);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "   1   0   0    2.00    0.50 123");
    // The phase rewrite: one phase per record, the end record where it was.
    const std::vector<std::int32_t> phases{5, 6, 7, 8};
    list_store().ws_next_free = 1;
    ASSERT_TRUE(rewrite_reflection_phases(phases));
    EXPECT_EQ(reflection_list_module().write_cursor, end_before);
    EXPECT_EQ(phases_on_list(), (std::vector<float>{5, 6, 7, 8}));
    EXPECT_FALSE(rewrite_reflection_phases(std::vector<std::int32_t>{1}));
    riflessi_release();
}

TEST_F(StoreTest, RowsOfRealsRoundTripThroughTheList) {
    phase_list({{1, 10.0f}, {13, 20.0f}, {5, 30.0f}});
    list_store().ws_next_free = 1;
    ASSERT_TRUE(open_reflection_list());
    std::vector<float> rows(12 * 4, -1.0f);
    ASSERT_TRUE(copy_reflections_to_rows(0, 9, 1, rows));
    EXPECT_EQ(rows[0], 1.0f);
    EXPECT_EQ(rows[12 + 6], 20.0f);           // row word 7 = the flag-vector value (record word 13)
    EXPECT_EQ(rows[11], 0.0f + 10 + 100 * 250);  // packed status of aux 3 = 0.25
    EXPECT_EQ(rows[36], 512.0f);              // the sentinel after the last row
    rows[4] = 9.5f;                           // a new σ for record 1
    ASSERT_TRUE(copy_rows_to_reflections(1, 9, 1, rows));
    list_store().ws_next_free = 1;
    ASSERT_TRUE(open_reflection_list());
    reflection_record rec{};
    std::int32_t status = -1;
    ASSERT_EQ(next_list_record(status, rec), 0);
    EXPECT_EQ(rec[10], 9.5f);
    EXPECT_FLOAT_EQ(rec[17], 0.25f);
    EXPECT_EQ(status, 0);
    std::vector<float> small(12);
    list_store().ws_next_free = 1;
    ASSERT_TRUE(open_reflection_list());
    EXPECT_FALSE(copy_reflections_to_rows(0, 9, 0, small));
    riflessi_release();
}

TEST_F(StoreTest, EntryTableListMarksUnusedEntriesFree) {
    store_toolkit_release();
    ASSERT_TRUE(init_entry_table_list());
    entry_table_state& e = store_toolkit().entry_table;
    list_store().ws_next_free = 1;
    ASSERT_TRUE(load_entry_table_list());
    EXPECT_EQ(e.used, 0);
    EXPECT_FLOAT_EQ(e.entries[499][1], -9999.9f);
    EXPECT_FLOAT_EQ(e.entries[0][3], 100.0f);
    e.used = 500;
    e.entries[499][1] = 4.0f;
    ASSERT_TRUE(store_entry_table_list());
    list_store().ws_next_free = 1;
    ASSERT_TRUE(load_entry_table_list());
    EXPECT_FLOAT_EQ(e.entries[499][1], 4.0f);
    // List 18 is never written: the block is still derived, with t = 0.
    list_store().ws_next_free = 1000;
    EXPECT_FALSE(fetch_list_18_parameters());
    EXPECT_EQ(e.list18[7], 1000);
    store_toolkit_release();
}

TEST(StoreToolkit, SortsMatricesAndInversion) {
    std::vector<std::int32_t> rec{3, 1, 1, 2, 3, 3, 2, 4};  // four records of two words
    int key = 0;
    sort_integer_records(rec, 1, 4, 2, key);
    EXPECT_EQ(rec, (std::vector<std::int32_t>{1, 2, 2, 4, 3, 1, 3, 3}));  // equal keys keep their order
    key = -1;
    sort_integer_records(rec, 1, 4, 2, key);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(rec[0], 3);
    std::vector<float> reals{0.5f, -1.0f};
    key = 0;
    sort_real_records(reals, 1, 1, 2, key);
    EXPECT_EQ(reals[0], 0.5f);

    std::array<float, 9> id{1, 0, 0, 0, 1, 0, 0, 0, 1}, swap{0, 1, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 3> b{1, 2, 3};
    float det = 0;
    auto a = id;
    invert_small_matrix(a, 3, b, 1, det);
    EXPECT_EQ(a, id);
    EXPECT_EQ(det, 1.0f);
    a = swap;
    invert_small_matrix(a, 3, b, 1, det);
    EXPECT_EQ(a, swap);
    EXPECT_EQ(det, -1.0f);
    EXPECT_EQ(b, (std::array<float, 3>{2, 1, 3}));

    std::array<float, 6> m{1, 2, 3, 4, 5, 6}, n{1, 0, 2, 1, 0, 3};  // 2 × 3 and 3 × 2
    std::array<float, 4> c1{}, c2{};
    multiply_matrices(m, n, c1, 2, 3, 2);
    repeat_matrix_product(m, n, c2, 2, 3, 2);
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(c1, (std::array<float, 4>{1 + 10, 2 + 12, 1 + 15, 2 + 18}));
    std::array<std::int32_t, 9> inv{};
    integer_inverse_3x3(std::array<float, 9>{0, -1, 0, 1, 0, 0, 0, 0, 1}, inv);
    EXPECT_EQ(inv, (std::array<std::int32_t, 9>{0, 1, 0, -1, 0, 0, 0, 0, 1}));
}

TEST_F(StoreTest, IndexPrinterListsTheLiveLists) {
    std::vector<std::int32_t> l(30, 0);
    make_list_preamble(3, l);
    ASSERT_TRUE(store_list(3, l));
    ASSERT_TRUE(store_list(7, l));
    ASSERT_TRUE(delete_list(7));
    const auto out = dir_ / "index.out";
    ASSERT_TRUE(fio::open_unit(engine_listing().listing_unit, out, fio::open_mode::replace));
    print_list_index();
    fio::close_unit(engine_listing().listing_unit);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(" print index of file lists  ( address    1650 , length     600 )"), std::string::npos);
    EXPECT_NE(text.str().find("      3            1       2250  to    2279          0                30"),
              std::string::npos)
        << text.str();
    EXPECT_EQ(text.str().find("      7 "), std::string::npos);
    EXPECT_NE(text.str().find(" next free location :    2280"), std::string::npos);
    // The word copies move exactly n words.
    std::vector<std::int32_t> src{1, 2, 3}, dst(3, 0);
    ws_word(12) = 0;
    put_workspace_words(src, 1, 10);
    EXPECT_EQ(ws_word(10), 1);
    EXPECT_EQ(ws_word(11), 0);
    copy_to_workspace(10, 3, src);
    copy_from_workspace(10, 3, dst);
    EXPECT_EQ(dst, src);
}

TEST_F(StoreTest, WeightingSchemes) {
    weighting_scheme_release();
    weighting_scheme_state& w = weighting_scheme_module();
    int scheme = 0, n = 2;
    ASSERT_TRUE(set_weighting_scheme(scheme, n, 0));
    EXPECT_EQ(scheme, 6);
    EXPECT_EQ(n, 0);
    scheme = 3;
    n = 0;
    ASSERT_TRUE(set_weighting_scheme(scheme, n, 1));
    EXPECT_EQ(scheme, 6);
    int count = 0;
    // Scheme 1 meets itself at Fo = P(1); the Sc factor of 0 becomes 1.
    w.parameters = {4.0f, 0.0f};
    scheme = 1;
    n = 1;
    ASSERT_TRUE(set_weighting_scheme(scheme, n, 1));
    EXPECT_EQ(ws_real(w.sc_position), 1.0f);
    EXPECT_FLOAT_EQ(reflection_weight(4.0f, 0, 1, 0.3f, count), 1.0f);
    // Scheme 2 with zeros: c = 0 is corrected to 0.01 and counted.
    w.parameters = {0, 0, 0, 1};
    scheme = 2;
    n = 3;
    ASSERT_TRUE(set_weighting_scheme(scheme, n, 1));
    EXPECT_FLOAT_EQ(reflection_weight(5.0f, 0, 1, 0.3f, count), 10.0f);
    EXPECT_EQ(count, 1);
    w.parameters = {-4, 0, 0, 1};
    ASSERT_TRUE(set_weighting_scheme(scheme, n, 1));
    EXPECT_FLOAT_EQ(reflection_weight(5.0f, 0, 1, 0.3f, count), 0.5f);
    EXPECT_EQ(count, 2);
    // Scheme 16 with two terms: c = P(1) + P(2) x, x = 2 Fo scale - 1.
    w.parameters = {1.0f, 2.0f, 0.5f, 1.0f};
    scheme = 16;
    n = 2;
    ASSERT_TRUE(set_weighting_scheme(scheme, n, 0));
    const float x = 2 * 3.0f * 0.5f - 1;
    EXPECT_FLOAT_EQ(reflection_weight(3.0f, 0, 1, 0.3f, count), 1.0f / std::sqrt(1.0f + 2.0f * x));
    const auto out = dir_ / "w.out";
    ASSERT_TRUE(fio::open_unit(41, out, fio::open_mode::replace));
    w = weighting_scheme_state{};
    list_store().ws_next_free = 1;
    ASSERT_TRUE(print_weighting_scheme(41, 0));
    fio::close_unit(41);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(" Weighting scheme no.  16 on Fo   \n W=Sc/(SUM(aj*Tj(F))j=1,n"), std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("p(6)        \n"), std::string::npos);
    weighting_scheme_release();
}

TEST_F(StoreTest, AtomicParametersPreambleAndConversions) {
    atomic_parameters_release();
    model_scalars& s = model_block_module().scalars;
    s.reals[2] = std::bit_cast<std::int32_t>(150.0f);
    list_store().ws_next_free = 100;
    ASSERT_TRUE(start_atomic_parameters_list());
    EXPECT_EQ(ws_real(100 + 27), -1.0f);
    EXPECT_EQ(ws_real(100 + 28), 3.0f);
    s.reals[2] = std::bit_cast<std::int32_t>(2.5f);
    ASSERT_TRUE(start_atomic_parameters_list());
    EXPECT_EQ(ws_real(100 + 27), 2.5f);
    EXPECT_EQ(list_store().ws_next_free, 100);
    atomic_parameters_state& a = atomic_parameters_module();
    clear_atom_marks();
    EXPECT_EQ(a.end_records, a.first_record);
    a.atoms = 1;
    set_ws_real(a.first_record + 9, 2.0f);    // Uiso of an isotropic atom
    set_ws_real(a.first_record + 44, -1.0f);  // its mark
    int changed = 7;
    ASSERT_TRUE(convert_displacement_parameters(0, 0, changed));
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(ws_real(a.first_record + 9), 2.0f);
    EXPECT_EQ(atom_marked(a.first_record), 1);
    model_block_release();
    atomic_parameters_release();
}

TEST(CardInput, ItemsKeywordsAndTexts) {
    card_input_release();
    card_input_state& c = card_input();
    c.card = std::string("  ABC,DEF") + std::string(71, ' ');
    std::vector<std::int32_t> words;
    int length = 0;
    std::string item;
    ASSERT_EQ(read_card_item(words, length, item), 0);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(item, "ABC             ");
    EXPECT_EQ(c.column, 6);
    ASSERT_EQ(read_card_item(words, length, item), 0);
    EXPECT_EQ(item.substr(0, 3), "DEF");
    EXPECT_EQ(read_card_item(words, length, item), -1);
    c.card = std::string(80, ' ');
    c.column = 1;
    EXPECT_EQ(read_card_item(words, length, item), -1);

    std::string text = "CELLS";
    std::vector<std::string> entries{"CELL", "CE"};
    EXPECT_EQ(find_keyword_in_list(text, entries), 1);
    int ip = 0, frac = 0;
    split_decimal(2.996f, 2, ip, frac);
    EXPECT_EQ(ip, 3);
    EXPECT_EQ(frac, 0);
    std::string par = "(12)";
    EXPECT_EQ(remove_parentheses(par, 4), 2);
    EXPECT_EQ(par, "12  ");
    int value = 0;
    EXPECT_EQ(number_in_parentheses("U(25)", 5, value), 25);
    std::string t = "AB ";
    int len = 3;
    remove_first_blank(t, len);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(t, "AB ");
    std::string words3 = "a  b   c";
    int used = 0;
    EXPECT_EQ(collapse_blanks(words3, used), 5);
    EXPECT_EQ(words3.substr(0, 5), "a b c");
    std::string first = "ABCD EFG";
    first_word_length(first, used);
    EXPECT_EQ(used, 4);

    std::istringstream in(std::string(90, 'X') + "\n# comment\n## end\nnever\n");
    c.input = &in;
    EXPECT_EQ(read_card_image(), 0);
    EXPECT_EQ(c.card, std::string(80, 'x'));
    EXPECT_EQ(read_card_image(), 1);
    c.column = 17;
    EXPECT_EQ(read_card_image(), -1);
    EXPECT_EQ(c.column, 17);
    c.input = nullptr;
    EXPECT_EQ(read_card_image(), -1);
    card_input_release();
}

}  // namespace
}  // namespace zarn
