// The reflections list: its layout on file, the record packing, reading back
// into the arrays and into the phasing order, the preamble rewrite and the
// in-place update from arrays in phasing order.
#include <bit>
#include <cmath>

#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "store_test_support.h"

namespace zarn {
namespace {

using testing::real_word;

class ReflectionsList : public testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        riflessi_release();
        reflection_list_release();
    }
    void TearDown() override {
        riflessi_release();
        reflection_list_release();
        StoreTest::TearDown();
    }

    // Reflection i: h = i, k = -i, l = 2i; its values follow from i.
    void arrays(int n) {
        riflessi_state& r = riflessi_module();
        r.refl_count = n;
        alloc_riflessi_arrays(1);
        for (int i = 1; i <= n; ++i) {
            r.refl_hkl_codes(i, 1) = i;
            r.refl_hkl_codes(i, 2) = -i;
            r.refl_hkl_codes(i, 3) = 2 * i;
            r.refl_hkl_codes(i, 4) = i == 2 ? 0 : 1;
            r.refl_hkl_codes(i, 5) = 32 * (10 * i) + 13;
            r.refl_intensities(i, 1) = 50.0f * static_cast<float>(i);
            r.refl_intensities(i, 2) = 0.5f * static_cast<float>(i);
            r.refl_intensities(i, 4) = 100.0f * static_cast<float>(i);
            r.refl_two_theta(i) = 10.0f + static_cast<float>(i);
            r.refl_multiplicity(i) = 2 * i;
            r.refl_e(i) = 1.5f * static_cast<float>(i);
            r.refl_f(i) = 3.0f * static_cast<float>(i);
            r.refl_aux1(i) = 0.25f * static_cast<float>(i);
            r.refl_aux2(i) = -1.0f * static_cast<float>(i);
            r.refl_aux3(i) = 7.0f;
            r.refl_width(i) = 0.05f;
            r.refl_phasing_order(i) = static_cast<float>(n + 1 - i);
        }
    }

    std::int32_t file_word(long address) { return words_on_file()[static_cast<std::size_t>(address)]; }
};

TEST_F(ReflectionsList, LayoutOfANewList) {
    arrays(3);
    riflessi_module().working_wavelength = 1.5f;
    set_refl_param_real(13, -5.0f);
    ASSERT_TRUE(create_reflection_list());
    int serial = 0, address = 0, end = 0, preamble = 0, total = 0;
    query_list_index(6, serial, address, end, preamble, total);
    EXPECT_EQ(total, 73 + 19 * 4);
    EXPECT_EQ(preamble, 73);
    const std::vector<std::int32_t> w = words_on_file();
    auto at = [&](long k) { return w[static_cast<std::size_t>(address + k - 1)]; };
    const float head[9] = {11111, 6, 1, 0, -100, 12, 19, 73, 53};
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(at(k), real_word(head[k - 1])) << k;
    EXPECT_EQ(at(10), real_word(3.0f));   // parameter 1 = N
    EXPECT_EQ(at(11), real_word(3.0f));   // parameter 2
    EXPECT_EQ(at(21), real_word(3.0f));   // parameter 12 set with 13 negative
    EXPECT_EQ(at(22), real_word(-99.0f));
    // Record 2 at address + 73 + 19.
    auto rec = [&](int k, int word) { return at(73 + 19 * (k - 1) + word); };
    EXPECT_EQ(rec(2, 1), (2 + 512) * 1050625 + (-2 + 512) * 1025 + (4 + 512));
    EXPECT_EQ(rec(2, 5), 32 * 20 + 13);
    EXPECT_EQ(rec(2, 11), real_word(0.0f));  // reflection flag 0: column 1 not stored
    EXPECT_EQ(rec(3, 11), real_word(150.0f));
    EXPECT_EQ(rec(3, 3), real_word(81.0f));  // |F|²
    EXPECT_EQ(rec(3, 15), real_word(6.0f));  // multiplicity
    const float s = std::sin(0.008726647f * 13.0f) / 1.5f;
    EXPECT_EQ(rec(3, 9), real_word(s));
    EXPECT_FLOAT_EQ(riflessi_module().refl_intensities(3, 5), s * s);
    EXPECT_EQ(rec(1, 14), 0);  // status word
    for (int k = 1; k <= 19; ++k) EXPECT_EQ(rec(4, k), -11111);
    EXPECT_EQ(end, address + total - 1);
}

TEST_F(ReflectionsList, RecordsReadBackAndTheEndIsMarked) {
    arrays(2);
    ASSERT_TRUE(create_reflection_list());
    list_store().ws_next_free = 1;
    ASSERT_TRUE(open_reflection_list());
    const reflection_list_state& st = reflection_list_module();
    EXPECT_EQ(st.read_cursor, list_address(6) + 73);
    EXPECT_EQ(list_store().ws_next_free, 1 + 93);
    reflection_record r{};
    std::int32_t status = -7;
    ASSERT_EQ(next_list_record(status, r), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(r[0], 1.0f);
    EXPECT_EQ(r[1], -1.0f);
    EXPECT_EQ(r[2], 2.0f);
    EXPECT_EQ(r[8], 10.0f);  // phase
    EXPECT_EQ(r[9], 13.0f);  // restriction code
    EXPECT_EQ(r[15], r[7]);  // word 16 repeats word 8
    ASSERT_EQ(next_list_record(status, r), 0);
    EXPECT_EQ(next_list_record(status, r), -1);
    EXPECT_EQ(r[0], 512.0f);
    EXPECT_EQ(r[2], 512.0f);
    for (int k = 4; k <= 64; ++k) EXPECT_EQ(r[static_cast<std::size_t>(k - 1)], 0.0f);
    // A second opening stacks 93 words further on.
    ASSERT_TRUE(open_reflection_list());
    EXPECT_EQ(reflection_list_module().preamble_position, 1 + 93);
}

TEST_F(ReflectionsList, PhaseWordsFlagsAndMultiplicitiesRoundTrip) {
    arrays(2);
    ASSERT_TRUE(create_reflection_list());
    ASSERT_TRUE(open_reflection_list());
    reflection_record r{};
    std::int32_t status = 0;
    // Rewrite both records in place with telling words.
    const float phase[2] = {-1.0f, 2.0f}, code[2] = {-1.0f, 1.0f}, flag[2] = {2.5f, -2.5f}, mult[2] = {3.9f, 1.0f};
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(next_list_record(status, r), 0);
        r[8] = phase[k];
        r[9] = code[k];
        r[14] = flag[k];
        r[6] = mult[k];
        ASSERT_TRUE(rewrite_list_record(5 + k, r));
    }
    ASSERT_TRUE(flush_store_pages());
    const long first = list_address(6) + 73;
    EXPECT_EQ(file_word(first + 4), -33);
    EXPECT_EQ(file_word(first + 19 + 4), 65);
    ASSERT_TRUE(reflection_list_to_arrays());
    riflessi_state& a = riflessi_module();
    EXPECT_EQ(a.refl_phase(1), -1);
    EXPECT_EQ(a.refl_hkl_codes(1, 5), -33);
    EXPECT_EQ(a.refl_phase(2), 2);
    EXPECT_EQ(a.refl_hkl_codes(1, 4), 3);   // 2.5 rounds away from zero
    EXPECT_EQ(a.refl_hkl_codes(2, 4), -3);
    EXPECT_EQ(a.refl_multiplicity(1), 3);   // 3.9 truncates
    EXPECT_FLOAT_EQ(a.refl_f(2), 6.0f);
    // The status words came back with the records.
    ASSERT_TRUE(open_reflection_list());
    ASSERT_EQ(next_unflagged_record(status, r), -1);  // both records carry a status
    EXPECT_EQ(reflection_list_module().write_cursor, first + 38);
}

// The prior intensity handed to the next extraction is stored word 17 and
// comes back with the records; a list written without one holds 0 there.
TEST_F(ReflectionsList, PriorIntensitiesTravelWithTheList) {
    arrays(3);
    riflessi_state& a = riflessi_module();
    ASSERT_TRUE(create_reflection_list());
    auto word17 = [&](int k) { return file_word(list_address(6) + 73 + 19 * (k - 1) + 16); };
    EXPECT_EQ(word17(2), real_word(0.0f));
    for (int i = 1; i <= 3; ++i) a.refl_prior(i) = 250.0f * static_cast<float>(i) - 0.5f;
    ASSERT_TRUE(create_reflection_list());
    EXPECT_EQ(word17(2), real_word(499.5f));
    for (int i = 1; i <= 3; ++i) a.refl_prior(i) = -1.0f;
    ASSERT_TRUE(reflection_list_to_arrays());
    for (int i = 1; i <= 3; ++i) EXPECT_FLOAT_EQ(a.refl_prior(i), 250.0f * static_cast<float>(i) - 0.5f) << i;
}

TEST_F(ReflectionsList, ThePhasingOrderGathersByThePermutation) {
    arrays(2);  // permutation entries 2.0 and 1.0
    ASSERT_TRUE(create_reflection_list());
    ASSERT_TRUE(reflection_list_to_phasing_table());
    riflessi_state& a = riflessi_module();
    EXPECT_EQ(a.refl_hkl_copy(1, 1), 2);  // record 2 takes place 1
    EXPECT_EQ(a.refl_hkl_copy(1, 2), 1);
    EXPECT_FLOAT_EQ(a.phasing_f(1), 6.0f);
    EXPECT_FLOAT_EQ(a.phasing_e(2), 1.5f);
    EXPECT_FLOAT_EQ(a.phasing_table(15, 1), 2.0f);
    // With the mode-reset switch the mode word is cleared by either copy.
    set_refl_param(24, 1);
    a.mode_reset_switch = 1;
    ASSERT_TRUE(reflection_list_to_phasing_table());
    EXPECT_EQ(refl_param(24), 0);
    set_refl_param(24, 1);
    ASSERT_TRUE(reflection_list_to_arrays());
    EXPECT_EQ(refl_param(24), 0);
}

TEST_F(ReflectionsList, PreambleRewriteAndAnEmptyList) {
    arrays(0);
    ASSERT_TRUE(create_reflection_list());
    int serial = 0, address = 0, end = 0, preamble = 0, total = 0;
    query_list_index(6, serial, address, end, preamble, total);
    EXPECT_EQ(total, 73 + 19);
    ASSERT_TRUE(start_reflection_list(4242, 200, 100));
    EXPECT_EQ(file_word(address + 11), real_word(200.0f));
    EXPECT_EQ(file_word(address + 12), real_word(100.0f));
    EXPECT_EQ(file_word(address + 51), real_word(4242.0f));
    ASSERT_TRUE(open_reflection_list());
    EXPECT_EQ(reflection_list_module().saved_parameters[42], 4242.0f);
    std::int32_t tag = 0;
    ASSERT_TRUE(open_reflection_list_parameters(tag));
    EXPECT_EQ(tag, 4242);
    reflection_record r{};
    std::int32_t status = 0;
    EXPECT_EQ(next_list_record(status, r), -1);
}

TEST_F(ReflectionsList, UpdateFindsEachReflectionsRecord) {
    arrays(4);
    set_refl_param(5, 4);
    set_refl_param(6, 4);
    set_refl_param(7, 8);
    riflessi_state& a = riflessi_module();
    for (int i = 1; i <= 4; ++i) a.refl_key(i) = reflection_key(i, -i, 2 * i);
    ASSERT_TRUE(create_reflection_list());
    // The phasing code sorts its arrays: place p holds reflection 5 - p.
    for (int p = 1; p <= 4; ++p) {
        const int refl = 5 - p;
        a.refl_key(p) = reflection_key(refl, -refl, 2 * refl);
        a.refl_e(p) = 10.0f * static_cast<float>(refl);
        a.refl_f(p) = static_cast<float>(refl);
        a.refl_symmetry_word(p) = 32 * 45 + 3;
        a.refl_sigma_f(p) = 40.0f;
        a.refl_width_x10(p) = 0.0f;
    }
    ASSERT_TRUE(update_reflection_list(67543));
    EXPECT_FLOAT_EQ(a.sigma_pair(1), 32767.0f);  // σ 40 saturates the low part
    EXPECT_FLOAT_EQ(a.refl_phasing_order(1), 4.0f);
    ASSERT_TRUE(open_reflection_list());
    reflection_record r{};
    std::int32_t status = 0;
    for (int k = 1; k <= 4; ++k) {
        ASSERT_EQ(next_list_record(status, r), 0);
        EXPECT_EQ(r[0], static_cast<float>(k));
        EXPECT_FLOAT_EQ(r[3], 10.0f * static_cast<float>(k));  // the new E of that reflection
        EXPECT_FLOAT_EQ(r[4], static_cast<float>(k * k));
        EXPECT_EQ(r[8], 45.0f);
        EXPECT_EQ(r[21], static_cast<float>(5 - k));
    }
    EXPECT_EQ(refl_param(43), 67543);
    // A reflection beyond the index limits has no slot: the update fails
    // instead of writing outside its table.
    set_refl_param(5, 2);
    EXPECT_FALSE(update_reflection_records());
}

TEST_F(ReflectionsList, IndicesTheKeyCannotHoldAreRefused) {
    arrays(1);
    riflessi_module().refl_hkl_codes(1, 1) = 600;
    EXPECT_FALSE(create_reflection_list());
    EXPECT_TRUE(testing::message_shown("outside the indices"));
    EXPECT_EQ(list_address(6), -1);  // never entered in the index
}

}  // namespace
}  // namespace zarn
