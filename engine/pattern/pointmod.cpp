#include "pattern/pointmod.h"

#include <algorithm>

namespace zarn {

namespace {

// 1-based index of the point nearest to v in an ascending list; the upper
// neighbour on a tie.
int nearest_point(const point_list& l, float v) {
    const int n = static_cast<int>(l.size());
    if (v <= l[0].x) return 1;
    if (v >= l[n - 1].x) return n;
    int lo = 1, hi = n;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (v >= l[mid - 1].x)
            lo = mid;
        else
            hi = mid;
    }
    return (l[hi - 1].x - v > v - l[lo - 1].x) ? lo : hi;
}

}  // namespace

int point_count(const point_list& list) {
    return static_cast<int>(list.size());
}

void allocate_points(point_list& list, int n) {
    if (n < 0 || n == point_count(list)) return;
    list.assign(static_cast<std::size_t>(n), POINT_TYPE{});
}

void resize_points(point_list& list, int n, bool keep) {
    if (n < 0 || n == point_count(list)) return;
    if (keep)
        list.resize(static_cast<std::size_t>(n));
    else
        list.assign(static_cast<std::size_t>(n), POINT_TYPE{});
}

void resize_points_keep(point_list& list, int n) {
    resize_points(list, n, true);
}

void copy_points(point_list& target, const point_list& source) {
    target = source;
}

void insert_point(point_list& list, const POINT_TYPE& point, std::optional<int> position) {
    if (!position) {
        list.push_back(point);
        return;
    }
    const int p = *position;
    if (p < 1 || p > point_count(list)) return;
    list.insert(list.begin() + (p - 1), point);
}

void insert_points(point_list& list, const point_list& points, std::optional<int> position) {
    if (points.empty()) return;
    if (!position) {
        list.insert(list.end(), points.begin(), points.end());
        return;
    }
    const int p = *position;
    if (p < 1 || p > point_count(list)) return;
    list.insert(list.begin() + (p - 1), points.begin(), points.end());
}

void delete_point(point_list& list, int position) {
    if (position < 1 || position > point_count(list)) return;
    list.erase(list.begin() + (position - 1));
}

void cut_points_to_x_range(point_list& list, std::optional<float> x_low, std::optional<float> x_high) {
    const int n = point_count(list);
    if (n == 0) return;
    int i = 1, j = n;
    if (x_low) {
        i = nearest_point(list, *x_low);
        if (*x_low > list[i - 1].x) ++i;
    }
    if (x_high) {
        j = nearest_point(list, *x_high);
        if (*x_high < list[j - 1].x) --j;
    }
    if (j < i || j - i + 1 == n) return;
    std::copy(list.begin() + (i - 1), list.begin() + j, list.begin());
    list.resize(static_cast<std::size_t>(j - i + 1));
}

}  // namespace zarn
