#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/arrayutil.h"
#include "base/engine_stop.h"

namespace zarn {
namespace {

std::vector<std::int32_t> used(const CONTAINER_TYPE& c) {
    return std::vector<std::int32_t>(c.list.values().begin(), c.list.values().begin() + c.count);
}

TEST(GrowableArrays, ResizeDiscardingDistinguishesAbsentFromEmpty) {
    real_array a;
    EXPECT_EQ(allocated_size_real(a), 0);
    EXPECT_FALSE(a.allocated());
    resize_real_array(a, 3, 2.5f);
    EXPECT_EQ(a.values(), (std::vector<float>{2.5f, 2.5f, 2.5f}));
    a(2) = 7.0f;
    resize_real_array(a, 3, 9.0f);  // same size: the fill is not applied
    EXPECT_EQ(a(2), 7.0f);
    resize_real_array(a, -1);  // negative: nothing
    EXPECT_EQ(a.size(), 3);
    resize_real_array(a, 0);
    EXPECT_FALSE(a.allocated());

    // keep variants: n = -1 on an absent array gives a present empty array, n = 0 an absent one.
    real_array k;
    resize_real_array_keep(k, -1);
    EXPECT_TRUE(k.allocated());
    EXPECT_EQ(k.size(), 0);
    resize_real_array_keep(k, 0);
    EXPECT_FALSE(k.allocated());

    int_array i;
    resize_int_array(i, 10);
    for (int p = 1; p <= 10; ++p) i(p) = p;
    resize_int_array_keep(i, 4);
    EXPECT_EQ(i.values(), (std::vector<std::int32_t>{1, 2, 3, 4}));
    resize_int_array_keep(i, 10);
    EXPECT_EQ(i.size(), 10);
    EXPECT_EQ(i(4), 4);
    resize_int_array_keep(i, 6, false);  // no keep: re-made
    EXPECT_EQ(i.size(), 6);

    text_array t;
    resize_text_array(t, 2, 16);
    EXPECT_EQ(t.text_length(), 16);
    t.put(1, "a label longer than sixteen");
    EXPECT_EQ(t(1), "a label longer t");
    resize_text_array(t, 2, 80);  // same size keeps the length
    EXPECT_EQ(t.text_length(), 16);
    resize_text_array_keep(t, 3, 16);
    EXPECT_EQ(t(1), "a label longer t");
    resize_text_array_keep(t, 3, 16, false);  // re-made even at the same size
    EXPECT_EQ(t(1), "");
}

TEST(GrowableArrays, ResizeByBounds) {
    real_array_2d a;
    resize_real_array_2d(a, {1, 1}, {3, 0});  // absent with an empty dimension: nothing
    EXPECT_FALSE(a.allocated());
    resize_real_array_2d(a, {0, -2}, {2, 3});
    ASSERT_TRUE(a.allocated());
    EXPECT_EQ(a.lbound(1), 0);
    EXPECT_EQ(a.ubound(2), 3);
    EXPECT_EQ(allocated_extent_real_2d(a, 1), 3);
    EXPECT_EQ(allocated_extent_real_2d(a, 2), 6);
    a(2, 3) = 5.0f;
    resize_real_array_2d(a, {0, -2}, {2, 3});  // same bounds: kept
    EXPECT_EQ(a(2, 3), 5.0f);
    resize_real_array_2d(a, {1, 1}, {3, 0});  // present: a 3 x 0 array
    EXPECT_TRUE(a.allocated());
    EXPECT_EQ(a.extent(1), 3);
    EXPECT_EQ(a.extent(2), 0);
    resize_real_array_2d(a, {1, 1}, {0, 0});  // lo = hi + 1 everywhere: released
    EXPECT_FALSE(a.allocated());

    text_array_2d t;
    resize_text_array_2d(t, 3, 5, 10);
    resize_text_array_2d(t, 3, 5, 20);  // same extents: kept with its length
    EXPECT_EQ(t.text_length(), 10);
    resize_text_array_2d(t, 3, 7, 20);
    EXPECT_EQ(t.extent(2), 7);

    int_array_2d k;
    resize_int_array_2d(k, {1, 1}, {3, 3});
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) k(i, j) = 10 * i + j;
    resize_array_2d_keep(k, {2, 0}, {4, 2});  // overlap (2..3, 1..2) kept at the same indices
    EXPECT_EQ(k(2, 1), 21);
    EXPECT_EQ(k(3, 2), 32);
    EXPECT_EQ(k.lbound(2), 0);
}

TEST(GrowableArrays, AppendMergeAndAssign) {
    int_array a;
    append_int(a, 4);
    append_int(a, 8);
    EXPECT_EQ(a.values(), (std::vector<std::int32_t>{4, 8}));
    append_int_array(a, std::vector<std::int32_t>{1, 2});
    EXPECT_EQ(a.size(), 4);

    int_array m{1, 2};
    container_append_array(m, std::vector<std::int32_t>{5, 5});
    EXPECT_EQ(m.values(), (std::vector<std::int32_t>{1, 2, 5, 5}));
    int_array m2{1, 2};
    container_append_array(m2, std::vector<std::int32_t>{2, 6});
    EXPECT_EQ(m2.values(), (std::vector<std::int32_t>{1, 2, 6}));

    int_array p{1, 2, 3};
    put_ints_at(p, std::vector<std::int32_t>{8, 9}, 2);
    EXPECT_EQ(p.values(), (std::vector<std::int32_t>{1, 2, 8, 9}));
    EXPECT_THROW(put_ints_at(p, std::vector<std::int32_t>{1}, -1), EngineStop);

    int_array u;
    unique_ints(std::vector<std::int32_t>{3, 1, 3, 2, 1}, u);
    EXPECT_EQ(u.values(), (std::vector<std::int32_t>{3, 1, 2}));

    int_array target, absent;
    assign_int_array(target, absent);
    EXPECT_FALSE(target.allocated());
    assign_int_array(target, p);
    EXPECT_EQ(target, p);
    int_array empty_present;
    empty_present.allocate(0);
    assign_int_array(target, empty_present);
    EXPECT_FALSE(target.allocated());
}

TEST(GrowableArrays, NearestIndexBisection) {
    const std::vector<float> a{1, 2, 3, 4};
    struct {
        float x;
        std::int32_t expected;
    } cases[] = {{0.5f, 1}, {2.4f, 2}, {2.5f, 3}, {2.6f, 3}, {9.0f, 4}, {1.0f, 1}, {4.0f, 4}};
    for (const auto& c : cases) EXPECT_EQ(find_nearest_index(a, c.x), c.expected) << c.x;
    EXPECT_EQ(find_nearest_index(std::vector<float>{7.0f}, -3.0f), 1);
    // Against a linear scan on a longer grid.
    std::vector<float> g(200);
    for (int i = 0; i < 200; ++i) g[i] = 0.01f * i * i;
    for (float x = -1.0f; x < 400.0f; x += 0.37f) {
        std::int32_t best = 1;
        for (int i = 2; i <= 200; ++i)
            if (std::fabs(g[i - 1] - x) <= std::fabs(g[best - 1] - x)) best = i;
        EXPECT_EQ(find_nearest_index(g, x), best) << x;
    }
}

TEST(GrowableArrays, SearchesAndTests) {
    const std::vector<std::int32_t> a{1, 2};
    EXPECT_FALSE(contains_all_ints(a, std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_TRUE(contains_all_ints(a, std::vector<std::int32_t>{}));
    EXPECT_TRUE(contains_all_ints(a, std::vector<std::int32_t>{2, 1}));
    std::int32_t n = -1;
    EXPECT_TRUE(count_common_ints(a, std::vector<std::int32_t>{}, n));
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(count_common_ints(a, std::vector<std::int32_t>{2, 3, 2}, n));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(container_find(std::vector<std::int32_t>{5, 6, 6}, 6), 2);
    EXPECT_EQ(container_find(std::vector<std::int32_t>{5, 6, 6}, 7), 0);
    EXPECT_EQ(logical_to_int(true), 1);
    EXPECT_EQ(logical_to_int(std::int32_t{-1}), 1);
    EXPECT_EQ(logical_to_int(std::int32_t{0}), 0);
    EXPECT_TRUE(int_to_logical(5));
    EXPECT_FALSE(int_to_logical(0));
}

TEST(GrowableArrays, SortsThroughTheIndexSortsMatchTheStandardLibrary) {
    std::mt19937 gen(5);
    for (int n : {0, 1, 2, 9, 64, 1000}) {
        std::vector<float> r(static_cast<std::size_t>(n));
        std::vector<std::int32_t> k(static_cast<std::size_t>(n));
        for (auto& v : r) v = std::uniform_real_distribution<float>(-1, 1)(gen);
        for (auto& v : k) v = std::uniform_int_distribution<std::int32_t>(-20, 20)(gen);
        auto r_up = r, r_down = r;
        auto k_up = k, k_down = k;
        sort_reals(r_up);
        sort_reals(r_down, true);
        sort_ints(k_up);
        sort_ints(k_down, true);
        std::sort(r.begin(), r.end());
        std::sort(k.begin(), k.end());
        EXPECT_EQ(r_up, r);
        EXPECT_EQ(k_up, k);
        std::reverse(r.begin(), r.end());
        std::reverse(k.begin(), k.end());
        EXPECT_EQ(r_down, r);
        EXPECT_EQ(k_down, k);
    }
}

TEST(Containers, AppendGrowsByTenAndReserveSizesExactly) {
    CONTAINER_TYPE c;
    container_append(c, 5);
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(c.list.size(), 10);
    for (int v = 2; v <= 11; ++v) container_append(c, v);
    EXPECT_EQ(c.count, 11);
    EXPECT_EQ(c.list.size(), 20);
    EXPECT_EQ(c.list(11), 11);

    CONTAINER_TYPE r;
    for (int v : {3, 4, 5}) container_append(r, v);
    container_reserve(r, 2, std::vector<std::int32_t>{8, 9});
    EXPECT_EQ(r.count, 5);
    EXPECT_EQ(r.list.size(), 5);
    EXPECT_EQ(used(r), (std::vector<std::int32_t>{3, 4, 5, 8, 9}));

    CONTAINER_TYPE fresh;
    container_reserve(fresh, 2, std::vector<std::int32_t>{1, 2});
    EXPECT_EQ(fresh.count, 2);
    EXPECT_EQ(fresh.list.size(), 2);

    container_remove_value(r, 4);
    EXPECT_EQ(used(r), (std::vector<std::int32_t>{3, 5, 8, 9}));
}

TEST(Containers, ArraysOfContainers) {
    container_array a;
    resize_container_array(a, 3);
    for (int v : {3, 7, 9}) container_append(a(1), v);
    for (int v : {7}) container_append(a(2), v);
    for (int v : {1, 2}) container_append(a(3), v);

    int_array pos;
    std::int32_t m = -1;
    containers_holding(7, a, pos, m);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(pos.values(), (std::vector<std::int32_t>{1, 2}));
    containers_holding(42, a, pos, m);
    EXPECT_EQ(m, 0);
    EXPECT_FALSE(pos.allocated());

    remove_from_containers(a, std::vector<std::int32_t>{7});
    EXPECT_EQ(used(a(1)), (std::vector<std::int32_t>{3, 9}));
    EXPECT_EQ(a(1).count, 2);
    EXPECT_EQ(a(2).count, 0);

    // Deep copies: changing the copy leaves the original alone.
    container_array b;
    assign_container_array(b, a);
    container_append(b(1), 100);
    EXPECT_EQ(a(1).count, 2);

    container_mark_removed(a(2));
    remove_marked_containers(a, std::vector<std::int32_t>{3});
    ASSERT_EQ(a.size(), 1);
    EXPECT_EQ(used(a(1)), (std::vector<std::int32_t>{3, 9}));

    // Same size: the lists stay as storage, every count goes to 0.
    resize_container_array(b, 3);
    EXPECT_EQ(b(1).count, 0);
    EXPECT_GE(b(1).list.size(), 3);

    resize_container_array_keep(b, 4);
    EXPECT_EQ(b.size(), 4);
    EXPECT_EQ(b(4), CONTAINER_TYPE{});
    EXPECT_GE(b(1).list.size(), 3);
}

}  // namespace
}  // namespace zarn
