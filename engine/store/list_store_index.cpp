// Index of file lists: formatting, loading, look-up, fetching whole lists
// into the workspace and the table of lists resident there.
#include <algorithm>
#include <array>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "store/list_store.h"

namespace zarn {
namespace {

// True when the index entry of stored list t names a place inside the
// store: from the first list address on, below the next free location, and
// no longer than the space it reserves.
bool entry_sound(const std::int32_t* e, int t, long next_free) {
    const long address = e[2], end = e[3], space = end - address + 1;
    return e[0] == t && address >= STORE_FIRST_LIST_ADDRESS && space >= 0 && end < next_free && e[5] >= 0 &&
           e[5] <= space && e[4] >= 0 && e[4] <= space;
}

// Reads header and index into the copy; false when the file could not be
// read or header and index are not those of a sound store: every word of
// the fixed layout, the check words, a next free location inside the file,
// and every list inside the store. Nothing is read through a damaged header.
bool read_index() {
    list_store_state& s = list_store();
    s.index.fill(0);
    std::array<std::int32_t, STORE_HEADER_LENGTH> header{};
    if (!fetch_array_span(STORE_HEADER_ADDRESS, header.data(), STORE_HEADER_LENGTH)) return false;
    const long extent = store_extent_pages() * STORE_PAGE_WORDS;
    const long next_free = header[0];
    bool sound = header[1] == STORE_INDEX_LENGTH && header[2] == STORE_INDEX_ADDRESS &&
                 header[3] == STORE_HEADER_LENGTH && header[4] == 11 && header[5] == STORE_ENTRY_LENGTH &&
                 header[7] == STORE_CHECK_WORD && header[8] == STORE_CHECK_WORD &&
                 next_free >= STORE_FIRST_LIST_ADDRESS && next_free <= extent;
    if (sound && !fetch_array_span(STORE_INDEX_ADDRESS, s.index.data(), STORE_INDEX_LENGTH)) return false;
    sound = sound && s.index[0] == STORE_CHECK_WORD && s.index[1] == STORE_INDEX_LENGTH / STORE_ENTRY_LENGTH - 1 &&
            s.index[2] == STORE_INDEX_ADDRESS && s.index[3] == STORE_FIRST_LIST_ADDRESS - 1 &&
            s.index[4] == STORE_ENTRY_LENGTH && s.index[5] == STORE_INDEX_LENGTH;
    for (int t = 1; sound && t <= s.index[1]; ++t) {
        const std::int32_t* e = list_index_entry(t);
        sound = e[0] <= 0 || entry_sound(e, t, next_free);
    }
    if (!sound) {
        s.index.fill(0);
        list_store_fatal(" The binary structure file has been corrupted");
        return false;
    }
    return true;
}

const char* list_name(int type) {
    switch (type) {
        case 1: return "cell parameters";
        case 2: return "symmetry";
        case 3: return "cell content";
        case 4: return "weighting scheme and refinement conditions";
        case 5: return "atomic parameters";
        case 6: return "reflections";
        case 7: return "normalized reflections";
        case 8: return "positive triplets";
        case 9: return "psi-zero";
        case 10: return "negative triplets";
        case 11: return "enantiomorphous triplets";
        case 15: return "peak coordinates";
        case 20: return "negative quartets";
        case 21: return "enantiomorphous quartets";
        case 24: return "psi-e triplets";
        case 26: return "one-phase seminvariants";
        case 27: return "two-phases seminvariants";
        default: return nullptr;
    }
}

}  // namespace

std::int32_t* list_index_entry(int type) {
    return list_store().index.data() + static_cast<std::size_t>(STORE_ENTRY_LENGTH) * static_cast<std::size_t>(type);
}

std::string missing_list_message(int type) {
    const char* name = list_name(type);
    std::string text = name ? std::string("No ") + name : std::string("Garbage");
    return text + " stored in direct access file. (list " + fio::fmt_i(type, 2) + ")";
}

int index_entry_count() {
    const list_store_state& s = list_store();
    return s.index_loaded >= 0 ? s.index[1] : 0;
}

bool load_list_index() {
    list_store_state& s = list_store();
    if (s.index_loaded >= 0) return true;
    if (!read_index()) return false;
    s.index_loaded = 1;
    return true;
}

bool reload_list_index() {
    list_store_state& s = list_store();
    if (read_index()) return true;
    s.index_loaded = -1;
    return false;
}

bool format_store() {
    list_store_state& s = list_store();
    std::array<std::int32_t, STORE_HEADER_LENGTH> header;
    header.fill(-10000);
    header[0] = STORE_FIRST_LIST_ADDRESS;
    header[1] = STORE_INDEX_LENGTH;
    header[2] = STORE_INDEX_ADDRESS;
    header[3] = STORE_HEADER_LENGTH;
    header[4] = 11;
    header[5] = STORE_ENTRY_LENGTH;
    header[7] = STORE_CHECK_WORD;
    header[8] = STORE_CHECK_WORD;
    if (!store_span(STORE_HEADER_ADDRESS, header.data(), STORE_HEADER_LENGTH)) return false;
    std::array<std::int32_t, STORE_INDEX_LENGTH> index{};
    index[0] = STORE_CHECK_WORD;
    index[1] = STORE_INDEX_LENGTH / STORE_ENTRY_LENGTH - 1;
    index[2] = STORE_INDEX_ADDRESS;
    index[3] = STORE_INDEX_ADDRESS + STORE_INDEX_LENGTH - 1;
    index[4] = STORE_ENTRY_LENGTH;
    index[5] = STORE_INDEX_LENGTH;
    if (!store_span(STORE_INDEX_ADDRESS, index.data(), STORE_INDEX_LENGTH)) return false;
    if (!flush_store_pages()) return false;
    if (!read_index()) {
        s.index_loaded = -1;
        return false;
    }
    return true;
}

void clear_loaded_lists() {
    list_store().loaded_count = 0;
}

void clear_list_loaded_flags() {
    list_store().list_loaded.fill(0);
}

int list_loaded(int type) {
    if (type < 1 || type > STORE_LIST_TYPES) return 0;
    return list_store().list_loaded[static_cast<std::size_t>(type - 1)];
}

void set_list_loaded(int type, int value) {
    if (type < 1 || type > STORE_LIST_TYPES) return;
    list_store().list_loaded[static_cast<std::size_t>(type - 1)] = value;
}

void query_list_index(int type, int& serial, int& address, int& end, int& preamble, int& total) {
    if (type <= 0 || !load_list_index() || type > index_entry_count() || list_index_entry(type)[0] <= 0) {
        address = -1;
        return;
    }
    const std::int32_t* e = list_index_entry(type);
    serial = e[1];
    address = e[2];
    end = e[3];
    preamble = e[4];
    total = e[5];
}

int list_address(int type) {
    int serial = 0, address = -1, end = 0, preamble = 0, total = 0;
    query_list_index(type, serial, address, end, preamble, total);
    return address;
}

bool fetch_list(int type, int& serial, int position, int& count) {
    if (type >= 1 && load_list_index() && type <= index_entry_count() && list_index_entry(type)[0] > 0) {
        const std::int32_t* e = list_index_entry(type);
        serial = e[1];
        if (e[2] > 0) {
            const int n = e[4] > 0 ? e[4] : e[5];
            if (!workspace_room(position, n, type)) return false;
            if (!fetch_span(e[2], position, n)) return false;
            count = n;
            const std::int32_t stored_type = n < 2 ? 0 : ws_trunc(position + 1);
            if (n < 2 || (stored_type != STORE_NOT_WHOLE && stored_type <= type)) {
                if (e[4] > 0) count = -count;
                return true;
            }
            write_listing("");
            write_listing("");
            write_listing(" requested list" + fio::fmt_i(type, 4) + " has been corrupted");
        }
    }
    return list_store_fail(missing_list_message(type));
}

bool register_loaded_list(int type, int serial, int first, int last) {
    list_store_state& s = list_store();
    auto begin = s.loaded.begin();
    auto end = begin + s.loaded_count;
    auto it = std::find_if(begin, end, [&](const loaded_list_entry& e) { return e.type == type; });
    if (it == end) {
        if (s.loaded_count >= STORE_LOADED_ENTRIES) {
            list_store_fatal(" ** store overflow ** (list type" + fio::fmt_i(type, 5) + ")");
            return false;
        }
        ++s.loaded_count;
    }
    *it = loaded_list_entry{type, serial, first, last};
    if (last > workspace_limit()) {
        list_store_fatal(" ** store overflow ** (list type" + fio::fmt_i(type, 5) + ")");
        return false;
    }
    return true;
}

const loaded_list_entry* loaded_list(int type) {
    const list_store_state& s = list_store();
    for (int k = 0; k < s.loaded_count; ++k)
        if (s.loaded[static_cast<std::size_t>(k)].type == type) return &s.loaded[static_cast<std::size_t>(k)];
    return nullptr;
}

bool fetch_tracked_list(int type, int& serial, int& first, int& last, int start) {
    int length = 0;
    if (type >= 1 && load_list_index() && type <= index_entry_count() && list_index_entry(type)[0] > 0) {
        serial = list_index_entry(type)[1];
        length = list_index_entry(type)[5];
    }
    first = start;
    last = start + length - 1;
    // A list that is not stored occupies no word: last = start - 1.
    if (!register_loaded_list(type, serial, first, last)) return false;
    int count = 0;
    return fetch_list(type, serial, first, count);
}

bool get_next_free_location(int& value) {
    std::int32_t w = 0;
    if (!fetch_array_span(STORE_HEADER_ADDRESS, &w, 1)) return false;
    value = w;
    return true;
}

bool set_next_free_location(int value) {
    const std::int32_t w = value;
    return store_span(STORE_HEADER_ADDRESS, &w, 1) && flush_store_pages();
}

}  // namespace zarn
