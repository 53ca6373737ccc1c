// The least-squares cell refinement of the indexing core: coefficients and
// cells, the triclinic Jacobian, the lattice tests, the figures of merit and
// a whole refinement on exact lines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <set>

#include "indexing_test_support.h"
#include "pattern/cell_refinement.h"
#include "pattern/indexing/kalvor.h"

namespace {

using namespace zarn;

constexpr double DEG = 3.14159265358979 / 180.0;

TEST(CellRefinement, CoefficientsRoundTripForEverySystem) {
    struct sample {
        int system;
        std::array<double, 7> start;  // slots of the conversion
        std::array<double, 6> expected;  // a, b, c, α, β, γ (radians for angles the system sets)
    };
    const double lambda = 1.54056;
    const std::vector<sample> samples{
        {1, {0, 5.43102}, {5.43102, 0, 0, 0, 0, 0}},
        {2, {0, 4.5937, 2.9587}, {4.5937, 0, 2.9587, 0, 0, 0}},
        {3, {0, 6.959, 8.482, 5.398}, {6.959, 8.482, 5.398, 0, 0, 0}},
        {4, {0, 9.37, 6.88}, {9.37, 0, 6.88, 0, 0, 0}},
        {5, {0, 10.394, 18.819, 6.825, 106.44}, {10.394, 18.819, 6.825, 0, 106.44 * DEG, 0}},
        {6, {0, 5.5, 6.7, 7.9, 82, 106, 69}, {5.5, 6.7, 7.9, 82 * DEG, 106 * DEG, 69 * DEG}}};
    for (const auto& smp : samples) {
        coefficients p{};
        cell_to_coefficients(smp.start, smp.system, lambda, p);
        std::array<double, 6> cell{};
        coefficients_to_cell(p, lambda, smp.system, cell);
        for (int i = 0; i < 6; ++i) {
            if (smp.expected[static_cast<std::size_t>(i)] == 0.0) continue;
            double got = cell[static_cast<std::size_t>(i)];
            if (i >= 3 && got < 0.0) got += 3.14159265358979;  // obtuse triclinic angles come negative
            EXPECT_NEAR(got, smp.expected[static_cast<std::size_t>(i)], 2e-6) << "system " << smp.system << " " << i;
        }
    }
}

TEST(CellRefinement, IndexProductsRebuildTheQuadraticForm) {
    // The rows of the normal equations times P1..P6 give sin²θ of the triple
    // for every system.
    const coefficients p{0.0, 0.011, 0.023, 0.037, -0.004, 0.002, 0.003};
    for (int system = 1; system <= 6; ++system) {
        for (const auto& hkl : {std::array<int, 3>{1, 0, 0}, {2, -1, 3}, {-3, 2, 1}, {1, 1, -4}}) {
            std::array<double, 6> f{};
            index_functions(system, hkl[0], hkl[1], hkl[2], f);
            double q = 0.0;
            for (int i = 0; i < parameter_count(system); ++i) q += p[static_cast<std::size_t>(i + 1)] * f[static_cast<std::size_t>(i)];
            EXPECT_NEAR(q, quadratic_form_value(p, system, hkl[0], hkl[1], hkl[2]), 1e-12) << system;
        }
    }
}

TEST(CellRefinement, TriclinicJacobianMatchesFiniteDifferences) {
    // With λ = 2 the sin²θ coefficients are those of 1/d²; the refinement
    // orders them h², k², l², hl, hk, kl, the Jacobian A, B, C, D (kl), E (hl), F (hk).
    const double lambda = 2.0;
    coefficients p{};
    cell_to_coefficients({0, 5.5, 6.7, 7.9, 82, 106, 69}, 6, lambda, p);
    std::array<double, 6> c{};
    coefficients_to_cell(p, lambda, 6, c);
    for (int i = 3; i < 6; ++i)
        if (c[static_cast<std::size_t>(i)] < 0.0) c[static_cast<std::size_t>(i)] += 3.14159265358979;
    double al = c[3], be = c[4], ga = c[5];
    std::array<double, 36> m{};
    cell_parameter_jacobian(c[0], c[1], c[2], al, be, ga, m);
    const int slot_of_column[6] = {1, 2, 3, 6, 4, 5};  // A B C D E F -> P slots
    for (int j = 0; j < 6; ++j) {
        const int slot = slot_of_column[j];
        const double h = 1e-6 * std::fabs(p[static_cast<std::size_t>(slot)]) + 1e-9;
        coefficients pp = p, pm = p;
        pp[static_cast<std::size_t>(slot)] += h;
        pm[static_cast<std::size_t>(slot)] -= h;
        std::array<double, 6> cp{}, cm{};
        coefficients_to_cell(pp, lambda, 6, cp);
        coefficients_to_cell(pm, lambda, 6, cm);
        for (int i = 0; i < 6; ++i) {
            double a = cp[static_cast<std::size_t>(i)], b = cm[static_cast<std::size_t>(i)];
            if (i >= 3) {
                if (a < 0.0) a += 3.14159265358979;
                if (b < 0.0) b += 3.14159265358979;
            }
            const double fd = (a - b) / (2.0 * h);
            const double an = m[static_cast<std::size_t>(i + 6 * j)];
            EXPECT_NEAR(an, fd, 1e-4 * std::max(1.0, std::fabs(fd))) << "param " << i << " coefficient " << j;
        }
    }
    // An orthogonal cell gives the diagonal -a³/2 ... ab/2.
    double r90 = 90 * DEG, s90 = 90 * DEG, t90 = 90 * DEG;
    cell_parameter_jacobian(4, 5, 6, r90, s90, t90, m);
    EXPECT_NEAR(m[0 + 6 * 0], -32.0, 1e-9);
    EXPECT_NEAR(m[3 + 6 * 3], 15.0, 1e-9);
    EXPECT_NEAR(m[5 + 6 * 5], 10.0, 1e-9);
    EXPECT_NEAR(m[0 + 6 * 1], 0.0, 1e-9);
    // an angle of exactly 0 becomes 1e-5, also in the caller's variable
    double zero = 0.0, b2 = 1.0, g2 = 1.0;
    cell_parameter_jacobian(4, 5, 6, zero, b2, g2, m);
    EXPECT_DOUBLE_EQ(zero, 1e-5);
}

TEST(CellRefinement, SingularNormalMatrixIsReported) {
    std::array<std::array<double, 6>, 6> a{};
    std::array<double, 6> r{1, 2, 0, 0, 0, 0};
    a[0] = {1, 2, 0, 0, 0, 0};
    a[1] = {2, 4, 0, 0, 0, 0};
    EXPECT_FALSE(gauss_jordan_full_pivot(a, 2, r));
    a[0] = {4, 1, 0, 0, 0, 0};
    a[1] = {1, 3, 0, 0, 0, 0};
    r = {1, 2, 0, 0, 0, 0};
    ASSERT_TRUE(gauss_jordan_full_pivot(a, 2, r));
    EXPECT_NEAR(r[0], 1.0 / 11.0, 1e-12);
    EXPECT_NEAR(r[1], 7.0 / 11.0, 1e-12);
    EXPECT_NEAR(a[0][0], 3.0 / 11.0, 1e-12);  // the inverse
}

TEST(CellRefinement, ReflectionOrdersAndCentrings) {
    coefficients p{};
    p[1] = p[2] = p[3] = 0.01;
    std::vector<std::array<int, 3>> got;
    int h = 0, k = 0, l = 0, more = 1;
    double q = 0.0;
    for (int i = 0; i < 8; ++i) {
        next_reflection(p, 5, 2, 1, 1, h, k, l, q, more);
        got.push_back({h, k, l});
    }
    // monoclinic: for l > 0 each |h| first positive, then negative
    const std::vector<std::array<int, 3>> mono{{1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                               {2, 1, 0}, {0, 0, 1}, {1, 0, 1}, {-1, 0, 1}};
    EXPECT_EQ(got, mono);
    // the triclinic half space has no pair ±(hkl) twice
    h = k = l = 0;
    more = 1;
    std::set<std::array<int, 3>> seen;
    for (;;) {
        next_reflection(p, 6, 2, 2, 2, h, k, l, q, more);
        if (more == 0) break;
        EXPECT_TRUE(seen.insert({h, k, l}).second);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>((5 * 5 * 5 - 1) / 2));
    for (const auto& t : seen) EXPECT_EQ(seen.count({-t[0], -t[1], -t[2]}), 0u);
    struct row {
        int h, k, l, code;
        bool allowed;
    };
    for (const row& r : std::vector<row>{{1, 1, 0, 2, true},
                                         {1, 0, 0, 2, false},
                                         {1, 1, 1, 3, true},
                                         {2, 1, 0, 3, false},
                                         {0, 1, 1, 4, true},
                                         {1, 0, 1, 5, true},
                                         {1, 0, 0, 6, false},
                                         {1, 0, 0, 7, false},
                                         {1, 0, 2, 7, true},
                                         {0, 1, 2, 7, true}})
        EXPECT_EQ(lattice_allows(r.h, r.k, r.l, r.code), r.allowed) << r.h << r.k << r.l << " code " << r.code;
}

class LatticeTests : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zarn::testing::fresh_temp_dir("lattice_tests");
        fio::open_unit(engine_listing().listing_unit, dir_ / "list.out", fio::open_mode::replace);
        kalvor_module() = kalvor_state{};
        cell_refinement_module() = cell_refinement_state{};
    }
    void TearDown() override {
        fio::close_unit(engine_listing().listing_unit);
        std::filesystem::remove_all(dir_);
    }
    /// n lines, all h + k + l even except `odd` of them; no other condition
    /// (k + l, h + l, h + k even, R) holds for all of them.
    void record(int n, int odd) {
        auto& r = cell_refinement_module();
        static const int cycle[4][3] = {{2, 0, 0}, {1, 2, 1}, {1, 1, 2}, {2, 1, 1}};
        static const int odd_line[3] = {1, 1, 1};
        for (int i = 1; i <= n; ++i) {
            const int* t = i <= odd ? odd_line : cycle[i % 4];
            r.rec_mark[static_cast<std::size_t>(i)] = 1;
            r.rec_h[static_cast<std::size_t>(i)] = t[0];
            r.rec_k[static_cast<std::size_t>(i)] = t[1];
            r.rec_l[static_cast<std::size_t>(i)] = t[2];
        }
    }
    std::filesystem::path dir_;
};

TEST_F(LatticeTests, OneLineOffTheConditionIsAllowedOnlyAbove25Lines) {
    int found = 0;
    record(25, 1);
    test_lattice_centring(found, 25, 3, 25);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(kalvor_module().lattice_symbol[0], 'P');
    record(26, 1);
    test_lattice_centring(found, 26, 3, 26);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(kalvor_module().lattice_symbol[0], 'I');
    // h+k+l even in a monoclinic cell proposes nothing for I
    record(20, 0);
    test_lattice_centring(found, 20, 5, 20);
    EXPECT_NE(kalvor_module().lattice_symbol[0], 'I');
}

TEST_F(LatticeTests, AllPairSumsEvenGiveFAndEvenIndicesHalveAnAxis) {
    auto& r = cell_refinement_module();
    for (int i = 1; i <= 12; ++i) {
        r.rec_mark[static_cast<std::size_t>(i)] = 1;
        r.rec_h[static_cast<std::size_t>(i)] = 2 * (i % 3) + 1;
        r.rec_k[static_cast<std::size_t>(i)] = 1;
        r.rec_l[static_cast<std::size_t>(i)] = 2 * (i % 2) + 1;
    }
    int found = 0;
    test_lattice_centring(found, 12, 3, 12);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(kalvor_module().lattice_symbol[0], 'F');
    for (int i = 1; i <= 12; ++i) r.rec_k[static_cast<std::size_t>(i)] = 2 * i;
    test_cell_halving(found, 12, 12);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(kalvor_module().lattice_symbol.substr(1, 3), "B/2");
}

class PirumRefinement : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zarn::testing::fresh_temp_dir("pirum");
        fio::open_unit(engine_listing().listing_unit, dir_ / "list.out", fio::open_mode::replace);
        kalvor_module() = kalvor_state{};
        reset_kalvor_run();
        cell_refinement_module() = cell_refinement_state{};
        auto& s = kalvor_module();
        s.job.wavelength = 1.54056f;
        s.condensed_unit = fio::free_unit();
        fio::open_unit(s.condensed_unit, dir_ / "condens.out", fio::open_mode::replace);
    }
    void TearDown() override {
        fio::close_unit(kalvor_module().condensed_unit);
        fio::close_unit(engine_listing().listing_unit);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST_F(PirumRefinement, ExactLinesGiveTheGeneratingCell) {
    const auto tt = zarn::testing::gemmi_two_theta({8.482, 5.398, 6.959, 90, 90, 90}, "P n m a", 1.54056, 80, 0.05, 40);
    zarn::testing::set_peaks(tt, 1.54056f);
    auto& s = kalvor_module();
    s.pass = 1;
    s.pass_cell_count[1] = 1;
    auto& r = cell_refinement_module();
    r.input.cell = {8.47f, 90.0f, 5.405f, 90.0f, 6.95f, 90.0f};
    r.input.system = 3;
    r.input.cell_number = 1;
    int status = 0;
    refine_cell_ls(status);
    EXPECT_EQ(status, 0);
    const auto& slot = s.refined[1][1][1];
    ASSERT_GE(slot.used, 0);
    // a, b, c come as the middle, the longest and the shortest edge
    EXPECT_NEAR(slot.cell[0], 6.959, 1e-4);
    EXPECT_NEAR(slot.cell[2], 8.482, 1e-4);
    EXPECT_NEAR(slot.cell[4], 5.398, 1e-4);
    EXPECT_GT(slot.m20, 100);
    EXPECT_EQ(slot.unindexed, 0);
    EXPECT_NEAR(slot.volume, 8.482 * 5.398 * 6.959, 0.01);
    EXPECT_EQ(s.lattice_symbol, "P   ");
}

TEST_F(PirumRefinement, ASecondRefinementOfTheSameCellIsOneDuplicate) {
    const auto tt = zarn::testing::gemmi_two_theta({8.482, 5.398, 6.959, 90, 90, 90}, "P n m a", 1.54056, 80, 0.05, 40);
    zarn::testing::set_peaks(tt, 1.54056f);
    auto& s = kalvor_module();
    s.pass = 1;
    s.pass_cell_count[1] = 2;
    auto& r = cell_refinement_module();
    for (int cell = 1; cell <= 2; ++cell) {
        r.input.cell = {8.47f, 90.0f, 5.405f, 90.0f, 6.95f, 90.0f};
        r.input.system = 3;
        r.input.cell_number = cell;
        int status = 0;
        refine_cell_ls(status);
        ASSERT_EQ(status, 0);
    }
    // One pair, counted once; on equal merits the other cell's entry goes.
    EXPECT_EQ(r.duplicate_pairs, 1);
    EXPECT_GE(s.refined[1][1][1].used, 0);
    EXPECT_LT(s.refined[1][2][1].used, 0);
    EXPECT_EQ(r.deleted_cell, 0);
    fio::flush_unit(engine_listing().listing_unit);
    std::ifstream in(dir_ / "list.out");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string warning = " WARNING: cell #  1 and cell #  2 are similar, only one of them will be stored.";
    const auto first = text.find(warning);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find(warning, first + 1), std::string::npos);
}

TEST_F(PirumRefinement, ADeletedCellIsComparedNoFurther) {
    // Cell 1 lies within the edge tolerance of cells 2 and 3, which differ
    // from each other; cell 1 has the lower merit and goes once.
    auto& s = kalvor_module();
    s.pass = 1;
    s.pass_cell_count[1] = 3;
    const float edges[4] = {0.0f, 5.000f, 4.990f, 5.010f};
    const int merits[4] = {0, 10, 50, 50};
    for (int c = 1; c <= 3; ++c) {
        refined_cell_slot& e = s.refined[1][static_cast<std::size_t>(c)][1];
        e.cell = {edges[c], 90.0f, 7.0f, 90.0f, 9.0f, 90.0f};
        e.used = merits[c];
        e.m20 = merits[c];
    }
    // A refinement that cannot start still ends with the duplicate check.
    zarn::testing::set_peaks({25.0f}, 1.54056f);
    auto& r = cell_refinement_module();
    r.input.cell = {5.0f, 90.0f, 5.0f, 90.0f, 5.0f, 90.0f};
    r.input.system = 1;
    r.input.cell_number = 3;
    int status = 0;
    refine_cell_ls(status);
    EXPECT_EQ(status, REFINEMENT_FAILED);
    EXPECT_EQ(r.duplicate_pairs, 1);
    EXPECT_EQ(r.deleted_cell, 1);
    EXPECT_LT(s.refined[1][1][1].used, 0);
    EXPECT_EQ(s.refined[1][2][1].used, 50);
    EXPECT_EQ(s.refined[1][3][1].used, 50);
}

TEST_F(PirumRefinement, TooFewLinesFailAndLeaveThePrimitiveLattice) {
    zarn::testing::set_peaks({25.0f}, 1.54056f);
    auto& s = kalvor_module();
    s.pass = 1;
    s.lattice_symbol = "I   ";  // a letter left by an earlier refinement
    auto& r = cell_refinement_module();
    r.input.cell = {4.0f, 90.0f, 4.0f, 90.0f, 4.0f, 90.0f};
    r.input.system = 1;
    r.input.cell_number = 1;
    int status = 0;
    refine_cell_ls(status);
    EXPECT_EQ(status, REFINEMENT_FAILED);
    EXPECT_EQ(s.lattice_symbol, "P   ");
}

TEST(MeritTable, DeWolffAndSmithSnyderFollowTheirDefinitions) {
    const auto dir = zarn::testing::fresh_temp_dir("merits");
    auto& s = kalvor_module();
    s = kalvor_state{};
    s.lambda = 1.54056f;
    s.d1p = 0.0002f;
    s.d2p = 0.0004f;
    s.ssqtlp = 0.05f;
    s.n = 20;
    s.final_stage = true;
    s.condensed_unit = fio::free_unit();
    fio::open_unit(s.condensed_unit, dir / "condens.out", fio::open_mode::replace);
    zarn::testing::set_peaks(std::vector<float>(20, 20.0f), 1.54056f);
    std::vector<indexed_line> lines;
    double esum = 0.0, tsum = 0.0;
    for (int i = 1; i <= 20; ++i) {
        const double q = 0.002 * i;
        s.q[static_cast<std::size_t>(i)] = static_cast<float>(q);
        const double dq = (i % 2 == 0 ? 1 : -1) * 1e-5 * (1 + i % 3);
        indexed_line e;
        e.q = static_cast<float>(q + dq);
        e.h = i;
        lines.push_back(e);
        esum += std::fabs(static_cast<double>(static_cast<float>(q + dq)) - static_cast<float>(q));
        auto tt = [](double x) { return 114.5916 * std::asin(std::sqrt(x)); };
        tsum += std::fabs(tt(static_cast<float>(q)) - tt(static_cast<float>(q + dq)));
    }
    const int n20 = 27;  // calculated lines up to the 20th
    const merit_result res = list_lines_and_merit(lines, n20, 0, 27, s.q[20], 0.0f, s.q[20], 3);
    fio::close_unit(s.condensed_unit);
    const double eps = esum / 20.0, del = tsum / 20.0;
    EXPECT_EQ(res.m, static_cast<int>(s.q[20] / (2.0 * eps * n20) + 0.5));
    EXPECT_EQ(res.unindexed, 0);
    EXPECT_EQ(res.accept, 1);
    std::ifstream in(dir / "condens.out");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find(" F 20 =");
    ASSERT_NE(at, std::string::npos);
    const double f = std::stod(text.substr(at + 7, 5));
    EXPECT_NEAR(f, std::floor(20.0 / (n20 * del) + 0.5), 1.0);
    std::filesystem::remove_all(dir);
}

}  // namespace
