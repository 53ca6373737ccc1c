#include "store/invariant_lists.h"

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "store/list_store.h"

namespace zarn {
namespace {

constexpr int PREAMBLE = 19;

}  // namespace

bool invariant_layout(int type, int& record, int& stride) {
    switch (type) {
        case 8: case 10: case 11: case 24: case 27: record = 3; stride = 3; return true;
        case 9: record = 2; stride = 3; return true;
        case 20: case 21: record = 3; stride = 7; return true;
        case 26: record = 1; stride = 1; return true;
        default: return false;
    }
}

bool store_invariant_list(int mode, int type, int n, const std::array<std::int32_t, 4>& words,
                          std::span<const std::int32_t> values) {
    int r = 0, s = 0;
    if (!invariant_layout(type, r, s)) return list_store_fail(fio::fmt_i(type, 7) + " is not a valid list type", MSG_FATAL);
    if (n < 0 || (mode >= 0 && n > 0 && static_cast<long>(values.size()) < static_cast<long>(n - 1) * s + r))
        return list_store_fail(" The invariants given are fewer than the" + fio::fmt_i(n, 9) + " to store (list type" +
                    fio::fmt_i(type, 3) + ")");
    list_store_state& st = list_store();
    if (!workspace_room(1, PREAMBLE + r, type)) return false;
    st.ws_next_free = 1;
    std::array<std::int32_t, PREAMBLE> pre{};
    make_list_preamble(type, pre);
    auto put = [&](int word, float v) { pre[static_cast<std::size_t>(word - 1)] = real_as_word(v); };
    put(6, static_cast<float>(r));
    put(7, static_cast<float>(s));
    put(8, PREAMBLE);
    put(9, static_cast<float>(n));
    for (int k = 0; k < 4; ++k) put(10 + k, static_cast<float>(words[static_cast<std::size_t>(k)]));
    for (int k = 14; k <= 19; ++k) put(k, 0.0f);
    const long total = PREAMBLE + static_cast<long>(r) * (n + 1);
    int serial = 0, address = -1, end = 0, preamble = 0, reserved = 0;
    if (!reserve_list(total, type, serial, address, end, preamble, reserved)) return false;
    put(3, static_cast<float>(serial));
    for (int k = 0; k < PREAMBLE; ++k) ws_word(1 + k) = pre[static_cast<std::size_t>(k)];
    if (!store_span(address, pre.data(), PREAMBLE)) return false;
    if (mode >= 0) {
        st.ws_next_free = PREAMBLE + 1 + r;
        const int buffer = PREAMBLE + 1;
        for (int j = 1; j <= n; ++j) {
            const std::size_t from = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(s);
            for (int k = 0; k < r; ++k) ws_word(buffer + k) = values[from + static_cast<std::size_t>(k)];
            if (!store_workspace_span(address + PREAMBLE + static_cast<long>(j - 1) * r, buffer, r)) return false;
        }
    }
    // The records reach the file before the index names the list.
    return register_list(type, serial, address, static_cast<int>(address + total - 1), PREAMBLE,
                         static_cast<int>(total));
}

bool load_invariant_list(int mode, int type, std::array<std::int32_t, 5>& w, int selector,
                         std::span<std::int32_t> destination) {
    list_store_state& st = list_store();
    int serial = 0, address = -1, end = 0, preamble = 0, total = 0;
    query_list_index(type, serial, address, end, preamble, total);
    const int k0 = st.ws_next_free;
    int count = 0;
    if (!fetch_list(type, serial, k0, count)) return false;
    if (-count < PREAMBLE) return list_store_fail(" requested list" + fio::fmt_i(type, 4) + " has been corrupted");
    std::array<std::int32_t, 5> read{};
    for (int k = 0; k < 5; ++k) read[static_cast<std::size_t>(k)] = ws_trunc(k0 + 8 + k);
    const int r = ws_trunc(k0 + 5), s = ws_trunc(k0 + 6), p = ws_trunc(k0 + 7);
    const int n = selector != 0 ? read[0] : read[1];
    // The record layout is the type's own; a damaged word is refused before
    // any caller sizes an array from it.
    int layout_r = 0, layout_s = 0;
    if (!invariant_layout(type, layout_r, layout_s) || r != layout_r || s != layout_s || p != PREAMBLE)
        return list_store_fail(" requested list" + fio::fmt_i(type, 4) + " has been corrupted");
    // Never more records than the list reserves, nor than the caller's array holds.
    const long reserved = (static_cast<long>(total) - p) / r;
    if (n < 0 || n > reserved)
        return list_store_fail(" List type" + fio::fmt_i(type, 3) + " holds" + fio::fmt_i(reserved, 9) + " records, not" +
                    fio::fmt_i(n, 9));
    w = read;
    if (mode < 0) return true;
    if (n > 0 && static_cast<long>(destination.size()) < static_cast<long>(n - 1) * s + r)
        return list_store_fail(" The array for list type" + fio::fmt_i(type, 3) + " holds fewer than its" + fio::fmt_i(n, 9) +
                    " invariants");
    const int buffer = k0 + p;
    if (!workspace_room(buffer, r, type)) return false;
    st.ws_next_free = k0 + p + r;
    for (int j = 1; j <= n; ++j) {
        if (!fetch_span(address + p + static_cast<long>(j - 1) * r, buffer, r)) return false;
        const std::size_t to = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(s);
        for (int k = 0; k < r; ++k) destination[to + static_cast<std::size_t>(k)] = ws_word(buffer + k);
    }
    set_list_loaded(type, 1);
    return true;
}

}  // namespace zarn
