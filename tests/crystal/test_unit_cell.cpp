// Unit cell: construction, metric functions, codes and ties, uncertainties,
// displacement conversions and the project-file record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "base/fortran_io.h"
#include "common/crystal_tables.h"
#include "common/test_support.h"
#include "crystal/unit_cell.h"

using namespace zarn;

namespace {

float at(const mat3& m, int i, int j) {
    return m[3 * (j - 1) + (i - 1)];
}

const cell6 triclinic = {5.1f, 6.3f, 7.7f, 81.0f, 97.5f, 112.3f};

}  // namespace

TEST(UnitCell, DefaultEqualsCubeOfTen) {
    CELL_TYPE d = default_cell();
    CELL_TYPE c = cell_from_parameters({10, 10, 10, 90, 90, 90});
    EXPECT_EQ(d.volume, 1000.0f);
    EXPECT_NEAR(c.volume, 1000.0f, 1e-3f);
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(c.metric[k], d.metric[k], 1e-4f);
        EXPECT_NEAR(c.reciprocal_metric[k], d.reciprocal_metric[k], 1e-7f);
        EXPECT_NEAR(c.orthogonalisation[k], d.orthogonalisation[k], 1e-5f);
        EXPECT_NEAR(c.fractionalisation[k], d.fractionalisation[k], 1e-7f);
    }
}

TEST(UnitCell, ParametersThatMakeNoCell) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct cell_case {
        const char* name;
        cell6 p;
        bool cell;
    } cases[] = {
        {"cube", {10, 10, 10, 90, 90, 90}, true},
        {"triclinic", triclinic, true},
        {"rhombohedral, sharp", {5, 5, 5, 119, 119, 119}, true},
        {"angles that close flat", {5, 5, 5, 120, 120, 120}, false},
        {"angle sum over 360", {5, 5, 5, 130, 130, 130}, false},
        {"one angle larger than the other two", {5, 6, 7, 30, 40, 80}, false},
        {"zero angle", {5, 6, 7, 0, 90, 90}, false},
        {"straight angle", {5, 6, 7, 90, 180, 90}, false},
        {"zero length", {0, 6, 7, 90, 90, 90}, false},
        {"negative length", {5, -6, 7, 90, 90, 90}, false},
        {"volume beyond single precision", {1e30f, 1e30f, 1e30f, 90, 90, 90}, false},
        {"infinite length", {inf, 6, 7, 90, 90, 90}, false},
        {"not a number", {5, 6, 7, 90, nan, 90}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(cell_parameters_make_a_cell(c.p), c.cell) << c.name;
}

TEST(UnitCell, MonoclinicTellingValues) {
    CELL_TYPE c = cell_from_parameters({5, 6, 7, 90, 100, 90});
    EXPECT_NEAR(c.volume, 206.81f, 0.01f);
    EXPECT_NEAR(at(c.orthogonalisation, 1, 3), -1.2155f, 1e-4f);
    cell6 r = reciprocal_parameters_from_parameters(c.cell_parameters());
    EXPECT_NEAR(at(c.orthogonalisation, 3, 3), 1.0f / r[2], 1e-5f);
}

TEST(UnitCell, MatricesAreConsistent) {
    CELL_TYPE c = cell_from_parameters(triclinic);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            float mm = 0, mtm = 0, gg = 0;
            for (int k = 1; k <= 3; ++k) {
                mm += at(c.orthogonalisation, i, k) * at(c.fractionalisation, k, j);
                mtm += at(c.orthogonalisation, k, i) * at(c.orthogonalisation, k, j);
                gg += at(c.metric, i, k) * at(c.reciprocal_metric, k, j);
            }
            EXPECT_NEAR(mm, i == j ? 1.0f : 0.0f, 1e-5f);
            EXPECT_NEAR(mtm, at(c.metric, i, j), 1e-3f);
            EXPECT_NEAR(gg, i == j ? 1.0f : 0.0f, 1e-5f);
        }
    cell6 back = parameters_from_metric(c.metric);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], triclinic[i], 1e-3f);
}

// Volumes, metric tensors and d spacings against gemmi for cells of every system.
TEST(UnitCell, AgreesWithGemmi) {
    const std::vector<cell6> cells = {{10, 10, 10, 90, 90, 90},       {4.1f, 4.1f, 9.3f, 90, 90, 120},
                                      {5, 6, 7, 90, 100, 90},         triclinic,
                                      {6.2f, 6.2f, 6.2f, 77, 77, 77}, {12.5f, 3.2f, 8.9f, 90, 90, 90}};
    std::ostringstream py;
    py << "import gemmi\n";
    for (const cell6& p : cells) {
        py << "c=gemmi.UnitCell(" << p[0] << "," << p[1] << "," << p[2] << "," << p[3] << "," << p[4] << ","
           << p[5] << ")\n";
        py << "m=c.metric_tensor()\n";
        py << "print(c.volume, m.u11, m.u22, m.u33, m.u12, m.u13, m.u23, c.calculate_d([1,2,3]), "
              "c.calculate_d([2,-1,1]), c.calculate_d([0,0,4]))\n";
    }
    std::istringstream out(zarn::testing::run_python(py.str()));
    for (const cell6& p : cells) {
        double v, g11, g22, g33, g12, g13, g23, d1, d2, d3;
        out >> v >> g11 >> g22 >> g33 >> g12 >> g13 >> g23 >> d1 >> d2 >> d3;
        ASSERT_TRUE(out) << "gemmi output incomplete";
        CELL_TYPE c = cell_from_parameters(p);
        EXPECT_NEAR(c.volume, v, 2e-5 * v);
        const double g[6] = {g11, g22, g33, g12, g13, g23};
        const float mine[6] = {at(c.metric, 1, 1), at(c.metric, 2, 2), at(c.metric, 3, 3),
                               at(c.metric, 1, 2), at(c.metric, 1, 3), at(c.metric, 2, 3)};
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(mine[k], g[k], 1e-4 + 1e-5 * std::fabs(g[k]));
        auto d = [&](float h, float k, float l) {
            const mat3& s = c.reciprocal_metric;
            float hv[3] = {h, k, l};
            float q = 0;
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j <= 3; ++j) q += hv[i - 1] * at(s, i, j) * hv[j - 1];
            return 1.0f / std::sqrt(q);
        };
        EXPECT_NEAR(d(1, 2, 3), d1, 2e-5 * d1);
        EXPECT_NEAR(d(2, -1, 1), d2, 2e-5 * d2);
        EXPECT_NEAR(d(0, 0, 4), d3, 2e-5 * d3);
    }
}

TEST(UnitCell, SetParametersKeepsUncertaintiesAndCodes) {
    CELL_TYPE c = cell_from_parameters(triclinic);
    EXPECT_EQ(c.cell_uncertainty(1), 0.0f);
    c.cell_set_uncertainty(2, 0.003f);
    c.cell_set_constraint_code(5, 7);
    c.cell_set_parameters({5, 6, 7, 90, 100, 90});
    EXPECT_EQ(c.cell_uncertainty(2), 0.003f);
    EXPECT_EQ(c.cell_constraint_code(5), 7);
    EXPECT_NEAR(c.volume, 206.81f, 0.01f);
    CELL_TYPE t;
    cell_transform(c, {1, 0, 0, 0, 1, 0, 0, 0, 1}, t);
    EXPECT_EQ(t.cell_uncertainty(2), 0.0f);
    EXPECT_EQ(t.cell_constraint_code(5), 0);
    for (int i = 1; i <= 6; ++i) EXPECT_NEAR(t.cell_parameter(i), c.cell_parameter(i), 1e-3f);
}

TEST(UnitCell, TransformPermutesAxes) {
    CELL_TYPE c = cell_from_parameters({5, 6, 7, 90, 90, 90}), t;
    // New axes (b, c, a): columns of P in terms of the old axes.
    cell_transform(c, {0, 1, 0, 0, 0, 1, 1, 0, 0}, t);
    EXPECT_NEAR(t.a, 6.0f, 1e-5f);
    EXPECT_NEAR(t.b, 7.0f, 1e-5f);
    EXPECT_NEAR(t.c, 5.0f, 1e-5f);
}

TEST(UnitCell, ProjectRecordRoundTrip) {
    auto dir = zarn::testing::fresh_temp_dir("cellrec");
    CELL_TYPE c = cell_from_parameters(triclinic);
    c.cell_set_uncertainty(1, 0.001f);
    c.cell_set_constraint_code(6, -120);
    c.volume = 123.0f;  // stored as it is, even when it does not match
    {
        fio::record_writer w;
        ASSERT_TRUE(w.open(dir / "cell.bin"));
        write_cell_binary(w, c);
        w.put(std::int32_t{5});  // a truncated second cell record
        w.end_record();
        ASSERT_TRUE(w.close());
    }
    EXPECT_EQ(std::filesystem::file_size(dir / "cell.bin"), 228u + 12u);
    fio::record_reader r;
    ASSERT_TRUE(r.open(dir / "cell.bin"));
    CELL_TYPE back;
    ERROR_TYPE st;
    read_cell_binary(r, back, st);
    EXPECT_FALSE(st.error);
    EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);
    read_cell_binary(r, back, st);
    EXPECT_TRUE(st.error);
    EXPECT_EQ(error_message_text(st), "Error on reading cell parameters");
    EXPECT_EQ(back.volume, 1000.0f);
    read_cell_binary(r, back, st);  // end of file
    EXPECT_TRUE(st.error);
}

TEST(UnitCell, KpointMeshAndFrame) {
    CELL_TYPE c = default_cell();
    EXPECT_EQ(c.cell_kpoint_mesh(0.3f), (std::array<int, 3>{3, 3, 3}));
    EXPECT_EQ(c.cell_kpoint_mesh(6.2831855f * 0.1f / 2.0f), (std::array<int, 3>{2, 2, 2}));
    mat3 frame{};
    frame.fill(7.0f);
    reciprocal_direction_frame({0, 0, 0}, c, frame);
    EXPECT_EQ(frame[0], 7.0f);
    reciprocal_direction_frame({0, 0, 1}, c, frame);
    const float expected[9] = {0.1f, 0, 0, 0, 0.1f, 0, 0, 0, 0.1f};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(frame[k], expected[k], 1e-6f);
}

TEST(UnitCell, VolumeAndDistanceUncertainties) {
    cell6 p = {10, 10, 10, 90, 90, 90};
    cell6 zero{};
    EXPECT_EQ(volume_uncertainty(1000.0f, p, zero), 0.0f);
    cell6 s = {0.001f, 0.002f, 0.003f, 0, 0, 0};
    EXPECT_NEAR(volume_uncertainty(1000.0f, p, s), 1000.0f * std::sqrt(1e-8f + 4e-8f + 9e-8f), 1e-5f);
    // A monoclinic angle s.u. adds V cot(beta) sigma(beta) in quadrature.
    cell6 pm = {5, 6, 7, 90, 100, 90}, sm = {0, 0, 0, 0, 0.1f, 0};
    float v = cell_volume_from_parameters(pm);
    float expected = 210.0f * std::fabs(std::cos(100.0f * DEG_TO_RAD)) * 0.1f * DEG_TO_RAD;
    EXPECT_NEAR(volume_uncertainty(v, pm, sm), expected, 1e-4f);

    CELL_TYPE c = cell_from_parameters(p);
    auto dm = orthogonalisation_derivatives(p);
    float d, sd;
    distance_with_uncertainty({0.001f, 0, 0, 0, 0, 0}, c.orthogonalisation, dm, {0.1f, 0.2f, 0.3f},
                              {0.25f, 0.2f, 0.3f}, {0, 0, 0}, {0, 0, 0}, d, sd);
    EXPECT_NEAR(d, 1.5f, 1e-5f);
    EXPECT_NEAR(sd, 0.00015f, 1e-7f);
    distance_with_uncertainty(zero, c.orthogonalisation, dm, {0.1f, 0.2f, 0.3f}, {0.25f, 0.2f, 0.3f},
                              {0.001f, 0, 0}, {0.001f, 0, 0}, d, sd);
    EXPECT_NEAR(sd, std::sqrt(2.0f) * 0.01f, 1e-6f);
}

// The derivative blocks of M against finite differences.
TEST(UnitCell, OrthogonalisationDerivatives) {
    cell6 p = triclinic;
    auto dm = orthogonalisation_derivatives(p);
    for (int k = 0; k < 6; ++k) {
        cell6 hi = p, lo = p;
        float h = k < 3 ? 1e-2f : 0.05f;
        hi[k] += h;
        lo[k] -= h;
        mat3 mh = orthogonalisation_from_parameters(hi), ml = orthogonalisation_from_parameters(lo);
        float scale = k < 3 ? 1.0f : RAD_TO_DEG;
        for (int e = 0; e < 9; ++e)
            EXPECT_NEAR(dm[9 * k + e], (mh[e] - ml[e]) / (2 * h) * scale, 2e-3f)
                << "block " << k << " entry " << e;
    }
}

TEST(UnitCell, DisplacementConversions) {
    CELL_TYPE c = default_cell();
    cell6 r = reciprocal_parameters_from_parameters(c.cell_parameters());
    vec3 rs = {r[0], r[1], r[2]};
    cell6 u = {0.01f, 0.01f, 0.01f, 0, 0, 0};
    cell6 b = u_to_beta(u, c.reciprocal_metric, rs);
    EXPECT_NEAR(b[0], 0.0019739f, 1e-7f);
    EXPECT_NEAR(b_equivalent_from_beta(b, c.metric), u_to_b(0.01f), 1e-4f);
    EXPECT_NEAR(u_to_b(0.01f), 0.7895684f, 1e-6f);
    EXPECT_NEAR(b_to_u(u_to_b(0.02f)), 0.02f, 1e-7f);
    CELL_TYPE t = cell_from_parameters(triclinic);
    cell6 rt = reciprocal_parameters_from_parameters(triclinic);
    vec3 rts = {rt[0], rt[1], rt[2]};
    cell6 u2 = {0.02f, 0.03f, 0.015f, 0.004f, -0.002f, 0.001f};
    cell6 back = beta_to_u(u_to_beta(u2, t.reciprocal_metric, rts), t.reciprocal_metric, rts);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], u2[i], 1e-7f);
    EXPECT_TRUE(beta_to_b_tensor(b, c.reciprocal_metric, rs));
    EXPECT_FALSE(beta_to_b_tensor(cell6{}, c.reciprocal_metric, rs));
    EXPECT_FALSE(beta_to_b_tensor({0.002f, -0.002f, 0.002f, 0, 0, 0}, c.reciprocal_metric, rs));
}

// ---------------------------------------------------------------------------
// Parts that need space groups
// ---------------------------------------------------------------------------

#include <fstream>

#include "base/engine_stop.h"
#include "crystal/spginfom.h"
#include "crystal/symmetry_area.h"

namespace {

/// The lines a writer puts on a unit.
template <typename F>
std::vector<std::string> listing_of(F&& write) {
    static auto dir = zarn::testing::fresh_temp_dir("cellprint");
    const int unit = 78;
    fio::open_unit(unit, dir / "out.lst", fio::open_mode::replace);
    write(unit);
    fio::close_unit(unit);
    std::ifstream in(dir / "out.lst");
    std::vector<std::string> lines;
    for (std::string s; std::getline(in, s);) lines.push_back(s);
    return lines;
}

}  // namespace

TEST(UnitCellSymmetry, CodesFromCrystalSystem) {
    struct ccase {
        const char* symbol;
        bool free;
        std::array<int, 6> codes;
    };
    const ccase cases[] = {
        {"P 1", false, {0, 0, 0, 0, 0, 0}},
        {"P 1 21/c 1", false, {0, 0, 0, -90, 0, -90}},
        {"P 1 1 21/b", false, {0, 0, 0, -90, -90, 0}},
        {"P n m a", true, {1, 1, 1, -90, -90, -90}},
        {"P 41 21 2", false, {0, -1, 0, -90, -90, -90}},
        {"R -3 :R", false, {0, -1, -1, 0, -1, -1}},
        {"R -3 :H", false, {0, -1, 0, -90, -90, -120}},
        {"P 63/m", false, {0, -1, 0, -90, -90, -120}},
        {"F m -3 m", true, {1, -1, -1, -90, -90, -90}},
    };
    for (const ccase& c : cases) {
        SPACEG_TYPE g = zarn::testing::library_group(c.symbol);
        CELL_TYPE cell;
        cell.cell_codes_from_system(g, c.free);
        EXPECT_EQ(cell.cell_constraint_codes(), c.codes) << c.symbol << " (" << g.hm_symbol << ")";
        if (!c.free) {
            EXPECT_EQ(cell_codes_for_group(g), c.codes) << c.symbol;
        }
    }
    // Lower-case ":r" is not taken as rhombohedral axes.
    SPACEG_TYPE r = zarn::testing::library_group("R -3 :R");
    r.hm_symbol = "R -3 :r";
    EXPECT_EQ(cell_codes_for_group(r), (std::array<int, 6>{0, -1, 0, -90, -90, -120}));
}

TEST(UnitCellSymmetry, EqualitiesAndRefinedUncertainties) {
    SPACEG_TYPE tet = zarn::testing::library_group("P 4/m m m");
    CELL_TYPE c = cell_from_parameters({5.01f, 4.99f, 7.0f, 90, 90, 90});
    c.cell_set_uncertainty(1, 0.002f);
    c.cell_symmetry_equalities(tet);
    EXPECT_EQ(c.b, 5.01f);
    EXPECT_NEAR(c.volume, 5.01f * 5.01f * 7.0f, 1e-3f);
    EXPECT_EQ(c.cell_uncertainty(1), 0.002f);
    c.cell_uncertainties_from_refinement({0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, tet);
    EXPECT_EQ(c.cell_uncertainties(), (cell6{0.002f, 0.002f, 0, 0, 0, 0}));
    c.cell_codes_from_system(tet, true);
    c.cell_uncertainties_from_refinement({0.003f, 0.009f, 0.004f, 0, 0, 0}, tet);
    EXPECT_EQ(c.cell_uncertainties(), (cell6{0.003f, 0.003f, 0.004f, 0, 0, 0}));
    SPACEG_TYPE rh = zarn::testing::library_group("R -3 :R");
    CELL_TYPE r = cell_from_parameters({6.1f, 6.2f, 6.3f, 80, 81, 82});
    r.cell_symmetry_equalities(rh);
    EXPECT_EQ(r.cell_parameters(), (cell6{6.1f, 6.1f, 6.1f, 80, 80, 80}));
}

TEST(UnitCellSymmetry, CellPrint) {
    auto plain = listing_of(
        [](int u) { write_cell_parameters(default_cell().cell_parameters(), std::nullopt, "", u); });
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(plain[0], " Cell parameters");
    EXPECT_EQ(plain[1].substr(0, 15), "     a = 10.000");
    EXPECT_EQ(plain[1].substr(24, 8), "    b = ");
    EXPECT_EQ(plain[3], " Cell volume: 1000.00");
    cell6 p = {10, 10, 10, 90, 90, 90}, s = {0.0002f, 0, 0, 0, 0, 0};
    auto cubic = listing_of([&](int u) { write_cell_parameters(p, s, "CU", u); });
    ASSERT_EQ(cubic.size(), 1u);
    EXPECT_EQ(cubic[0].substr(0, 22), "         a= 10.0000(2)");
    EXPECT_EQ(cubic[0].substr(29, 8), "Volume= ");
    EXPECT_EQ(cubic[0].substr(37), "1000.00(2)");
    auto lower = listing_of([&](int u) { write_cell_parameters(p, s, "cu", u); });
    EXPECT_EQ(lower.size(), 3u);
    auto mono = listing_of([&](int u) { write_cell_parameters({5, 6, 7, 90, 100, 90}, s, "MO", u); });
    ASSERT_EQ(mono.size(), 2u);
    EXPECT_EQ(mono[1].substr(4, 8), "  beta= ");
    auto full = listing_of([](int u) { cell_from_parameters(triclinic).cell_write(u); });
    ASSERT_EQ(full.size(), 3u);
    EXPECT_EQ(full[0].substr(4, 15), "     a= 5.10000");
    EXPECT_EQ(full[0].substr(29, 15), "     b= 6.30000");
    EXPECT_EQ(full[1].substr(4, 14), " alpha= 81.000");
    EXPECT_EQ(full[2].substr(4, 8), "Volume= ");
}

TEST(UnitCellSymmetry, TransformationMatrixPrint) {
    auto lines = listing_of([](int u) {
        write_transformation_matrix(u, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
    });
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], " Transformation matrix (P,p)");
    EXPECT_EQ(lines[1], "        [  1  0  0]  [  0]");
    EXPECT_EQ(lines[2], " (P,p): [  0  1  0]  [  0]");
    EXPECT_EQ(lines[3], "        [  0  0  1]  [  0]");
    std::string text = "a,b,c+1/4  ";
    auto real = listing_of([&](int u) {
        write_setting_matrix(u, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0.25f}, &text);
    });
    ASSERT_EQ(real.size(), 4u);
    EXPECT_EQ(real[0], " Transformation matrix (P,p): a,b,c+1/4;      0.000,      0.000,      0.250");
    EXPECT_EQ(real[3], "        [     0.000     0.000     1.000]  [     0.250]");
    EXPECT_TRUE(listing_of([](int) { write_transformation_matrix(0, {}, {}); }).empty());
}

TEST(UnitCellSymmetry, SettingTransformations) {
    SPACEG_TYPE std14 = zarn::testing::library_group("P 1 21/c 1");
    CELL_TYPE cell = cell_from_parameters({5, 6, 7, 90, 90, 100});
    SPACEG_TYPE g = std14;
    int unchanged = -1;
    transform_to_standard_setting(g, cell, 6, unchanged);
    EXPECT_EQ(unchanged, 1);
    // Unique axis c to the standard unique axis b: the monoclinic angle moves to beta.
    SPACEG_TYPE c_axis = zarn::testing::library_group("P 1 1 21/a");
    ASSERT_TRUE(spg_is_nonstandard_setting(c_axis));
    g = c_axis;
    mat3 q;
    vec3 qv;
    auto lines = listing_of([&](int u) { transform_to_standard_setting(g, cell, u, unchanged, &q, &qv); });
    EXPECT_EQ(unchanged, 0);
    EXPECT_EQ(g.number, 14);
    EXPECT_TRUE(g.standard_setting);
    EXPECT_NEAR(cell.alpha, 90.0f, 1e-3f);
    EXPECT_NEAR(cell.beta, 100.0f, 1e-3f);
    EXPECT_NEAR(cell.gamma, 90.0f, 1e-3f);
    EXPECT_NEAR(cell.volume, 5 * 6 * 7 * std::sin(100 * DEG_TO_RAD), 0.01f);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], " Transformation to standard setting");
    // And back: the setting's own cell comes back.
    CELL_TYPE back = cell;
    transform_to_setting(std14, c_axis, back, 0, unchanged);
    EXPECT_EQ(unchanged, 0);
    EXPECT_NEAR(back.gamma, 100.0f, 1e-3f);
    EXPECT_NEAR(back.beta, 90.0f, 1e-3f);
    CELL_TYPE same = cell;
    transform_to_setting(std14, zarn::testing::library_group("P n m a"), same, 6, unchanged);
    EXPECT_EQ(unchanged, 1);
    transform_to_setting(std14, std14, same, 6, unchanged);
    EXPECT_EQ(unchanged, 1);
}

TEST(UnitCellSymmetry, ExtinctionSymbolsAndLabels) {
    EXPECT_EQ(extinction_symbol_index(1), 217);
    EXPECT_EQ(extinction_symbol_text(217).substr(0, 4), "P - ");
    EXPECT_EQ(extinction_symbol_text(217).size(), 20u);
    EXPECT_EQ(extinction_symbol_index(434), 193);
    EXPECT_EQ(extinction_symbol_index(453), 194);
    EXPECT_EQ(extinction_symbol_index(81), 20);
    int unlisted = 0;
    for (int s = 1; s <= 530; ++s) unlisted += extinction_symbol_index(s) == 0;
    EXPECT_EQ(unlisted, 59);
    EXPECT_EQ(label_after_equals("P2:b = P121"), "P121                ");
    EXPECT_EQ(label_after_equals("Pn-3m:2"), "Pn-3m:2             ");
}

TEST(UnitCellSymmetry, OperatorExpansion) {
    symmetry_area_release();
    symmetry_area_type& a = symmetry_area();
    a.op_count = 2;
    a.lattice_type = 7;
    a.sg_rotations[0] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    a.sg_rotations[1] = {{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}};
    a.sg_translations[1] = {0.3333f, 0.6666f, 0.0f};
    expand_symmetry_operators(3);
    EXPECT_EQ(a.sg_translations[2], (std::array<float, 3>{0.6666f, 0.3333f, 0.3333f}));
    EXPECT_EQ(a.sg_translations[3], (std::array<float, 3>{0.0f, 0.0f, 0.3333f}));
    EXPECT_EQ(a.sg_rotations[3], a.sg_rotations[1]);
    EXPECT_NEAR(a.sg_translations[5][1], 1.3332f, 1e-6f);  // no reduction modulo 1 otherwise
    EXPECT_EQ(a.op_count, 2);
    symmetry_area_release();
    a.op_count = 24;
    a.lattice_type = 6;
    a.centrosymmetric = 1;
    for (int k = 0; k < 24; ++k) a.sg_rotations[k] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    expand_symmetry_operators(4);
    EXPECT_EQ(a.sg_rotations[191][0][0], -1);
    EXPECT_EQ(a.sg_translations[191], (std::array<float, 3>{0.5f, 0.5f, 0.0f}));
    a.op_count = 25;
    EXPECT_THROW(expand_symmetry_operators(4), EngineStop);
    symmetry_area_release();
}

TEST(UnitCellSymmetry, SpaceGroupFileLookup) {
    spg_data_file_path() = (zarn::testing::support_dir() / "zarn.spg").string();
    struct lcase {
        const char* typed;
        const char* symbol;
        int number;
    };
    const lcase cases[] = {{"P 21/C", "p 21/c", 14}, {"P21/c", "p 21/c", 14}, {"P 4(2)/n", "p 42/n", 86},
                           {"231", "231", 0},        {"-14", "-14", 0},       {"1 2", "1 2", 0},
                           // A Patterson line number of two digits with its sign
                           // fills column 13, beside the 12-column symbol.
                           {"P m -3 m", "p m -3 m", 221}, {"F m -3 m", "f m -3 m", 225},
                           {"P 63/m", "p 63/m", 176}};
    for (const lcase& c : cases) {
        std::string s = c.typed;
        int length = -1, number = -1, code = -1;
        lookup_spg_symbol(s, length, &number, &code);
        EXPECT_EQ(s.substr(0, s.find_last_not_of(' ') + 1), c.symbol) << c.typed;
        EXPECT_EQ(number, c.number) << c.typed;
        EXPECT_EQ(length, static_cast<int>(std::string(c.symbol).size())) << c.typed;
    }
    std::string s = "14";
    int length, number, code;
    lookup_spg_symbol(s, length, &number, &code);
    EXPECT_EQ(number, 14);
    EXPECT_EQ(s.substr(0, 10), "p 1 21/c 1");
    s = "H 3";
    lookup_spg_symbol(s, length, &number, &code);
    EXPECT_EQ(s[0], 'r');
}

// The frame along a reciprocal vector is orthonormal in the metric of any cell.
TEST(UnitCell, ReciprocalFrameIsOrthonormal) {
    CELL_TYPE c = cell_from_parameters(triclinic);
    const vec3 hs[] = {{1, 1, 0}, {2, 0, 1}, {1, 2, 3}, {1, 1, 1}, {0, 1, 1}};
    for (const vec3& h : hs) {
        mat3 f{};
        reciprocal_direction_frame(h, c, f);
        auto col = [&](int j) { return vec3{f[3 * j], f[3 * j + 1], f[3 * j + 2]}; };
        auto g = [&](const vec3& u, const vec3& v) {
            float s = 0;
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j <= 3; ++j) s += u[i - 1] * at(c.metric, i, j) * v[j - 1];
            return s;
        };
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(g(col(i), col(j)), i == j ? 1.0f : 0.0f, 2e-5f) << i << j;
        // Z is perpendicular to the lattice planes h: Z . x = 0 for any x in them (h . x = 0).
        vec3 z = col(2);
        float along = h[0] * z[0] + h[1] * z[1] + h[2] * z[2];
        EXPECT_GT(along, 0.0f);
        // X lies in the planes (h . X = 0).
        vec3 x = col(0);
        EXPECT_NEAR(h[0] * x[0] + h[1] * x[1] + h[2] * x[2], 0.0f, 1e-6f);
    }
}

TEST(UnitCellSymmetry, SeminvariantLineAndUnits) {
    SPACEG_TYPE g = zarn::testing::library_group("P 1 21/c 1");
    symmetry_area_release();
    auto bare = listing_of([&](int u) { write_seminvariant_condition(g, u); });
    symmetry_area().sg_class_label = "P1g1  ";
    symmetry_area().sg_centring_condition = "u v w hk";
    auto with = listing_of([&](int u) { write_seminvariant_condition(g, u); });
    ASSERT_EQ(with.size(), bare.size() + 2);
    EXPECT_EQ(with[with.size() - 2], "");
    EXPECT_EQ(with.back(), " Seminvariant condition : P1g1      u v w hk  ");
    symmetry_area_release();
    int iostat = 0;
    EXPECT_TRUE(open_unit(79, "/nonexistent/dir/file.txt", 2, 1, iostat));
    EXPECT_GT(iostat, 0);
    EXPECT_FALSE(open_unit(79, "", 1, 1, iostat));
    EXPECT_EQ(iostat, 0);
    fio::close_unit(79);
}
