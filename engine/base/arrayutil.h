// Growable arrays and ragged integer lists.
//
// A growable array is either absent (no storage; its size reads as 0) or
// present with some number of elements, which may be 0; several operations
// treat the two states differently. One-dimensional arrays made here have
// lower bound 1; the multi-dimensional ones carry a lower bound and an extent
// per dimension, first index fastest. Element access by operator() takes the
// array's own (1-based or bounded) indices; operator[] is the plain 0-based
// storage position.
//
// CONTAINER_TYPE is a growable list of 32-bit integers with the count of its
// entries in use; the atom-list, bond and fragment code keep arrays of them as
// ragged integer lists.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zarn {

// ---------------------------------------------------------------------------
// Array types
// ---------------------------------------------------------------------------

/// One-dimensional growable array with lower bound 1.
template <typename T>
class growable_array {
public:
    using value_type = T;
    using reference = typename std::vector<T>::reference;
    using const_reference = typename std::vector<T>::const_reference;

    growable_array() = default;
    /// A present array holding the given values.
    growable_array(std::initializer_list<T> values) : present_(true), v_(values) {}
    explicit growable_array(std::vector<T> values) : present_(true), v_(std::move(values)) {}

    bool allocated() const { return present_; }
    /// Number of elements; 0 when absent.
    std::int32_t size() const { return static_cast<std::int32_t>(v_.size()); }
    bool empty() const { return v_.empty(); }

    /// Element at 1-based position i.
    reference operator()(std::int32_t i) { return v_[static_cast<std::size_t>(i - 1)]; }
    const_reference operator()(std::int32_t i) const { return v_[static_cast<std::size_t>(i - 1)]; }
    /// Element at 0-based storage position i.
    reference operator[](std::size_t i) { return v_[i]; }
    const_reference operator[](std::size_t i) const { return v_[i]; }

    std::vector<T>& values() { return v_; }
    const std::vector<T>& values() const { return v_; }
    auto begin() { return v_.begin(); }
    auto end() { return v_.end(); }
    auto begin() const { return v_.begin(); }
    auto end() const { return v_.end(); }

    /// Makes the array absent.
    void release() {
        present_ = false;
        std::vector<T>().swap(v_);
    }
    /// Makes the array present with max(n, 0) value-initialised elements.
    void allocate(std::int32_t n) {
        present_ = true;
        std::vector<T>(static_cast<std::size_t>(std::max(n, 0))).swap(v_);
    }

    bool operator==(const growable_array&) const = default;

private:
    bool present_ = false;
    std::vector<T> v_;
};

/// One-dimensional array of fixed-length texts (one length for all elements,
/// chosen when the array is made). Elements are stored without padding and
/// are at most text_length() characters long when set through put().
class text_array : public growable_array<std::string> {
public:
    std::int32_t text_length() const { return len_; }
    void set_text_length(std::int32_t len) { len_ = std::max(len, 0); }
    /// Stores text at 1-based position i, cut at the array's text length.
    void put(std::int32_t i, std::string_view text) {
        (*this)(i) = std::string(text.substr(0, std::min<std::size_t>(text.size(), len_)));
    }

private:
    std::int32_t len_ = 0;
};

/// Multi-dimensional growable array of rank R with explicit bounds per
/// dimension, first index fastest.
template <typename T, int R>
class bounded_array {
public:
    using reference = typename std::vector<T>::reference;
    using const_reference = typename std::vector<T>::const_reference;

    bool allocated() const { return present_; }
    /// Lower and upper bound and extent of dimension k (1..R). An absent
    /// array, or a dimension of extent 0, reports bounds 1..0.
    std::int32_t lbound(int k) const { return extent(k) == 0 ? 1 : lo_[k - 1]; }
    std::int32_t ubound(int k) const { return extent(k) == 0 ? 0 : lo_[k - 1] + ext_[k - 1] - 1; }
    std::int32_t extent(int k) const { return present_ ? ext_[k - 1] : 0; }
    /// Number of elements (0 when absent).
    std::int32_t size() const { return static_cast<std::int32_t>(v_.size()); }

    template <typename... I>
    reference operator()(I... idx) {
        static_assert(sizeof...(I) == R, "one index per dimension");
        return v_[offset({static_cast<std::int32_t>(idx)...})];
    }
    template <typename... I>
    const_reference operator()(I... idx) const {
        static_assert(sizeof...(I) == R, "one index per dimension");
        return v_[offset({static_cast<std::int32_t>(idx)...})];
    }
    reference operator[](std::size_t i) { return v_[i]; }
    const_reference operator[](std::size_t i) const { return v_[i]; }
    std::vector<T>& values() { return v_; }
    const std::vector<T>& values() const { return v_; }

    void release() {
        present_ = false;
        lo_.fill(1);
        ext_.fill(0);
        std::vector<T>().swap(v_);
    }
    /// Makes the array present with bounds lo(k)..hi(k); a dimension with
    /// hi(k) < lo(k) gets extent 0. Elements are value-initialised.
    void allocate(const std::array<std::int32_t, R>& lo, const std::array<std::int32_t, R>& hi) {
        present_ = true;
        std::size_t n = 1;
        for (int k = 0; k < R; ++k) {
            lo_[k] = lo[k];
            ext_[k] = std::max(hi[k] - lo[k] + 1, 0);
            n *= static_cast<std::size_t>(ext_[k]);
        }
        std::vector<T>(n).swap(v_);
    }
    /// True when the array is present and its bounds equal lo..hi in every dimension.
    bool has_bounds(const std::array<std::int32_t, R>& lo, const std::array<std::int32_t, R>& hi) const {
        if (!present_) return false;
        for (int k = 1; k <= R; ++k) {
            const std::int32_t e = std::max(hi[k - 1] - lo[k - 1] + 1, 0);
            if (e != extent(k)) return false;
            if (e > 0 && lo[k - 1] != lbound(k)) return false;
        }
        return true;
    }

private:
    std::size_t offset(const std::array<std::int32_t, R>& idx) const {
        std::size_t off = 0, stride = 1;
        for (int k = 0; k < R; ++k) {
            off += static_cast<std::size_t>(idx[k] - lo_[k]) * stride;
            stride *= static_cast<std::size_t>(ext_[k]);
        }
        return off;
    }

    bool present_ = false;
    std::array<std::int32_t, R> lo_{};
    std::array<std::int32_t, R> ext_{};
    std::vector<T> v_;
};

/// Two-dimensional array of fixed-length texts.
class text_array_2d : public bounded_array<std::string, 2> {
public:
    std::int32_t text_length() const { return len_; }
    void set_text_length(std::int32_t len) { len_ = std::max(len, 0); }

private:
    std::int32_t len_ = 0;
};

using int_array = growable_array<std::int32_t>;
using real_array = growable_array<float>;
using double_array = growable_array<double>;
using logical_array = growable_array<bool>;
using real_array_2d = bounded_array<float, 2>;
using int_array_2d = bounded_array<std::int32_t, 2>;
using real_array_3d = bounded_array<float, 3>;
using int_array_3d = bounded_array<std::int32_t, 3>;

/// Growable list of integers with the number of entries in use. Entries past
/// `count` are spare storage; `count` = -999 marks the container for removal.
struct CONTAINER_TYPE {
    int_array list;
    std::int32_t count = 0;
    bool operator==(const CONTAINER_TYPE&) const = default;
};

using container_array = growable_array<CONTAINER_TYPE>;

/// Count that marks a container for removal by remove_marked_containers().
inline constexpr std::int32_t CONTAINER_REMOVED = -999;

// ---------------------------------------------------------------------------
// Size queries
// ---------------------------------------------------------------------------

template <typename T>
std::int32_t allocated_size(const growable_array<T>& a) {
    return a.size();
}
inline std::int32_t allocated_size_int(const int_array& a) {
    return a.size();
}
inline std::int32_t allocated_size_real(const real_array& a) {
    return a.size();
}
inline std::int32_t allocated_size_text(const text_array& a) {
    return a.size();
}
inline std::int32_t allocated_size_containers(const container_array& a) {
    return a.size();
}
/// Extent of a 2-D array along dimension k (1 or 2); 0 when absent.
template <typename T>
std::int32_t allocated_extent_2d(const bounded_array<T, 2>& a, int k) {
    return a.extent(k);
}
inline std::int32_t allocated_extent_real_2d(const real_array_2d& a, int k) {
    return a.extent(k);
}

// ---------------------------------------------------------------------------
// Resize, discarding the contents
// ---------------------------------------------------------------------------

/// n < 0 or n equal to the current size: nothing happens (the fill value is
/// then not applied). Otherwise the array is released and, for n >= 1, made
/// present with n elements, each set to fill when one is given.
template <typename T>
void resize_array_discard(growable_array<T>& a, std::int32_t n, std::optional<T> fill = std::nullopt) {
    if (n < 0 || n == a.size()) return;
    a.release();
    if (n == 0) return;
    a.allocate(n);
    if (fill) std::fill(a.values().begin(), a.values().end(), *fill);
}
inline void resize_real_array(real_array& a, std::int32_t n, std::optional<float> fill = std::nullopt) {
    resize_array_discard(a, n, fill);
}
inline void resize_int_array(int_array& a, std::int32_t n, std::optional<std::int32_t> fill = std::nullopt) {
    resize_array_discard(a, n, fill);
}
inline void resize_logical_array(logical_array& a, std::int32_t n) {
    resize_array_discard(a, n);
}
inline void resize_int_array_plain(int_array& a, std::int32_t n) {
    resize_array_discard(a, n);
}
/// As resize_real_array; the texts of a new array are len characters long.
/// An array that already has n elements keeps its text length.
void resize_text_array(text_array& a, std::int32_t n, std::int32_t len);
/// n x m texts of len characters; nothing happens when n < 0, m < 0 or both
/// extents already equal n and m.
void resize_text_array_2d(text_array_2d& a, std::int32_t n, std::int32_t m, std::int32_t len);

/// Resize by bounds, discarding: releases a present array when lo(k) = hi(k) + 1
/// in every dimension; keeps it when its bounds already equal the request;
/// else (re)makes it. An absent array with hi(k) < lo(k) in any dimension
/// stays absent.
template <typename T, int R>
void resize_bounded_array(bounded_array<T, R>& a, const std::type_identity_t<std::array<std::int32_t, R>>& lo,
                          const std::type_identity_t<std::array<std::int32_t, R>>& hi) {
    if (a.allocated()) {
        bool all_empty = true;
        for (int k = 0; k < R; ++k) all_empty = all_empty && lo[k] == hi[k] + 1;
        if (all_empty) {
            a.release();
            return;
        }
        if (a.has_bounds(lo, hi)) return;
        a.release();
        a.allocate(lo, hi);
        return;
    }
    for (int k = 0; k < R; ++k)
        if (hi[k] < lo[k]) return;
    a.allocate(lo, hi);
}
inline void resize_real_array_2d(real_array_2d& a, const std::array<std::int32_t, 2>& lo,
                                 const std::array<std::int32_t, 2>& hi) {
    resize_bounded_array(a, lo, hi);
}
inline void resize_int_array_2d(int_array_2d& a, const std::array<std::int32_t, 2>& lo,
                                const std::array<std::int32_t, 2>& hi) {
    resize_bounded_array(a, lo, hi);
}
inline void resize_real_array_3d(real_array_3d& a, const std::array<std::int32_t, 3>& lo,
                                 const std::array<std::int32_t, 3>& hi) {
    resize_bounded_array(a, lo, hi);
}
inline void resize_int_array_3d(int_array_3d& a, const std::array<std::int32_t, 3>& lo,
                                const std::array<std::int32_t, 3>& hi) {
    resize_bounded_array(a, lo, hi);
}
template <typename T>
void resize_array_4d(bounded_array<T, 4>& a, const std::array<std::int32_t, 4>& lo,
                     const std::array<std::int32_t, 4>& hi) {
    static_assert(sizeof(T) == 4, "4-byte elements");
    resize_bounded_array(a, lo, hi);
}

/// Release of a present array of any element type; an absent one is left alone.
template <typename T>
void free_array_1d(growable_array<T>& a) {
    a.release();
}
template <typename T>
void free_array_2d(bounded_array<T, 2>& a) {
    a.release();
}

// ---------------------------------------------------------------------------
// Resize, keeping the contents
// ---------------------------------------------------------------------------

/// n = 0: the array becomes absent. Absent array: made present with max(n, 0)
/// elements. Present array, keep: the first min(size, n) elements are kept
/// (nothing when n equals the size). Present array, no keep: re-made with
/// max(n, 0) elements unless n equals the size.
template <typename T>
void resize_array_keep(growable_array<T>& a, std::int32_t n, bool keep = true) {
    if (n == 0) {
        a.release();
        return;
    }
    if (!a.allocated()) {
        a.allocate(n);
        return;
    }
    if (n == a.size()) return;
    if (keep) {
        a.values().resize(static_cast<std::size_t>(std::max(n, 0)));
        a.values().shrink_to_fit();
    } else {
        a.allocate(n);
    }
}
inline void resize_real_array_keep(real_array& a, std::int32_t n, bool keep = true) {
    resize_array_keep(a, n, keep);
}
inline void resize_int_array_keep(int_array& a, std::int32_t n, bool keep = true) {
    resize_array_keep(a, n, keep);
}
inline void resize_double_array_keep(double_array& a, std::int32_t n, bool keep = true) {
    resize_array_keep(a, n, keep);
}
inline void resize_int_array_grow(int_array& a, std::int32_t n) {
    resize_array_keep(a, n, true);
}
/// As resize_array_keep for texts of len characters (len must be the array's
/// text length); with keep false the array is re-made in every case.
void resize_text_array_keep(text_array& a, std::int32_t n, std::int32_t len, bool keep = true);
/// As resize_array_keep; kept containers are deep copies, new ones default;
/// with keep false the array is re-made (all default) in every case.
void resize_container_array_keep(container_array& a, std::int32_t n, bool keep = true);

/// Keeps the overlap of the old and new index ranges: lo(k) = hi(k) + 1 in
/// both dimensions releases; a present array overlapping the request in both
/// dimensions gets new storage with the overlap copied to the same indices;
/// otherwise the array is (re)made with nothing copied.
template <typename T>
void resize_array_2d_keep(bounded_array<T, 2>& a, const std::array<std::int32_t, 2>& lo,
                          const std::array<std::int32_t, 2>& hi) {
    static_assert(sizeof(T) == 4, "4-byte elements");
    if (lo[0] == hi[0] + 1 && lo[1] == hi[1] + 1) {
        a.release();
        return;
    }
    std::array<std::int32_t, 2> olo{}, ohi{};
    bool overlap = a.allocated();
    for (int k = 0; overlap && k < 2; ++k) {
        olo[k] = std::max(lo[k], a.lbound(k + 1));
        ohi[k] = std::min(hi[k], a.ubound(k + 1));
        overlap = olo[k] <= ohi[k];
    }
    bounded_array<T, 2> fresh;
    fresh.allocate(lo, hi);
    if (overlap)
        for (std::int32_t j = olo[1]; j <= ohi[1]; ++j)
            for (std::int32_t i = olo[0]; i <= ohi[0]; ++i) fresh(i, j) = a(i, j);
    a = std::move(fresh);
}

// ---------------------------------------------------------------------------
// Appending, merging and copying
// ---------------------------------------------------------------------------

/// One more element, set to v (the array grows by exactly one element).
void append_int(int_array& a, std::int32_t v);
/// The elements of b appended in order.
void append_int_array(int_array& a, std::span<const std::int32_t> b);
/// Appends each element of b that did not occur in the array before the call
/// (an element repeated inside b is appended as often as it occurs there).
void container_append_array(int_array& a, std::span<const std::int32_t> b);
/// Writes b into positions p+1 .. p+size(b), growing the array when needed.
void put_ints_at(int_array& a, std::span<const std::int32_t> b, std::int32_t p);
/// out = the distinct values of b in order of first occurrence; b must hold
/// at least one value (an empty b leaves out absent).
void unique_ints(std::span<const std::int32_t> b, int_array& out);
/// target becomes a copy of source; an absent or empty source releases a
/// target that holds elements and leaves an absent or empty target alone.
template <typename T>
void assign_array(growable_array<T>& target, const growable_array<T>& source) {
    if (source.size() >= 1) {
        if (target.allocated() && target.size() == source.size()) {
            std::copy(source.begin(), source.end(), target.begin());
        } else {
            target = source;
        }
        return;
    }
    if (target.size() >= 1) target.release();
}
inline void assign_int_array(int_array& target, const int_array& source) {
    assign_array(target, source);
}
inline void assign_container_array(container_array& target, const container_array& source) {
    assign_array(target, source);
}

// ---------------------------------------------------------------------------
// Searches and tests
// ---------------------------------------------------------------------------

/// 1-based index of the element of the ascending array a nearest to x (a
/// tie goes to the upper index). a must hold at least one element; 0 is
/// returned for an empty array.
std::int32_t find_nearest_index(std::span<const float> a, float x);
/// 1-based position of the first element equal to v; 0 when none.
std::int32_t container_find(std::span<const std::int32_t> a, std::int32_t v);
/// True when every element of b occurs in a (false at once when b is longer than a).
bool contains_all_ints(std::span<const std::int32_t> a, std::span<const std::int32_t> b);
/// n = number of elements of b (repeats counted) that occur in a; true when n = size(b).
bool count_common_ints(std::span<const std::int32_t> a, std::span<const std::int32_t> b, std::int32_t& n);
/// Sorts in place through the index sorts (ascending, or descending when asked).
void sort_ints(std::span<std::int32_t> a, bool descending = false);
void sort_reals(std::span<float> a, bool descending = false);

// ---------------------------------------------------------------------------
// Containers
// ---------------------------------------------------------------------------

/// n < 0: nothing. n equal to the size: every count set to 0, lists kept.
/// Otherwise the array is re-made with n default containers.
void resize_container_array(container_array& a, std::int32_t n);
/// Appends v; a full list grows by ten entries.
void container_append(CONTAINER_TYPE& c, std::int32_t v);
/// Appends values(1..n) and sizes the list to exactly the new count.
void container_reserve(CONTAINER_TYPE& c, std::int32_t n, std::span<const std::int32_t> values);
/// Removes every entry equal to v, keeping the order of the others.
void container_remove_value(CONTAINER_TYPE& c, std::int32_t v);
/// Removes from every container the entries that occur in b.
void remove_from_containers(container_array& a, std::span<const std::int32_t> b);
/// positions = 1-based positions of the containers whose entries include v, m their number
/// (positions absent when m = 0).
void containers_holding(std::int32_t v, const container_array& a, int_array& positions, std::int32_t& m);
/// Marks a container for removal.
inline void container_mark_removed(CONTAINER_TYPE& c) {
    c.count = CONTAINER_REMOVED;
}
/// Drops the marked containers and those at the given 1-based positions.
void remove_marked_containers(container_array& a, std::span<const std::int32_t> positions = {});

// ---------------------------------------------------------------------------
// Logical converters for the front end's accessors
// ---------------------------------------------------------------------------

/// 1 for true, 0 for false.
inline std::int32_t logical_to_int(bool l) {
    return l ? 1 : 0;
}
/// A logical stored as an integer (-1 true, 0 false) is read by its lowest bit.
inline std::int32_t logical_to_int(std::int32_t stored) {
    return stored & 1;
}
/// True for any nonzero value.
inline bool int_to_logical(std::int32_t i) {
    return i != 0;
}

}  // namespace zarn
