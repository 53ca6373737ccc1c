// The small routines of the Fourier module: correlation, map coefficients
// and weights, the fourier and menu options, the floating-origin warning,
// site-symmetry symbols against spglib, the map truncation and the viewer's
// map hand-over.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/base2_capture.h"
#include "base/frontend_bridge.h"
#include "reciprocal/edm_state.h"
#include "reciprocal/fourier_coefficients.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/fourier_reports.h"
#include "reciprocal/map_cycle.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_peak_list.h"
#include "reciprocal/viewer_maps.h"
#include "reciprocal_test_support.h"

namespace zarn {
namespace {

TEST(Correlation, IdenticalNegatedLinearAndStrided) {
    const std::vector<float> x{1, 2, 4, 7, 11};
    std::vector<float> neg, lin, strided;
    for (float v : x) {
        neg.push_back(-v);
        lin.push_back(3.0f * v + 5.0f);
        strided.insert(strided.end(), {v, 99.0f});
    }
    float r = 0;
    correlation_coefficient(x.data(), x.data(), 5, r);
    EXPECT_NEAR(r, 1.0f, 1e-6);
    correlation_coefficient(x.data(), neg.data(), 5, r);
    EXPECT_NEAR(r, -1.0f, 1e-6);
    correlation_coefficient(x.data(), lin.data(), 5, r);
    EXPECT_NEAR(r, 1.0f, 1e-6);
    correlation_coefficient(strided.data(), x.data(), 5, r, 2, 1);
    EXPECT_NEAR(r, 1.0f, 1e-6);
    const std::vector<float> flat(5, 2.0f);
    correlation_coefficient(flat.data(), x.data(), 5, r);
    EXPECT_TRUE(std::isnan(r));
}

TEST(Correlation, AgreesWithNumpyOnNoisyData) {
    std::vector<float> a, b;
    for (int i = 0; i < 300; ++i) {
        a.push_back(std::sin(0.37f * static_cast<float>(i)) * 5.0f + 0.01f * static_cast<float>(i));
        b.push_back(a.back() * 0.8f + std::cos(1.91f * static_cast<float>(i * i % 97)) * 3.0f);
    }
    std::string script = "import numpy as np\na=np.array([";
    for (float v : a) script += std::to_string(v) + ",";
    script += "])\nb=np.array([";
    for (float v : b) script += std::to_string(v) + ",";
    script += "])\nprint('%.7f' % np.corrcoef(a, b)[0, 1])\n";
    const float expected = std::stof(testing::run_python(script));
    float r = 0;
    correlation_coefficient(a.data(), b.data(), 300, r);
    EXPECT_NEAR(r, expected, 2e-5);
    EXPECT_GT(std::fabs(expected), 0.3f);  // neither trivial nor perfect
    EXPECT_LT(std::fabs(expected), 0.99f);
}

reflection_list list_of(const std::vector<std::array<float, 2>>& fo_fc) {
    reflection_list list(std::vector<REFLECTION_TYPE>(fo_fc.size()));
    for (std::size_t i = 0; i < fo_fc.size(); ++i) {
        list[i].f_obs = fo_fc[i][0];
        list[i].f_calc = fo_fc[i][1];
    }
    return list;
}

TEST(MapCoefficients, TypesScaleAndModuliMode) {
    // Every Fo half of |Fc|: k = 2, type 1 gives |Fc|, type 2 |Fc|, type 3 zero.
    const reflection_list list = list_of({{1, 2}, {2, 4}, {3, 6}});
    std::vector<float> c;
    EXPECT_FLOAT_EQ(map_coefficient_scale(list), 2.0f);
    build_map_coefficients(c, list, 3, MAP_FO);
    EXPECT_EQ(c, (std::vector<float>{2, 4, 6}));
    build_map_coefficients(c, list, 3, MAP_2FO_FC);
    EXPECT_EQ(c, (std::vector<float>{2, 4, 6}));
    build_map_coefficients(c, list, 3, MAP_FO_FC);
    EXPECT_EQ(c, (std::vector<float>{0, 0, 0}));
    // n below the list length: the scale still from the whole list.
    build_map_coefficients(c, list, 1, MAP_FC);
    EXPECT_EQ(c, (std::vector<float>{2}));
    // Squared calculated column (mode 2): |Fc| is its root.
    build_map_coefficients(c, list_of({{1, 4}, {1, 16}}), 2, MAP_FC, 2);
    EXPECT_EQ(c, (std::vector<float>{2, 4}));
    // Observed moduli summing to zero: no scale, the Fo terms vanish.
    const reflection_list zero = list_of({{0, 2}, {0, 4}});
    EXPECT_EQ(map_coefficient_scale(zero), 0.0f);
    build_map_coefficients(c, zero, 2, MAP_2FO_FC);
    EXPECT_EQ(c, (std::vector<float>{-2, -4}));
    EXPECT_EQ(map_type_name(3), "Fo - Fc ");
}

std::vector<std::string> lines_of(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

TEST(FourierOptions, ValuesChecksAndMessages) {
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1", "C6 O2");
    float distance = 0;
    int fcal = 0, status = 0;
    read_fourier_options({}, distance, fcal, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(distance, 0.6f);
    fourier_options_state& o = fourier_options_module();
    EXPECT_EQ(o.recycling_cycles, 20);
    EXPECT_FLOAT_EQ(o.grid_step, 1.0f / 3.0f);
    read_fourier_options(lines_of({"SET 3", "Limits 0.5 2 0.3", "inte 0.7 5", "RECYCLE 10", "eobs", "layz",
                                   "PEAKS 40", "coor c 1.2 1.6 2", "radi o 0.9", "thrm 0.3", "fcal"}),
                         distance, fcal, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(o.current_set, 3);
    EXPECT_EQ(o.set_range, (std::array<int, 2>{3, 3}));
    EXPECT_EQ(o.emap_limits, (std::array<float, 3>{0.5f, 1.0f, 0.3f}));
    EXPECT_FLOAT_EQ(o.integration_radius, 0.7f);
    EXPECT_EQ(o.integration_mode, 2);
    EXPECT_EQ(o.recycling_cycles, 10);
    EXPECT_EQ(o.map_coefficient_type, 1);
    EXPECT_EQ(o.section_axis, 3);
    EXPECT_EQ(o.user_peaks, 40);
    EXPECT_EQ(o.coordination_count, 1);
    EXPECT_EQ(o.coordination[0].type, 2);
    EXPECT_FLOAT_EQ(edm_module().keep_fraction, 0.3f);
    EXPECT_EQ(fcal, 1);
    struct bad {
        const char* line;
        std::string message;
    };
    for (const bad& b : {bad{"SET 0", " wrong directive on following line: SET 0"},
                         bad{"GRID 0", " wrong directive on following line:GRID 0 The grid spacing must be larger than zero "},
                         bad{"grid -1", " wrong directive on following line:grid -1 The grid spacing must be larger than zero "},
                         bad{"FWHM 1.5", " Error in directive: FWHM 1.5"},
                         bad{"SOGF -5", " wrong directive on following line:SOGF -5 The percentage must be positive "},
                         bad{"sogi -5", " wrong directive on following line:sogi -5 The percentage must be positive "},
                         bad{"limi 1 0 1", " wrong directive on following line:limi 1 0 1 The E-map limits must be positive "},
                         bad{"stop 3", " wrong directive on following line: stop 3"},
                         bad{"radi zz 1.0", " Error in directive: radi zz 1.0"},
                         bad{"peak x", " Error in directive: peak x"}}) {
        read_fourier_options({b.line}, distance, fcal, status);
        EXPECT_EQ(status, -1) << b.line;
        EXPECT_EQ(o.message, b.message) << b.line;
    }
    // Eleven coordination lines: the eleventh is an error, not a write past the table.
    std::vector<std::string> many(11, "coor c 1.0 1.5");
    read_fourier_options(many, distance, fcal, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(o.coordination_count, FOURIER_MAX_COORDINATION);
    // Reading stops at the first bad line.
    int read = 0;
    read_fourier_options(lines_of({"set 2", "bogus", "set 5"}), distance, fcal, status, &read);
    EXPECT_EQ(read, 2);
    EXPECT_EQ(o.current_set, 2);
    // The trial stage's drive: no line read.
    fourier_trial_drive_module() = {1, 7, 3};
    read_fourier_options(lines_of({"bogus"}), distance, fcal, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(o.current_set, 7);
    EXPECT_EQ(o.recycling_cycles, 3);
    fourier_trial_drive_module() = {};
}

TEST(FourierReports, MenuOptionsAndFloatingOrigin) {
    testing::install_crystal({10, 11, 12, 90, 100, 90}, "P 1 21 1");
    int diff = 0, status = 0;
    read_menu_options(lines_of({"PRINT 2", "DIFF"}), diff, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(diff, 1);
    EXPECT_EQ(testing::job().print_level, 2);
    read_menu_options(lines_of({"PRINT"}), diff, status);
    EXPECT_EQ(status, -1);
    read_menu_options(lines_of({"other"}), diff, status);
    EXPECT_EQ(status, -1);
    auto warn = [] { return testing::capture_unit(6, [] { warn_floating_origin(); }); };
    EXPECT_EQ(warn(), (std::vector<std::string>{"", " *** warning *** freely floating origin along  y ", ""}));
    testing::install_crystal({10, 11, 12, 80, 85, 95}, "P 1");
    EXPECT_EQ(warn()[1], " *** warning *** freely floating origin along xyz");
    testing::install_crystal({10, 11, 12, 90, 90, 90}, "P n m a");
    EXPECT_TRUE(warn().empty());
}

// The oriented site-symmetry symbols of special positions against spglib's.
TEST(FourierReports, SiteSymmetrySymbolsMatchSpglib) {
    struct site_case {
        std::string group;
        cell6 cell;
        std::vector<std::array<float, 3>> sites;
    };
    const std::vector<site_case> cases = {
        {"P -1", {5, 6, 7, 80, 85, 95}, {{0, 0, 0}, {0.5f, 0.5f, 0}}},
        {"P n m a", {8.48f, 5.398f, 6.958f, 90, 90, 90}, {{0.1882f, 0.25f, 0.167f}, {0, 0, 0}}},
        {"P 63/m", {9.37f, 9.37f, 6.88f, 90, 90, 120}, {{1.0f / 3, 2.0f / 3, 0.0019f}, {0, 0, 0.25f}, {0.242f, 0.9926f, 0.25f}, {0, 0, 0}}},
        {"F m -3 m", {5, 5, 5, 90, 90, 90}, {{0, 0, 0}, {0.25f, 0.25f, 0.25f}}},
        {"P 4/m m m", {5, 5, 7, 90, 90, 90}, {{0, 0, 0}, {0.5f, 0, 0}, {0.2f, 0.2f, 0}}},
    };
    std::string script = "import gemmi, spglib, numpy as np\n";
    for (const auto& c : cases) {
        testing::install_crystal(c.cell, c.group);
        script += "ops = gemmi.symops_from_hall('" + current_crystal().current_space_group.hall_symbol + "')\n"
                  "cell = gemmi.UnitCell(" + std::to_string(c.cell[0]) + "," + std::to_string(c.cell[1]) + "," +
                  std::to_string(c.cell[2]) + "," + std::to_string(c.cell[3]) + "," + std::to_string(c.cell[4]) + "," +
                  std::to_string(c.cell[5]) + ")\n"
                  "pos, typ = [], []\n";
        for (std::size_t i = 0; i < c.sites.size(); ++i)
            script += "p = [" + std::to_string(c.sites[i][0]) + "," + std::to_string(c.sites[i][1]) + "," +
                      std::to_string(c.sites[i][2]) + "]\n"
                      "seen = []\n"
                      "for op in ops:\n"
                      "    q = [x % 1.0 for x in op.apply_to_xyz(p)]\n"
                      "    if not any(max(min(abs(a - b), 1 - abs(a - b)) for a, b in zip(q, s)) < 1e-4 for s in seen):\n"
                      "        seen.append(q); pos.append(q); typ.append(" + std::to_string(i + 1) + ")\n";
        script += "lat = np.array(cell.orthogonalization_matrix.tolist()).T\n"
                  "d = spglib.get_symmetry_dataset((lat, pos, typ), symprec=1e-3)\n"
                  "for t in range(1, " + std::to_string(c.sites.size() + 1) + "):\n"
                  "    print(d['site_symmetry_symbols'][typ.index(t)])\n";
    }
    std::istringstream in(testing::run_python(script));
    for (const auto& c : cases) {
        testing::install_crystal(c.cell, c.group);
        for (const auto& s : c.sites) {
            std::string expected;
            in >> expected;
            map_vec3 moved{};
            std::array<int, 10> site{};
            ASSERT_EQ(site_symmetry_in_current_group(s, moved, site), -1) << c.group;
            int code = 0;
            site_symmetry_symbol(site, 1, code);
            std::string ours = fourier_reports_module().site_symbol;
            while (!ours.empty() && ours.back() == ' ') ours.pop_back();
            EXPECT_EQ(ours, expected) << c.group << " at " << s[0] << " " << s[1] << " " << s[2];
        }
    }
}

TEST(MapTruncation, ThresholdsAndSummary) {
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1");
    map_density_module().grid_points = {4, 4, 4};
    allocate_map(1);
    auto& g = map_density_module().density_grid;
    for (int i = 0; i < 64; ++i) g[static_cast<std::size_t>(i)] = static_cast<float>(i) - 20.0f;
    edm_module() = edm_state{};
    edm_module().edm_cycles = 2;
    edm_module().keep_fraction = 0.25f;  // K = 16 points
    const std::vector<std::int32_t> idx{1, 0, 0}, codes{1};
    std::vector<std::int32_t> ph(1);
    std::vector<float> amp(1);
    invert_truncated_map(g.data(), idx.data(), codes.data(), ph.data(), amp.data(), 1);
    const map_cycle_state& st = map_cycle_module();
    EXPECT_FLOAT_EQ(st.map_min, -20.0f);
    EXPECT_FLOAT_EQ(st.map_max, 43.0f);
    EXPECT_GE(st.points_kept, 16);
    EXPECT_LE(st.points_kept, 17);
    EXPECT_FLOAT_EQ(st.fraction_in_use, static_cast<float>(st.points_kept) / 64.0f);
    // The default fraction (0.025) and the last cycle's banner and summary.
    for (int i = 0; i < 64; ++i) g[static_cast<std::size_t>(i)] = -1.0f;
    edm_module().keep_fraction = -1e-8f;
    edm_module().edm_cycle = 2;
    const auto lines = testing::capture_unit(6, [&] {
        invert_truncated_map(g.data(), idx.data(), codes.data(), ph.data(), amp.data(), 1);
    });
    EXPECT_EQ(st.points_kept, 0);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[2], "   *          Inverse FFT Routine        *");
    EXPECT_EQ(lines[7], "   Percentage of map points ..........      0.0");
    EXPECT_FLOAT_EQ(st.density_threshold, -1.0f);  // a constant map: every point in bin 1
    allocate_map(0);
}

TEST(ViewerMaps, HandOverWithLevelAndClamp) {
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1");
    map_density_module().grid_points = {4, 4, 4};
    allocate_map(1);
    auto& g = map_density_module().density_grid;
    for (int i = 0; i < 64; ++i) g[static_cast<std::size_t>(i)] = i < 32 ? 2.0f * (i % 2) : 0.0f;
    static float got_contour = 0, got_rms = 0;
    static std::string got_name;
    frontend_bridge fe;
    fe.passMapSection = [](std::string_view name, int, int, const int*, int, float, float, float, float, float rms,
                           float contour, int) {
        got_name = std::string(name);
        got_contour = contour;
        got_rms = rms;
    };
    fe.isMapSlotUsed = [](int slot) { return slot == 1 ? 1 : 0; };
    install_frontend(fe);
    // A level of 3.0 above the maximum 2.0 with clamping: contour 1.0, rms 1.0 / 1.5.
    pass_map_to_viewer("Fourier map   ", 10, 1.7f, 3.0f, true);
    EXPECT_EQ(got_name, "Fourier map");
    EXPECT_FLOAT_EQ(got_contour, 1.0f);
    EXPECT_FLOAT_EQ(got_rms, 1.0f / 1.5f);
    // Without a level the contour value is the rms of the positive values (0 here).
    pass_map_to_viewer("Fo map", 10, 1.7f);
    EXPECT_FLOAT_EQ(got_contour, 0.0f);
    EXPECT_EQ(viewer_map_present_or(5), -1);
    install_frontend(frontend_bridge{});
    EXPECT_EQ(viewer_map_present_or(5), 5);
    allocate_map(0);
}

}  // namespace
}  // namespace zarn
