#include "base/arrayutil.h"

#include <string>

#include "base/engine_stop.h"

namespace zarn {

namespace {

bool occurs(std::span<const std::int32_t> a, std::int32_t v) {
    return std::find(a.begin(), a.end(), v) != a.end();
}

// The entries in use of a container (never more than its list holds).
std::span<const std::int32_t> entries(const CONTAINER_TYPE& c) {
    const std::int32_t n = std::clamp(c.count, 0, c.list.size());
    return std::span<const std::int32_t>(c.list.values().data(), static_cast<std::size_t>(n));
}

}  // namespace

void resize_text_array(text_array& a, std::int32_t n, std::int32_t len) {
    if (n < 0 || n == a.size()) return;
    a.release();
    if (n == 0) return;
    a.allocate(n);
    a.set_text_length(len);
}

void resize_text_array_2d(text_array_2d& a, std::int32_t n, std::int32_t m, std::int32_t len) {
    if (n < 0 || m < 0) return;
    if (a.extent(1) == n && a.extent(2) == m) return;
    a.release();
    if (n >= 1 && m >= 1) {
        a.allocate({1, 1}, {n, m});
        a.set_text_length(len);
    }
}

void resize_text_array_keep(text_array& a, std::int32_t n, std::int32_t len, bool keep) {
    if (n == 0 || !a.allocated() || !keep) {
        if (n == 0) {
            a.release();
            return;
        }
        a.allocate(n);
        a.set_text_length(len);
        return;
    }
    if (n == a.size()) return;
    a.values().resize(static_cast<std::size_t>(std::max(n, 0)));
    a.values().shrink_to_fit();
}

void resize_container_array_keep(container_array& a, std::int32_t n, bool keep) {
    if (n == 0) {
        a.release();
        return;
    }
    if (!a.allocated() || !keep) {
        a.allocate(n);
        return;
    }
    if (n == a.size()) return;
    a.values().resize(static_cast<std::size_t>(std::max(n, 0)));
    a.values().shrink_to_fit();
}

void append_int(int_array& a, std::int32_t v) {
    const std::int32_t s = a.size();
    resize_int_array_grow(a, s + 1);
    a(s + 1) = v;
}

void append_int_array(int_array& a, std::span<const std::int32_t> b) {
    const std::int32_t s = a.size();
    resize_int_array_grow(a, s + static_cast<std::int32_t>(b.size()));
    std::copy(b.begin(), b.end(), a.values().begin() + s);
}

void container_append_array(int_array& a, std::span<const std::int32_t> b) {
    const std::int32_t s = a.size();
    resize_int_array_grow(a, s + static_cast<std::int32_t>(b.size()));
    std::int32_t written = 0;
    for (std::int32_t v : b) {
        const auto before = std::span<const std::int32_t>(a.values().data(), static_cast<std::size_t>(s));
        if (!occurs(before, v)) a(s + ++written) = v;
    }
    resize_int_array_grow(a, s + written);
}

void put_ints_at(int_array& a, std::span<const std::int32_t> b, std::int32_t p) {
    if (p < 0) engine_stop("put_ints_at: negative position " + std::to_string(p));
    const std::int32_t need = p + static_cast<std::int32_t>(b.size());
    if (a.size() < need) resize_int_array_grow(a, need);
    std::copy(b.begin(), b.end(), a.values().begin() + p);
}

void unique_ints(std::span<const std::int32_t> b, int_array& out) {
    resize_int_array_plain(out, static_cast<std::int32_t>(b.size()));
    if (b.empty()) return;
    std::int32_t m = 1;
    out(1) = b[0];
    for (std::size_t i = 1; i < b.size(); ++i) {
        const auto seen = std::span<const std::int32_t>(out.values().data(), static_cast<std::size_t>(m));
        if (!occurs(seen, b[i])) out(++m) = b[i];
    }
    resize_int_array_keep(out, m);
}

std::int32_t find_nearest_index(std::span<const float> a, float x) {
    const auto n = static_cast<std::int32_t>(a.size());
    if (n < 1) return 0;
    if (x <= a[0]) return 1;
    if (x >= a[n - 1]) return n;
    std::int32_t lo = 1, hi = n;
    while (hi - lo > 1) {
        const std::int32_t mid = (lo + hi) / 2;
        if (x >= a[mid - 1]) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return (a[hi - 1] - x > x - a[lo - 1]) ? lo : hi;
}

std::int32_t container_find(std::span<const std::int32_t> a, std::int32_t v) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] == v) return static_cast<std::int32_t>(i + 1);
    return 0;
}

bool contains_all_ints(std::span<const std::int32_t> a, std::span<const std::int32_t> b) {
    if (b.size() > a.size()) return false;
    for (std::int32_t v : b)
        if (!occurs(a, v)) return false;
    return true;
}

bool count_common_ints(std::span<const std::int32_t> a, std::span<const std::int32_t> b, std::int32_t& n) {
    n = 0;
    for (std::int32_t v : b)
        if (occurs(a, v)) ++n;
    return n == static_cast<std::int32_t>(b.size());
}

void resize_container_array(container_array& a, std::int32_t n) {
    if (n < 0) return;
    if (n == a.size()) {
        for (auto& c : a) c.count = 0;
        return;
    }
    a.release();
    if (n >= 1) a.allocate(n);
}

void container_append(CONTAINER_TYPE& c, std::int32_t v) {
    c.count = std::max(c.count, 0) + 1;
    const std::int32_t capacity = c.list.size();
    if (capacity < c.count) resize_int_array_keep(c.list, capacity + 10);
    c.list(c.count) = v;
}

void container_reserve(CONTAINER_TYPE& c, std::int32_t n, std::span<const std::int32_t> values) {
    if (n < 1) return;
    n = std::min(n, static_cast<std::int32_t>(values.size()));
    if (c.list.allocated()) {
        const std::int32_t start = std::clamp(c.count, 0, c.list.size());
        const std::int32_t t = start + n;
        resize_int_array_keep(c.list, t);
        std::copy(values.begin(), values.begin() + n, c.list.values().begin() + start);
        c.count = t;
    } else {
        c.list = int_array(std::vector<std::int32_t>(values.begin(), values.begin() + n));
        c.count = n;
    }
}

void container_remove_value(CONTAINER_TYPE& c, std::int32_t v) {
    const auto in_use = entries(c);
    std::int32_t kept = 0;
    for (std::size_t i = 0; i < in_use.size(); ++i) {
        const std::int32_t e = in_use[i];
        if (e != v) c.list(++kept) = e;
    }
    c.count = kept;
}

void remove_from_containers(container_array& a, std::span<const std::int32_t> b) {
    for (auto& c : a) {
        const auto in_use = entries(c);
        bool hit = false;
        for (std::size_t i = 0; i < in_use.size(); ++i) {
            if (occurs(b, c.list[i])) {
                c.list[i] = 0;
                hit = true;
            }
        }
        if (hit) container_remove_value(c, 0);
    }
}

void containers_holding(std::int32_t v, const container_array& a, int_array& positions, std::int32_t& m) {
    positions.release();
    m = 0;
    if (a.size() < 1) return;
    resize_int_array_plain(positions, a.size());
    for (std::int32_t i = 1; i <= a.size(); ++i) {
        const auto& c = a(i);
        if (c.count > 0 && occurs(entries(c), v)) positions(++m) = i;
    }
    resize_int_array_keep(positions, m);
}

void remove_marked_containers(container_array& a, std::span<const std::int32_t> positions) {
    if (a.size() < 1) return;
    for (std::int32_t p : positions)
        if (p >= 1 && p <= a.size()) container_mark_removed(a(p));
    std::vector<CONTAINER_TYPE> kept;
    for (auto& c : a)
        if (c.count != CONTAINER_REMOVED) kept.push_back(std::move(c));
    a = container_array(std::move(kept));
}

}  // namespace zarn
