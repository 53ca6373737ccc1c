// The paged store: file layout, spans through the pool, the index of lists,
// list writing with space reuse, deletion, and the failures that must end a
// step instead of losing data.
#include <array>
#include <numeric>

#include "store/cell_list.h"

#include "store_test_support.h"

namespace zarn {
namespace {

using testing::file_words;
using testing::message_shown;
using testing::real_word;
using testing::shown_messages;
using testing::StoreTest;

std::vector<std::int32_t> list_of(int type, int n) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), 1000);
    make_list_preamble(type, v);
    return v;
}

int next_free() {
    int v = 0;
    EXPECT_TRUE(get_next_free_location(v));
    return v;
}

TEST_F(StoreTest, FreshStoreHasHeaderAt1600AndIndexAt1650) {
    const std::vector<std::int32_t> w = words_on_file();
    ASSERT_GE(w.size(), 2250u);
    // Header: next free, index length, index address, header length, 11, 6, -10000, check words.
    const std::array<std::int32_t, 10> header{2250, 600, 1650, 50, 11, 6, -10000, 10000, 10000, -10000};
    for (std::size_t k = 0; k < header.size(); ++k) EXPECT_EQ(w[1600 + k], header[k]) << k;
    EXPECT_EQ(w[1649], -10000);
    const std::array<std::int32_t, 6> head{10000, 99, 1650, 2249, 6, 600};
    for (std::size_t k = 0; k < head.size(); ++k) EXPECT_EQ(w[1650 + k], head[k]) << k;
    EXPECT_EQ(w[1656], 0);
    EXPECT_EQ(w[0], 0);  // words before the header are never written: zeros
    int serial = -5, address = 77, end = 0, preamble = 0, total = 0;
    for (int type : {-3, 0, 1, 37, 99, 100}) {
        address = 77;
        query_list_index(type, serial, address, end, preamble, total);
        EXPECT_EQ(address, -1) << type;
    }
    EXPECT_EQ(serial, -5);
}

TEST_F(StoreTest, SpansCrossPagesThroughThePool) {
    std::vector<std::int32_t> data(1000);
    std::iota(data.begin(), data.end(), 1);
    reset_store_counters();
    ASSERT_TRUE(store_span(300 * 512 + 500, data.data(), 1000));  // pages 300, 301, 302
    EXPECT_EQ(list_store().page_reads, 3);
    std::vector<std::int32_t> back(1000, -1);
    ASSERT_TRUE(fetch_array_span(300 * 512 + 500, back.data(), 1000));
    EXPECT_EQ(back, data);
    EXPECT_EQ(list_store().page_reads, 3);  // the frames still hold the pages
    const std::vector<std::int32_t> w = words_on_file();
    EXPECT_EQ(w[300 * 512 + 500], 1);
    EXPECT_EQ(w[300 * 512 + 511], 12);   // 12 words in the first page
    EXPECT_EQ(w[302 * 512 + 475], 1000);  // 476 in the last
    // A transfer of nothing touches nothing.
    reset_store_counters();
    EXPECT_TRUE(fetch_array_span(123456789, back.data(), 0));
    EXPECT_EQ(list_store().page_reads + list_store().page_writes, 0);
    EXPECT_FALSE(store_failed());
}

TEST_F(StoreTest, StoredWordsReachTheFileOnlyAtWriteBack) {
    const std::int32_t v = 4242;
    ASSERT_TRUE(store_span(5 * 512 + 7, &v, 1));
    EXPECT_LT(file_words(path_).size(), 5u * 512 + 8);  // not yet on file
    ASSERT_TRUE(flush_store_pages());
    for (const store_page_frame& f : list_store().frames) EXPECT_FALSE(f.dirty);
    EXPECT_EQ(file_words(path_)[5 * 512 + 7], 4242);
}

TEST_F(StoreTest, ListsReuseTheirSpaceWhenTheyFit) {
    auto l100 = list_of(7, 100);
    ASSERT_TRUE(store_list(7, l100));
    int serial = 0, address = 0, end = 0, preamble = 0, total = 0;
    query_list_index(7, serial, address, end, preamble, total);
    EXPECT_EQ((std::array<int, 5>{serial, address, end, preamble, total}), (std::array<int, 5>{1, 2250, 2349, 0, 100}));
    EXPECT_EQ(next_free(), 2350);
    EXPECT_EQ(file_words(path_)[2252], real_word(1.0f));  // serial in word 3

    auto l80 = list_of(7, 80);
    ASSERT_TRUE(store_list(7, l80));
    query_list_index(7, serial, address, end, preamble, total);
    EXPECT_EQ((std::array<int, 4>{serial, address, end, total}), (std::array<int, 4>{2, 2250, 2349, 80}));
    EXPECT_EQ(next_free(), 2350);

    auto l90 = list_of(7, 90);
    ASSERT_TRUE(store_list(7, l90));
    query_list_index(7, serial, address, end, preamble, total);
    EXPECT_EQ((std::array<int, 4>{serial, address, end, total}), (std::array<int, 4>{3, 2350, 2439, 90}));
    EXPECT_EQ(file_words(path_)[2352], real_word(3.0f));

    // Deleting the last list moves the free location back behind the highest list left.
    auto other = list_of(8, 10);
    ASSERT_TRUE(store_list(8, other));
    EXPECT_EQ(next_free(), 2450);
    ASSERT_TRUE(delete_list(7));  // in the middle: nothing behind it moves
    EXPECT_EQ(next_free(), 2450);
    EXPECT_EQ(list_address(7), -1);
    ASSERT_TRUE(delete_list(8));
    EXPECT_EQ(next_free(), 2250);
    ASSERT_TRUE(delete_list(8));  // twice: only the free location is written again
    EXPECT_EQ(next_free(), 2250);
    ASSERT_TRUE(store_list(7, l80));
    query_list_index(7, serial, address, end, preamble, total);
    EXPECT_EQ(serial, 1);
    EXPECT_EQ(address, 2250);
}

TEST_F(StoreTest, InvalidTypesAreRefused) {
    auto l = list_of(0, 20);
    EXPECT_FALSE(store_list(0, l));
    EXPECT_EQ(next_free(), 2270);  // the reservation stands
    EXPECT_FALSE(register_list(100, 1, 2300, 2309, 0, 10));
    EXPECT_TRUE(message_shown("    100 is not a valid list type"));
    for (int t = 1; t <= 99; ++t) EXPECT_EQ(list_address(t), -1);
}

TEST_F(StoreTest, FetchReportsMissingListsByName) {
    int serial = 0, count = 77;
    EXPECT_FALSE(fetch_list(2, serial, 1, count));
    EXPECT_EQ(count, 77);
    EXPECT_TRUE(message_shown("No symmetry stored in direct access file. (list  2)"));
    EXPECT_FALSE(fetch_list(37, serial, 1, count));
    EXPECT_TRUE(message_shown("Garbage stored in direct access file. (list 37)"));
    EXPECT_EQ(shown_messages().size(), 2u);
}

TEST_F(StoreTest, FetchOfARecordListBringsItsPreambleOnly) {
    auto l = list_of(12, 40);
    l[5] = 111;  // a word behind the preamble
    int serial = 0, address = 0, end = 0, preamble = 0, total = 0;
    ASSERT_TRUE(reserve_list(40, 12, serial, address, end, preamble, total));
    l[2] = real_word(static_cast<float>(serial));
    ASSERT_TRUE(store_span(address, l.data(), 40));
    ASSERT_TRUE(register_list(12, serial, address, end, 5, 40));
    int count = 0;
    ws_word(6) = -9;
    ASSERT_TRUE(fetch_list(12, serial, 1, count));
    EXPECT_EQ(count, -5);
    EXPECT_EQ(ws_word(2), real_word(12.0f));
    EXPECT_EQ(ws_word(6), -9);  // not fetched
    int first = 0, last = 0;
    ASSERT_TRUE(fetch_tracked_list(12, serial, first, last, 100));
    ASSERT_TRUE(fetch_tracked_list(12, serial, first, last, 200));
    EXPECT_EQ(list_store().loaded_count, 1);
    EXPECT_EQ(loaded_list(12)->first, 200);
    EXPECT_EQ(loaded_list(12)->last, 239);
}

TEST_F(StoreTest, NothingIsFetchedBeyondTheWorkspace) {
    auto l = list_of(3, 50);
    ASSERT_TRUE(store_list(3, l));
    int serial = 0, count = 0;
    ws_word(STORE_WORKSPACE_WORDS) = 5;
    EXPECT_FALSE(fetch_list(3, serial, STORE_WORKSPACE_WORDS - 10, count));
    EXPECT_TRUE(message_shown(" ** store overflow ** (list type    3)"));
    EXPECT_EQ(ws_word(STORE_WORKSPACE_WORDS), 5);
    EXPECT_TRUE(store_failed());
}

TEST_F(StoreTest, AFailedPageWriteKeepsThePageAndEndsInError) {
    const std::int32_t v = 31337;
    ASSERT_TRUE(store_span(4 * 512, &v, 1));
    list_store().file.close();  // every write now fails
    EXPECT_FALSE(flush_store_pages());
    EXPECT_TRUE(store_failed());
    EXPECT_TRUE(message_shown(" xstor: "));
    bool dirty = false;
    for (const store_page_frame& f : list_store().frames) dirty = dirty || (f.page == 4 && f.dirty);
    EXPECT_TRUE(dirty);
    // Once the file can be written again the page is not lost.
    ASSERT_TRUE(list_store().file.open(path_, 2048, false));
    EXPECT_TRUE(flush_store_pages());
    EXPECT_EQ(file_words(path_)[4 * 512], 31337);
}

TEST_F(StoreTest, AListWhosePagesWereNotWrittenIsNotRegistered) {
    auto l = list_of(9, 30);
    int serial = 0, address = 0, end = 0, preamble = 0, total = 0;
    ASSERT_TRUE(reserve_list(30, 9, serial, address, end, preamble, total));
    ASSERT_TRUE(store_span(address, l.data(), 30));
    list_store().file.close();
    EXPECT_FALSE(register_list(9, serial, address, end, 0, 30));
    EXPECT_EQ(list_address(9), -1);
    ASSERT_TRUE(list_store().file.open(path_, 2048, false));
    ASSERT_TRUE(flush_store_pages());
    ASSERT_TRUE(reload_list_index());
    EXPECT_EQ(list_address(9), -1);
}

TEST_F(StoreTest, ACorruptedIndexEndsTheStepInError) {
    auto l = list_of(4, 20);
    ASSERT_TRUE(store_list(4, l));
    close_list_store(false);
    {
        std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
        const std::int32_t bad = 9999;
        f.seekp(4 * 1650);
        f.write(reinterpret_cast<const char*>(&bad), 4);
    }
    int formatted = 0, status = 0;
    shown_messages().clear();
    open_list_store(path_, false, formatted, status);
    EXPECT_EQ(status, -3);
    EXPECT_EQ(formatted, 0);
    EXPECT_TRUE(message_shown(" The binary structure file has been corrupted"));
    EXPECT_EQ(list_address(4), -1);
    EXPECT_FALSE(store_list(4, l));
    // The damaged file was not overwritten.
    EXPECT_EQ(file_words(path_)[1650], 9999);
}

TEST_F(StoreTest, AKeptStoreIsReopenedWithItsLists) {
    auto l = list_of(6, 25);
    ASSERT_TRUE(store_list(6, l));
    close_list_store(false);
    int status = 0;
    reopen_list_store_file(path_, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(list_address(6), 2250);
    // An empty file is a new store: it is formatted.
    close_list_store(false);
    { std::ofstream(path_, std::ios::binary | std::ios::trunc); }
    reopen_list_store_file(path_, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(list_address(6), -1);
    EXPECT_EQ(next_free(), 2250);
}

std::string file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_word(const std::filesystem::path& p, long word, std::int32_t value) {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4 * word);
    f.write(reinterpret_cast<const char*>(&value), 4);
}

// A file that holds words but fails the store's checks is refused by both
// openings that keep a file, and left exactly as it was: never formatted,
// never grown. Once mended, its lists are all there.
TEST_F(StoreTest, AStoreThatFailsItsChecksIsRefusedAndKept) {
    auto l = list_of(6, 25);
    ASSERT_TRUE(store_list(6, l));
    close_list_store(false);
    const std::string sound = file_bytes(path_);
    struct damage {
        const char* what;
        long word;              // -1: the file is replaced by random bytes
        std::int32_t value;
    } cases[] = {
        {"a header check word", 1607, 9999},
        {"the second check word", 1608, 0},
        {"the index length", 1601, 594},
        {"the next free location beyond the file", 1600, 2147483000},
        {"a list address of 2^31 - 1", 1650 + 6 * 6 + 2, 2147483647},
        {"a list end beyond the next free location", 1650 + 6 * 6 + 3, 5000},
        {"a list longer than its space", 1650 + 6 * 6 + 5, 26},
        {"an entry of another type", 1650 + 6 * 6, 7},
        {"random bytes", -1, 0},
    };
    for (const damage& d : cases) {
        SCOPED_TRACE(d.what);
        if (d.word >= 0) {
            { std::ofstream(path_, std::ios::binary | std::ios::trunc) << sound; }
            put_word(path_, d.word, d.value);
        } else {
            std::string noise(9000, '\0');
            std::uint32_t x = 12345;
            for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
            std::ofstream(path_, std::ios::binary | std::ios::trunc) << noise;
        }
        const std::string damaged = file_bytes(path_);
        for (int opening = 0; opening < 2; ++opening) {
            shown_messages().clear();
            clear_store_failure();
            int status = 0, formatted = 0;
            if (opening == 0)
                open_list_store(path_, false, formatted, status);
            else
                reopen_list_store_file(path_, status);
            EXPECT_EQ(status, -3);
            EXPECT_EQ(formatted, 0);
            EXPECT_TRUE(store_failed());
            EXPECT_TRUE(message_shown("is not a sound list store: it is kept as it is")) << opening;
            EXPECT_FALSE(list_store_open());
            close_list_store(false);
            EXPECT_EQ(file_bytes(path_), damaged);
        }
    }
    { std::ofstream(path_, std::ios::binary | std::ios::trunc) << sound; }
    int status = 0;
    reopen_list_store_file(path_, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(list_address(6), 2250);
}

// Reads stop at the store's last page: an address far beyond the file
// neither grows it nor hands out words.
TEST_F(StoreTest, AReadBeyondTheStoreIsRefused) {
    const auto size = std::filesystem::file_size(path_);
    std::int32_t back = -1;
    for (long address : {2147483647L, 900L * 512, 2147483000L}) {
        clear_store_failure();
        EXPECT_FALSE(fetch_array_span(address, &back, 1)) << address;
        EXPECT_TRUE(store_failed());
        EXPECT_EQ(back, -1);
    }
    EXPECT_TRUE(message_shown("lies beyond the end of the structure file"));
    flush_store_pages();
    EXPECT_EQ(std::filesystem::file_size(path_), size);
    // Pages the pool holds but has not written yet are part of the store.
    clear_store_failure();
    const std::int32_t v = 31;
    ASSERT_TRUE(store_span(40 * 512 + 3, &v, 1));
    ASSERT_TRUE(fetch_array_span(40 * 512 + 3, &back, 1));
    EXPECT_EQ(back, 31);
}

class OneFrameStore : public StoreTest {
protected:
    void SetUp() override {
        frames = 1;
        open_store();
    }
};

TEST_F(OneFrameStore, AReadFailureIsReportedNotZeroFilled) {
    const std::int32_t v = 77;
    ASSERT_TRUE(store_span(10 * 512, &v, 1));
    ASSERT_TRUE(flush_store_pages());
    std::int32_t other = 0;
    ASSERT_TRUE(fetch_array_span(0, &other, 1));  // the one frame now holds page 0
    list_store().file.close();
    std::int32_t back = -1;
    EXPECT_FALSE(fetch_array_span(10 * 512, &back, 1));
    EXPECT_EQ(back, -1);
    EXPECT_TRUE(message_shown(" xftch: "));
}

TEST_F(OneFrameStore, ThePoolSizeChangesTrafficNotContent) {
    // Interleaved pages: one frame re-reads and re-writes them.
    std::vector<std::int32_t> a(512, 1), b(512, 2);
    reset_store_counters();
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(store_span(20 * 512, a.data(), 512));
        ASSERT_TRUE(store_span(40 * 512, b.data(), 512));
    }
    ASSERT_TRUE(flush_store_pages());
    EXPECT_EQ(list_store().page_reads, 8);
    const std::vector<std::int32_t> one = file_words(path_);
    close_list_store(true);
    frames = 64;
    open_store();
    reset_store_counters();
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(store_span(20 * 512, a.data(), 512));
        ASSERT_TRUE(store_span(40 * 512, b.data(), 512));
    }
    ASSERT_TRUE(flush_store_pages());
    EXPECT_EQ(list_store().page_reads, 2);
    EXPECT_EQ(file_words(path_), one);
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

// Activations that would write beyond the workspace stop before they do.
TEST_F(StoreTest, ActivationsStopAtTheWorkspaceEnd) {
    std::array<float, 13> cell{5, 6, 7, 90, 90, 90, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(store_cell_list(cell));
    const int near_end = STORE_WORKSPACE_WORDS - 80;  // room for the list, not its derived block
    ws_word(STORE_WORKSPACE_WORDS) = 4242;
    list_store().ws_next_free = near_end;
    shown_messages().clear();
    EXPECT_FALSE(load_cell_list());
    EXPECT_TRUE(message_shown(" ** store overflow ** (list type    1)"));
    EXPECT_EQ(ws_word(STORE_WORKSPACE_WORDS), 4242);
    EXPECT_EQ(list_store().ws_next_free, near_end);
}

// The peak labelling sets the store constants again without shrinking the index.
TEST_F(StoreTest, ResetConstantsKeepTheIndexLength) {
    list_store().ws_next_free = 777;
    reset_store_constants();
    EXPECT_EQ(list_store().ws_next_free, 1);
    EXPECT_EQ(list_store().ws_capacity, STORE_WORKSPACE_WORDS);
    ASSERT_TRUE(format_store());
    ASSERT_TRUE(load_list_index());
    EXPECT_EQ(index_entry_count(), 99);
    int next = 0;
    ASSERT_TRUE(get_next_free_location(next));
    EXPECT_EQ(next, 2250);
}

}  // namespace
}  // namespace zarn
