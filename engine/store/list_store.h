// The list store: numbered, typed lists of 4-byte words kept in the job's
// direct-access structure file (<structure>.bin), read and written page by
// page through a page pool and fetched into the workspace.
//
// File layout. All data are 4-byte words at 0-based file word addresses; a
// page holds 512 words and page p is record p + 1 of the file (records of
// 512 words, so word a lies at byte 4a). The store header lies at word 1600
// (50 words), the index of file lists at word 1650 (600 words: a 6-word head
// and one 6-word entry per list type 1..99); lists follow from word 2250.
//
// Header words (1-based): 1 next free location, 2 index length, 3 index
// address, 4 header length, 5 the value 11, 6 entry length, 7 -10000,
// 8 and 9 the check word 10000, 10-50 -10000.
// Index entry t: list type (positive while stored), serial no., address,
// end address (last reserved word), preamble length (0: fetched whole),
// total length.
// Every list begins with the preamble words 11111, type, serial, 0, -1 (as
// reals); the words from 6 on belong to the list type.
//
// Workspace positions are 1-based word numbers of the workspace
// (data_modules().workspace). Reals travel through words bit for bit.
//
// Failures. Errors are shown through show_message under "ERROR" (kind 9 for
// page, index, overflow and list-type errors, kind 8 for a missing list).
// Unlike a silent carry-on, every failure also makes the operation report
// false (where it returns a bool) and raises store_failed(), so that the
// step that called it ends in error: a page that could not be written stays
// dirty in its frame, a page that could not be read is never handed out,
// a list whose pages were not all written is never entered in the index, a
// corrupted index is not used, and no word is fetched beyond the workspace.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"

namespace zarn {

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

inline constexpr int STORE_PAGE_WORDS = 512;
inline constexpr int STORE_DEFAULT_FRAMES = 64;
inline constexpr int STORE_CHECK_WORD = 10000;
inline constexpr int STORE_PREAMBLE_MARK = 11111;
inline constexpr int STORE_END_MARKER = -11111;
inline constexpr int STORE_HEADER_ADDRESS = 1600;
inline constexpr int STORE_HEADER_LENGTH = 50;
inline constexpr int STORE_ENTRY_LENGTH = 6;
inline constexpr int STORE_INDEX_LENGTH = 600;
inline constexpr int STORE_INDEX_ADDRESS = STORE_HEADER_ADDRESS + STORE_HEADER_LENGTH;   // 1650
inline constexpr int STORE_FIRST_LIST_ADDRESS = STORE_INDEX_ADDRESS + STORE_INDEX_LENGTH;  // 2250
inline constexpr int STORE_LIST_TYPES = 100;     // list-loaded flags, types 1..100
inline constexpr int STORE_LOADED_ENTRIES = 39;  // table of loaded lists
inline constexpr int STORE_WORKSPACE_WORDS = 350000;
inline constexpr int STORE_UNIT = 30;

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

/// One frame of the page pool.
struct store_page_frame {
    std::int32_t page = -10000;  // page held, -10000 while never used
    bool dirty = false;          // changed since read or last written back
    std::array<std::int32_t, STORE_PAGE_WORDS> words{};
};

/// One entry of the table of loaded lists (lists resident in the workspace).
struct loaded_list_entry {
    std::int32_t type = 0, serial = 0, first = 0, last = 0;
};

struct list_store_state {
    // Page pool. frame_setting frames are built by init_page_pool; the
    // chain holds frame numbers, most recently used first.
    int buffers_flag = -1;  // 1 once the pool is built
    int frame_setting = STORE_DEFAULT_FRAMES;
    std::vector<store_page_frame> frames;
    std::vector<int> chain;

    // The structure file.
    fio::direct_file file;
    std::filesystem::path file_name;
    long file_records = 0;  // records the file holds; a write beyond them grows the file

    // Page traffic since the last reset_store_counters().
    long page_reads = 0;
    long page_writes = 0;

    // Index of file lists (a copy, entry 0 first) and its flag: -1 until
    // loaded, 1 when loaded and sound.
    std::array<std::int32_t, STORE_INDEX_LENGTH> index{};
    int index_loaded = -1;

    // Table of loaded lists and the list-loaded flags (type t at [t - 1]).
    int loaded_count = 0;
    std::array<loaded_list_entry, STORE_LOADED_ENTRIES> loaded{};
    std::array<int, STORE_LIST_TYPES> list_loaded{};

    // Workspace free pointer and capacity.
    int ws_next_free = 1;
    int ws_capacity = STORE_WORKSPACE_WORDS;

    // Raised by every failure; cleared by clear_store_failure().
    bool failed = false;
};

list_store_state& list_store();
/// Flushes nothing: closes the file, empties the pool and the index copy,
/// and returns every field to its start value (the frame setting is kept).
void list_store_release();

/// Number of frames the next init_page_pool builds (at least 1).
void set_store_frame_count(int frames);
/// True once a failure was reported since the last clear_store_failure().
bool store_failed();
/// Marks the store failed and reports the message (an error unless another
/// kind is given); false, so that a caller can return it.
bool list_store_fail(const std::string& text, int kind = MSG_ERROR);
/// The same for a failure the job cannot go on after.
void list_store_fatal(const std::string& text);
void clear_store_failure();
void reset_store_counters();

// ---------------------------------------------------------------------------
// Workspace words
// ---------------------------------------------------------------------------

/// Usable workspace words: the capacity, never beyond the allocated array.
int workspace_limit();
/// True when positions first .. first + n - 1 lie in the workspace; else
/// shows " ** store overflow ** (list type" + type + ")" and returns false.
bool workspace_room(int first, long n, int type);
/// Workspace word i (1-based, unchecked beyond the allocated array).
std::int32_t& ws_word(int i);
float ws_real(int i);
void set_ws_real(int i, float v);
/// Stands for a store word that holds no number of the int range.
inline constexpr std::int32_t STORE_NOT_WHOLE = INT32_MIN;
/// A real truncated to a whole number, or STORE_NOT_WHOLE when it is no
/// number of the int range (never converted then).
std::int32_t store_whole(float v);
/// A whole number held as a real, truncated. A word that is no number of
/// the int range (a damaged file) is never converted: it gives
/// STORE_NOT_WHOLE, which no list word takes, so the reader refuses it.
std::int32_t ws_trunc(int i);

/// Workspace word i as an integer.
std::int32_t workspace_integer(int i);
/// The 4 bytes of an integer word read as a real (no conversion).
float word_as_real(std::int32_t w);
std::int32_t real_as_word(float v);
std::int32_t integer_value(std::int32_t w);
/// First row r (1..rows) whose n words from table word 1 + (r - 1) stride
/// equal key(1..n), or -1.
int find_key_row(int n, std::span<const std::int32_t> key, std::span<const std::int32_t> table, int rows,
                 int stride);

// ---------------------------------------------------------------------------
// Page pool and spans
// ---------------------------------------------------------------------------

/// Builds the chain and the empty frames.
void init_page_pool();
/// Pages the store holds: the file's records and the pages of the pool not
/// yet written back. Reads end before the first page beyond them.
long store_extent_pages();
/// Words of n rounded up to whole records (records of 512 words).
long round_to_records(long n);
/// Stores data (n words) at file words address .. address + n - 1.
bool store_span(long address, const std::int32_t* data, long n);
/// Stores workspace words position .. position + n - 1 at the address.
bool store_workspace_span(long address, int position, long n);
/// Fetches n words from the address into the workspace from position on.
bool fetch_span(long address, int position, long n);
/// Fetches n words from the address into data.
bool fetch_array_span(long address, std::int32_t* data, long n);
/// Writes every dirty frame back; a frame whose write fails stays dirty.
bool flush_store_pages();

// ---------------------------------------------------------------------------
// Index of lists
// ---------------------------------------------------------------------------

/// Loads the index when the index-loaded flag is negative; false (and a
/// " The binary structure file has been corrupted" message) when the
/// index head's check word is wrong.
bool load_list_index();
/// The same load, whatever the flag says.
bool reload_list_index();
/// Writes a fresh header and an empty index and reloads the index.
bool format_store();
/// Empties the table of loaded lists.
void clear_loaded_lists();
/// Sets the 100 list-loaded flags to 0.
void clear_list_loaded_flags();
/// Flag of list type t (1..100); 0 outside.
int list_loaded(int type);
void set_list_loaded(int type, int value);

/// Number of entries of the index in memory (99 for the 600-word index).
int index_entry_count();
/// The index entry of a list type in the loaded copy of the index.
std::int32_t* list_index_entry(int type);

/// When list type `type` is stored: serial, address, end, preamble and total
/// receive its entry words 2-6. Otherwise only address := -1.
void query_list_index(int type, int& serial, int& address, int& end, int& preamble, int& total);
/// Convenience: the address, -1 when not stored.
int list_address(int type);

/// Copies stored list `type` into the workspace from position on: the
/// preamble when its length is recorded (count := -preamble length), else
/// the whole list (count := total length). A missing list gives the message
/// "No <name> stored in direct access file. (list nn)" (or "Garbage ...").
bool fetch_list(int type, int& serial, int position, int& count);
/// fetch_list at start, with the range entered in the table of loaded lists.
bool fetch_tracked_list(int type, int& serial, int& first, int& last, int start);
/// Enters (type, serial, first, last) in the table of loaded lists.
bool register_loaded_list(int type, int serial, int first, int last);
/// The entry of list type in the table of loaded lists, or nullptr.
const loaded_list_entry* loaded_list(int type);

/// Store header word 1.
bool get_next_free_location(int& value);
bool set_next_free_location(int value);

// ---------------------------------------------------------------------------
// Writing lists
// ---------------------------------------------------------------------------

/// Finds file space for a list of `length` words: the old list's space when
/// it is long enough (serial + 1), else new space at the next free location.
bool reserve_list(long length, int type, int& serial, int& address, int& end, int& preamble, int& total);
/// Enters the list in the index and writes the index back: the list's own
/// pages are flushed first, and a list whose pages could not all be written
/// is not entered.
bool register_list(int type, int serial, int address, int end, int preamble, int total);
/// Writes data as a whole list of the type (reserve, serial into word 3,
/// store, register, write back).
bool store_list(int type, std::span<std::int32_t> data);
/// Words 1-5 of a list preamble: 11111, type, 1, 0, -1 as reals.
void make_list_preamble(int type, std::span<std::int32_t> preamble);
/// Forgets list `type` and recomputes the next free location.
bool delete_list(int type);

/// Message text for a list type that is not stored (" ... (list nn)").
std::string missing_list_message(int type);

// ---------------------------------------------------------------------------
// Opening and closing the store for a job
// ---------------------------------------------------------------------------

/// The set-up of an instruction run: builds the pool, opens the file,
/// formats it when `fresh` or when it is empty or new (formatted := 1),
/// loads the index, empties the table of loaded lists and deletes list type
/// 5. A file that holds words but fails the store's checks is refused: it
/// is closed unchanged, never formatted. status: 0, -2 when the file cannot
/// be opened, -3 when it was refused or could not be formatted.
void open_list_store(const std::filesystem::path& file, bool fresh, int& formatted, int& status);
/// The set-up of a job started from a data file or a project: always a
/// fresh, formatted store. status as above.
void open_fresh_list_store(const std::filesystem::path& file, int& status);
/// Reopens the file of a loaded project: a sound store keeps its lists and
/// index, a missing or empty file is formatted, anything else is refused
/// and kept as it is. status as above.
void reopen_list_store_file(const std::filesystem::path& file, int& status);
/// Writes the dirty pages back and closes the file; with `remove` nothing
/// is written and the file is deleted. The index copy becomes invalid.
void close_list_store(bool remove);
/// True while the structure file is open.
bool list_store_open();

/// The store constants set again at the start of the peak labelling: free
/// pointer 1, capacity 350000, index-loaded flag -1. The index length stays
/// 600 for every store.
void reset_store_constants();

}  // namespace zarn
