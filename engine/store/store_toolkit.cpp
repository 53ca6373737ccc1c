#include "store/store_toolkit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/symmetry_area.h"
#include "store/cell_list.h"
#include "store/list_store.h"
#include "store/symmetry_list.h"

namespace zarn {
namespace {

constexpr int ENTRY_LIST = 34;
constexpr int ENTRY_PREAMBLE = 18;

bool build_entry_list(int p) {
    entry_table_state& e = store_toolkit().entry_table;
    const int length = ENTRY_PREAMBLE + e.record_length * e.record_count;
    if (!workspace_room(p, length, ENTRY_LIST)) return false;
    std::array<std::int32_t, 5> head{};
    make_list_preamble(ENTRY_LIST, head);
    for (int k = 0; k < 5; ++k) ws_word(p + k) = head[static_cast<std::size_t>(k)];
    set_ws_real(p + 5, ENTRY_PREAMBLE);
    set_ws_real(p + 6, static_cast<float>(e.record_length));
    set_ws_real(p + 7, static_cast<float>(e.record_used));
    set_ws_real(p + 8, static_cast<float>(e.record_count));
    set_ws_real(p + 9, static_cast<float>(e.record_count * 10));
    for (int k = 0; k < 4; ++k) set_ws_real(p + 10 + k, e.r[static_cast<std::size_t>(k)]);
    set_ws_real(p + 14, static_cast<float>(e.anomalous_setting));
    for (int j = 0; j < e.record_count; ++j)
        for (int w = 0; w < e.record_length; ++w)
            set_ws_real(p + ENTRY_PREAMBLE + e.record_length * j + w, e.records[static_cast<std::size_t>(j)][static_cast<std::size_t>(w)]);
    e.preamble_position = p;
    e.length = length;
    return store_list(ENTRY_LIST, std::span<std::int32_t>(&ws_word(p), static_cast<std::size_t>(length))) &&
           flush_store_pages();
}

// One shell sort over records addressed through `word(j, offset)` and `swap(i, j)`.
template <typename Key, typename Swap>
void shell_sort(int n, int& key, Key key_of, Swap swap) {
    if (n <= 1) {
        if (key < 0) key = -key - 1;
        return;
    }
    bool descending = key < 0;
    const int offset = descending ? -key - 1 : key;
    if (descending) key = offset;
    for (int c = 2;; c *= 2) {
        const int g = std::max(n / c, 1);
        bool swapped = true;
        while (swapped) {
            swapped = false;
            for (int j = 0; j + g < n; ++j) {
                const auto a = key_of(j, offset), b = key_of(j + g, offset);
                if (descending ? a < b : a > b) {
                    swap(j, j + g);
                    swapped = true;
                }
            }
        }
        if (n / c <= 1) break;
    }
}

void record_strides(int s1, int s2, int s3, int s4) {
    cell_list_module().shape = {s1, s2, s3, s4};
}

void product(std::span<const float> a, std::span<const float> b, std::span<float> c, int n, int m, int k) {
    const auto& s = cell_list_module().shape;
    for (int j = 1; j <= k; ++j)
        for (int i = 1; i <= n; ++i) {
            float sum = 0.0f;
            for (int l = 1; l <= m; ++l)
                sum += a[static_cast<std::size_t>((i - 1) * s[1] + (l - 1) * s[0])] *
                       b[static_cast<std::size_t>((j - 1) * s[3] + (l - 1) * s[2])];
            c[static_cast<std::size_t>((i - 1) + (j - 1) * n)] = sum;
        }
}

}  // namespace

store_toolkit_state& store_toolkit() {
    static store_toolkit_state state;
    return state;
}

void store_toolkit_release() {
    store_toolkit() = store_toolkit_state{};
}

bool init_entry_table_list() {
    entry_table_state& e = store_toolkit().entry_table;
    list_store().ws_next_free = 1;
    for (auto& r : e.records) r.fill(0.0f);
    e.record_count = ENTRY_TABLE_SIZE;
    e.record_length = 10;
    e.record_used = 0;
    return build_entry_list(1);
}

bool store_entry_table_list() {
    entry_table_state& e = store_toolkit().entry_table;
    if (e.used >= 1) {
        const int u = std::min(e.used, ENTRY_TABLE_SIZE);
        for (int j = 0; j < u; ++j)
            for (int w = 0; w < 8; ++w) e.records[static_cast<std::size_t>(j)][static_cast<std::size_t>(w)] = e.entries[static_cast<std::size_t>(j)][static_cast<std::size_t>(w)];
        e.record_used = u;
    }
    return build_entry_list(list_store().ws_next_free);
}

bool load_entry_table_list() {
    entry_table_state& e = store_toolkit().entry_table;
    const int p = list_store().ws_next_free;
    int serial = 0, count = 0;
    if (!fetch_list(ENTRY_LIST, serial, p, count)) return false;
    const int records = ws_trunc(p + 8), used = ws_trunc(p + 7), length = ws_trunc(p + 6), first = ws_trunc(p + 5);
    if (records < 0 || records > ENTRY_TABLE_SIZE || length != 10 || used < 0 || used > ENTRY_TABLE_SIZE ||
        first != ENTRY_PREAMBLE || first + records * length > count)
        return list_store_fail(" requested list  34 has been corrupted");
    for (int k = 0; k < 4; ++k) e.r[static_cast<std::size_t>(k)] = ws_real(p + 10 + k);
    e.record_count = records;
    e.record_used = used;
    e.record_length = length;
    e.preamble_position = p;
    e.first_record = p + first;
    for (int j = 0; j < records; ++j)
        for (int w = 0; w < length; ++w) e.records[static_cast<std::size_t>(j)][static_cast<std::size_t>(w)] = ws_real(e.first_record + length * j + w);
    e.after_records = e.first_record + records * length;
    e.used = used;
    for (int j = 0; j < used; ++j)
        for (int w = 0; w < 8; ++w) e.entries[static_cast<std::size_t>(j)][static_cast<std::size_t>(w)] = e.records[static_cast<std::size_t>(j)][static_cast<std::size_t>(w)];
    for (int j = used; j < ENTRY_TABLE_SIZE; ++j) {
        e.entries[static_cast<std::size_t>(j)][1] = -9999.9f;
        e.entries[static_cast<std::size_t>(j)][2] = -9999.9f;
        e.entries[static_cast<std::size_t>(j)][3] = 100.0f;
    }
    e.loaded = 1;
    return true;
}

bool fetch_list_18_parameters() {
    list_store_state& s = list_store();
    entry_table_state& e = store_toolkit().entry_table;
    const int p = s.ws_next_free;
    if (!workspace_room(p, 14, 18)) return false;
    int serial = 0, t = 0;
    const bool fetched = fetch_list(18, serial, p, t);
    if (!fetched) t = 0;
    auto w = [&](int k) { return ws_trunc(p + k - 1); };
    // Sizes and offsets within the workspace, so that no pointer below
    // overflows; a damaged list is refused.
    const long lim = workspace_limit();
    bool sound = static_cast<long>(w(8)) * w(7) <= lim && static_cast<long>(w(11)) * w(10) <= lim;
    for (int k = 6; k <= 14; ++k) sound = sound && w(k) >= -lim && w(k) <= lim;
    if (!sound) return fetched ? list_store_fail(" requested list  18 has been corrupted") : false;
    std::array<int, 16>& b = e.list18;
    b = {p + w(13), p + t, w(8), w(7), p + w(9), w(11), w(10), p, p + w(13) + w(8) * w(7) + w(7), 18, t, w(14),
         p + w(9) + w(11) * w(10), 0, w(12), p + w(6)};
    b[13] = b[12] + 3 * w(14);
    const long next = static_cast<long>(p) + w(7) + t;
    if (next >= 1 && next <= workspace_limit()) s.ws_next_free = static_cast<int>(next);
    return fetched;
}

void transformed_index_range(std::array<int, 3>& min, std::array<int, 3>& max) {
    symmetry_pointer_block& p = symmetry_list_module().pointers;
    const int i = store_toolkit().index_position;
    p.table_end = p.first_operator + p.operator_count * p.operator_length;
    if (i < 1 || i + 2 > workspace_limit() || p.first_operator < 1 ||
        p.first_operator + p.operator_count * p.operator_length - 1 > workspace_limit())
        return;
    const float h = ws_real(i), k = ws_real(i + 1), l = ws_real(i + 2);
    for (int op = 0; op < p.operator_count; ++op) {
        const int at = p.first_operator + op * p.operator_length;
        for (int j = 0; j < 3; ++j) {
            const int v = static_cast<int>(h * ws_real(at + j) + k * ws_real(at + 3 + j) + l * ws_real(at + 6 + j));
            min[static_cast<std::size_t>(j)] = std::min(min[static_cast<std::size_t>(j)], v);
            max[static_cast<std::size_t>(j)] = std::max(max[static_cast<std::size_t>(j)], v);
        }
    }
}

void lowercase_card_words(std::span<std::int32_t> words, int p, int q) {
    q = std::min(q, 20);
    for (int k = 0; k < q; ++k) {
        const long at = static_cast<long>(p) - 1 + k;
        if (at < 0 || at >= static_cast<long>(words.size())) return;
        unsigned char b[4];
        std::memcpy(b, &words[static_cast<std::size_t>(at)], 4);
        for (unsigned char& c : b) c = static_cast<unsigned char>(std::tolower(c));
        std::memcpy(&words[static_cast<std::size_t>(at)], b, 4);
    }
}

void multiply_matrices(std::span<const float> a, std::span<const float> b, std::span<float> c, int n, int m, int k) {
    record_strides(n, 1, 1, m);
    product(a, b, c, n, m, k);
}

void multiply_transpose_by_matrix(std::span<const float> a, std::span<const float> b, std::span<float> c, int n,
                                  int m, int k) {
    record_strides(1, m, 1, m);
    product(a, b, c, n, m, k);
}

void multiply_transposes(std::span<const float> a, std::span<const float> b, std::span<float> c, int n, int m, int k) {
    record_strides(1, m, k, 1);
    product(a, b, c, n, m, k);
}

void repeat_matrix_product(std::span<const float> a, std::span<const float> b, std::span<float> c, int n, int m,
                           int k) {
    product(a, b, c, n, m, k);
}

void invert_small_matrix(std::span<float> a, int n, std::span<float> b, int m, float& det) {
    auto A = [&](int i, int j) -> float& { return a[static_cast<std::size_t>((i - 1) + 3 * (j - 1))]; };
    auto B = [&](int i, int j) -> float& { return b[static_cast<std::size_t>((i - 1) + 3 * (j - 1))]; };
    det = 1.0f;
    n = std::clamp(n, 0, 3);
    std::array<int, 3> mark{}, prow{}, pcol{};
    for (int step = 0; step < n; ++step) {
        float big = -1.0f;
        int r = 0, c = 0;
        for (int j = 1; j <= n; ++j) {
            if (mark[static_cast<std::size_t>(j - 1)] == 1) continue;
            for (int k = 1; k <= n; ++k) {
                if (mark[static_cast<std::size_t>(k - 1)] > 1) return;
                if (mark[static_cast<std::size_t>(k - 1)] == 1) continue;
                if (std::fabs(A(j, k)) > big) {
                    big = std::fabs(A(j, k));
                    r = j;
                    c = k;
                }
            }
        }
        if (r == 0) return;
        ++mark[static_cast<std::size_t>(c - 1)];
        if (r != c) {
            for (int l = 1; l <= n; ++l) std::swap(A(r, l), A(c, l));
            for (int l = 1; l <= m; ++l) std::swap(B(r, l), B(c, l));
            det = -det;
        }
        prow[static_cast<std::size_t>(step)] = r;
        pcol[static_cast<std::size_t>(step)] = c;
        const float pivot = A(c, c);
        det *= pivot;
        // A zero pivot is not tested: the caller passes a regular matrix.
        const float inv = 1.0f / pivot;
        A(c, c) = 1.0f;
        for (int l = 1; l <= n; ++l) A(c, l) *= inv;
        for (int l = 1; l <= m; ++l) B(c, l) *= inv;
        for (int row = 1; row <= n; ++row) {
            if (row == c) continue;
            const float f = A(row, c);
            A(row, c) = 0.0f;
            for (int l = 1; l <= n; ++l) A(row, l) -= A(c, l) * f;
            for (int l = 1; l <= m; ++l) B(row, l) -= B(c, l) * f;
        }
    }
    for (int step = n - 1; step >= 0; --step) {
        const int r = prow[static_cast<std::size_t>(step)], c = pcol[static_cast<std::size_t>(step)];
        if (r != c)
            for (int row = 1; row <= n; ++row) std::swap(A(row, r), A(row, c));
    }
}

void sort_workspace_records(int p, int n, int r, int& key) {
    if (n > 1 && (p < 1 || !workspace_room(p, static_cast<long>(n) * r, 0))) return;
    shell_sort(
        n, key, [&](int j, int o) { return ws_word(p + r * j + o); },
        [&](int i, int j) {
            for (int w = 0; w < r; ++w) std::swap(ws_word(p + r * i + w), ws_word(p + r * j + w));
        });
}

void sort_integer_records(std::span<std::int32_t> data, int p, int n, int r, int& key) {
    if (n > 1 && (p < 1 || static_cast<long>(p) - 1 + static_cast<long>(n) * r > static_cast<long>(data.size()))) return;
    auto at = [&](int j, int o) -> std::int32_t& { return data[static_cast<std::size_t>(p - 1 + r * j + o)]; };
    shell_sort(
        n, key, [&](int j, int o) { return at(j, o); },
        [&](int i, int j) {
            for (int w = 0; w < r; ++w) std::swap(at(i, w), at(j, w));
        });
}

void sort_real_records(std::span<float> data, int p, int n, int r, int& key) {
    if (n > 1 && (p < 1 || static_cast<long>(p) - 1 + static_cast<long>(n) * r > static_cast<long>(data.size()))) return;
    auto at = [&](int j, int o) -> float& { return data[static_cast<std::size_t>(p - 1 + r * j + o)]; };
    shell_sort(
        n, key, [&](int j, int o) { return at(j, o); },
        [&](int i, int j) {
            for (int w = 0; w < r; ++w) std::swap(at(i, w), at(j, w));
        });
}

void print_list_index() {
    if (!load_list_index()) return;
    const list_store_state& s = list_store();
    write_listing("");
    write_listing(std::string(" print ") + "index of file lists " + " ( " + "address" + fio::fmt_i(s.index[2], 8) +
                  " , " + "length" + fio::fmt_i(s.index[5], 8) + " )");
    write_listing(" list type" + std::string(4, ' ') + "serial no." + std::string(7, ' ') + "address" +
                  std::string(7, ' ') + "preamble length" + std::string(4, ' ') + "total length");
    write_listing("");
    for (int t = 1; t <= index_entry_count(); ++t) {
        const std::int32_t* e = s.index.data() + 6 * t;
        if (e[0] <= 0) continue;
        write_listing(fio::fmt_i(e[0], 7) + fio::fmt_i(e[1], 13) + fio::fmt_i(e[2], 11) + "  to" + fio::fmt_i(e[3], 8) +
                      fio::fmt_i(e[4], 11) + fio::fmt_i(e[5], 18));
    }
    int next = 0;
    get_next_free_location(next);
    write_listing("");
    write_listing(" next free location :" + fio::fmt_i(next, 8));
    write_listing("");
}

void fill_workspace_words(std::int32_t value, int n, int position) {
    if (n <= 0 || !workspace_room(position, n, 0)) return;
    for (int k = 0; k < n; ++k) ws_word(position + k) = value;
}

void put_workspace_words(std::span<const std::int32_t> source, int n, int position) {
    n = std::min<int>(n, static_cast<int>(source.size()));
    if (n <= 0 || !workspace_room(position, n, 0)) return;
    for (int k = 0; k < n; ++k) ws_word(position + k) = source[static_cast<std::size_t>(k)];
}

void get_workspace_words(std::span<std::int32_t> target, int n, int position) {
    n = std::min<int>(n, static_cast<int>(target.size()));
    if (n <= 0 || !workspace_room(position, n, 0)) return;
    for (int k = 0; k < n; ++k) target[static_cast<std::size_t>(k)] = ws_word(position + k);
}

void copy_to_workspace(int position, int n, std::span<const std::int32_t> source) {
    put_workspace_words(source, n, position);
}

void copy_from_workspace(int position, int n, std::span<std::int32_t> target) {
    get_workspace_words(target, n, position);
}

float index_resolution(std::span<const float> values) {
    const int i = store_toolkit().index_position;
    const int c = cell_list_module().pointers.coefficients;
    if (i < 1 || static_cast<std::size_t>(i + 2) > values.size() || c < 1 || c + 5 > workspace_limit()) return 0.0f;
    const float h = values[static_cast<std::size_t>(i - 1)], k = values[static_cast<std::size_t>(i)],
                l = values[static_cast<std::size_t>(i + 1)];
    const float c1 = ws_real(c), c2 = ws_real(c + 1), c3 = ws_real(c + 2), c4 = ws_real(c + 3), c5 = ws_real(c + 4),
                c6 = ws_real(c + 5);
    return (c1 * h + c2 * k + c3 * l) * h + ((c4 * k + c5 * l) * k + c6 * l * l);
}

void encode_operators_for_count(int n, int flag) {
    symmetry_area_type& area = symmetry_area();
    if (flag != 0) {
        area.op_count = n;
    } else {
        area.op_count = n / 2;
        order_symmetry_operators(n);
    }
    area.centrosymmetric = 1 - flag;
    symmetry_list_module().pointers.lattice_code = area.lattice_type;
    if (area.op_count <= SYMAREA_MAX_COMPACT) encode_symmetry_operators();
}

void derive_seminvariants_for_entry(int group_code, int letter, int acentric,
                                    std::span<const std::array<std::array<int, 3>, 3>> table, int entry) {
    if (entry < 1 || entry > static_cast<int>(table.size())) return;
    symmetry_area_type& area = symmetry_area();
    const auto& rows = table[static_cast<std::size_t>(entry - 1)];
    std::array<std::array<int, 3>, 3> reduced{};
    std::array<int, 3> moduli{}, row_sums{}, column_sums{};
    for (int r = 0; r < 3; ++r) {
        int step = 256;
        for (int v : rows[static_cast<std::size_t>(r)])
            if (v > 1) step = std::min(step, v);
        moduli[static_cast<std::size_t>(r)] = 192 / step;
        for (int c = 0; c < 3; ++c) {
            const int v = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            reduced[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = v == 1 ? 1 : v / step;
            row_sums[static_cast<std::size_t>(r)] += reduced[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            column_sums[static_cast<std::size_t>(c)] += reduced[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        }
    }
    int count = 3;
    for (int r = 2; r >= 0 && row_sums[static_cast<std::size_t>(r)] < 1; --r) --count;
    std::array<int, 3>& sums = area.sg_seminvariant_sums;
    sums = column_sums;
    switch (letter) {
        case 2: case 4: case 6: {  // A, C, I
            int c = count - 1;
            if (c <= 0) {
                count = c;
                moduli = {1, 1, 1};
                break;
            }
            const std::array<std::pair<int, int>, 2> pairs =
                letter == 6 && c == 2 ? std::array<std::pair<int, int>, 2>{{{1, 2}, {2, 1}}}
                                      : std::array<std::pair<int, int>, 2>{{{2, 2}, {1, 1}}};
            for (const auto& [k, j] : pairs)
                if (moduli[static_cast<std::size_t>(k - 1)] != 0) {
                    sums[static_cast<std::size_t>(k - 1)] = 0;
                    moduli[static_cast<std::size_t>(j - 1)] = 0;
                    break;
                }
            if (letter == 2) {
                count = c;
            } else if (letter == 6 && (group_code == 12 || group_code == 16)) {
                count = 1;
                sums = {0, 2, -1};
                moduli = {4, 0, 0};
            } else {
                count = c;
                if (c == 1) {
                    sums[0] = sums[1] = 0;
                } else {
                    moduli[1] = moduli[2];
                    moduli[2] = 0;
                }
            }
            break;
        }
        case 3:  // B
            break;
        case 5:  // F
            count = 1;
            moduli[1] = moduli[2] = 0;
            if (group_code == 10) {
                sums[0] = sums[1] = 0;
                moduli[0] = 0;
            } else {
                sums[0] = sums[1] = 1;
                moduli[0] = acentric == 1 ? 4 : 2;
            }
            break;
        case 7:  // R
            if (acentric == 1 && (group_code == 18 || group_code == 19)) {
                count = 1;
                sums[2] = 0;
            }
            break;
        default:  // P and any other letter
            if (acentric == 1 && (group_code == 22 || group_code == 23 || group_code == 26)) {
                count = 1;
                sums[1] = 4;
                sums[2] = 3;
                moduli[0] = 6;
                moduli[1] = 0;
            }
            break;
    }
    area.sg_seminvariant_count = count;
    area.sg_seminvariant_moduli = moduli;
}

bool read_two_part_record(int k, std::span<std::int32_t> first, std::span<std::int32_t> second) {
    const store_toolkit_state& t = store_toolkit();
    if (t.two_part_length <= 0 || k < 1 || static_cast<int>(first.size()) < t.two_part_first_words ||
        static_cast<int>(second.size()) < t.two_part_second_words)
        return list_store_fail(" The two-part record accessor has no cursor for record" + fio::fmt_i(k, 8));
    if (!fetch_span(t.two_part_first + static_cast<long>(k - 1) * t.two_part_length, t.two_part_first_position,
                    t.two_part_length))
        return false;
    for (int w = 0; w < t.two_part_first_words; ++w) first[static_cast<std::size_t>(w)] = ws_word(t.two_part_first_position + w);
    for (int w = 0; w < t.two_part_second_words; ++w) second[static_cast<std::size_t>(w)] = ws_word(t.two_part_second_position + w);
    return true;
}

bool write_two_part_record(int k, std::span<const std::int32_t> first, std::span<const std::int32_t> second) {
    const store_toolkit_state& t = store_toolkit();
    if (t.two_part_length <= 0 || k < 1 || static_cast<int>(first.size()) < t.two_part_first_words ||
        static_cast<int>(second.size()) < t.two_part_second_words ||
        !workspace_room(t.two_part_first_position, t.two_part_length, 0) ||
        !workspace_room(t.two_part_second_position, t.two_part_second_words, 0))
        return list_store_fail(" The two-part record accessor has no cursor for record" + fio::fmt_i(k, 8));
    for (int w = 0; w < t.two_part_first_words; ++w) ws_word(t.two_part_first_position + w) = first[static_cast<std::size_t>(w)];
    for (int w = 0; w < t.two_part_second_words; ++w) ws_word(t.two_part_second_position + w) = second[static_cast<std::size_t>(w)];
    return store_workspace_span(t.two_part_first + static_cast<long>(k - 1) * t.two_part_length,
                                t.two_part_first_position, t.two_part_length) &&
           flush_store_pages();
}

int store_toolkit_zero_1() {
    return 0;
}
int store_toolkit_zero_2() {
    return 0;
}
int store_toolkit_zero_3() {
    return 0;
}

}  // namespace zarn
