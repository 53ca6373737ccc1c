// Column-major matrices for the numerical library.
//
// The library exchanges matrices stored column by column (the first index
// varies fastest). matrix_view is a non-owning window onto such storage, with
// its own leading dimension so that a caller can pass a block of a larger
// matrix; matrix owns its elements. Element access is 0-based: m(i, j) is the
// element in row i + 1 and column j + 1 of the mathematical matrix.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>

namespace zarn {

template <class T>
class matrix_view {
public:
    matrix_view() = default;
    /// ld is the distance between the starts of two columns; -1 means rows.
    matrix_view(T* data, int rows, int cols, int ld = -1)
        : data_(data), rows_(rows), cols_(cols), ld_(ld < 0 ? rows : ld) {}

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int ld() const { return ld_; }
    T* data() const { return data_; }
    T& operator()(int i, int j) const { return data_[i + static_cast<std::ptrdiff_t>(j) * ld_]; }

    /// The block of r rows and c columns starting at row i0, column j0 (0-based).
    matrix_view block(int i0, int j0, int r, int c) const {
        return matrix_view(data_ + i0 + static_cast<std::ptrdiff_t>(j0) * ld_, r, c, ld_);
    }

    operator matrix_view<const T>() const { return matrix_view<const T>(data_, rows_, cols_, ld_); }

private:
    T* data_ = nullptr;
    int rows_ = 0;
    int cols_ = 0;
    int ld_ = 0;
};

template <class T>
class matrix {
public:
    matrix() = default;
    matrix(int rows, int cols, T fill = T())
        : rows_(std::max(rows, 0)), cols_(std::max(cols, 0)), data_(new T[size()]) {
        std::fill_n(data_.get(), size(), fill);
    }
    /// Builds a matrix from its rows, as a matrix is written on paper.
    static matrix from_rows(std::initializer_list<std::initializer_list<T>> rows) {
        int r = static_cast<int>(rows.size());
        int c = r > 0 ? static_cast<int>(rows.begin()->size()) : 0;
        matrix m(r, c);
        int i = 0;
        for (const auto& row : rows) {
            int j = 0;
            for (const T& v : row) {
                if (j < c) m(i, j) = v;
                ++j;
            }
            ++i;
        }
        return m;
    }

    matrix(const matrix& o) : rows_(o.rows_), cols_(o.cols_), data_(new T[o.size()]) {
        std::copy_n(o.data_.get(), size(), data_.get());
    }
    matrix& operator=(const matrix& o) {
        if (this != &o) {
            matrix t(o);
            *this = std::move(t);
        }
        return *this;
    }
    matrix(matrix&& o) noexcept : rows_(o.rows_), cols_(o.cols_), data_(std::move(o.data_)) {
        o.rows_ = o.cols_ = 0;
    }
    matrix& operator=(matrix&& o) noexcept {
        rows_ = o.rows_;
        cols_ = o.cols_;
        data_ = std::move(o.data_);
        o.rows_ = o.cols_ = 0;
        return *this;
    }

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    std::size_t size() const { return static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_); }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    T& operator()(int i, int j) { return data_[i + static_cast<std::size_t>(j) * rows_]; }
    const T& operator()(int i, int j) const { return data_[i + static_cast<std::size_t>(j) * rows_]; }

    matrix_view<T> view() { return matrix_view<T>(data_.get(), rows_, cols_, rows_); }
    matrix_view<const T> view() const { return matrix_view<const T>(data_.get(), rows_, cols_, rows_); }
    operator matrix_view<T>() { return view(); }
    operator matrix_view<const T>() const { return view(); }

private:
    int rows_ = 0;
    int cols_ = 0;
    std::unique_ptr<T[]> data_;
};

}  // namespace zarn
