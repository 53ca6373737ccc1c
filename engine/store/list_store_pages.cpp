// Page pool of the list store: frames in most-recently-used order, dirty
// write-back, and the span transfers between the structure file and memory.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "store/data_modules.h"
#include "store/list_store.h"

namespace zarn {
namespace {

constexpr std::size_t PAGE_BYTES = 4 * STORE_PAGE_WORDS;

int io_status() {
    return errno != 0 ? errno : -1;
}

void xstor_message() {
    list_store_fatal(" xstor: " + fio::fmt_i(io_status(), 5) + " error." + " File protected or disk full.");
}

void xftch_message() {
    list_store_fatal(" xftch: " + fio::fmt_i(io_status(), 5) + " error - unit =" + fio::fmt_i(STORE_UNIT, 5) +
         ". File protected or disk full.");
}

bool write_frame(store_page_frame& f) {
    list_store_state& s = list_store();
    errno = 0;
    ++s.page_writes;
    const long record = static_cast<long>(f.page) + 1;
    if (!s.file.write_record(record, f.words.data(), PAGE_BYTES)) {
        xstor_message();
        return false;  // the frame stays dirty and keeps its page
    }
    list_store().file_records = std::max(list_store().file_records, record);
    f.dirty = false;
    return true;
}

// Makes page p resident and the most recently used frame; -1 when it cannot.
int bring_page(long page) {
    list_store_state& s = list_store();
    if (s.buffers_flag < 0 || s.chain.empty()) {
        list_store_fatal(" No buffers allocated to the disc routines");
        return -1;
    }
    auto hit = std::find_if(s.chain.begin(), s.chain.end(),
                            [&](int k) { return s.frames[static_cast<std::size_t>(k)].page == page; });
    if (hit == s.chain.end()) {
        // The first frame that never held a page, else the least recently used.
        auto victim = std::find_if(s.chain.begin(), s.chain.end(),
                                   [&](int k) { return s.frames[static_cast<std::size_t>(k)].page < 0; });
        if (victim == s.chain.end()) victim = s.chain.end() - 1;
        store_page_frame& f = s.frames[static_cast<std::size_t>(*victim)];
        if (f.page >= 0 && f.dirty && !write_frame(f)) return -1;
        const long record = page + 1;
        f.page = static_cast<std::int32_t>(page);
        f.dirty = false;
        ++s.page_reads;
        if (record > list_store().file_records) {
            // A record never written: it is created zero-filled.
            f.words.fill(0);
            errno = 0;
            ++s.page_writes;
            if (s.file.write_record(record, f.words.data(), PAGE_BYTES)) {
                list_store().file_records = record;
            } else {
                xftch_message();
                f.dirty = true;  // written again at the next write-back
            }
        } else {
            errno = 0;
            if (!s.file.read_record(record, f.words.data(), PAGE_BYTES)) {
                // A record that exists but cannot be read is never replaced by zeros.
                f.page = -10000;
                xftch_message();
                return -1;
            }
        }
        hit = victim;
    }
    const int k = *hit;
    s.chain.erase(hit);
    s.chain.insert(s.chain.begin(), k);
    return k;
}

// The transfer loop: page by page, `copy(frame words, offset, count, done)`.
template <typename Copy>
bool transfer(long address, long n, bool store, Copy copy) {
    if (n <= 0) return true;
    // The file is addressed by 32-bit words, and a read never reaches past
    // the store's last page: a damaged address neither grows the file nor
    // hands out words that were never written.
    if (address < 0 || address + n - 1 > INT_MAX) {
        list_store_fatal(" xftch: invalid file word address" + fio::fmt_i(address, 12));
        return false;
    }
    if (!store && (address + n - 1) / STORE_PAGE_WORDS >= store_extent_pages()) {
        list_store_fatal(" xftch: file word address" + fio::fmt_i(address + n - 1, 12) +
                         " lies beyond the end of the structure file");
        return false;
    }
    long done = 0;
    while (done < n) {
        const long a = address + done;
        const long page = a / STORE_PAGE_WORDS;
        const int offset = static_cast<int>(a % STORE_PAGE_WORDS);
        const int k = bring_page(page);
        if (k < 0) return false;
        store_page_frame& f = list_store().frames[static_cast<std::size_t>(k)];
        const long span = std::min<long>(n - done, STORE_PAGE_WORDS - offset);
        copy(f.words.data() + offset, span, done);
        if (store) f.dirty = true;
        done += span;
    }
    return true;
}

}  // namespace

list_store_state& list_store() {
    static list_store_state state;
    return state;
}

void list_store_release() {
    list_store_state& s = list_store();
    s.file.close();
    const int frames = s.frame_setting;
    s.frames.clear();
    s.chain.clear();
    s.buffers_flag = -1;
    s.file_name.clear();
    s.page_reads = s.page_writes = 0;
    s.index.fill(0);
    s.index_loaded = -1;
    s.loaded_count = 0;
    s.loaded.fill({});
    s.list_loaded.fill(0);
    s.ws_next_free = 1;
    s.ws_capacity = STORE_WORKSPACE_WORDS;
    s.failed = false;
    s.frame_setting = frames;
    list_store().file_records = 0;
}

void set_store_frame_count(int frames) {
    list_store().frame_setting = std::max(frames, 1);
}

bool list_store_fail(const std::string& text, int kind) {
    list_store().failed = true;
    show_message("ERROR", text, kind);
    return false;
}

void list_store_fatal(const std::string& text) {
    (void)list_store_fail(text, MSG_FATAL);
}

bool store_failed() {
    return list_store().failed;
}

void clear_store_failure() {
    list_store().failed = false;
}

void reset_store_counters() {
    list_store().page_reads = 0;
    list_store().page_writes = 0;
}

int workspace_limit() {
    const auto& w = data_modules().workspace;
    const long size = w.present ? static_cast<long>(w.data.size()) : 0;
    return static_cast<int>(std::min<long>(list_store().ws_capacity, size));
}

bool workspace_room(int first, long n, int type) {
    if (first >= 1 && n >= 0 && static_cast<long>(first) + n - 1 <= workspace_limit()) return true;
    list_store_fatal(" ** store overflow ** (list type" + fio::fmt_i(type, 5) + ")");
    return false;
}

std::int32_t& ws_word(int i) {
    return data_modules().workspace.data[static_cast<std::size_t>(i - 1)];
}

float ws_real(int i) {
    return std::bit_cast<float>(ws_word(i));
}

void set_ws_real(int i, float v) {
    ws_word(i) = std::bit_cast<std::int32_t>(v);
}

std::int32_t store_whole(float v) {
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return STORE_NOT_WHOLE;
    return static_cast<std::int32_t>(v);
}

std::int32_t ws_trunc(int i) {
    return store_whole(ws_real(i));
}

std::int32_t workspace_integer(int i) {
    return ws_word(i);
}

float word_as_real(std::int32_t w) {
    return std::bit_cast<float>(w);
}

std::int32_t real_as_word(float v) {
    return std::bit_cast<std::int32_t>(v);
}

std::int32_t integer_value(std::int32_t w) {
    return w;
}

int find_key_row(int n, std::span<const std::int32_t> key, std::span<const std::int32_t> table, int rows,
                 int stride) {
    for (int r = 1; r <= rows; ++r) {
        const long start = static_cast<long>(r - 1) * stride;
        if (start + n > static_cast<long>(table.size()) || n > static_cast<int>(key.size())) break;
        bool equal = true;
        for (int j = 0; j < n && equal; ++j) equal = table[static_cast<std::size_t>(start + j)] == key[static_cast<std::size_t>(j)];
        if (equal) return r;
    }
    return -1;
}

void init_page_pool() {
    list_store_state& s = list_store();
    const int n = std::max(s.frame_setting, 1);
    s.frames.assign(static_cast<std::size_t>(n), store_page_frame{});
    s.chain.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) s.chain[static_cast<std::size_t>(k)] = k;
    s.buffers_flag = 1;
    list_store().file_records = s.file.is_open() ? s.file.record_count() : 0;
}

long store_extent_pages() {
    const list_store_state& s = list_store();
    long pages = s.file_records;
    for (const store_page_frame& f : s.frames) pages = std::max(pages, static_cast<long>(f.page) + 1);
    return pages;
}

long round_to_records(long n) {
    return (n + STORE_PAGE_WORDS - 1) / STORE_PAGE_WORDS * STORE_PAGE_WORDS;
}

bool store_span(long address, const std::int32_t* data, long n) {
    return transfer(address, n, true, [&](std::int32_t* words, long span, long done) {
        std::memcpy(words, data + done, static_cast<std::size_t>(span) * 4);
    });
}

bool store_workspace_span(long address, int position, long n) {
    if (n <= 0) return true;
    if (!workspace_room(position, n, 0)) return false;
    return store_span(address, &ws_word(position), n);
}

bool fetch_span(long address, int position, long n) {
    if (n <= 0) return true;
    if (!workspace_room(position, n, 0)) return false;
    return fetch_array_span(address, &ws_word(position), n);
}

bool fetch_array_span(long address, std::int32_t* data, long n) {
    return transfer(address, n, false, [&](std::int32_t* words, long span, long done) {
        std::memcpy(data + done, words, static_cast<std::size_t>(span) * 4);
    });
}

bool flush_store_pages() {
    list_store_state& s = list_store();
    if (s.buffers_flag < 0) return true;
    bool ok = true;
    bool wrote = false;
    for (int k : s.chain) {
        store_page_frame& f = s.frames[static_cast<std::size_t>(k)];
        if (f.page >= 0 && f.dirty) {
            ok = write_frame(f) && ok;
            wrote = true;
        }
    }
    // Hands the written records to the system (the count flushes the stream).
    if (wrote && s.file.is_open()) s.file.record_count();
    return ok;
}

}  // namespace zarn
