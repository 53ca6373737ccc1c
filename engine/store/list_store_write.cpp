// Writing lists: reservation of file space, registration in the index,
// whole-list writes and deletion.
#include <algorithm>
#include <bit>
#include <climits>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "store/list_store.h"

namespace zarn {
namespace {

bool store_index_copy() {
    const list_store_state& s = list_store();
    return store_span(s.index[2], s.index.data(), s.index[5]);
}

}  // namespace

bool reserve_list(long length, int type, int& serial, int& address, int& end, int& preamble, int& total) {
    serial = 0;
    if (length < 0) {
        list_store_fatal(" ** store overflow ** (list type" + fio::fmt_i(type, 5) + ")");
        return false;
    }
    if (type >= 1) {
        if (!load_list_index()) return false;
        if (type <= index_entry_count() && list_index_entry(type)[0] > 0) {
            const std::int32_t* e = list_index_entry(type);
            preamble = e[4];
            address = e[2];
            end = e[3];
            if (address > 0 && e[5] >= length) {
                total = static_cast<int>(length);
                serial = e[1] + 1;
                return true;
            }
            serial = e[1];
        } else {
            address = -1;
        }
    }
    int next = 0;
    if (!get_next_free_location(next)) return false;
    // The file is addressed by 32-bit words: a list that would run past the
    // largest address is refused.
    if (next < STORE_FIRST_LIST_ADDRESS || static_cast<long long>(next) + length > INT_MAX) {
        list_store_fatal(" ** store overflow ** (list type" + fio::fmt_i(type, 5) + ")");
        return false;
    }
    address = next;
    end = static_cast<int>(next + length);
    if (!set_next_free_location(end)) return false;
    end -= 1;
    preamble = 0;
    total = static_cast<int>(length);
    serial += 1;
    return true;
}

bool register_list(int type, int serial, int address, int end, int preamble, int total) {
    if (!load_list_index()) return false;
    if (type < 1 || type > index_entry_count()) {
        list_store_fatal(fio::fmt_i(type, 7) + " is not a valid list type");
        return false;
    }
    std::int32_t* e = list_index_entry(type);
    // A list rewritten in its old place that did not reach the file leaves
    // mixed words there: its entry goes, so they are never read as the list.
    auto drop_in_place = [&] {
        if (e[0] > 0 && e[2] == address) {
            e[0] = 0;
            store_index_copy();
        }
    };
    // The list's own pages reach the file before the index names it: a list
    // whose pages could not all be written is not registered.
    if (!flush_store_pages()) {
        drop_in_place();
        return false;
    }
    const std::array<std::int32_t, STORE_ENTRY_LENGTH> old{e[0], e[1], e[2], e[3], e[4], e[5]};
    e[0] = type;
    e[1] = serial;
    e[2] = address;
    e[3] = end;
    e[4] = preamble;
    e[5] = total;
    if (store_index_copy() && flush_store_pages()) return true;
    // The new entry did not reach the file: the old one stands, unless the
    // list was rewritten in its place.
    std::copy(old.begin(), old.end(), e);
    store_index_copy();
    drop_in_place();
    return false;
}

void make_list_preamble(int type, std::span<std::int32_t> preamble) {
    const float words[5] = {static_cast<float>(STORE_PREAMBLE_MARK), static_cast<float>(type), 1.0f, 0.0f, -1.0f};
    for (std::size_t k = 0; k < 5 && k < preamble.size(); ++k) preamble[k] = std::bit_cast<std::int32_t>(words[k]);
}

bool store_list(int type, std::span<std::int32_t> data) {
    const long n = static_cast<long>(data.size());
    int serial = 0, address = -1, end = 0, preamble = 0, total = 0;
    if (!reserve_list(n, type, serial, address, end, preamble, total)) return false;
    if (type < 1) {
        list_store().failed = true;
        write_listing("");
        write_listing(fio::fmt_i(type, 7) + " is not a valid list type");
        return false;
    }
    if (n >= 3) data[2] = std::bit_cast<std::int32_t>(static_cast<float>(serial));
    if (!store_span(address, data.data(), n)) return false;
    return register_list(type, serial, address, end, preamble, static_cast<int>(n));
}

bool delete_list(int type) {
    list_store_state& s = list_store();
    if (!load_list_index()) return false;
    bool ok = true;
    if (type >= 1 && type <= index_entry_count() && list_index_entry(type)[0] > 0 && list_index_entry(type)[2] > 0) {
        list_index_entry(type)[0] = 0;
        ok = store_index_copy() && flush_store_pages();
    }
    set_list_loaded(type, 0);
    std::int32_t next = s.index[3];
    for (int t = 1; t <= index_entry_count(); ++t)
        if (list_index_entry(t)[0] > 0) next = std::max(next, list_index_entry(t)[3]);
    return set_next_free_location(next + 1) && ok;
}

}  // namespace zarn
