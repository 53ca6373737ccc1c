#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/numlib_sort.h"
#include "base/numlib_util.h"
#include "common/test_support.h"

namespace zarn {
namespace {

template <class K>
void expect_ascending_permutation(const std::vector<K>& keys, const std::vector<int>& index) {
    ASSERT_EQ(keys.size(), index.size());
    std::vector<int> seen(index);
    std::sort(seen.begin(), seen.end());
    for (std::size_t p = 0; p < seen.size(); ++p) ASSERT_EQ(seen[p], static_cast<int>(p) + 1);
    std::vector<K> sorted(keys);
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t p = 0; p < index.size(); ++p) ASSERT_EQ(keys[index[p] - 1], sorted[p]) << "p=" << p;
}

std::vector<float> random_keys(int n, int distinct, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(0, distinct - 1);
    std::vector<float> k(n);
    for (auto& v : k) v = static_cast<float>(d(gen) - 3);
    return k;
}

TEST(NumlibIndexx, MatchesStdSortOverLengthsAndTies) {
    // Lengths around the insertion limit and beyond, with many and few ties.
    for (int n : {0, 1, 2, 15, 16, 17, 100, 1000, 20000})
        for (int distinct : {3, 1000000}) {
            auto keys = random_keys(n, distinct, 17u + n);
            std::vector<int> index(n, -1);
            indexx_sp(keys, index);
            expect_ascending_permutation(keys, index);
            std::vector<int> ikeys(keys.begin(), keys.end());
            indexx_int(ikeys, index);
            expect_ascending_permutation(ikeys, index);
            std::vector<float> s(keys);
            sort(s);
            std::vector<float> ref(keys);
            std::sort(ref.begin(), ref.end());
            EXPECT_EQ(s, ref);
        }
}

TEST(NumlibIndexx, ShortRangesKeepTiesInPositionOrder) {
    std::vector<float> keys{2, 1, 2, 1, 2, 1, 0, 2, 1, 2, 0, 1, 2, 1, 2};  // 15 entries: insertion only
    std::vector<int> index(keys.size());
    indexx_sp(keys, index);
    EXPECT_EQ(index, (std::vector<int>{7, 11, 2, 4, 6, 9, 12, 14, 1, 3, 5, 8, 10, 13, 15}));
}

// A second, independent transcription of the quicksort's ordering rules in
// Python; ties among 16 or more keys must come out in the same order.
TEST(NumlibIndexx, TieOrderMatchesReferenceProcedure) {
    const char* script = R"PY(
import random
def indexx(keys):
    n = len(keys); idx = list(range(1, n + 1)); key = lambda p: keys[idx[p - 1] - 1]
    def ex(p, q): idx[p - 1], idx[q - 1] = idx[q - 1], idx[p - 1]
    l, r, st = 1, n, []
    while True:
        if r - l < 15:
            for j in range(l + 1, r + 1):
                e = idx[j - 1]; a = keys[e - 1]; i = j - 1
                while i >= l and key(i) > a:
                    idx[i] = idx[i - 1]; i -= 1
                idx[i] = e
            if not st: return idx
            l, r = st.pop()
            continue
        k = (l + r) // 2; ex(k, l + 1)
        if key(l) > key(r): ex(l, r)
        if key(l + 1) > key(r): ex(l + 1, r)
        if key(l) > key(l + 1): ex(l, l + 1)
        i, j = l + 1, r; piv = idx[l]; a = keys[piv - 1]
        while True:
            i += 1
            while key(i) < a: i += 1
            j -= 1
            while key(j) > a: j -= 1
            if j < i: break
            ex(i, j)
        idx[l] = idx[j - 1]; idx[j - 1] = piv
        if r - i + 1 >= j - l:
            st.append((i, r)); r = j - 1
        else:
            st.append((l, j - 1)); l = i
random.seed(5)
for n in (16, 17, 40, 300):
    keys = [random.randint(0, 3) for _ in range(n)]
    print(n, ' '.join(map(str, keys)), '|', ' '.join(map(str, indexx(keys))))
)PY";
    std::istringstream out(testing::run_python(script));
    int n, cases = 0;
    while (out >> n) {
        std::vector<float> keys(n);
        std::vector<int> ref(n), index(n);
        for (auto& k : keys) out >> k;
        std::string bar;
        out >> bar;
        for (auto& r : ref) out >> r;
        indexx_sp(keys, index);
        EXPECT_EQ(index, ref) << "n=" << n;
        std::vector<int> ikeys(keys.begin(), keys.end());
        indexx_int(ikeys, index);
        EXPECT_EQ(index, ref) << "n=" << n;
        ++cases;
    }
    EXPECT_EQ(cases, 4);
}

TEST(NumlibIndexx, OrderedAndReversedLongInputsDoNotExhaustStack) {
    for (int n : {1 << 16, (1 << 16) + 7}) {
        std::vector<float> up(n), down(n);
        for (int i = 0; i < n; ++i) up[i] = static_cast<float>(i), down[i] = static_cast<float>(n - i);
        std::vector<int> index(n);
        indexx_sp(up, index);
        EXPECT_EQ(index.front(), 1);
        EXPECT_EQ(index.back(), n);
        indexx_sp(down, index);
        EXPECT_EQ(index.front(), n);
        EXPECT_EQ(index.back(), 1);
    }
}

TEST(NumlibIndexx, ExtentMismatchStopsBeforeWriting) {
    std::vector<float> keys{3, 2, 1};
    std::vector<int> index{9, 9};
    try {
        indexx_sp(keys, index);
        FAIL();
    } catch (const NumlibStop& e) {
        EXPECT_STREQ(e.what(), "nrerror: an assert_eq failed with this tag:indexx_sp");
        EXPECT_EQ(e.stop_text(), "program terminated by assert_eq2");
    }
    EXPECT_EQ(index, (std::vector<int>{9, 9}));
    std::vector<int> ikeys{1, 2, 3};
    EXPECT_THROW(indexx_int(ikeys, index), EngineStop);
}

TEST(NumlibMergeIndex, StableAgainstStdStableSort) {
    for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 31, 64, 100, 1001}) {
        auto keys = random_keys(n, 4, 5u + n);
        std::vector<int> ref(n);
        std::iota(ref.begin(), ref.end(), 1);
        std::stable_sort(ref.begin(), ref.end(), [&](int a, int b) { return keys[a - 1] < keys[b - 1]; });
        std::vector<int> index(n, -1);
        merge_index_sp(keys, index);
        EXPECT_EQ(index, ref) << "n=" << n;
        std::vector<double> dkeys(keys.begin(), keys.end());
        merge_index_dp(dkeys, index);
        EXPECT_EQ(index, ref) << "n=" << n;
        std::vector<int> ikeys(keys.begin(), keys.end());
        merge_index_int(ikeys, index);
        EXPECT_EQ(index, ref) << "n=" << n;
    }
}

TEST(NumlibMergeIndex, UnequalLengthsUseTheShorter) {
    std::vector<float> keys{5, 4, 3, 2, 1};
    std::vector<int> index(7, -1);
    merge_index_sp(keys, index);
    EXPECT_EQ(index, (std::vector<int>{5, 4, 3, 2, 1, -1, -1}));
    std::vector<int> short_index(3);
    merge_index_sp(keys, short_index);  // only the first three keys take part
    EXPECT_EQ(short_index, (std::vector<int>{3, 2, 1}));
    std::vector<float> same{1, 1};
    std::vector<int> two(2);
    merge_index_sp(same, two);
    EXPECT_EQ(two, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace zarn
