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


TEST_F(Invariants, P10BinsCountTheTripletsByStrengthAndSign) {
    struct kase {
        testing::known_structure structure;
        double d_min;
        int strong, weak;
        bool centric;
    };
    const std::vector<float> centric_limits = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.4f, 1.6f,
                                               2.0f, 2.4f, 2.8f, 3.2f, 3.4f, 3.8f, 4.2f, 4.6f, 5.0f,
                                               5.5f, 6.0f, 6.5f, 7.0f, 7.5f, 8.0f, 8.5f, 9.0f};
    const std::vector<float> acentric_limits = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.6f, 2.0f,
                                                2.6f, 3.2f, 4.0f, 5.5f, 8.0f, 15.0f, 20.0f};
    for (const kase& k : {kase{testing::pbso4(), 0.95, 90, 40, true},
                          kase{testing::synthetic_p212121(), 1.1, 200, 60, false}}) {
        SCOPED_TRACE(k.centric ? "centric" : "acentric");
        make_job(k.structure, k.d_min, k.strong, k.weak);
        driver().lines = {};
        int status = 1;
        compute_invariants(status);
        ASSERT_EQ(status, 0);
        const invariants_state& s = invariants_module();
        ASSERT_EQ(s.centric == 1, k.centric);
        ASSERT_EQ(s.known, 1);
        // The positive class runs up to the first enantiomorph-sensitive
        // triplet when free vectors were used.
        ASSERT_GE(s.opt.numk, 1);
        const int binned = (s.first_sensitive >= 2 ? s.first_sensitive - 1 : s.p10_positive) + s.p10_negative;
        const class_statistics_table& p10 = k.centric ? s.known_centric : s.known_acentric;
        const std::vector<float>& limits = k.centric ? centric_limits : acentric_limits;
        ASSERT_EQ(p10.bins, static_cast<int>(limits.size()));
        for (std::size_t b = 0; b < limits.size(); ++b) EXPECT_FLOAT_EQ(p10.limits[b], limits[b]) << b;
        // Bins are cumulative: a triplet counts in every bin whose threshold
        // it reaches; the first centrosymmetric bin (0.0) holds every triplet
        // of the positive and negative classes.
        for (int side = 0; side < 2; ++side)
            for (std::size_t b = 0; b < limits.size(); ++b) {
                EXPECT_LE(p10.nc[side][b], static_cast<float>(p10.no[side][b]));
                if (b > 0) {
                    EXPECT_LE(p10.no[side][b], p10.no[side][b - 1]) << side << " " << b;
                }
            }
        if (k.centric) {
            EXPECT_EQ(p10.no[0][0] + p10.no[1][0], binned);
        } else {
            EXPECT_LE(p10.no[0][0] + p10.no[1][0], binned);
            // Stronger positive relations have smaller triplet phases.
            ASSERT_GT(p10.no[0][4], 20);
            EXPECT_LT(p10.phi_sum[0][4] / p10.no[0][4], p10.phi_sum[0][0] / p10.no[0][0]);
        }
        ASSERT_GT(p10.no[0][0] + p10.no[1][0], 100);
        // The Cochran table (both signs together, from 0.0 up to 15.0) holds
        // every binned triplet in its first bin.
        const g_statistics_table& g19 = k.centric ? s.g_centric : s.g_acentric;
        ASSERT_EQ(g19.bins, 19);
        EXPECT_FLOAT_EQ(g19.limits[9], 2.0f);
        EXPECT_FLOAT_EQ(g19.limits[18], 15.0f);
        EXPECT_EQ(g19.no[0], binned);
        for (int b = 1; b < 19; ++b) EXPECT_LE(g19.no[static_cast<std::size_t>(b)], g19.no[static_cast<std::size_t>(b - 1)]);
        EXPECT_EQ(s.p10_totals, (std::array<int, 2>{p10.no[0][0], p10.no[1][0]}));
        // Strong positive relations are mostly right: the share of correct
        // signs above G = 1 is at least that of the whole positive class.
        const std::size_t one = static_cast<std::size_t>(std::find(limits.begin(), limits.end(), 1.0f) - limits.begin());
        ASSERT_GT(p10.no[0][one], 20);
        EXPECT_GE(p10.nc[0][one] / p10.no[0][one], p10.nc[0][0] / p10.no[0][0] - 0.02f);
        EXPECT_GT(p10.nc[0][one] / p10.no[0][one], 0.6f);
    }
}

}  // namespace
}  // namespace zarn
