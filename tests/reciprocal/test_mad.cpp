// The MAD/SAD code: its numerical routines, the two-wavelength reader, and
// E0a, the selection and the known-substructure check on a PbSO4 data set
// written near the Pb L3 edge (scripts/make-mad-fixture.py, numpy and
// gemmi's Cromer-Liberman f', f'').
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

#include "crystal/current_crystal.h"
#include "crystal/symmetry_area.h"
#include "base/base2_capture.h"
#include "base/engine_channel.h"
#include "reciprocal/fourier_coefficients.h"
#include "reciprocal/mad_e0a.h"
#include "reciprocal/mad_model.h"
#include "reciprocal/mad_numerics.h"
#include "reciprocal/mad_phasing.h"
#include "reciprocal/mad_peaks.h"
#include "reciprocal/mad_reflection_file.h"
#include "reciprocal/mad_report.h"
#include "reciprocal/mad_selection.h"
#include "reciprocal/mad_state.h"
#include "reciprocal_test_support.h"
#include "store/cell_list.h"

namespace zarn {
namespace {

// ---------------------------------------------------------------------------
// Numerical routines
// ---------------------------------------------------------------------------

TEST(MadNumerics, CurveInterpolationAtTheGridAndTheOrigin) {
    std::vector<double> table(2 * MAD_CURVE_POINTS);
    for (int p = 1; p <= MAD_CURVE_POINTS; ++p) {
        const double s = 0.01 * (p - 1);
        table[mad_curve_index(p, 1)] = 10.0 * std::exp(-s * s);
        table[mad_curve_index(p, 2)] = 3.0 + 2.0 * s - s * s;  // a parabola is reproduced exactly
    }
    EXPECT_FLOAT_EQ(sthl_curve_value(0.0f, table, 1), static_cast<float>(table[0]));
    EXPECT_FLOAT_EQ(sthl_curve_value(0.25f, table, 1), static_cast<float>(table[mad_curve_index(51, 1)]));
    for (float s : {0.013f, 0.5f, 1.237f, 2.6f})
        EXPECT_NEAR(sthl_curve_value(s * s, table, 2), 3.0f + 2.0f * s - s * s, 2e-5f) << s;
    // Beyond the table's end the last points are used, never read past it.
    EXPECT_TRUE(std::isfinite(sthl_curve_value(9.0f, table, 2)));

    std::vector<double> species(static_cast<std::size_t>(MAD_CURVE_POINTS) * MAD_MAX_ANOMALOUS_SPECIES * 2);
    species[mad_species_curve_index(51, 3, 2)] = 7.5;
    EXPECT_FLOAT_EQ(sthl_species_curve_value(0.25f, species, 3, 2), 7.5f);
}

TEST(MadNumerics, DeterminantInverseAndSingularMatrix) {
    std::array<double, 64> a{}, y{};
    auto at = [](int i, int j) { return static_cast<std::size_t>((i - 1) + (j - 1) * 8); };
    for (int i = 1; i <= 3; ++i) a[at(i, i)] = 1.0;
    double det = 0.0;
    ASSERT_TRUE(mad_determinant(a.data(), 8, 3, det));
    EXPECT_DOUBLE_EQ(det, 1.0);
    a = {};
    a[at(1, 2)] = a[at(2, 1)] = a[at(3, 3)] = 1.0;  // rows 1 and 2 exchanged
    ASSERT_TRUE(mad_determinant(a.data(), 8, 3, det));
    EXPECT_DOUBLE_EQ(det, -1.0);

    // A 6 × 6 correlation-like matrix: a·a⁻¹ = 1 and det against the product of eigen-free LU.
    const int n = 6;
    std::array<double, 64> m{}, copy{};
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) m[at(i, j)] = i == j ? 2.0 + 0.1 * i : 0.3 / (i + j) - (i == 1 && j == 4 ? 0.2 : 0.0);
    copy = m;
    ASSERT_TRUE(mad_invert_matrix(copy.data(), y.data(), 8, n));
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            double s = 0.0;
            for (int k = 1; k <= n; ++k) s += m[at(i, k)] * y[at(k, j)];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
        }

    // A row of zeros: reported, never a hang or a silent result.
    std::array<double, 64> z{};
    z[at(1, 1)] = 1.0;
    z[at(3, 3)] = 1.0;
    EXPECT_FALSE(mad_invert_matrix(z.data(), y.data(), 8, 3));
    EXPECT_FALSE(mad_determinant(z.data(), 8, 3, det));
    // Orders above the storage are refused.
    std::array<double, 100> big{};
    EXPECT_FALSE(mad_determinant(big.data(), 10, 10, det));
}

TEST(MadNumerics, BesselRatioAndItsInverse) {
    // Against I1/I0 from scipy: the polynomials hold to 1.1e-2 over the range (worst near 20).
    const std::vector<double> xs{0.3, 1.0, 2.0, 2.9, 4.0, 7.5, 10.0, 20.0, 30.0, 42.0, 50.0, 60.0, 70.0, 90.0, 150.0, 400.0};
    std::string script = "from scipy.special import i0e, i1e\nfor x in [";
    for (double x : xs) script += std::to_string(x) + ",";
    script += "]:\n    print(i1e(x) / i0e(x))\n";
    const std::vector<double> truth = testing::numbers_of(testing::run_python(script));
    ASSERT_EQ(truth.size(), xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        EXPECT_NEAR(mad_bessel_ratio(static_cast<float>(xs[i])), truth[i], 1.1e-2) << xs[i];
        EXPECT_NEAR(mad_bessel_ratio(static_cast<float>(-xs[i])), -truth[i], 1.1e-2) << xs[i];
    }
    EXPECT_NEAR(mad_bessel_ratio(-1.0f), -0.44475f, 1e-5f);
    EXPECT_EQ(mad_bessel_ratio(5e-7f), 0.0f);
    EXPECT_NEAR(mad_bessel_ratio(99.0001f), 0.9949376f, 2e-6f);
    // The last piece would pass 1 near b = 798.7: the ratio stays at 1.
    EXPECT_EQ(mad_bessel_ratio(1000.0f), 1.0f);
    EXPECT_EQ(mad_bessel_ratio(-5000.0f), -1.0f);
    // Continuity at 99 within 4e-5.
    EXPECT_NEAR(mad_bessel_ratio(99.0f), mad_bessel_ratio(99.0001f), 4e-5f);

    EXPECT_NEAR(mad_inverse_bessel_ratio(0.99493760f), 99.0f, 1e-3f);
    EXPECT_NEAR(mad_inverse_bessel_ratio(-0.5f), ((3.09414f * -0.5f - 1.12674f) * -0.5f + 2.1065f) * -0.5f - 0.00252f, 1e-6f);
    EXPECT_EQ(mad_inverse_bessel_ratio(0.0f), 0.0f);
    // Round trips over the working range agree with the ratio itself.
    for (float x : {0.5f, 1.5f, 3.0f, 6.0f, 15.0f, 30.0f, 50.0f, 90.0f})
        EXPECT_NEAR(mad_bessel_ratio(mad_inverse_bessel_ratio(mad_bessel_ratio(x))), mad_bessel_ratio(x), 5e-3f) << x;
}

// ---------------------------------------------------------------------------
// The two-wavelength reflection file
// ---------------------------------------------------------------------------

std::string record(int h, int k, int l, float r1, float f1, float u1, float r2, float f2, float u2) {
    char a[256], b[256];
    std::snprintf(a, sizeof a, "%4d%4d%4d%4d%9d%4d%15.4f%15.4f%15.4f%15.4f%15.4f%15.4f%15.4f", h, k, l, 1, 0, 4,
                  10.0, 0.0, 100.0, 5.0, 0.0, 100.0, 0.0);
    std::snprintf(b, sizeof b, "    %15.4f%15.4f%15.4f%15.4f%15.4f%15.4f%15.4f%15.4f", 0.5, r1, f1, u1, 0.25, r2, f2, u2);
    return std::string(a) + "\n" + b + "\n";
}

/// s² of a 10 Å cubic cell; every reflection general.
const reflection_symmetry_fn cubic10 = [](int h, int k, int l, int& restriction, float& s2) {
    restriction = 1;
    s2 = static_cast<float>(h * h + k * k + l * l) / 400.0f;
};

TEST(MadReflectionFile, RecordsTerminatorsAndWeights) {
    std::istringstream in(std::string("> a comment\n \t> another one\n 1.5 3.0\n0.8, 2.5\n") +
                          record(1, 0, 0, 1.2f, 30.0f, 4.0f, 1.1f, 28.0f, 0.0f) +
                          record(9, 9, 9, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f) +  // d 0.64 < 0.8: skipped
                          record(0, 2, 0, 0.7f, 10.0f, 0.25f, 0.6f, 9.0f, -1.0f) +
                          record(0, 0, 0, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f) +
                          record(0, 0, 3, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f));
    two_wavelength_data d;
    std::string message;
    ASSERT_TRUE(parse_two_wavelength_file(in, "t.li6", 0.8f, 2, cubic10, d, message)) << message;
    EXPECT_FLOAT_EQ(d.scale_k[0], 1.5f);
    EXPECT_FLOAT_EQ(d.wilson_b[0], 3.0f);
    EXPECT_FLOAT_EQ(d.scale_k[1], 0.8f);
    EXPECT_FLOAT_EQ(d.wilson_b[1], 2.5f);
    ASSERT_EQ(d.reflections.size(), 2u);  // 0 0 0 ends the list
    EXPECT_EQ(d.rejected, 1);
    const mad_reflection& r = d.reflections[0];
    EXPECT_EQ(std::tie(r.h, r.k, r.l, r.code1, r.multiplicity), std::make_tuple(1, 0, 0, 1, 4));
    EXPECT_FLOAT_EQ(r.intensities[1], 5.0f);
    EXPECT_FLOAT_EQ(r.r_dip, 1.2f);
    EXPECT_FLOAT_EQ(r.f_dip, 30.0f);
    EXPECT_FLOAT_EQ(r.r_rem, 1.1f);
    EXPECT_FLOAT_EQ(r.f_rem, 28.0f);
    EXPECT_FLOAT_EQ(r.aux2, 0.25f);
    EXPECT_FLOAT_EQ(r.s2, 0.0025f);
    EXPECT_FLOAT_EQ(d.weights[0][0], 0.5f);  // 1/√4
    EXPECT_FLOAT_EQ(d.weights[0][1], 1.0f);  // u ≤ 0
    EXPECT_FLOAT_EQ(d.weights[1][0], 2.0f);
    EXPECT_FLOAT_EQ(d.weights[1][1], 1.0f);
    EXPECT_FLOAT_EQ(d.largest_s2, 0.01f);
    EXPECT_EQ(d.largest_index[0], 9);  // the maxima include the skipped record

    // R dip below -998 also ends the list.
    std::istringstream end_mark(std::string("1 0\n1 0\n") + record(1, 0, 0, -999.0f, 1, 1, 1, 1, 1) +
                                record(0, 1, 0, 1, 1, 1, 1, 1, 1));
    ASSERT_TRUE(parse_two_wavelength_file(end_mark, "t.li6", 0.0f, 2, cubic10, d, message));
    EXPECT_TRUE(d.reflections.empty());
}

TEST(MadReflectionFile, FixedFieldsFollowFortranEditing) {
    std::vector<double> v;
    ASSERT_TRUE(decode_fixed_fields("      12345    -1.5   2.5E+01", 0, {11, 8, 10, 15}, 4, v));
    EXPECT_DOUBLE_EQ(v[0], 1.2345);  // no decimal point: four implied decimals
    EXPECT_DOUBLE_EQ(v[1], -1.5);
    EXPECT_DOUBLE_EQ(v[2], 25.0);
    EXPECT_DOUBLE_EQ(v[3], 0.0);     // past the end of a short line: blank
    ASSERT_TRUE(decode_fixed_fields("  -3  12", 0, {4, 4}, -1, v));
    EXPECT_EQ(v[0], -3.0);
    EXPECT_EQ(v[1], 12.0);
    for (const char* bad : {"  1x", "1..2", "  --1", "   e5", "nan", " inf"})
        EXPECT_FALSE(decode_fixed_fields(bad, 0, {4}, 4, v)) << bad;
    EXPECT_FALSE(decode_fixed_fields(" 1.5", 0, {4}, -1, v));  // a real in an integer field
}

TEST(MadReflectionFile, MalformedFilesFailWithTheirName) {
    struct row {
        std::string text, expect;
    };
    const std::string good = record(1, 0, 0, 1, 1, 1, 1, 1, 1);
    for (const row& r : {row{"", "EOF on t.li6"}, row{"> only a comment\n", "EOF on t.li6"},
                         row{"1.0 2.0\n", "EOF on t.li6"}, row{"abc\n1 0\n", "wavelength 1 in t.li6, line 1"},
                         row{"1 0\n2\n", "wavelength 2 in t.li6, line 2"},
                         row{"1 0\n1 0\n   1   0   x\n" + good, "line 3 of t.li6"},
                         row{"1 0\n1 0\n" + good.substr(0, good.find('\n') + 1) + "    zzz\n", "line 4 of t.li6"},
                         row{"1 0\n1 0\n" + record(600, 0, 0, 1, 1, 1, 1, 1, 1), "Index out of range"},
                         // Unfilled wavelength terms, and records cut short (their
                         // missing fields would read as zeros).
                         row{"0 0\n0 0\n" + good, "scale K of wavelength 1 in t.li6 is not positive, line 1"},
                         row{"1 0\n-1 0\n" + good, "scale K of wavelength 2 in t.li6 is not positive, line 2"},
                         row{"1 0\n1 0\n" + good.substr(0, 60) + "\n" + good.substr(good.find('\n') + 1),
                             "record at line 3 of t.li6 is cut short"},
                         row{"1 0\n1 0\n" + good + good.substr(0, good.size() - 20) + "\n",
                             "record at line 6 of t.li6 is cut short"},
                         row{"1 0\n1 0\n" + good + good.substr(0, good.find('\n') + 1),
                             "t.li6 ends inside the reflection record at line 5"},
                         // R of wavelength 1 as 9.0E+40: beyond single precision.
                         row{"1 0\n1 0\n" + good.substr(0, good.find('\n') + 1) + "    " + std::string(15, ' ') +
                                 "        9.0E+40\n",
                             "beyond single precision"}}) {
        std::istringstream in(r.text);
        two_wavelength_data d;
        std::string message;
        EXPECT_FALSE(parse_two_wavelength_file(in, "t.li6", 0.0f, 2, cubic10, d, message)) << r.text;
        EXPECT_NE(message.find(r.expect), std::string::npos) << message;
    }
    // More reflections than the MAD arrays hold.
    std::string many = "1 0\n1 0\n";
    for (int i = 1; i <= MAD_REFLECTION_CAPACITY + 1; ++i) many += record(i % 40 + 1, i / 40, 1, 1, 1, 1, 1, 1, 1);
    std::istringstream in(many);
    two_wavelength_data d;
    std::string message;
    EXPECT_FALSE(parse_two_wavelength_file(in, "t.li6", 0.0f, 2, cubic10, d, message));
    EXPECT_NE(message.find("3000"), std::string::npos) << message;
}

TEST(MadSelection, ReflectionsToPhaseFollowTheSubstructureSize) {
    struct row {
        int wavelengths, atoms;
        float volume;
        int expect, mode;
    };
    for (const row& r : {row{1, 5, 1e5f, 2000, 0}, row{2, 10, 1e5f, 500, 0}, row{2, 11, 1e5f, 800, 0},
                         row{2, 30, 2.0e6f, 1500, 0}, row{2, 30, 1.0e6f, 1000, 0}, row{2, 45, 2.0e6f, 2500, 0},
                         row{2, 46, 1.0e6f, 2500, 4}, row{2, 46, 8.0e5f, 2500, 0}}) {
        int mode = 0;
        EXPECT_EQ(anomalous_reflections_to_phase(r.wavelengths, r.atoms, r.volume, mode), r.expect) << r.atoms;
        EXPECT_EQ(mode, r.mode) << r.atoms;
    }
}

TEST(MadReport, ComparisonTablesInBlocksOfAHundred) {
    mad_release();
    alloc_mad_arrays(1, MAD_REFLECTION_CAPACITY);
    ensure_mad_tables();
    mad_state& m = mad_module();
    for (int i = 0; i < 250; ++i) {
        mad_reflection r;
        r.h = 1 + i;
        r.s2 = 0.001f * static_cast<float>(i + 1);
        r.r_dip = 1.0f + 0.01f * static_cast<float>(i % 7);
        r.r_rem = i % 2 == 0 ? r.r_dip : 0.0f;  // x = 0 or y = 0 counts among the "%-"
        m.reflections.push_back(r);
        m.model_e[static_cast<std::size_t>(i)] = r.r_rem;
        m.model_e_disp[static_cast<std::size_t>(i)] = r.r_dip;
    }
    const std::vector<std::string> lines = testing::capture_unit(6, [] { write_mad_comparison_tables(); });
    std::vector<std::vector<double>> rows;
    for (const std::string& l : lines)
        if (l.size() == 51 || l.size() == 61)  // the block rows
            if (const std::vector<double> v = testing::numbers_of(l); v.size() >= 7) rows.push_back(v);
    ASSERT_EQ(rows.size(), 15u);  // five tables of three blocks: 1-100, 101-200, 201-250
    for (std::size_t t = 0; t < 5; ++t) {
        EXPECT_EQ(rows[3 * t + 2][3], 201);
        EXPECT_EQ(rows[3 * t + 2][4], 250);
        EXPECT_NEAR(rows[3 * t][5], 0.5 / std::sqrt(0.001), 1e-3);              // resol1 of the first block
        EXPECT_NEAR(rows[3 * t + 1][5], rows[3 * t][6], 1e-4);                  // chained resolutions
    }
    // Item 4 (E1 true against R rem): the same values, correlation 1, R 0.
    EXPECT_NEAR(rows[0][0], 1.0, 1e-4);
    EXPECT_NEAR(rows[0][1], 0.0, 0.05);
    // Item 6 adds the counts of positive and other products.
    EXPECT_EQ(rows[6].size(), 9u);
    EXPECT_EQ(rows[6][7] + rows[6][8], 100);
    mad_release();
}

TEST(MadPeaks, AnomalousSpeciesFillFromTheLastBackwards) {
    element_list species;
    species.allocated = true;
    species.entries.resize(3);
    species.entries[0].atomic_number = 34;  // Se, 8 in the cell
    species.entries[0].cell_count = 8;
    species.entries[1].atomic_number = 80;  // Hg, 4 in the cell
    species.entries[1].cell_count = 4;
    species.entries[2].atomic_number = 6;
    species.entries[2].cell_count = 40;
    mad_release();
    mad_state& m = mad_module();
    m.anomalous_species_count = 2;
    m.anomalous_species_index = {1, 2, 0, 0, 0, 0, 0, 0};
    atom_block block;
    block.count = 3;
    block.code.assign(3, 0);
    block.fragment.assign(3, 0);
    block.coords = {{0.1f, 0.2f, 0.3f, 10.0f, 1.0f}, {0.2f, 0.2f, 0.3f, 8.0f, 0.5f}, {0.3f, 0.2f, 0.3f, 5.0f, 0.5f}};
    label_peaks_by_anomalous_species(species, 8, block);
    EXPECT_EQ(block.code, (std::vector<std::int32_t>{101, 201, 0}));
    EXPECT_EQ(block.fragment[0], 100 * 3 + 1);
    EXPECT_FLOAT_EQ(block.coords[2][4], 0.5f * 5.0f / 10.0f);
    EXPECT_FLOAT_EQ(block.coords[1][4], 0.5f);
    // No anomalous species: every code 0 after the first pass.
    m.anomalous_species_count = 0;
    block.coords[2][4] = 0.25f;  // a special position with site factor 1/4 counts as 2
    label_peaks_by_anomalous_species(species, 8, block);
    EXPECT_EQ(block.code, (std::vector<std::int32_t>{0, 0, 0}));
    mad_release();
}

TEST(MadPeaks, SortByTheSelectionValueMovesEveryArray) {
    mad_release();
    alloc_mad_arrays(1, 5);
    mad_state& m = mad_module();
    m.selection_values_a = {1.0f, 3.0f, 2.0f, 0.0f, 0.0f};
    std::vector<std::int32_t> idx{1, 2, 3};
    std::vector<float> val{10.0f, 30.0f, 20.0f};
    sort_by_mad_selection_value({idx}, {val}, 3);
    EXPECT_EQ(idx, (std::vector<std::int32_t>{2, 3, 1}));
    EXPECT_EQ(val, (std::vector<float>{30.0f, 20.0f, 10.0f}));
    EXPECT_EQ(m.selection_values_a[0], 3.0f);
    // A longer list against std::sort.
    std::vector<std::int32_t> tag(200);
    m.selection_values_a.assign(200, 0.0f);
    for (int i = 0; i < 200; ++i) {
        m.selection_values_a[static_cast<std::size_t>(i)] = static_cast<float>((i * 37) % 101);
        tag[static_cast<std::size_t>(i)] = (i * 37) % 101;
    }
    sort_by_mad_selection_value({tag}, {}, 200);
    for (int i = 1; i < 200; ++i) {
        EXPECT_GE(m.selection_values_a[static_cast<std::size_t>(i - 1)], m.selection_values_a[static_cast<std::size_t>(i)]);
        EXPECT_EQ(tag[static_cast<std::size_t>(i)], static_cast<int>(m.selection_values_a[static_cast<std::size_t>(i)]));
    }
    mad_release();
}

TEST(MadWorkArrays, SecondAllocationKeepsSizesAndClears) {
    mad_release();
    alloc_mad_arrays(1, 10);
    mad_state& m = mad_module();
    m.model_e[3] = 2.0f;
    m.saved_phases[3] = 45;
    alloc_mad_arrays(1, 50);
    EXPECT_EQ(m.capacity, 10);
    EXPECT_EQ(m.model_e.size(), 10u);
    EXPECT_EQ(m.model_e[3], 0.0f);   // cleared again
    EXPECT_EQ(m.saved_phases[3], 45);  // saved copies are kept
    alloc_mad_arrays(0, 0);
    EXPECT_FALSE(m.allocated);
    alloc_mad_arrays(1, -5);
    EXPECT_EQ(m.capacity, 0);
    mad_release();
}

// ---------------------------------------------------------------------------
// PbSO4 near the Pb L3 edge
// ---------------------------------------------------------------------------

class MadPbSO4 : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::fresh_temp_dir("mad");
        const std::string stem = (dir_ / "pbso4").string();
        const std::string cif = testing::shared_file("powder/pbso4/PbSO4-Wyckoff.cif").string();
        const std::filesystem::path script = testing::test_data().parent_path().parent_path() / "scripts" / "make-mad-fixture.py";
        const std::string out = testing::run_python(
            "import runpy, sys\n"
            "sys.argv = ['make-mad-fixture', '" + cif + "', '" + stem + "']\n"
            "runpy.run_path('" + script.string() + "', run_name='__main__')\n");
        const std::vector<double> v = testing::numbers_of(out);
        ASSERT_EQ(v.size(), 5u) << out;
        testing::install_crystal({8.48f, 5.398f, 6.958f, 90, 90, 90}, "P n m a", "Pb4 S4 O16");
        cell_list_module().resolution_coefficients = {0.25f / (8.48f * 8.48f), 0.25f / (5.398f * 5.398f),
                                                      0.25f / (6.958f * 6.958f), 0.0f, 0.0f, 0.0f};
        mad_release();
        mad_state& m = mad_module();
        m.file_stem = stem;
        m.wavelength_count = 2;
        m.anomalous_species_count = 1;
        m.anomalous_keys[0] = element_index_of_symbol("Pb");
        m.dispersion_terms[0][0] = static_cast<float>(v[1]);
        m.dispersion_terms[0][5] = static_cast<float>(v[2]);
        m.dispersion_terms[0][1] = static_cast<float>(v[3]);
        m.dispersion_terms[0][6] = static_cast<float>(v[4]);
        m.wavelength_list_count = 2;
        m.wavelength_list = {1, 2, 0, 0, 0};
        int status = -1;
        read_two_wavelength_file(stem + ".li6", status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(static_cast<double>(m.reflections.size()), v[0]);
        std::ifstream truth(stem + ".truth");
        int h, k, l;
        double e;
        while (truth >> h >> k >> l >> e) truth_[{h, k, l}] = e;
    }
    void TearDown() override {
        mad_release();
        std::filesystem::remove_all(dir_);
    }

    /// Correlation of E0a with the true substructure E over the selected reflections.
    float correlation_with_truth() const {
        const mad_state& m = mad_module();
        std::vector<float> x, y;
        for (std::size_t i = 0; i < m.reflections.size(); ++i) {
            if (m.selection_flags[i] <= 0) continue;
            const mad_reflection& r = m.reflections[i];
            const auto it = truth_.find({r.h, r.k, r.l});
            if (it == truth_.end()) continue;
            x.push_back(std::sqrt(r.e2));
            y.push_back(static_cast<float>(it->second));
        }
        float c = 0.0f;
        correlation_coefficient(x.data(), y.data(), static_cast<int>(x.size()), c);
        return c;
    }

    std::filesystem::path dir_;
    std::map<std::array<int, 3>, double> truth_;
};

TEST_F(MadPbSO4, ReaderTagsTheReflectionsWithTheirSymmetry) {
    const mad_state& m = mad_module();
    int centric = 0;
    for (const mad_reflection& r : m.reflections) {
        const float s2 = r.h * r.h / (4 * 8.48f * 8.48f) + r.k * r.k / (4 * 5.398f * 5.398f) + r.l * r.l / (4 * 6.958f * 6.958f);
        EXPECT_NEAR(r.s2, s2, 1e-5f);
        if (r.restriction != 1) ++centric;
    }
    EXPECT_EQ(centric, static_cast<int>(m.reflections.size()));  // Pnma is centrosymmetric
    EXPECT_FLOAT_EQ(m.scale_k[0], 1.0f);
    EXPECT_NEAR(m.wilson_b[0], 0.7896f, 1e-4f);
    EXPECT_NEAR(m.resolution_limit, 0.75f, 0.01f);
}

TEST_F(MadPbSO4, E0aFollowsTheTrueSubstructure) {
    e0a_counts counts;
    ASSERT_TRUE(estimate_e0a(current_crystal().job_species, 1.0f, 0, counts));
    const mad_state& m = mad_module();
    EXPECT_EQ(counts.processed, static_cast<int>(m.reflections.size()));
    EXPECT_EQ(counts.positive + counts.negative, counts.processed);
    EXPECT_GT(correlation_with_truth(), 0.9f);
    // The curve tables hold Σ n f0² of S and O only and f0 + f′ of Pb.
    EXPECT_NEAR(m.sum_f0_squared[mad_curve_index(1, 1)], 4 * 16.0 * 16.0 + 16 * 8.0 * 8.0, 2.0);
    EXPECT_NEAR(m.anomalous_f_table[mad_species_curve_index(1, 1, 1)], 82.0 + m.dispersion_terms[0][0], 0.1);
    EXPECT_EQ(m.anomalous_atom_counts[0], 4);
    // Restricted-phase reflections are rejected on request: all of them here.
    ASSERT_TRUE(estimate_e0a(current_crystal().job_species, 1.0f, 1, counts));
    EXPECT_EQ(m.stats.counters[1], counts.positive);
    for (std::size_t i = 0; i < m.reflections.size(); ++i) EXPECT_EQ(m.selection_flags[i], -3);
}

TEST_F(MadPbSO4, SelectionAndKnownSubstructureGiveALowR) {
    int status = -1;
    const int kept = select_anomalous_reflections(current_crystal().job_species, 1, status);
    ASSERT_EQ(status, 0);
    const mad_state& m = mad_module();
    EXPECT_GT(kept, 400);
    EXPECT_EQ(static_cast<int>(m.reflections.size()), kept);
    const float r_total = m.stats.further_values[2];
    EXPECT_GT(r_total, 0.0f);
    EXPECT_LT(r_total, 25.0f);
    // The true E of the substructure (mode 1) against the numpy truth.
    std::vector<float> x, y;
    for (std::size_t i = 0; i < m.reflections.size(); ++i) {
        const mad_reflection& r = m.reflections[i];
        x.push_back(m.model_e[i]);
        y.push_back(static_cast<float>(truth_.at({r.h, r.k, r.l})));
        EXPECT_TRUE(r.phase == 180 || r.phase == 360) << r.h << r.k << r.l;  // centrosymmetric
    }
    float c = 0.0f;
    correlation_coefficient(x.data(), y.data(), static_cast<int>(x.size()), c);
    EXPECT_GT(c, 0.999f);
}

TEST_F(MadPbSO4, EstimateWithoutAnomalousScatterersFails) {
    mad_module().anomalous_species_count = 0;
    e0a_counts counts;
    EXPECT_FALSE(estimate_e0a(current_crystal().job_species, 1.0f, 0, counts));
    mad_module().anomalous_species_count = 1;
    mad_module().wavelength_list_count = 4;
    EXPECT_FALSE(estimate_e0a(current_crystal().job_species, 1.0f, 0, counts));
}

// ---------------------------------------------------------------------------
// Phases from the dispersive differences
// ---------------------------------------------------------------------------

/// The listing lines `write` sends to the engine's listing.
std::vector<std::string> mad_listing_of(const std::function<void()>& write) {
    const int unit = 75;
    engine_listing().listing_unit = unit;
    std::vector<std::string> lines = testing::capture_unit(unit, write);
    engine_listing().listing_unit = 6;
    return lines;
}

/// Numbers of a listing line after its label.
std::vector<double> mad_numbers_after(const std::string& line, const std::string& label) {
    const auto at = line.find(label);
    return at == std::string::npos ? std::vector<double>{} : testing::numbers_of(line.substr(at + label.size()));
}

TEST(MadDispersivePhases, DeterminantLineOnlyForANegativeDeterminant) {
    // Scattering powers (Σ0, Σd, Σx): physical ones, and one where Σx² > Σ0 Σd.
    const std::vector<std::array<double, 3>> powers{{100.0, 20.0, -30.0}, {50.0, 5.0, -10.0}, {1.0, 1.0, 2.0}};
    std::string script = "import numpy as np\nk = 1 / 1.05\nfor s0, sd, sx in [";
    for (const auto& p : powers) script += "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "),";
    script +=
        "]:\n"
        "    sa = s0 + sd + 2 * sx\n"
        "    a, b, c = k * (s0 + sx) / np.sqrt(s0 * sa), k * sx / np.sqrt(s0 * sd), k * (sd + sx) / np.sqrt(sd * sa)\n"
        "    print(a, b, c, np.linalg.det(np.array([[1, a, b], [a, 1, c], [b, c, 1]])))\n";
    const std::vector<double> truth = testing::numbers_of(testing::run_python(script));
    ASSERT_EQ(truth.size(), 4 * powers.size());
    for (std::size_t i = 0; i < powers.size(); ++i) {
        const auto [s0, sd, sx] = powers[i];
        const dispersive_correlation c = dispersive_correlation_matrix(s0, sd, sx, s0 + sd + 2.0 * sx);
        EXPECT_NEAR(c.l12, truth[4 * i], 1e-12);
        EXPECT_NEAR(c.l13, truth[4 * i + 1], 1e-12);
        EXPECT_NEAR(c.l23, truth[4 * i + 2], 1e-12);
        EXPECT_NEAR(c.expanded, truth[4 * i + 3], 1e-12);
        EXPECT_NEAR(c.factorised, truth[4 * i + 3], 1e-12);
        EXPECT_NEAR(c.closed_form, truth[4 * i + 3], 1e-6);  // single-precision sums
        EXPECT_EQ(c.closed_form < 0.0, i == 2);
    }
    const dispersive_correlation negative = dispersive_correlation_matrix(1.0, 1.0, 2.0, 6.0);
    const std::vector<std::string> lines = mad_listing_of([&] { write_negative_determinant_line(negative); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1].rfind("  Valore del detL negativo =", 0), 0u);
    EXPECT_EQ(lines[1].size(), 28u + 60u);
    const std::vector<double> v = mad_numbers_after(lines[1], "=");
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0], truth[11], 1e-6);
    EXPECT_NEAR(v[2], truth[11], 1e-8);
}

// Four reflections of PbSO4 with chosen remote, dip and substructure moduli
// and a known structure: one relation is listed with its detail block, whose
// scattering powers follow gemmi's form factors and whose L⁻¹ terms and
// coefficients follow numpy; weak remote data, an empty substructure
// contribution and the 0 0 0 end behave as the method asks.
TEST(MadDispersivePhases, KnownStructureListsEachStrongRelationWithItsDetails) {
    testing::install_crystal({8.48f, 5.398f, 6.958f, 90, 90, 90}, "P n m a", "Pb4 S4 O16");
    mad_release();
    mad_state& m = mad_module();
    m.wavelength_count = 2;
    m.anomalous_species_count = 1;
    m.anomalous_keys[0] = element_index_of_symbol("Pb");
    m.dispersion_terms[0][0] = -17.0f;  // wavelength 1 near the edge
    m.dispersion_terms[0][1] = -7.0f;   // wavelength 2 remote
    m.wavelength_list = {2, 1, 0, 0, 0};
    m.wavelength_list_count = 2;
    m.wilson_b = {1.0f, 1.0f, 0, 0, 0};
    m.known_structure = 1;
    struct row {
        int h, k, l;
        float e_rem, e_dip, e_sub;
        int phase_sub, phase;
    };
    const std::vector<row> rows{{1, 0, 1, 1.0f, 2.0f, 1.5f, 90, 90},     // listed: Gsem large and positive
                                {1, 0, 2, 0.09f, 2.0f, 1.5f, 90, 90},    // remote E below 0.1: weight 0
                                {0, 1, 1, 1.0f, 2.0f, 0.0f, 270, 270},   // no substructure share
                                {1, 1, 1, 2.0f, 0.5f, 1.0f, 180, 180},   // Gsem < 0: 180 + 180 = 360
                                {0, 0, 0, 1.0f, 1.0f, 1.0f, 90, 90},     // ends the list
                                {0, 0, 2, 1.0f, 2.0f, 1.5f, 90, 90}};
    const cell6 cell{8.48f, 5.398f, 6.958f, 90, 90, 90};
    for (const row& r : rows) {
        mad_reflection x;
        std::tie(x.h, x.k, x.l) = std::make_tuple(r.h, r.k, r.l);
        x.s2 = 0.25f * (r.h * r.h / (cell[0] * cell[0]) + r.k * r.k / (cell[1] * cell[1]) + r.l * r.l / (cell[2] * cell[2]));
        x.r_rem = r.e_rem;
        x.r_dip = r.e_dip;
        x.f_rem = 10.0f * r.e_rem;
        x.f_dip = 10.0f * r.e_dip;
        x.e2 = r.e_sub;
        x.f_sub = 20.0f * r.e_sub;
        x.phase_sub = r.phase_sub;
        x.phase = r.phase;
        x.anomalous_phase = 77;
        m.reflections.push_back(x);
    }
    m.model_e = {1.1f, 0.2f, 0.9f, 1.8f, 0.0f, 0.0f};
    m.model_f = {11.0f, 2.0f, 9.0f, 18.0f, 0.0f, 0.0f};
    m.model_e_disp = {2.1f, 1.9f, 2.0f, 0.6f, 0.0f, 0.0f};
    m.model_f_disp = {21.0f, 19.0f, 20.0f, 6.0f, 0.0f, 0.0f};
    m.model_phase_disp = {90, 90, 270, 180, 0, 0};

    dispersive_phase_counts counts;
    bool ok = false;
    const std::vector<std::string> lines = mad_listing_of([&] { ok = estimate_dispersive_phases(current_crystal().job_species, counts); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(counts.listed, 1);
    const auto& r = m.reflections;
    EXPECT_EQ(r[0].anomalous_phase, 90);
    EXPECT_GT(r[0].weight, 0.9f);
    EXPECT_EQ(r[1].weight, 0.0f);
    EXPECT_EQ(r[2].weight, 0.0f);
    EXPECT_EQ(r[2].anomalous_phase, 270);  // Gsem = 0 keeps φ_sub
    EXPECT_EQ(m.estimate_coefficients[0][2], 0.0f);
    EXPECT_EQ(r[3].anomalous_phase, 360);
    EXPECT_EQ(r[5].anomalous_phase, 77);  // after 0 0 0: untouched

    // The one detail block, line by line.
    const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find(" F1, F1vero") != std::string::npos; });
    ASSERT_NE(first, lines.end());
    ASSERT_GE(lines.end() - first, 11);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind(" Phi_sub=", 0) == 0; }), 1);
    EXPECT_EQ(first[-1], "");
    EXPECT_EQ(first[-2], "");
    EXPECT_EQ(first->substr(0, 15), "    1    0    1");
    const std::vector<double> head = mad_numbers_after(*first, "=");
    ASSERT_EQ(head.size(), 6u);
    EXPECT_EQ(head[0], 10.0);
    EXPECT_EQ(head[1], 11.0);
    EXPECT_EQ(head[2], 1.0);
    EXPECT_NEAR(head[3], 1.1, 1e-5);
    EXPECT_EQ(head[4], 90);
    EXPECT_EQ(head[5], 1.05);
    EXPECT_EQ(first[1].substr(0, 31), std::string(31, ' '));
    EXPECT_EQ(mad_numbers_after(first[1], "e2 ="), (std::vector<double>{20.0, 21.0, 2.0, 2.1, 90, 1.05}));
    EXPECT_EQ(mad_numbers_after(first[2], "e3 ="), (std::vector<double>{30.0, 1.5, 90, 1.05}));
    EXPECT_EQ(first[2].size(), 31u + 19u + 16u + 10u + 10u + 10u + 10u + 6u + 10u);
    EXPECT_EQ(first[3], "");
    const std::vector<double> sig = mad_numbers_after(first[4], " Sigma1,Sigma2,Sigma3,Sigma13=");
    const std::vector<double> ld = mad_numbers_after(first[6], " LD12,LD13,LD23 =    ");
    const std::vector<double> coef = mad_numbers_after(first[7], " G,Gsem,S,Ssem =          ");
    const std::vector<double> rr = mad_numbers_after(first[8], " R2,R1primo,R3primo =");
    ASSERT_EQ(sig.size(), 4u);
    ASSERT_EQ(ld.size(), 3u);
    ASSERT_EQ(coef.size(), 4u);
    ASSERT_EQ(rr.size(), 3u);
    EXPECT_EQ(first[5].rfind(" Verifica formula pag 5: Differenza = ", 0), 0u);
    EXPECT_LT(std::fabs(mad_numbers_after(first[5], "=")[0]), 1e-3 * sig[1]);
    EXPECT_EQ(first[9].rfind(" Q1,Q2,Q =", 0), 0u);
    EXPECT_EQ(first[10], " Phi_sub=    90 Phi_G=   270 Phi_Gnuovo=    90 Phi_S=   270 Phi_Snuovo=    90 Evero=   1.10000 Phi_vero=    90 ");
    EXPECT_NEAR(coef[1], m.estimate_coefficients[1][0], 1e-4);
    // Independent truth: Σ from gemmi's IT92 form factors at s = sin θ/λ
    // (ε of the mirror, B = 1), then L, L⁻¹ and the coefficients with numpy.
    std::ostringstream py;
    py << "import gemmi, numpy as np\n"
          "s2 = " << r[0].s2 << "\n"
          "t = gemmi.SpaceGroup('P n m a').operations().epsilon_factor([1, 0, 1]) * np.exp(-2 * 1.0 * s2)\n"
          "f = {e: gemmi.Element(e).it92.calculate_sf(s2) for e in ('Pb', 'S', 'O')}\n"
          "s0 = t * (4 * f['Pb']**2 + 4 * f['S']**2 + 16 * f['O']**2)\n"
          "sd = t * 4 * 17.0**2\n"
          "sx = t * 4 * f['Pb'] * -17.0\n"
          "sa = s0 + sd + 2 * sx\n"
          "k = 1 / 1.05\n"
          "a, b, c = k * (s0 + sx) / np.sqrt(s0 * sa), k * sx / np.sqrt(s0 * sd), k * (sd + sx) / np.sqrt(sd * sa)\n"
          "q = np.linalg.inv(np.array([[1, a, b], [a, 1, c], [b, c, 1]]))\n"
          "e1, e2, e3 = 1.0, 2.0, 1.5\n"
          "g12, g13, g23 = k * q[0, 1], k * q[0, 2], k * q[1, 2]\n"
          "r1, r3 = e1 * np.sqrt(s0 / sa), e3 * np.sqrt(sd / sa)\n"
          "print(s0, sa, sd, sx, g12, g13, g23, -2 * e3 * (e1 * g13 + e2 * g23), (e2 - r1) * 2 / (1.05 * (1.05**2 - 1)) * r3, r1, r3)\n";
    const std::vector<double> t = testing::numbers_of(testing::run_python(py.str()));
    ASSERT_EQ(t.size(), 11u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(sig[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(i)], 0.01 * std::fabs(t[static_cast<std::size_t>(i)])) << i;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ld[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(4 + i)], 0.02 * std::fabs(t[static_cast<std::size_t>(4 + i)]) + 1e-3) << i;
    EXPECT_NEAR(coef[0], t[7], 0.02 * std::fabs(t[7]));
    EXPECT_NEAR(coef[1], t[8], 0.02 * std::fabs(t[8]));
    EXPECT_GT(coef[1], 1.4);
    EXPECT_NEAR(rr[0], 2.0, 1e-5);
    EXPECT_NEAR(rr[1], t[9], 0.01 * t[9]);
    EXPECT_NEAR(rr[2], t[10], 0.01 * t[10]);

    // Without the known-structure flag: no block and no relation counted.
    m.known_structure = 0;
    const std::vector<std::string> plain = mad_listing_of([&] { ok = estimate_dispersive_phases(current_crystal().job_species, counts); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(counts.listed, 0);
    EXPECT_TRUE(std::none_of(plain.begin(), plain.end(), [](const std::string& l) { return l.find("F1vero") != std::string::npos; }));
    mad_release();
}

// A model file of 301 atoms is refused with its name; one of 300 is read.
TEST(MadModel, ModelFilesHoldAtMostThreeHundredAtoms) {
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1", "C300 O1");
    const std::filesystem::path dir = testing::fresh_temp_dir("mad_model_capacity");
    for (const int n : {MAD_MODEL_MAX_ATOMS, MAD_MODEL_MAX_ATOMS + 1}) {
        const std::filesystem::path file = dir / ("model." + std::to_string(n) + ".fra");
        {
            std::ofstream out(file);
            for (int i = 0; i < n; ++i) out << "C " << 0.001 * i << " 0.1 0.2 2.0 1.0\n";
        }
        std::vector<mad_model_atom> atoms;
        std::string message;
        const bool ok = read_mad_model_file(file, 1.0f, current_crystal().job_species, atoms, message);
        EXPECT_EQ(ok, n <= MAD_MODEL_MAX_ATOMS) << n;
        if (ok) {
            EXPECT_EQ(static_cast<int>(atoms.size()), n);
        } else {
            EXPECT_TRUE(atoms.empty());
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
        }
    }
    std::filesystem::remove_all(dir);
}

// A total-structure model whose atoms scatter nothing in the job (a symbol
// that is no species of it): Σ f² is 0, every E is 0 and nothing turns
// non-finite.
TEST(MadModel, AModelWithoutScatteringPowerGivesZeroE) {
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1", "C1");
    const std::filesystem::path dir = testing::fresh_temp_dir("mad_model_zero");
    mad_release();
    mad_state& m = mad_module();
    alloc_mad_arrays(1, 10);
    m.file_stem = (dir / "m").string();
    for (const auto& [h, k, l] : {std::array<int, 3>{1, 0, 0}, {0, 1, 0}, {1, 1, 1}}) {
        mad_reflection r;
        std::tie(r.h, r.k, r.l) = std::make_tuple(h, k, l);
        r.s2 = static_cast<float>(h * h + k * k + l * l) / 400.0f;
        m.reflections.push_back(r);
    }
    {
        std::ofstream out(dir / "m_tot.fra");
        out << "Xx 0.1 0.2 0.3\n";
    }
    int status = -1;
    ASSERT_TRUE(total_structure_factors(false, current_crystal().job_species, 1.0f, status));
    EXPECT_EQ(status, 0);
    for (std::size_t i = 0; i < m.reflections.size(); ++i) {
        EXPECT_EQ(m.model_e[i], 0.0f);
        EXPECT_EQ(m.model_f[i], 0.0f);
    }
    mad_release();
    std::filesystem::remove_all(dir);
}

TEST(MadModel, OneCarbonAtTheOriginInP1) {
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1", "C1");
    const std::vector<mad_model_atom> atoms{{0.0f, 0.0f, 0.0f, 2.0f, 1.0f, 1}};
    for (const auto& [h, k, l] : {std::array<int, 3>{1, 0, 0}, {2, 3, -1}, {0, 0, 7}}) {
        const float s2 = static_cast<float>(h * h + k * k + l * l) / 400.0f;
        const float f = 5.0f;
        const mad_structure_factor sf = mad_model_structure_factor(h, k, l, s2, atoms, {f});
        EXPECT_NEAR(sf.modulus, f * std::exp(-2.0f * s2), 1e-5f);
        EXPECT_EQ(sf.phase, 360);
    }
    // A species without a scattering factor contributes nothing: |F| 0, phase 360.
    const mad_structure_factor none = mad_model_structure_factor(1, 0, 0, 0.0025f, atoms, {0.0f});
    EXPECT_EQ(none.modulus, 0.0f);
    EXPECT_EQ(none.phase, 360);
}

}  // namespace
}  // namespace zarn
