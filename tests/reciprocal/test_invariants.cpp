// The invariants command on known structures: the triplet signs and phases
// against the expectation of the random-atom theory (Cochran), the lists it
// leaves in the store, its directives and its limits.
#include <cmath>
#include <numeric>

#include "dm_test_support.h"
#include "reciprocal/dm_code.h"
#include "reciprocal/invariants.h"
#include "store/invariant_lists.h"

namespace zarn {
namespace {

using testing::driver;
using testing::message_contains;

/// The triplets of a stored list: strength (G) and reference phase.
struct stored_triplet {
    float g;
    int phi;
    std::array<int, 3> members;
};

std::vector<stored_triplet> stored_triplets(int type) {
    std::array<std::int32_t, 5> w{};
    std::vector<std::int32_t> words(3 * 10001);
    EXPECT_TRUE(load_invariant_list(0, type, w, 0, words));
    std::vector<stored_triplet> out;
    for (int j = 0; j < w[1]; ++j) {
        std::int32_t a, b, c1, r, g, e, ops, g3, c3;
        unpack_hkl(words[3 * j], a, b, c1);
        unpack_hkl(words[3 * j + 1], r, g, e);
        unpack_hkl(words[3 * j + 2], ops, g3, c3);
        out.push_back({g3 / 100.0f, 15 * c1 + c3, {a, b, r}});
    }
    return out;
}

class Invariants : public testing::DirectMethodsJob {};

TEST_F(Invariants, CentrosymmetricTripletSignsFollowTheirProbability) {
    // PbSO4 (Pnma): every triplet phase is 0 or 180; P+ = (1 + tanh G) / 2.
    make_job(testing::pbso4(), 0.95, 90, 40);
    driver().lines = {"coch"};
    int status = 1;
    compute_invariants(status);
    ASSERT_EQ(status, 0);
    const auto t = stored_triplets(8);
    ASSERT_GT(t.size(), 200u);
    double expected = 0.0, observed = 0.0;
    for (const auto& x : t) {
        ASSERT_TRUE(x.phi == 0 || x.phi == 180) << x.phi;
        expected += 0.5 * (1.0 + std::tanh(x.g));
        observed += x.phi == 0 ? 1.0 : 0.0;
    }
    expected /= static_cast<double>(t.size());
    observed /= static_cast<double>(t.size());
    // A heavy-atom structure does at least as well as the random-atom theory.
    EXPECT_GT(observed, expected - 0.05);
    EXPECT_GT(observed, 0.85);
}

TEST_F(Invariants, AcentricTripletCosinesFollowTheBesselRatio) {
    // An equal-atom P212121 structure: <cos phi> of the triplets of
    // strength G is I1(G)/I0(G) (std::cyl_bessel_i as the independent value).
    make_job(testing::synthetic_p212121(), 1.1, 200, 60);
    driver().lines = {"coch", "nqua"};
    int status = 1;
    compute_invariants(status);
    ASSERT_EQ(status, 0);
    const auto t = stored_triplets(8);
    ASSERT_GT(t.size(), 500u);
    double expected = 0.0, observed = 0.0;
    for (const auto& x : t) {
        expected += std::cyl_bessel_i(1.0, x.g) / std::cyl_bessel_i(0.0, x.g);
        observed += std::cos(x.phi * M_PI / 180.0);
    }
    expected /= static_cast<double>(t.size());
    observed /= static_cast<double>(t.size());
    EXPECT_NEAR(observed, expected, 0.08);
    EXPECT_GT(observed, 0.3);
}

}  // namespace
}  // namespace zarn
