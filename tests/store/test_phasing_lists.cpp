// Invariant lists, phase sets, trial snapshots and the pseudo-translation
// list: layouts, packing, and the capacities checked before anything is
// written or read.
#include <cmath>
#include <numeric>

#include "store/invariant_lists.h"
#include "store/phase_set_list.h"
#include "store/pseudo_translation_list.h"
#include "store/riflessi.h"
#include "store_test_support.h"

namespace zarn {
namespace {

using testing::message_shown;
using testing::real_word;
using testing::StoreTest;

TEST_F(StoreTest, InvariantListsKeepTheirRecordsAndStrides) {
    // Quartets: three words of each stride of seven go to the list.
    std::vector<std::int32_t> in(7 * 4);
    std::iota(in.begin(), in.end(), 100);
    ASSERT_TRUE(store_invariant_list(0, 20, 4, {1, 0, 0, 0}, in));
    EXPECT_EQ(list_store().ws_next_free, 20 + 3);
    int serial, address, end, preamble, total = 0;
    query_list_index(20, serial, address, end, preamble, total);
    EXPECT_EQ(total, 19 + 3 * 5);
    EXPECT_EQ(preamble, 19);
    const std::vector<std::int32_t> w = words_on_file();
    EXPECT_EQ(w[static_cast<std::size_t>(address + 5)], real_word(3.0f));
    EXPECT_EQ(w[static_cast<std::size_t>(address + 6)], real_word(7.0f));
    EXPECT_EQ(w[static_cast<std::size_t>(address + 19 + 3)], 107);  // record 2 starts with stride 2

    std::vector<std::int32_t> out(7 * 4, -1);
    std::array<std::int32_t, 5> words{};
    list_store().ws_next_free = 10;
    ASSERT_TRUE(load_invariant_list(0, 20, words, 1, out));
    EXPECT_EQ(words[0], 4);
    EXPECT_EQ(list_store().ws_next_free, 10 + 19 + 3);
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(out[static_cast<std::size_t>(7 * j + k)], k < 3 ? in[static_cast<std::size_t>(7 * j + k)] : -1);
    EXPECT_EQ(list_loaded(20), 1);
    // Too small an array is refused and keeps its words.
    std::vector<std::int32_t> small(10, -5);
    EXPECT_FALSE(load_invariant_list(0, 20, words, 1, small));
    EXPECT_EQ(small[0], -5);
    // Selector 0 reads as many records as preamble word 10 says: one.
    out.assign(28, -1);
    ASSERT_TRUE(load_invariant_list(0, 20, words, 0, out));
    EXPECT_EQ(out[7], -1);
}

TEST_F(StoreTest, InvariantListsRefuseOtherTypesAndShortArrays) {
    std::vector<std::int32_t> in(9, 1);
    for (int type : {18, 22, 23, 0}) {
        EXPECT_FALSE(store_invariant_list(0, type, 1, {}, in)) << type;
    }
    EXPECT_TRUE(message_shown("     18 is not a valid list type"));
    EXPECT_FALSE(store_invariant_list(0, 8, 4, {}, in));  // 9 words for four triplets
    // N = 0: preamble and one spare record; loading copies nothing.
    ASSERT_TRUE(store_invariant_list(0, 8, 0, {}, {}));
    std::array<std::int32_t, 5> w{};
    ASSERT_TRUE(load_invariant_list(0, 8, w, 1, {}));
    EXPECT_EQ(w[0], 0);
    // Negative mode: preamble only, the full length reserved.
    ASSERT_TRUE(store_invariant_list(-1, 9, 5, {5, 1, 2, 3}, {}));
    int serial, address, end, preamble, total = 0;
    query_list_index(9, serial, address, end, preamble, total);
    EXPECT_EQ(total, 19 + 2 * 6);
    const int before = list_store().ws_next_free = 40;
    ASSERT_TRUE(load_invariant_list(-1, 9, w, 1, {}));
    EXPECT_EQ(w, (std::array<std::int32_t, 5>{5, 5, 1, 2, 3}));
    EXPECT_EQ(list_store().ws_next_free, before);
}

// A damaged preamble word (no number, or out of the int range, or a size
// the list does not have) is refused before a caller sizes an array by it.
TEST_F(StoreTest, DamagedInvariantPreamblesAreRefused) {
    ASSERT_TRUE(store_invariant_list(-1, 9, 5, {5, 1, 2, 3}, {}));
    const int address = list_address(9);
    struct damage {
        const char* what;
        int word;  // 1-based word of the list
        float value;
    } cases[] = {
        {"type word no number", 2, std::nanf("")},
        {"record length beyond int", 6, 1e30f},
        {"stride of a billion", 7, 1e9f},
        {"preamble length infinite", 8, INFINITY},
        {"record count beyond the list", 9, 1e9f},
        {"record count no number", 9, -std::nanf("")},
    };
    std::array<std::int32_t, 5> w{};
    for (const damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::int32_t old = 0;
        ASSERT_TRUE(fetch_array_span(address + d.word - 1, &old, 1));
        const std::int32_t bad = real_word(d.value);
        ASSERT_TRUE(store_span(address + d.word - 1, &bad, 1));
        clear_store_failure();
        testing::shown_messages().clear();
        w.fill(-7);
        EXPECT_FALSE(load_invariant_list(-1, 9, w, 1, {}));
        EXPECT_TRUE(store_failed());
        EXPECT_TRUE(message_shown("requested list   9 has been corrupted") || message_shown("(list  9)") ||
                    message_shown(" holds"));
        EXPECT_EQ(w[0], -7);
        ASSERT_TRUE(store_span(address + d.word - 1, &old, 1));
    }
    clear_store_failure();
    ASSERT_TRUE(load_invariant_list(-1, 9, w, 1, {}));
    EXPECT_EQ(w[0], 5);
}

class PhaseSets : public StoreTest {
protected:
    std::array<std::int32_t, SET_HEADER_WORDS> header{};
};

TEST_F(PhaseSets, PackedPhasesWeightsAndRanking) {
    ASSERT_TRUE(store_phase_set_list(3, 4));
    std::vector<float> figures(4, -1), weights(3);
    std::vector<std::int32_t> numbers(4, -1), phases(3);
    int n = 0;
    ASSERT_TRUE(open_phase_set_list(figures, numbers, n));
    EXPECT_EQ(n, 4);
    EXPECT_EQ(figures, std::vector<float>(4, 0.0f));
    for (int k = 1; k <= 4; ++k) {
        ASSERT_TRUE(read_phase_set(k, header, weights, phases));
        EXPECT_EQ(weights, std::vector<float>(3, 0.0f));
        EXPECT_EQ(header[10], 0);
    }
    std::vector<float> w{0.5f, 1.7f, 0.1234567f};
    std::vector<std::int32_t> p{90, 359, 511};
    header[0] = 77;
    ASSERT_TRUE(write_phase_set(2, header, w, p));
    EXPECT_FLOAT_EQ(w[1], 1.0f);  // lowered in the caller's array
    int serial, address, end, preamble, total = 0;
    query_list_index(16, serial, address, end, preamble, total);
    EXPECT_EQ(total, 4 * (3 + 13) + 15);
    const long record2 = address + preamble + 14;
    const std::vector<std::int32_t> file = words_on_file();
    EXPECT_EQ(file[static_cast<std::size_t>(record2 + 11)], 256000090);
    EXPECT_EQ(file[static_cast<std::size_t>(record2 + 12)], 512000359);
    ASSERT_TRUE(read_phase_set(2, header, weights, phases));
    EXPECT_EQ(header[0], 77);
    EXPECT_FLOAT_EQ(weights[0], 0.5f);
    EXPECT_EQ(phases[1], 359);
    EXPECT_EQ(phases[2], 511);
    EXPECT_NEAR(weights[2], 0.123457f, 1e-7f);
    // A set number outside the list never touches another list.
    EXPECT_FALSE(read_phase_set(5, header, weights, phases));
    EXPECT_FALSE(write_phase_set(0, header, w, p));
    // Phases the word cannot hold are refused.
    std::vector<std::int32_t> bad{90, -1, 0};
    EXPECT_FALSE(write_phase_set(1, header, w, bad));

    // The ranking only shrinks; the second array follows the first n.
    std::vector<float> f{9, 8, 7, 6, 5};
    std::vector<std::int32_t> s{4, 3, 2, 1, 0};
    ASSERT_TRUE(store_phase_set_ranking(f, s, 5));
    ASSERT_TRUE(open_phase_set_list(figures, numbers, n));
    EXPECT_EQ(n, 4);
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{4, 3, 2, 1}));
    ASSERT_TRUE(store_phase_set_ranking(f, s, 2));
    ASSERT_TRUE(open_phase_set_list(figures, numbers, n));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(figures[1], 8.0f);
    EXPECT_EQ(numbers[1], 3);
    EXPECT_EQ(ws_word(16 + 2), 4);  // word 16 + n
    ASSERT_TRUE(store_phase_set_ranking(f, s, 0));
    ASSERT_TRUE(open_phase_set_list(figures, numbers, n));
    EXPECT_EQ(n, 0);
}

TEST_F(PhaseSets, UnpackedSetsKeepPhasesAndWeightsAsGiven) {
    ASSERT_TRUE(store_unpacked_phase_set_list(2, 3));
    std::vector<float> figures(3), w{2.5f, -0.5f}, back(2);
    std::vector<std::int32_t> numbers(3), p{-720, 1000}, pb(2);
    int n = 0;
    ASSERT_TRUE(open_phase_set_list(figures, numbers, n));
    ASSERT_TRUE(write_unpacked_phase_set(3, header, w, p));
    ASSERT_TRUE(read_unpacked_phase_set(3, header, back, pb));
    EXPECT_EQ(back, w);
    EXPECT_EQ(pb, p);
}

class Snapshots : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        phase_set_release();
        fill();
    }
    void fill() {
        riflessi_release();
        riflessi_state& r = riflessi_module();
        r.refl_count = 3;
        alloc_riflessi_arrays(1);
        const int hkl[3][3] = {{1, 2, 3}, {-2, 1, 0}, {0, -1, -255}};
        for (int i = 1; i <= 3; ++i) {
            for (int c = 1; c <= 3; ++c) {
                r.refl_hkl_codes(i, c) = hkl[i - 1][c - 1];
                r.refl_hkl_copy(c, i) = hkl[i - 1][c - 1];
            }
            r.refl_hkl_codes(i, 4) = 16777216;  // 2^24 passes through a real
            r.refl_hkl_codes(i, 5) = 32 * 45 + i;
            for (int c = 1; c <= 5; ++c) r.refl_intensities(i, c) = 10.0f * static_cast<float>(i) + static_cast<float>(c);
            r.refl_f(i) = 1.5f * static_cast<float>(i);
            r.refl_e(i) = 0.5f * static_cast<float>(i);
            r.refl_aux1(i) = -1.0f;
        }
    }
    void TearDown() override {
        riflessi_release();
        phase_set_release();
        StoreTest::TearDown();
    }
};

TEST_F(Snapshots, OneBlockPerTrialRoundTrips) {
    ASSERT_TRUE(prepare_trial_snapshots(0));
    trial_snapshot_state& t = trial_snapshot_module();
    EXPECT_EQ(t.trials, 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(t.trial_block_map[static_cast<std::size_t>(i)], i + 1);
    int serial, address, end, preamble, total = 0;
    query_list_index(17, serial, address, end, preamble, total);
    EXPECT_EQ(total, 2 * 20 + 15 + 20 * (11 + 13 * 3));
    // A second call for the same input file makes nothing.
    t.trials = 0;
    ASSERT_TRUE(prepare_trial_snapshots(0));
    EXPECT_EQ(t.trials, 0);
    t.trials = 20;
    // A new block reads back as zeros.
    ASSERT_TRUE(read_trial_snapshot(7, 0));
    EXPECT_EQ(riflessi_module().refl_e(2), 0.0f);
    EXPECT_EQ(riflessi_module().refl_hkl_codes(1, 1), 0);
    fill();
    t.overall_temperature_factor = 2.75f;
    ASSERT_TRUE(write_trial_snapshot(20, 0));
    riflessi_state& r = riflessi_module();
    const riflessi_state before = r;
    r.refl_f(2) = 0.0f;
    t.overall_temperature_factor = 0.0f;
    ASSERT_TRUE(read_trial_snapshot(20, 0));
    EXPECT_FLOAT_EQ(t.overall_temperature_factor, 2.75f);
    EXPECT_EQ(r.refl_f(2), 3.0f);
    EXPECT_EQ(r.refl_hkl_codes(1, 4), 16777216);
    EXPECT_EQ(r.refl_hkl_codes(3, 5), 32 * 45 + 3);
    EXPECT_EQ(r.refl_intensities(2, 5), 25.0f);
    // 262144 h + 512 k + l below zero keeps the Friedel opposite.
    EXPECT_EQ((std::array<int, 3>{r.refl_hkl_codes(2, 1), r.refl_hkl_codes(2, 2), r.refl_hkl_codes(2, 3)}),
              (std::array<int, 3>{2, -1, 0}));
    EXPECT_EQ((std::array<int, 3>{r.refl_hkl_copy(1, 3), r.refl_hkl_copy(2, 3), r.refl_hkl_copy(3, 3)}),
              (std::array<int, 3>{0, 1, 255}));
    EXPECT_EQ(r.refl_hkl_codes(1, 3), before.refl_hkl_codes(1, 3));
    // Blocks outside the list are refused.
    EXPECT_FALSE(write_trial_snapshot(21, 0));
    EXPECT_FALSE(read_trial_snapshot(0, 0));
}

TEST_F(Snapshots, TwentySevenDecompositionsKeep560Trials) {
    trial_snapshot_module().trial_keeping_flags[0] = 1;
    ASSERT_TRUE(prepare_trial_snapshots(0));
    EXPECT_EQ(trial_snapshot_module().trials, 560);
    EXPECT_EQ(trial_snapshot_module().decomposition_count, 27);
    // A failed normalisation makes nothing.
    clear_list_loaded_flags();
    delete_list(17);
    ASSERT_TRUE(prepare_trial_snapshots(-1));
    EXPECT_EQ(list_address(17), -1);
}

TEST_F(StoreTest, PseudoTranslationBlockRoundTrips) {
    pseudo_translation_block& b = pseudo_translation_module();
    b = pseudo_translation_block{};
    int serial, address, end, preamble, total = 0;
    ASSERT_TRUE(load_pseudotranslation_list());  // nothing stored: nothing changes
    EXPECT_EQ(b.conditions[0][3], 0);
    b.reserved_1 = real_word(std::nanf(""));
    b.reserved_2 = -123456789;
    b.reserved_3 = 0x7f800001;
    b.conditions[1] = {1, 0, 1, 2};
    b.condition_count = 2;
    ASSERT_TRUE(store_pseudotranslation_list());
    query_list_index(19, serial, address, end, preamble, total);
    EXPECT_EQ(total, 22);
    const pseudo_translation_block saved = b;
    b = pseudo_translation_block{};
    b.condition_count = 9;
    ASSERT_TRUE(load_pseudotranslation_list());
    ASSERT_TRUE(load_pseudotranslation_list());
    EXPECT_EQ(list_store().loaded_count, 1);
    EXPECT_EQ(b.reserved_1, saved.reserved_1);
    EXPECT_EQ(b.reserved_2, saved.reserved_2);
    EXPECT_EQ(b.reserved_3, saved.reserved_3);
    EXPECT_EQ(b.conditions, saved.conditions);
    EXPECT_EQ(b.condition_count, 9);
    pseudo_translation_release();
}

}  // namespace
}  // namespace zarn
