#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/errormod.h"
#include "crystal/unit_cell_reciprocal.h"
#include "pattern/column_files_reflections.h"
#include "pattern/extraction/extraction_reports.h"
#include "common/test_support.h"

namespace zarn {
namespace {

TEST(ReciprocalCell, WorkingRecordTakesReciprocalLengthsAndRadianAngles) {
    working_cell_record cubic = {10, 10, 10, 90, 90, 90};
    ASSERT_TRUE(reciprocal_cell(cubic));
    for (int i = 6; i < 9; ++i) EXPECT_NEAR(cubic[i], 0.1f, 1e-7f);
    for (int i = 9; i < 12; ++i) EXPECT_NEAR(cubic[i], 0.0f, 2e-7f);
    EXPECT_EQ(cubic[3], 90.0f * 0.017453294f);

    working_cell_record mono = {5, 6, 7, 90, 120, 90};
    ASSERT_TRUE(reciprocal_cell(mono));
    const float s120 = std::sin(120.0f * 0.017453294f);
    EXPECT_NEAR(mono[6], 1.0f / (5.0f * s120), 1e-6f);
    EXPECT_NEAR(mono[7], 1.0f / 6.0f, 1e-6f);
    EXPECT_NEAR(mono[8], 1.0f / (7.0f * s120), 1e-6f);
    EXPECT_NEAR(mono[10], 0.5f, 1e-6f);
    EXPECT_NEAR(mono[9], 0.0f, 1e-6f);

    // Without a fresh store the angles are converted a second time.
    const float once = mono[4];
    reciprocal_cell(mono);
    EXPECT_FLOAT_EQ(mono[4], once * 0.017453294f);

    working_cell_record flat = {0, 6, 7, 90, 90, 90};
    const working_cell_record before = flat;
    EXPECT_FALSE(reciprocal_cell(flat));
    EXPECT_EQ(flat, before);
}

// ---------------------------------------------------------------------------
// Cycle agreement factors
// ---------------------------------------------------------------------------

struct agreement_fixture {
    std::vector<float> y, c, b, x, marks;
    std::vector<cycle_interval> intervals;
    std::vector<float> ratio = std::vector<float>(10, 0.0f);
    std::vector<float> intensity, diff;
    std::vector<std::int32_t> m;
    std::vector<float> lp, fc;
    cycle_agreement_data view(int cycles, float two_theta_max) {
        cycle_agreement_data d;
        d.working_counts = y;
        d.calculated = c;
        d.background = b;
        d.two_theta = x;
        d.point_marks = marks;
        d.intervals = intervals;
        d.interval_ratio = ratio;
        d.intensity = intensity;
        d.difference_intensity = diff;
        d.multiplicity = m;
        d.lp = lp;
        d.calculated_amplitude = fc;
        d.cycles = cycles;
        d.two_theta_max = two_theta_max;
        return d;
    }
};

TEST(CycleAgreement, HandComputedFactorsRfAndRows) {
    agreement_fixture f;
    f.y = {110, 220, 160, 100};
    f.b = {100, 100, 100, 100};
    f.c = {10, 100, 50, 0};
    f.x = {10, 11, 12, 13};
    f.intervals = {{10, 13, 1, 4, 1, 2}, {10, 13, 1, 4, 1, 2}};
    f.intensity = {400, -5};
    f.diff = {0, 0};
    f.m = {2, 2};
    f.lp = {2, 2};
    f.fc = {12, 1};
    auto d = f.view(10, 13);
    cycle_agreement_flags flags;
    flags.calculated_amplitudes = true;
    int status = 0;
    float rp = 0, scale = 0;
    agreement_record rec;
    std::string name;
    cycle_agreement_rows rows = evaluate_cycle_agreement(d, flags, 1, 2, status, 1, rp, scale, rec, name, true);
    EXPECT_FLOAT_EQ(scale, 1.1875f);
    EXPECT_NEAR(rp, 1.9736842f, 1e-5f);
    EXPECT_NEAR(rec.rp, 0.6355932f, 1e-5f);
    EXPECT_NEAR(rec.rwp, 0.8387229f, 1e-5f);
    EXPECT_EQ(rec.rp_previous, rec.rp);
    // a = √(400/4) = 10 and 0 (the negative intensity clamped): ratio 13/10.
    EXPECT_FLOAT_EQ(f.ratio[1], 1.3f);
    EXPECT_NEAR(rec.rf, 100.0f * 2.0f / 13.0f, 1e-4f);
    EXPECT_EQ(f.intensity[1], 0.0f);
    EXPECT_TRUE(rows.rows.empty());  // cycle 1 of 10 shows nothing

    rows = evaluate_cycle_agreement(d, flags, 10, 2, status, 2, rp, scale, rec, name, true);
    EXPECT_EQ(rows.row_count, 6);
    EXPECT_EQ(rows.rows, (std::vector<std::string>{"Refine:Full pattern", "Rp':1.974", "Rf:15.385", "Cycle:10",
                                                   "Profile function:Pearson"}));
    rows = evaluate_cycle_agreement(d, {}, 10, 1, status, 2, rp, scale, rec, name, true);
    EXPECT_EQ(rows.rows, (std::vector<std::string>{"Refine:Single peak", "Rp':1.974", "Cycle:10",
                                                   "Profile function:  Pearson"}));
    EXPECT_TRUE(evaluate_cycle_agreement(d, {}, 10, 1, status, 2, rp, scale, rec, name, false).rows.empty());
}

TEST(CycleAgreement, ClippingLowersOnlyTheWorkingCounts) {
    agreement_fixture f;
    const std::vector<float> measured = {150, 300, 300, 120};
    f.y = measured;
    f.b = {100, 100, 100, 100};
    f.c = {10, 100, 100, 0};
    f.x = {10, 20, 30, 40};
    f.marks = {0, 0, 1, 0};  // the clump routine keeps point 3
    f.intervals = {{10, 40, 1, 4, 1, 0}};
    auto d = f.view(10, 40);
    int status = 0;
    float rp = 0, scale = 1.0f;
    agreement_record rec;
    std::string name;
    evaluate_cycle_agreement(d, {}, 10, 1, status, 1, rp, scale, rec, name, false);
    EXPECT_FLOAT_EQ(scale, 1.0f);  // even cycle: no refresh
    EXPECT_EQ(f.y[0], 150.0f);     // 111.4 would fall below the smallest count, 120
    EXPECT_NEAR(f.y[1], 209.85786f, 1e-3f);
    EXPECT_EQ(f.y[2], 300.0f);
    EXPECT_EQ(f.y[3], 120.0f);
    // Before the second half nothing is clipped.
    f.y = measured;
    evaluate_cycle_agreement(d, {}, 5, 1, status, 1, rp, scale, rec, name, false);
    EXPECT_EQ(f.y, measured);
}

TEST(CycleAgreement, ConvergenceStatus) {
    // One point Y = 100 over C = 1 with no background: Rp = |100 − s|.
    struct row {
        int cycle, interval, status_in;
        float previous, now;
        int status_out;
    };
    for (const row& r : std::vector<row>{{2, 2, 1, 10.0f, 10.1f, 0},
                                         {2, 2, 0, 10.0f, 10.3f, 1},
                                         {2, 2, 1, 10.0f, 10.3f, 2},
                                         {2, 2, 0, 0.01f, 2.0f, 2},
                                         {16, 1, 0, 10.0f, 10.1f, 0},
                                         {18, 1, 0, 10.0f, 10.1f, 2},  // even cycles: the scale stays
                                         {18, 2, 0, 10.0f, 10.1f, 0},
                                         {2, 2, 3, 10.0f, 50.0f, 3}}) {
        agreement_fixture f;
        f.y = {100};
        f.c = {1};
        f.b = {0};
        f.x = {10};
        f.intervals = {{10, 10, 1, 1, 1, 0}, {10, 10, 1, 1, 1, 0}};
        auto d = f.view(50, 10);
        int status = r.status_in;
        float rp = 0, scale = 100.0f - r.now;
        agreement_record rec;
        rec.rp_previous = r.previous;
        std::string name;
        evaluate_cycle_agreement(d, {}, r.cycle, r.interval, status, 1, rp, scale, rec, name, false);
        EXPECT_EQ(status, r.status_out) << r.cycle << " " << r.previous << " -> " << r.now;
        EXPECT_NEAR(rec.rp, r.now, 1e-4f);
        if (r.status_in == 3) {
            EXPECT_EQ(rec.rp_previous, r.previous);
        }
    }
}

// ---------------------------------------------------------------------------
// Overlap runs, independent observations
// ---------------------------------------------------------------------------

TEST(OverlapRuns, ModesAndEdges) {
    const std::vector<float> tt = {10.00f, 10.05f, 10.30f}, w = {0.1f, 0.1f, 0.1f};
    std::vector<std::int32_t> size(3);
    EXPECT_EQ(count_overlap_runs(0, 0.7f, tt, w, size), 2);
    EXPECT_EQ(size, (std::vector<std::int32_t>{2, 0, 1}));
    EXPECT_EQ(count_overlap_runs(1, 0.7f, tt, w, size), 2);
    EXPECT_EQ(size, (std::vector<std::int32_t>{2, 2, 1}));
    std::vector<std::int32_t> one(1);
    EXPECT_EQ(count_overlap_runs(0, 0.7f, std::span(tt).first(1), w, one), 1);
    EXPECT_EQ(count_overlap_runs(0, 0.7f, {}, {}, {}), -99999);
}

independent_observation_data gaussian_view(const std::vector<float>& points, const std::vector<float>& pos,
                                           const std::vector<float>& intensity, const std::vector<std::int32_t>& m,
                                           const std::vector<float>& lp, const std::vector<profile_coefficients>& c) {
    independent_observation_data d;
    d.point_2theta = points;
    d.point_spacing_2theta = points;
    d.two_theta_min = points.front();
    d.two_theta_max = points.back();
    d.step = points[1] - points[0];
    d.shape.kind = EXTRACTION_GAUSSIAN;
    d.refl_2theta = pos;
    d.intensity = intensity;
    d.multiplicity = m;
    d.lp = lp;
    d.coefficients = c;
    return d;
}

TEST(IndependentObservations, IsolatedAndCoincidentReflections) {
    std::vector<float> points;
    for (int i = 0; i <= 300; ++i) points.push_back(9.0f + 0.01f * i);
    const float h = 0.2f;
    const profile_coefficients g = {0.939437f / h, 2.77259f / (h * h), 0, 0, 0.3f, h};
    const std::vector<float> pos = {10.0f, 11.0f, 11.0f, 13.0f};
    const std::vector<float> in = {100, 50, 50, 80};
    const std::vector<std::int32_t> m = {2, 4, 4, 2};
    const std::vector<float> lp = {2, 5, 5, 1};
    const std::vector<profile_coefficients> c(4, g);
    const auto r = count_independent_observations(gaussian_view(points, pos, in, m, lp, c), false);
    EXPECT_EQ(r.fraction[0], 1.0f);            // no neighbour
    EXPECT_EQ(r.fraction[1], 0.0f);            // every shared point goes to the later one
    EXPECT_GT(r.fraction[2], 0.7f);
    EXPECT_LT(r.fraction[2], 1.0f);
    EXPECT_EQ(r.fraction[3], 0.0f);            // beyond the highest 2θ
    EXPECT_FLOAT_EQ(r.per_equivalent[1], 12.5f);
    EXPECT_FLOAT_EQ(r.squared_amplitude[1], 2.5f);
    EXPECT_NEAR(r.independent, 1.0f + r.fraction[2], 1e-6f);

    // No reflections: nothing to count and a zero percentage, not 0/0.
    const auto none = count_independent_observations(gaussian_view(points, {}, {}, {}, {}, {}), true);
    EXPECT_EQ(none.independent, 0.0f);
}

// ---------------------------------------------------------------------------
// Reflection file
// ---------------------------------------------------------------------------

reflection_file_data three_reflections() {
    reflection_file_data d;
    d.hkl = {{1, 1, 0, 0, 0}, {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}};
    d.multiplicity = {4, 2, 2};
    d.two_theta = {25.0f, 18.0f, 36.5f};
    d.intensity = {800.0f, 300.0f, -7.0f};
    d.lp = {10.0f, 15.0f, 4.0f};
    d.fwhm = {0.11f, 0.1f, 0.12f};
    d.shape_exponent = {1.5f, 1.5f, 1.5f};
    d.calculated_amplitude = {4.0f, 3.0f, 1.0f};
    d.calculated_phase = {0, 180, 0};
    d.independence = {1.0f, 0.5f, 1.0f};
    return d;
}

reflection_file_options options_in(const std::filesystem::path& dir) {
    reflection_file_options o;
    o.structure_name = (dir / "my.data.cif").string();
    o.title = "PbSO4 test";
    o.folder = dir.string();
    o.reciprocal_metric = {0.0025f, 0.0025f, 0.0025f, 0, 0, 0};  // cubic a = 10 Å
    return o;
}

std::vector<std::string> lines_of(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::vector<std::string> v;
    for (std::string s; std::getline(in, s);) v.push_back(s);
    return v;
}

TEST(ReflectionFile, NamesFromTheStructureStem) {
    for (auto [name, file] : std::vector<std::pair<std::string, std::string>>{
             {"quartz.cif", "quartz.hkl"}, {"my.data.cif", "my.hkl"}, {"plain", "plain.hkl"}, {".hidden", ".hkl"},
             {"/some/dir.d/pbso4.zar", "pbso4.hkl"}})
        EXPECT_EQ(reflection_file_name(name), file) << name;
}

TEST(ReflectionFile, ShortLayoutReadBackByTheReflectionReaderAndNumpy) {
    const auto dir = testing::fresh_temp_dir("hkl_short");
    auto d = three_reflections();
    const auto r = write_reflection_file(d, options_in(dir));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.file_name, "my.hkl");
    EXPECT_EQ(r.total_multiplicity, 8);
    EXPECT_FLOAT_EQ(r.largest_amplitude, std::sqrt(800.0f / 40.0f));
    const auto lines = lines_of(dir / "my.hkl");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), 80u);
    EXPECT_EQ(lines[0].substr(0, 14), ">   PbSO4 test");
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(lines[i].size(), 42u);
    // Ordered by 2θ: 100, 110, 200; the negative intensity written as 0.
    EXPECT_EQ(d.two_theta, (std::vector<float>{18.0f, 25.0f, 36.5f}));
    EXPECT_FLOAT_EQ(d.squared_amplitude[0], 10.0f);
    EXPECT_EQ(d.observed_intensity[2], 0.0f);

    reflection_list list;
    int count = 0;
    ERROR_TYPE err;
    read_reflection_file((dir / "my.hkl").string(), list, count, "free", err);
    ASSERT_EQ(count, 3);
    // Free layout: the width is read as the value, |F|² as the deviation.
    EXPECT_FLOAT_EQ(list[0].f_obs, 0.1f);
    EXPECT_FLOAT_EQ(list[0].f_calc, 10.0f);
    EXPECT_FLOAT_EQ(list[1].f_calc, 20.0f);
    EXPECT_FLOAT_EQ(list[2].f_calc, 0.0f);

    const std::string out = testing::run_python(
        "import numpy\n"
        "a = numpy.loadtxt('" + (dir / "my.hkl").string() + "', skiprows=1)\n"
        "print(int(a[:, 0].sum()), round(float(a[:, 4].sum()), 4))\n");
    EXPECT_EQ(out, "4 30.0\n");
}

TEST(ReflectionFile, LongLayoutsAndOpenFailure) {
    const auto dir = testing::fresh_temp_dir("hkl_long");
    for (bool calc : {false, true}) {
        auto d = three_reflections();
        auto o = options_in(dir);
        o.long_layout = true;
        o.calculated_amplitudes = calc;
        o.asymmetry = 0.05f;
        ASSERT_EQ(write_reflection_file(d, o).status, 0);
        const auto lines = lines_of(dir / "my.hkl");
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], lines[1]);
        for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(lines[i].size(), calc ? 100u : 90u);
        // 1 0 0: m 2, sinθ/λ 0.05, 2θ 18, width 0.1, 100·|F|² = 1000., fraction 0.5.
        EXPECT_EQ(lines[2].substr(0, 90), std::string("   1   0   0") + "       2" + "   0.05000" + "   18.0000" +
                                              "    0.1000" + "     1000." + "   0.50000" + "    1.5000" +
                                              "    0.0500");
        if (calc) {
            EXPECT_EQ(lines[2].substr(90), "       180");
        }
    }
    auto d = three_reflections();
    const auto before = d.intensity;
    auto o = options_in(dir / "missing" / "folder");
    const auto r = write_reflection_file(d, o);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.largest_amplitude, -999999.0f);
    EXPECT_EQ(d.intensity, before);
}

}  // namespace
}  // namespace zarn
