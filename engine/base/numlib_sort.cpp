#include "base/numlib_sort.h"

#include <string_view>
#include <vector>

#include "base/numlib_util.h"

namespace zarn {

namespace {

constexpr int NSTACK = 50;
constexpr int INSERTION_LIMIT = 15;

// Quicksort with median-of-three pivot on arr[0..n-1]; key(e) gives the key of
// an entry. Positions in the comments are 1-based as in the ordering rules;
// arr is indexed at position - 1.
template <class Entry, class KeyOf>
void quick_sort(Entry* arr, int n, KeyOf key, std::string_view overflow_message) {
    auto at = [&](int p) -> Entry& { return arr[p - 1]; };
    auto exchange = [&](int p, int q) {
        Entry t = at(p);
        at(p) = at(q);
        at(q) = t;
    };
    int stack[NSTACK];
    int l = 1, r = n, d = 0;
    while (true) {
        if (r - l < INSERTION_LIMIT) {
            for (int j = l + 1; j <= r; ++j) {
                Entry e = at(j);
                auto a = key(e);
                int i = j - 1;
                while (i >= l && key(at(i)) > a) {
                    at(i + 1) = at(i);
                    --i;
                }
                at(i + 1) = e;
            }
            if (d == 0) return;
            r = stack[d - 1];
            l = stack[d - 2];
            d -= 2;
            continue;
        }
        int k = (l + r) / 2;
        exchange(k, l + 1);
        if (key(at(l)) > key(at(r))) exchange(l, r);
        if (key(at(l + 1)) > key(at(r))) exchange(l + 1, r);
        if (key(at(l)) > key(at(l + 1))) exchange(l, l + 1);
        int i = l + 1, j = r;
        Entry pivot = at(l + 1);
        auto a = key(pivot);
        while (true) {
            // The end keys bound both scans; the limits only guard the array.
            do ++i;
            while (i < r && key(at(i)) < a);
            do --j;
            while (j > l && key(at(j)) > a);
            if (j < i) break;
            exchange(i, j);
        }
        at(l + 1) = at(j);
        at(j) = pivot;
        d += 2;
        if (d > NSTACK) nrerror(overflow_message);
        if (r - i + 1 >= j - l) {
            stack[d - 2] = i;
            stack[d - 1] = r;
            r = j - 1;
        } else {
            stack[d - 2] = l;
            stack[d - 1] = j - 1;
            l = i;
        }
    }
}

template <class K>
void index_sort(std::span<const K> keys, std::span<int> index, std::string_view tag) {
    int n = assert_eq2(extent(index), extent(keys), tag);
    for (int p = 0; p < n; ++p) index[p] = p + 1;
    if (n == 0) return;
    quick_sort(
        index.data(), n, [&](int e) { return keys[e - 1]; }, "indexx: NSTACK too small");
}

template <class K>
void merge_index(std::span<const K> keys, std::span<int> index) {
    int n = static_cast<int>(std::min(keys.size(), index.size()));
    if (n <= 0) return;
    if (n == 1) {
        index[0] = 1;
        return;
    }
    auto key = [&](int pos) { return keys[pos - 1]; };
    int* idx = index.data();
    // Ordered pairs.
    for (int k = 1; k <= n / 2; ++k) {
        int p = 2 * k - 1, q = 2 * k;
        if (key(q) < key(p)) {
            idx[p - 1] = q;
            idx[q - 1] = p;
        } else {
            idx[p - 1] = p;
            idx[q - 1] = q;
        }
    }
    if (n % 2 == 1) idx[n - 1] = n;
    int run = 2;
    if (n >= 3) {
        // Runs of four from two ordered pairs, with at most three comparisons.
        int m = 0;
        for (; m + 4 <= n; m += 4) {
            int p1 = idx[m], p2 = idx[m + 1], p3 = idx[m + 2], p4 = idx[m + 3];
            if (!(key(p3) < key(p2))) continue;
            int o[4];
            if (key(p3) < key(p1)) {
                if (key(p4) < key(p1)) {
                    o[0] = p3, o[1] = p4, o[2] = p1, o[3] = p2;
                } else if (key(p2) <= key(p4)) {
                    o[0] = p3, o[1] = p1, o[2] = p2, o[3] = p4;
                } else {
                    o[0] = p3, o[1] = p1, o[2] = p4, o[3] = p2;
                }
            } else if (key(p4) < key(p2)) {
                o[0] = p1, o[1] = p3, o[2] = p4, o[3] = p2;
            } else {
                o[0] = p1, o[1] = p3, o[2] = p2, o[3] = p4;
            }
            for (int t = 0; t < 4; ++t) idx[m + t] = o[t];
        }
        if (n - m == 3) {
            int p1 = idx[m], p2 = idx[m + 1], p3 = idx[m + 2];
            if (key(p3) < key(p2)) {
                if (key(p3) < key(p1)) {
                    idx[m] = p3, idx[m + 1] = p1, idx[m + 2] = p2;
                } else {
                    idx[m] = p1, idx[m + 1] = p3, idx[m + 2] = p2;
                }
            }
        }
        run = 4;
    }
    std::vector<int> buffer(index.size());
    while (run < n) {
        for (int s = 0;; s += 2 * run) {
            if (s + run >= n) break;
            int e = std::min(s + 2 * run, n);
            for (int t = 0; t < run; ++t) buffer[t] = idx[s + t];
            int pos = s, b = 0, ri = s + run;
            while (b < run && ri < e) {
                if (key(idx[ri]) < key(buffer[b]))
                    idx[pos++] = idx[ri++];
                else
                    idx[pos++] = buffer[b++];
            }
            while (b < run) idx[pos++] = buffer[b++];
        }
        run *= 2;
    }
}

}  // namespace

void indexx_sp(std::span<const float> keys, std::span<int> index) {
    index_sort(keys, index, "indexx_sp");
}

void indexx_int(std::span<const int> keys, std::span<int> index) {
    index_sort(keys, index, "indexx_int");
}

void sort(std::span<float> keys) {
    int n = extent(keys);
    if (n == 0) return;
    quick_sort(
        keys.data(), n, [](float v) { return v; }, "sort: NSTACK too small");
}

void merge_index_sp(std::span<const float> keys, std::span<int> index) {
    merge_index(keys, index);
}
void merge_index_dp(std::span<const double> keys, std::span<int> index) {
    merge_index(keys, index);
}
void merge_index_int(std::span<const int> keys, std::span<int> index) {
    merge_index(keys, index);
}

}  // namespace zarn
