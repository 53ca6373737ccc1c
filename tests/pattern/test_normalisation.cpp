#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "pattern/normalisation.h"
#include "common/test_support.h"

namespace zarn {
namespace {

const std::vector<rotation_matrix> P1 = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

struct oracle_data {
    std::vector<normalisation_column> table;
    expected_intensity_table sigma{};
};

// Structure factors of a P1 structure computed by gemmi: reflections of one
// half of reciprocal space to d = 0.9 Å (multiplicity 2 for Friedel pairs),
// and the cell content's Σf² tabulated at s = 0.01·i.
oracle_data gemmi_structure(const std::string& sites, double b_iso, double observed_scale) {
    const std::string script = R"(
import gemmi, math
st = gemmi.SmallStructure()
st.cell = gemmi.UnitCell(9.1, 10.3, 11.7, 90, 97, 90)
st.spacegroup_hm = 'P 1'
B = )" + std::to_string(b_iso) + R"(
sites = [)" + sites + R"(]
for i, (el, x, y, z) in enumerate(sites):
    s = gemmi.SmallStructure.Site()
    s.label = el + str(i); s.type_symbol = el; s.element = gemmi.Element(el)
    s.fract = gemmi.Fractional(x, y, z); s.occ = 1.0; s.u_iso = B / (8 * math.pi ** 2)
    st.add_site(s)
calc = gemmi.StructureFactorCalculatorX(st.cell)
for i in range(142):
    s = 0.01 * i
    print('S', sum(gemmi.Element(el).it92.calculate_sf(s * s) ** 2 for el, _, _, _ in sites))
n = 13
for h in range(-n, n + 1):
    for k in range(-n, n + 1):
        for l in range(-n, n + 1):
            if (h, k, l) <= (0, 0, 0): continue
            d = st.cell.calculate_d([h, k, l])
            if d < 0.9: continue
            f = calc.calculate_sf_from_small_structure(st, [h, k, l])
            print('R', h, k, l, abs(f) ** 2 / )" + std::to_string(observed_scale) + R"(, 0.25 / d ** 2)
)";
    oracle_data out;
    std::istringstream in(testing::run_python(script));
    std::string tag;
    int i = 0;
    while (in >> tag) {
        if (tag == "S") {
            in >> out.sigma[static_cast<std::size_t>(i++)];
        } else {
            normalisation_column c;
            float i2 = 0.0f;
            in >> c.h >> c.k >> c.l >> i2 >> c.s2;
            c.f = std::sqrt(i2);
            c.multiplicity = 2;
            out.table.push_back(c);
        }
    }
    EXPECT_EQ(i, 142);
    return out;
}

std::string random_sites(int seed, int count, const std::string& heavy) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::ostringstream s;
    s << heavy;
    const char* kinds[] = {"C", "N", "O"};
    for (int i = 0; i < count; ++i) s << "('" << kinds[i % 3] << "'," << u(rng) << "," << u(rng) << "," << u(rng) << "),";
    return s.str();
}

TEST(WilsonPlot, RecoversScaleAndTemperatureFactorOfAGemmiStructure) {
    oracle_data d = gemmi_structure(random_sites(11, 48, ""), 3.0, 2.5);
    ASSERT_GT(d.table.size(), 2000u);
    compute_intensity_ratios(d.table, d.sigma, 1.0f, P1, false);
    const wilson_fit fit = fit_wilson_plot(d.table, 1.0f, wilson_shell_count(static_cast<int>(d.table.size())));
    ASSERT_EQ(fit.status, 0);
    EXPECT_NEAR(fit.b, 3.0, 0.35);
    EXPECT_NEAR(fit.scale, 2.5, 0.25);

    float k = fit.scale;
    ASSERT_TRUE(apply_wilson_scale(d.table, k, 2.0f * fit.b, -1));
    EXPECT_FLOAT_EQ(k, fit.scale);  // a negative flag keeps K
    double w = 0.0, s = 0.0;
    for (const auto& c : d.table) {
        w += statistical_weight(c.multiplicity);
        s += statistical_weight(c.multiplicity) * c.e2;
    }
    EXPECT_NEAR(s / w, 1.0, 1e-5);
}

TEST(WilsonPlot, ShellCountsAndFailures) {
    for (auto [n, expected] : std::vector<std::pair<int, int>>{{0, 5}, {100, 5}, {1000, 13}, {100000, 29}})
        EXPECT_EQ(wilson_shell_count(n), expected) << n;

    // An empty first shell is a bad shell: no K or B, no NaN.
    std::vector<normalisation_column> t(10);
    for (int i = 0; i < 10; ++i) {
        t[i].s2 = 0.5f + 0.05f * i;
        t[i].ratio = t[i].ratio_pseudo = 1.0f;
        t[i].multiplicity = 1;  // weight 0 everywhere
    }
    EXPECT_EQ(fit_wilson_plot(t, 1.0f, 5).status, -1);
    // Without any weight the E² mean is undefined: refused, K untouched.
    float k = 3.0f;
    EXPECT_FALSE(apply_wilson_scale(t, k, 0.0f, 0));
    EXPECT_EQ(k, 3.0f);
    for (const auto& c : t) EXPECT_FALSE(std::isnan(c.e2));
}

TEST(WilsonPlot, EpsilonGroupWordsAndInterpolation) {
    // Centrosymmetric group with {1, m_y}: (0,k,0) and (h,0,l) both get ε = 2.
    const std::vector<rotation_matrix> my = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, -1, 0, 0, 0, 1}};
    EXPECT_EQ(reflection_epsilon(0, 3, 0, my, true), 2);
    EXPECT_EQ(reflection_epsilon(2, 0, 1, my, true), 2);
    EXPECT_EQ(reflection_epsilon(1, 2, 3, my, true), 1);
    EXPECT_EQ(reflection_epsilon(1, 2, 3, P1, false), 1);

    EXPECT_EQ(pack_group_words({3, 0, 0, 1}), (std::vector<std::int32_t>{3649, 1601, 2625, 1000}));

    expected_intensity_table t{};
    for (int i = 0; i < 142; ++i) t[static_cast<std::size_t>(i)] = 5.0f + 2.0f * (0.01f * i) + 3.0f * (0.01f * i) * (0.01f * i);
    for (float s : {0.003f, 0.5f, 1.2345f, 1.6f})  // the parabola is exact on a quadratic, also beyond the table
        EXPECT_NEAR(interpolate_expected_intensity(t, s), 5.0f + 2.0f * s + 3.0f * s * s, 1e-3f) << s;
}

TEST(NumberOfReflectionsToPhase, FollowsTheAtomCount) {
    struct row {
        float atoms, emin;
        bool centro;
        int ops, expected;
    };
    for (const row& r : std::vector<row>{{10, 1.0f, false, 4, 190},
                                         {20, 1.0f, true, 4, 280},
                                         {150, 1.0f, false, 4, 499},
                                         {10, 0.9f, false, 4, 240},
                                         {10, 1.0f, false, 1, 240}})
        EXPECT_EQ(reflections_to_phase(r.atoms, r.emin, r.centro, r.ops), r.expected) << r.atoms << " " << r.ops;
}

// E values drawn from the acentric (E² = (x² + y²)/2) and centric (E² = x²)
// distributions of normal variates.
std::vector<normalisation_column> simulated(bool centric, int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    std::uniform_real_distribution<double> u(0.0, 0.36);
    std::vector<normalisation_column> t(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        const double x = g(rng), y = g(rng);
        auto& c = t[static_cast<std::size_t>(j)];
        c.e2 = static_cast<float>(centric ? x * x : 0.5 * (x * x + y * y));
        c.s2 = static_cast<float>(u(rng)) + 0.001f;
        c.f = 10.0f * std::sqrt(c.e2);
        c.h = j % 17;
        c.k = (j / 17) % 17;
        c.l = j / 289;
        c.multiplicity = 2;
    }
    return t;
}

TEST(EStatistics, TellCentricFromAcentric) {
    struct row {
        bool centric;
        float mod_e, mod_e2_1;
    };
    for (const row& r : {row{false, 0.886f, 0.736f}, row{true, 0.798f, 0.968f}}) {
        const auto t = simulated(r.centric, 40000, r.centric ? 5u : 6u);
        e_statistics_settings s;
        s.requested = 300;
        const e_statistics st = analyze_e_values(t, s, false);
        EXPECT_NEAR(st.moments[0], r.mod_e, 0.01) << r.centric;
        EXPECT_NEAR(st.moments[6], r.mod_e2_1, 0.015) << r.centric;
        EXPECT_NEAR(st.moments[1], 1.0, 0.03);
        EXPECT_EQ(st.looks_centric(), r.centric);
        // N(z) follows its own theoretical column.
        for (int k : {0, 4, 9, 14, 24}) EXPECT_NEAR(st.n_z[k], st.n_z_theory[k][r.centric ? 1 : 0], 0.02) << k;
        EXPECT_EQ(st.to_phase, 300);
        EXPECT_EQ(st.smallest, 100);
        for (std::size_t i = 1; i < st.sorted.size(); ++i) ASSERT_GE(st.sorted[i - 1].e, st.sorted[i].e);
    }
}

TEST(EStatistics, WindowLinksAndScaleKeepOneIndexing) {
    // Five reflections: column 2 is outside the window; columns 3 and 4 form
    // a group whose summed E is at least 1, linked from 3 to 4.
    std::vector<normalisation_column> t(5);
    const float e2[] = {4.0f, 9.0f, 1.0f, 0.25f, 2.25f};
    const float s2[] = {0.1f, 0.9f, 0.2f, 0.3f, 0.4f};
    for (int j = 0; j < 5; ++j) {
        t[j].h = j + 1;
        t[j].e2 = e2[j];
        t[j].s2 = s2[j];
        t[j].f = 2.0f;
        t[j].multiplicity = 2;
    }
    t[2].group_word = 4 * 1024 + 707;  // first of two, linked to column 4
    t[3].group_word = 3 * 1024 + 707;
    e_statistics_settings s;
    s.s2_high = 0.5f;
    s.scale = 4.0f;
    s.requested = 10;
    const e_statistics a = analyze_e_values(t, s, false);
    ASSERT_EQ(a.sorted.size(), 4u);
    // Sorted: E 2 (h1), 1.5 (h5), 1 (h3), 0.5 (h4).
    EXPECT_EQ(a.sorted[2].h, 3);
    EXPECT_EQ(a.sorted[2].link, 4);  // sorted position of h4
    EXPECT_EQ(a.sorted[3].link, 3);
    EXPECT_FLOAT_EQ(a.sorted[0].f, 4.0f);  // |F|·√K
    // A second call on the same table scales the amplitudes once only.
    const e_statistics b = analyze_e_values(t, s, false);
    EXPECT_FLOAT_EQ(b.sorted[0].f, 4.0f);
    EXPECT_FLOAT_EQ(t[0].f, 2.0f);
    // A group whose E sum is below 1 becomes two single reflections.
    t[2].e2 = 0.09f;
    t[3].e2 = 0.16f;
    const e_statistics c = analyze_e_values(t, s, false);
    for (const auto& r : c.sorted) {
        EXPECT_EQ(r.link, 0);
        EXPECT_FLOAT_EQ(r.group_weight, 1.0f);
    }
}

TEST(EStatistics, AutomaticSelectionSizeRuleAndThreshold) {
    struct { int z, nat; float d; int radiation, strong, v; } rule[] = {
        {82, 12, 1.2f, 0, 144, 30}, {82, 20, 1.2f, 0, 240, 40}, {82, 30, 1.2f, 0, 360, 45},
        {20, 12, 1.2f, 0, 144, 30}, {8, 20, 1.2f, 0, 240, 30},  {8, 12, 1.2f, 0, 144, 40},
        {8, 9, 1.2f, 0, 135, 20},   {8, 9, 1.8f, 0, 135, 45},   {8, 40, 1.2f, 0, 600, 45},
        {8, 9, 1.2f, 1, 108, 40},
    };
    for (const auto& r : rule) {
        const automatic_size a = e_selection_size_rule(r.z, r.nat, r.d, r.radiation, 10000);
        EXPECT_EQ(a.strong, r.strong) << r.z << " " << r.nat << " " << r.d;
        EXPECT_EQ(a.elimination, r.v) << r.z << " " << r.nat << " " << r.d;
    }
    EXPECT_EQ(e_selection_size_rule(8, 9, 1.2f, 0, 100).strong, 99);

    // Nine light atoms at 1.2 Å: 135 strong reflections are aimed at; the E
    // at position 136 is 0.7, so the threshold becomes 0.9, the elimination
    // 15 %, and the second pass counts the reflections above 0.9.
    std::vector<normalisation_column> t(400);
    for (int k = 0; k < 400; ++k) {
        const float e = std::max(0.05f, 3.0f - static_cast<float>(k) * (2.3f / 135.0f));
        t[static_cast<std::size_t>(k)].e2 = e * e;
        t[static_cast<std::size_t>(k)].s2 = 0.1f;
        t[static_cast<std::size_t>(k)].h = k;
    }
    e_statistics_settings s;
    s.threshold = 0.99f;
    s.automatic = true;
    s.heaviest_z = 8, s.atoms = 9, s.d_min = 1.2f;
    const e_statistics st = analyze_e_values(t, s, false);
    EXPECT_EQ(st.strong_target, 135);
    EXPECT_FLOAT_EQ(st.threshold, 0.9f);
    EXPECT_EQ(st.elimination, 15);
    EXPECT_EQ(st.strong, 124);
    EXPECT_EQ(st.to_phase, 124);
    // Outside the automatic mode the requested count and the threshold stand.
    s.automatic = false;
    s.requested = 50;
    const e_statistics fixed = analyze_e_values(t, s, false);
    EXPECT_EQ(fixed.to_phase, 50);
    EXPECT_EQ(fixed.elimination, 0);
}

// A known structure's amplitudes are put on the observed scale and
// normalised like the observed ones: proportional amplitudes give the
// observed E values back, any others a weighted mean E² of 1. With a
// pseudo-translation class the reflections to phase are listed as sub- (S)
// or superstructure (W) reflections, and with known phases the largest E
// values carry their phase.
TEST(EStatistics, KnownStructureEValuesAndSubstructureListing) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<normalisation_column> t(210);
    for (int j = 0; j < 210; ++j) {
        auto& c = t[static_cast<std::size_t>(j)];
        c.h = j % 7;
        c.k = (j / 7) % 5;
        c.l = j / 35 + 1;
        c.s2 = 0.01f + 0.002f * static_cast<float>(j);
        c.f = 0.2f + 3.0f * u(rng);
        c.expected = 50.0f + static_cast<float>(j);
        c.multiplicity = 2 + 2 * (j % 3);
        c.ratio = c.f * c.f / (2.0f * c.expected);
        c.phase_word = 32 * (j % 360) + 1;
    }
    float k = 1.7f;
    ASSERT_TRUE(apply_wilson_scale(t, k, 2.0f * 1.2f, -1));
    e_statistics_settings s;
    s.known_phases = true;
    s.scale = k;
    s.b = 1.2f;
    s.lattice = 2.0f;
    s.requested = 40;
    for (auto& c : t) c.known_f = 3.7f * c.f;
    const e_statistics same = analyze_e_values(t, s, false);
    ASSERT_EQ(same.sorted.size(), t.size());
    for (const auto& r : same.sorted) ASSERT_NEAR(r.known_e, r.e, 1e-4f * r.e + 1e-6f) << r.h << r.k << r.l;

    for (auto& c : t) c.known_f = c.f * (0.3f + u(rng));
    const e_statistics other = analyze_e_values(t, s, false);
    double w = 0.0, sum = 0.0;
    for (const auto& r : other.sorted) {
        const double wt = statistical_weight(t[static_cast<std::size_t>(r.column - 1)].multiplicity);
        w += wt;
        sum += wt * r.known_e * r.known_e;
    }
    EXPECT_NEAR(sum / w, 1.0, 1e-5);

    // The listings, with the renormalised E² of a class h = 2n.
    for (auto& c : t) c.ratio_pseudo = c.e2;
    s.pseudo_mode = true;
    s.pseudo_conditions[0] = {1, 0, 0, 2};
    s.pseudo_condition_count = 1;
    const auto dir = testing::fresh_temp_dir("estat_listing");
    ASSERT_TRUE(fio::open_unit(engine_listing().listing_unit, dir / "l.out", fio::open_mode::replace));
    const e_statistics listed = analyze_e_values(t, s, true);
    fio::close_unit(engine_listing().listing_unit);
    std::ifstream in(dir / "l.out");
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    EXPECT_NE(out.find("  code  h  k  l   E    phase   p    w  "), std::string::npos);
    const auto at = out.find(" substructure (S) and superstructure (W) reflections ");
    ASSERT_NE(at, std::string::npos) << out;
    std::istringstream lines(out.substr(out.find(" code  h  k  l     E    ", at)));
    std::string line;
    std::getline(lines, line);
    int seen = 0;
    while (std::getline(lines, line) && !line.empty()) {
        for (std::size_t p = 0; p + 24 <= line.size(); p += 24) {
            const phasing_reflection& r = listed.sorted[static_cast<std::size_t>(seen)];
            EXPECT_EQ(std::stoi(line.substr(p, 4)), ++seen);
            EXPECT_EQ(std::stoi(line.substr(p + 5, 3)), r.h);
            EXPECT_EQ(line[p + 23], r.h % 2 == 0 ? 'S' : 'W') << line;
        }
    }
    EXPECT_EQ(seen, listed.to_phase);
    EXPECT_GT(seen, 3);
}

TEST(EStatistics, EmptyTable) {
    const e_statistics st = analyze_e_values({}, e_statistics_settings{}, true);
    EXPECT_TRUE(st.sorted.empty());
    EXPECT_EQ(st.to_phase, 0);
    EXPECT_EQ(st.smallest, 0);
    for (float m : st.moments) EXPECT_FALSE(std::isnan(m));
}

TEST(PseudoTranslation, FoundOnlyWithAHeavyAtomHalfCellTranslation) {
    const std::string pairs = "('Pb',0.10,0.20,0.30),('Pb',0.60,0.20,0.30),('Pb',0.27,0.71,0.83),('Pb',0.77,0.71,0.83),";
    const std::string loose = "('Pb',0.10,0.20,0.30),('Pb',0.43,0.61,0.07),('Pb',0.27,0.71,0.83),('Pb',0.81,0.13,0.52),";
    for (bool translated : {true, false}) {
        oracle_data d = gemmi_structure(random_sites(3, 20, translated ? pairs : loose), 2.0, 1.0);
        compute_intensity_ratios(d.table, d.sigma, 1.0f, P1, false);
        const wilson_fit fit = fit_wilson_plot(d.table, 1.0f, wilson_shell_count(static_cast<int>(d.table.size())));
        ASSERT_EQ(fit.status, 0);
        float k = fit.scale;
        ASSERT_TRUE(apply_wilson_scale(d.table, k, 2.0f * fit.b, -1));
        const pseudo_translation_result r = pseudo_translation_test(d.table, P1, false, 20.0f, false);
        EXPECT_EQ(r.found, translated);
        // The search among the strong E values proposes the class by itself.
        const pseudo_translation_search_result s = search_pseudo_translation(d.table, 'P', 1.0f, false);
        // Only the first 1000 strong reflections are used.
        ASSERT_LT(s.scanned, static_cast<int>(d.table.size()));
        int strong = 0;
        for (int j = 0; j < s.scanned; ++j) strong += std::sqrt(d.table[static_cast<std::size_t>(j)].e2) >= 1.0f;
        EXPECT_EQ(strong, 1000);
        if (translated) {
            ASSERT_EQ(s.count, 1);
            EXPECT_EQ(s.conditions[0], (class_condition{1, 0, 0, 2}));
        } else {
            EXPECT_EQ(s.count, 0);
        }
        if (!translated) continue;
        EXPECT_EQ(r.slot, 2);
        EXPECT_EQ(r.chosen.label(), std::string(30, ' ') + "h = 2n");
        EXPECT_GT(r.fsp, 0.8f);
        // An exact translation holds at every resolution: the fitted fraction
        // 1 − FSP stays level and there is no displacive deviation.
        EXPECT_FALSE(r.displacive) << r.displacive_test;
        EXPECT_LT(std::fabs(r.displacive_test), 0.25f);
        EXPECT_NEAR(r.intercept + 0.5f * r.slope * r.s2_max, 1.0f - r.fsp, 0.1f);
        ASSERT_FALSE(r.shell_x.empty());
        // Renormalised with the class estimate, the strong class loses its excess.
        renormalize_by_pseudo_translation(d.table, r.chosen, P1, false, r.class_fraction, 0.0f);
        double in = 0.0, out = 0.0, nin = 0.0, nout = 0.0;
        for (const auto& c : d.table) (c.h % 2 == 0 ? in : out) += c.ratio_pseudo, (c.h % 2 == 0 ? nin : nout) += 1;
        EXPECT_NEAR(in / nin, out / nout, 0.35 * (in / nin));
    }
}

TEST(PseudoTranslation, DisplacedPairsFadeWithResolution) {
    // The second atom of each heavy pair sits 0.05 off the half-cell
    // translation: the h = 2n excess holds at low resolution and fades at
    // high resolution, so the fraction 1 − FSP rises with s².
    const std::string pairs = "('Pb',0.10,0.20,0.30),('Pb',0.65,0.20,0.30),('Pb',0.27,0.71,0.83),('Pb',0.82,0.71,0.83),";
    oracle_data d = gemmi_structure(random_sites(3, 20, pairs), 2.0, 1.0);
    compute_intensity_ratios(d.table, d.sigma, 1.0f, P1, false);
    const wilson_fit fit = fit_wilson_plot(d.table, 1.0f, wilson_shell_count(static_cast<int>(d.table.size())));
    ASSERT_EQ(fit.status, 0);
    float k = fit.scale;
    ASSERT_TRUE(apply_wilson_scale(d.table, k, 2.0f * fit.b, -1));
    const pseudo_translation_result r = pseudo_translation_test(d.table, P1, false, 20.0f, false);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.slot, 2);
    EXPECT_GT(r.slope, 0.0f);
    EXPECT_TRUE(r.displacive) << r.displacive_test;
    EXPECT_FLOAT_EQ(r.displacive_test, displacive_deviation_test(r.intercept, r.slope, r.s2_max, r.fsp));
    // The fitted fraction grows from the first point to the last.
    ASSERT_GE(r.shell_y.size(), 3u);
    EXPECT_LT(r.shell_y[1], r.shell_y[r.shell_y.size() - 2]);
}

TEST(PseudoTranslation, PriorInformationOffer) {
    // Which runs are offered a new extraction with the class as prior
    // information, and what the below-threshold flag becomes.
    struct {
        float fsp;
        int passes;
        bool interactive, other, pattern, sg;
        int flag_in;
        bool offered;
        int flag_out;
    } cases[] = {
        {0.40f, 0, true, false, true, false, 0, true, 0},    // window run, FSP above T
        {0.25f, 0, true, false, true, false, 1, true, 0},    // at T: offered, flag cleared on the first pass
        {0.20f, 0, true, false, true, false, 1, false, 0},   // below T
        {0.40f, 0, false, false, true, false, 0, false, 0},  // batch with the default flag
        {0.40f, 0, false, false, true, false, 1, true, 1},   // batch after yesp
        {0.20f, 1, false, false, true, false, 0, true, 1},   // a later pass below T sets the flag
        {0.40f, 2, true, false, true, false, 0, false, 0},   // two passes made
        {0.40f, 0, true, true, true, false, 0, false, 0},    // after invariants passes
        {0.40f, 0, true, false, false, false, 0, false, 0},  // no powder pattern
        {0.40f, 0, true, false, true, true, 0, false, 0},    // space-group pass
        {-9999.0f, 0, true, false, true, false, 0, false, 0},
    };
    for (const auto& c : cases) {
        pseudo_prior_context x;
        x.passes = c.passes;
        x.interactive = c.interactive;
        x.other_passes = c.other;
        x.pattern_in_store = c.pattern;
        x.space_group_pass = c.sg;
        int flag = c.flag_in;
        EXPECT_EQ(pseudo_prior_offer_due(c.fsp, x, flag), c.offered) << c.fsp << " pass " << c.passes;
        EXPECT_EQ(flag, c.flag_out) << c.fsp << " pass " << c.passes;
    }

    // The generated line and the question.
    pseudo_translation_class hk;
    hk.conditions = {class_condition{1, 1, 0, 2}, class_condition{1, 1, 1, 1}, class_condition{1, 1, 1, 1}};
    hk.count = 1;
    EXPECT_EQ(pseudo_prior_line(hk, 0.456f), "pseudo    1   1   0   2   0.456");
    pseudo_translation_class two = hk;
    two.conditions[1] = {0, 0, 1, 2};
    two.count = 2;
    EXPECT_EQ(pseudo_prior_line(two, 0.5f), "pseudo    1   1   0   2   0   0   1   2   0.500");
    EXPECT_EQ(pseudo_prior_question(0.05f), " FSP =   5 %. Use this information in Varno?");
    EXPECT_EQ(pseudo_prior_question(0.999f), " FSP =  99 %. Use this information in Varno?");
}

TEST(PseudoTranslation, SearchCombinesAxesAndSkipsTheLatticeCentring) {
    // Strong reflections obey h+k = 2n and nothing along a single axis: only
    // the index differences give periods on h and k, combined into h+k = 2n,
    // which a C lattice already imposes.
    std::vector<normalisation_column> t;
    for (int h = -6; h <= 6; ++h)
        for (int k = -6; k <= 6; ++k)
            for (int l = 0; l <= 6; ++l) {
                normalisation_column c;
                c.h = h, c.k = k, c.l = l;
                c.e2 = (h + k) % 2 == 0 ? 3.0f : 0.1f;
                t.push_back(c);
            }
    const auto p = search_pseudo_translation(t, 'P', 1.0f, false);
    ASSERT_EQ(p.count, 1);
    EXPECT_EQ(p.conditions[0], (class_condition{1, 1, 0, 2}));
    EXPECT_EQ(p.as_class().count, 1);
    EXPECT_EQ(p.as_class().conditions[1], (class_condition{1, 1, 1, 1}));
    EXPECT_EQ(search_pseudo_translation(t, 'C', 1.0f, false).count, 0);
    // Nothing strong: nothing proposed.
    EXPECT_EQ(search_pseudo_translation(t, 'P', 5.0f, false).count, 0);
    // A condition that holds for every reflection.
    EXPECT_EQ(condition_is_trivial({2, 4, 6}, 2), 0);
    EXPECT_EQ(condition_is_trivial({2, 4, 6}, 4), 1);
    EXPECT_EQ(condition_is_trivial({1, 0, 2}, 1), 1);
}

TEST(PseudoTranslation, CatalogueAndLabels) {
    const auto& c = pseudo_translation_catalogue();
    ASSERT_EQ(c.size(), 72u);
    EXPECT_EQ(c[0].count, 0);
    EXPECT_EQ(c[64].count, 2);
    EXPECT_EQ(c[71].count, 3);
    EXPECT_EQ(c[60].label(), std::string(26, ' ') + "4h+3k =12n");
    EXPECT_EQ(c[66].label(), std::string(20, ' ') + "k = 2n &  l = 2n");
}

// ---------------------------------------------------------------------------
// Decomposition designs and the doublet search
// ---------------------------------------------------------------------------

bool alike(const decomposition_design& t, int a, int b) {
    bool same = true, mirrored = true;
    for (const auto& row : t) {
        same = same && row[a] == row[b];
        mirrored = mirrored && row[a] == (row[b] == 0 ? 0 : 3 - row[b]);
    }
    return same || mirrored;
}

TEST(DecompositionDesigns, FullDesignsRunThroughEveryCombination) {
    const auto one = full_decomposition_design(1);
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[2][0], 2);
    const auto three = full_decomposition_design(3);
    ASSERT_EQ(three.size(), 27u);
    std::set<std::vector<std::int8_t>> rows(three.begin(), three.end());
    EXPECT_EQ(rows.size(), 27u);
    EXPECT_EQ(three[1], (std::vector<std::int8_t>{0, 0, 1}));  // the last doublet changes fastest
    EXPECT_EQ(full_decomposition_design(0).size(), 1u);
}

TEST(DecompositionDesigns, FractionalDesignsHaveDistinctBalancedColumns) {
    // The six-doublet design of the generator table.
    const auto six = fractional_decomposition_design(6);
    EXPECT_EQ(six[1], (std::vector<std::int8_t>{1, 2, 1, 2, 0, 0}));
    EXPECT_EQ(six[3], (std::vector<std::int8_t>{1, 1, 0, 0, 0, 1}));
    EXPECT_EQ(six[9], (std::vector<std::int8_t>{0, 0, 1, 1, 1, 0}));
    EXPECT_EQ(six[26], (std::vector<std::int8_t>{1, 0, 1, 0, 2, 2}));
    for (int d : {4, 5, 6, 13, 16, 21, 22, 23, 60, 500}) {
        const auto t = decomposition_design_for(d);
        ASSERT_EQ(t.size(), 27u) << d;
        for (int c = 0; c < d; ++c) {
            EXPECT_EQ(t[0][c], 0) << d;
            int count[3] = {0, 0, 0};
            for (const auto& row : t) ++count[row[c]];
            EXPECT_EQ(count[1], 9) << d << " column " << c;
            EXPECT_EQ(count[2], 9) << d << " column " << c;
        }
        if (d == 14 || d == 15) continue;
        for (int a = 0; a < d; ++a)
            for (int b = a + 1; b < d; ++b) ASSERT_FALSE(alike(t, a, b)) << d << ": " << a << " " << b;
    }
}

std::vector<doublet_reflection> doublet_fixture(int pairs, float gap, float first_e, float second_e) {
    std::vector<doublet_reflection> r;
    float x = 10.0f;
    for (int p = 0; p < pairs; ++p) {
        doublet_reflection a;
        a.two_theta = x;
        a.width = 0.1f;
        a.e = first_e;
        doublet_reflection b = a;
        b.two_theta = x + gap * a.width;
        b.e = second_e;
        r.push_back(a);
        r.push_back(b);
        x += 5.0f;
    }
    return r;
}

TEST(DoubletSearch, StopsWithoutSteppingThroughMillionsOfThresholds) {
    // Twelve coinciding strong pairs: 24 modified reflections at once.
    const auto coincide = find_severe_doublets(doublet_fixture(12, 0.0f, 1.2f, 1.2f));
    EXPECT_EQ(coincide.iterations, 1);
    EXPECT_DOUBLE_EQ(coincide.threshold, 2.5e-8);
    EXPECT_EQ(coincide.doublets.size(), 12u);
    EXPECT_EQ(coincide.doublets[1], (std::array<int, 2>{3, 4}));

    // Pairs 0.01 width apart join after about 40 000 steps; the search then
    // runs on until 0.3 (over a million steps) without looping through them.
    const auto apart = find_severe_doublets(doublet_fixture(3, 0.01f, 1.3f, 0.0f));
    EXPECT_EQ(apart.modified, 6);
    EXPECT_EQ(apart.doublets.size(), 3u);
    EXPECT_GT(apart.iterations, 1000000);
    EXPECT_GE(apart.threshold, 0.3);

    // Weak pairs are never severe: √(0.75·0.6) < 1.
    const auto weak = find_severe_doublets(doublet_fixture(3, 0.0f, std::sqrt(0.6f), 0.0f));
    EXPECT_EQ(weak.modified, 0);
    EXPECT_TRUE(weak.doublets.empty());
    EXPECT_TRUE(find_severe_doublets({}).doublets.empty());
}

TEST(DoubletSearch, DecompositionsShareTheDoubletsTotalIntensity) {
    // A single reflection, then a doublet at equal 2θ whose members have
    // m·Lp·scale² = 20 and 80 and a total intensity of 100.
    std::vector<doublet_reflection> refl(3);
    refl[0] = {10.0f, 0.1f, 2, 5.0f, 1.5f, 2.0f};
    refl[1] = {20.0f, 0.1f, 5, 4.0f, 2.0f, 1.0f};  // 5·4·1² = 20, own intensity 80
    refl[2] = {20.0f, 0.1f, 5, 16.0f, 0.5f, 1.0f};  // 5·16·1² = 80, own intensity 20
    systematic_decomposition_data d = prepare_systematic_decomposition(refl);
    ASSERT_EQ(d.doublets.size(), 1u);
    EXPECT_EQ(d.doublets[0], (std::array<int, 2>{2, 3}));
    EXPECT_FLOAT_EQ(d.group_intensity[1], 100.0f);
    struct row {
        float level;
        float ea, eb;
    };
    for (const row& r : std::vector<row>{{0.0f, std::sqrt(50.0f / 20.0f), std::sqrt(50.0f / 80.0f)},
                                         {1.0f, std::sqrt(75.0f / 20.0f), std::sqrt(25.0f / 80.0f)},
                                         {2.0f, std::sqrt(25.0f / 20.0f), std::sqrt(75.0f / 80.0f)},
                                         {1.0f, std::sqrt(75.0f / 20.0f), std::sqrt(25.0f / 80.0f)}}) {
        const std::vector<float> f = decomposition_amplitudes(d, {r.level});
        EXPECT_FLOAT_EQ(f[0], 3.0f);  // the single reflection keeps E·scale
        EXPECT_NEAR(f[1], r.ea, 1e-5f) << r.level;
        EXPECT_NEAR(f[2], r.eb, 1e-5f) << r.level;
        // Whatever the split, the doublet's total stays 100.
        EXPECT_NEAR(5 * 4.0f * f[1] * f[1] + 5 * 16.0f * f[2] * f[2], 100.0f, 1e-3f);
        EXPECT_NEAR(d.e_copy[1], r.ea, 1e-5f);
    }
    // A level that is not 0, 1 or 2 on the first doublet gives both members 0.
    EXPECT_EQ(decomposition_amplitudes(d, {7.0f})[1], 0.0f);
    // Shares of an unknown level repeat those of the doublet before.
    EXPECT_EQ(doublet_shares(5.0f, {0.25f, 0.75f}), (std::array<float, 2>{0.25f, 0.75f}));
    // New E values refresh the copies: |F|/E, 1 where E vanishes.
    refresh_decomposition_copies(d, {1.0f, 2.0f, 0.0f}, {3.0f, 5.0f, 0.4f});
    EXPECT_FLOAT_EQ(d.scale[0], 3.0f);
    EXPECT_FLOAT_EQ(d.scale[1], 2.5f);
    EXPECT_FLOAT_EQ(d.scale[2], 1.0f);
}

TEST(DoubletSearch, LorentzPolarisationOfTheDecomposition) {
    // 2θ = 90°: cos²2θ = 0, sin 45°·sin 90° = 0.7071.
    EXPECT_NEAR(decomposition_lp(90.0f, true), 1.0f / std::sqrt(0.5f), 1e-4f);
    // 2θ = 60°: (1 + 0.8·0.25)/(0.5·0.8660) = 2.7713; unpolarised 2.3094.
    EXPECT_NEAR(decomposition_lp(60.0f, true), 1.2f / (0.5f * std::sqrt(0.75f)), 1e-4f);
    EXPECT_NEAR(decomposition_lp(60.0f, false), 1.0f / (0.5f * std::sqrt(0.75f)), 1e-4f);
    EXPECT_EQ(decomposition_lp(0.0f, true), 1.0f);  // no division by zero
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

TEST(NormalisationDirectives, KeywordsCountsAndRanges) {
    struct row {
        std::vector<std::string> lines;
        bool ok;
    };
    for (const row& r : std::vector<row>{{{"NREFLECTIONS 300"}, true},
                                         {{"npla 31"}, false},
                                         {{"npla 0"}, false},
                                         {{"npla 5 6"}, false},
                                         {{"npla 30"}, true},
                                         {{"thrp 1.0"}, true},
                                         {{"thrp 0"}, false},
                                         {{"thrp 1.5"}, false},
                                         {{"pseu 1 1 0 0"}, false},
                                         {{"syste 3 4"}, true},
                                         {{"systematic"}, true},
                                         {{"syst"}, false},
                                         {{"tria"}, false},
                                         {{"emin 1.2x"}, false},
                                         {{}, true}}) {
        normalisation_settings s;
        std::string message;
        EXPECT_EQ(read_normalisation_directives(r.lines, s, message), r.ok) << (r.lines.empty() ? "" : r.lines[0]);
        if (!r.ok) {
            EXPECT_FALSE(message.empty());
        }
    }
    normalisation_settings s;
    std::string message;
    ASSERT_TRUE(read_normalisation_directives({"nref 300", "bfac 3.0", "pseu 1 1 0 2", "tria 1 0", "tria 2", "newp",
                                               "plan 1 0 0 0.8"},
                                              s, message));
    EXPECT_EQ(s.to_phase, 300);
    EXPECT_TRUE(s.b_given);
    EXPECT_FLOAT_EQ(s.b, 3.0f);
    EXPECT_EQ(s.pseudo_state, 74);
    EXPECT_EQ(s.condition_count, 1);
    EXPECT_EQ(s.trial_levels, (std::vector<float>{1, 0, 2}));
    EXPECT_FLOAT_EQ(s.emin, 0.99f);
    EXPECT_FLOAT_EQ(s.plane_g, 0.8f);
    ASSERT_FALSE(read_normalisation_directives({"wrongword 1"}, s, message));
    EXPECT_EQ(message, "Wrong directive in NORMAL modulus: wrongword 1");
    for (auto [line, state] : std::vector<std::pair<std::string, int>>{{"pseu", 0}, {"pseu 5", 5}, {"pseu 1", -1},
                                                                       {"pseu 80", -1}}) {
        ASSERT_TRUE(read_normalisation_directives({line}, s, message)) << line;
        EXPECT_EQ(s.pseudo_state, state) << line;
    }
    // A second command starts from the defaults, the plane parameter kept.
    ASSERT_TRUE(read_normalisation_directives({}, s, message));
    EXPECT_EQ(s.pseudo_state, -1);
    EXPECT_FALSE(s.b_given);
    EXPECT_FLOAT_EQ(s.plane_g, 0.8f);
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

TEST(AbsenceWeights, IncompleteGammaMatchesScipy) {
    const std::vector<std::pair<float, float>> cases = {{0.5f, 1.5f}, {2.0f, 2.5f}, {0.1f, 2.5f}, {7.0f, 1.5f},
                                                        {30.0f, 2.5f}, {1.5f, 1.5f}};
    std::string script = "from scipy.special import gammainc\n";
    for (auto [x, a] : cases) script += "print(gammainc(" + std::to_string(a) + ", " + std::to_string(x) + "))\n";
    std::istringstream in(testing::run_python(script));
    for (auto [x, a] : cases) {
        double expected = 0.0;
        in >> expected;
        int ier = -1;
        EXPECT_NEAR(incomplete_gamma_ratio(x, a, ier), expected, 2e-6) << x << " " << a;
        EXPECT_EQ(ier, 0);
    }
    int ier = 0;
    EXPECT_EQ(incomplete_gamma_ratio(-1.0f, 2.5f, ier), 0.0f);
    EXPECT_EQ(ier, 129);
    EXPECT_EQ(incomplete_gamma_ratio(1.0f, 0.0f, ier), 0.0f);
    EXPECT_EQ(ier, 130);
}

TEST(AbsenceWeights, SureOverlappedAndAmbiguousReflections) {
    auto refl = [](float tt, float e, int critical = 0) {
        absence_reflection r;
        r.h = static_cast<int>(tt);
        r.two_theta = tt;
        r.width = 0.1f;
        r.e = e;
        r.critical = critical;
        return r;
    };
    // 1: alone under a peak at 35° (|E| 0.15: sure below 40°); 2: the same at
    // 45° (not sure); 3, 4: a close pair under one peak; 5: under two peaks'
    // windows; 6: critical and strong (ambiguous, excluded).
    const std::vector<absence_reflection> r = {refl(35.0f, 0.15f),  refl(45.0f, 0.15f), refl(50.0f, 1.0f),
                                               refl(50.03f, 0.2f),  refl(60.0f, 1.5f),  refl(80.0f, 1.2f, 1)};
    const std::vector<absence_peak> p = {{35.0f, 100, 0.2f}, {45.0f, 90, 0.2f}, {50.0f, 80, 0.2f},
                                         {59.97f, 70, 0.2f}, {60.03f, 60, 0.2f}, {90.0f, 50, 0.2f}};
    const auto dir = testing::fresh_temp_dir("absence");
    const std::string file = (dir / "sgl.inp").string();
    const absence_weights w = weigh_reflections_for_space_group(r, p, 20.0f, 100.0f, false, false, file);
    EXPECT_EQ(w.sure, (std::vector<int>{1}));
    EXPECT_EQ(w.mark[1], 100);
    EXPECT_EQ(w.mark[4], 0);  // two peaks: never a single
    EXPECT_EQ(w.impurity_peaks, (std::vector<float>{90.0f}));
    EXPECT_EQ(w.weight[0], 1.0f);
    EXPECT_EQ(w.weight[1], 1.0f);  // alone in its group: Q = 1, z = 0
    EXPECT_EQ(w.group_size[2], 2);
    EXPECT_EQ(w.group_size[3], 0);
    EXPECT_LT(w.weight[2], 1.0f);
    EXPECT_GT(w.weight[2], 0.0f);
    EXPECT_EQ(w.excluded, 1);
    EXPECT_EQ(w.weight[5], 0.0f);
    ASSERT_TRUE(w.file_written);
    std::ifstream in(file);
    int k = 0, first = 0;
    in >> k >> first;
    EXPECT_EQ(k, 1);
    EXPECT_EQ(first, 1);

    // Centrosymmetric pair with no intensity: P = 0, weight 1. No peaks: K = 0.
    const std::vector<absence_reflection> zero = {refl(30.0f, 0.0f), refl(30.02f, 0.0f)};
    const absence_weights c = weigh_reflections_for_space_group(zero, {}, 20.0f, 100.0f, true, false, file);
    EXPECT_EQ(c.weight[0], 1.0f);
    EXPECT_EQ(c.weight[1], 1.0f);
    EXPECT_TRUE(c.sure.empty());
    std::ifstream again(file);
    std::string all((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::stoi(all), 0);
    EXPECT_EQ(all.find('\n'), all.size() - 1);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

TEST(FomScratchFiles, NamedFromTheStemAndNothingElseRemoved) {
    EXPECT_EQ(fom_scratch_file_names("test.bin"), (std::array<std::string, 2>{"test.writefom", "test.writefom1"}));
    EXPECT_EQ(fom_scratch_file_names("noext"), (std::array<std::string, 2>{"writefom", "writefom1"}));
    const auto dir = testing::fresh_temp_dir("fom");
    for (const char* f : {"job.writefom", "job.writefom1", "job.bin", "job.hkl", "job.writefom2"})
        std::ofstream(dir / f) << "x\n";
    EXPECT_EQ(remove_fom_scratch_files((dir / "job.bin").string()), 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "job.writefom"));
    EXPECT_FALSE(std::filesystem::exists(dir / "job.writefom1"));
    for (const char* f : {"job.bin", "job.hkl", "job.writefom2"}) EXPECT_TRUE(std::filesystem::exists(dir / f)) << f;
    EXPECT_EQ(remove_fom_scratch_files((dir / "job.bin").string()), 0);  // missing files: nothing to do
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

TEST(WilsonDisplay, LegendChartValueAndCurve) {
    wilson_fit fit;
    fit.x = {0.01f, 0.05f, 0.09f, 0.13f, 0.17f};
    for (float x : fit.x) fit.y1.push_back(1.0f - 0.4f * x + 2.0f * x * x);  // a parabola: the cubics are exact
    fit.y2 = fit.y1;
    fit.intercept = 1.0f;
    fit.slope = -0.4f;
    // A fit with B = -0.2: the legend reports it, the normalisation used 0.001.
    const wilson_display d = show_wilson_plot(fit, 0.001f, 2.5f, -0.2f, true);
    ASSERT_EQ(d.legend.size(), 13u);
    for (const auto& l : d.legend) EXPECT_EQ(l.size(), 34u);
    EXPECT_EQ(d.legend[8], "*           b(iso) =-0.20000E+00 *");
    EXPECT_EQ(d.legend[9], "*           u(iso) =" + fio::fmt_e(0.001 / 78.95684, 12, 5) + " *");
    EXPECT_FLOAT_EQ(d.chart_b, -0.2f);
    // A tiny positive fitted B: the chart shows the B in use.
    EXPECT_FLOAT_EQ(show_wilson_plot(fit, 0.001f, 2.5f, 5e-8f, false).chart_b, 0.001f);
    EXPECT_FLOAT_EQ(show_wilson_plot(fit, 3.0f, 2.5f, 9999999.0f, false).chart_b, 3.0f);
    ASSERT_EQ(d.curve_x.size(), 26u);
    for (std::size_t i = 0; i < 26; ++i)
        EXPECT_NEAR(d.curve_y[i], 1.0 - 0.4 * d.curve_x[i] + 2.0 * d.curve_x[i] * d.curve_x[i], 1e-5) << i;
    EXPECT_DOUBLE_EQ(d.line_x[1], 0.17f);
    EXPECT_NEAR(d.line_y[1], 1.0 - 0.4 * 0.17, 1e-6);
}

// ---------------------------------------------------------------------------
// Preferred-orientation plane
// ---------------------------------------------------------------------------

std::array<double, 6> cubic_metric(double a) { return {1 / (a * a), 1 / (a * a), 1 / (a * a), 0, 0, 0}; }

TEST(PreferredOrientation, PlanePairAngles) {
    const auto g = cubic_metric(5.0);
    struct { std::array<std::int32_t, 3> p, q; int phi; } cases[] = {
        {{1, 0, 0}, {2, 0, 0}, 0}, {{1, 0, 0}, {-1, 0, 0}, 0}, {{1, 0, 0}, {0, 1, 0}, 180},
        {{1, 0, 0}, {1, 1, 0}, 90}, {{1, 0, 0}, {1, 1, 1}, 110},  // 54.74° → 55 → 110
    };
    for (const auto& c : cases) EXPECT_EQ(plane_pair_angle(g, c.p, c.q), c.phi) << c.q[0] << c.q[1] << c.q[2];
}

// Reflections of an orthorhombic cell whose E² follow exp(G·cos φ) around
// the normal of (0 0 1).
std::vector<normalisation_column> textured(float g0) {
    const std::array<double, 6> g{1 / 100.0, 1 / 121.0, 1 / 144.0, 0, 0, 0};
    std::vector<normalisation_column> t;
    auto add = [&](int h, int k, int l) {
        normalisation_column c;
        c.h = h, c.k = k, c.l = l;
        c.f = 2.0f;
        const double phi = plane_pair_angle(g, {0, 0, 1}, {h, k, l});
        c.e2 = static_cast<float>(std::exp(g0 * std::cos(phi / 57.295776)));
        t.push_back(c);
    };
    add(0, 0, 2), add(1, 0, 0), add(0, 1, 1), add(1, 1, 0);
    for (int h = 0; h <= 5; ++h)
        for (int k = -5; k <= 5; ++k)
            for (int l = -5; l <= 5; ++l)
                if ((h > 0 || k > 0 || (k == 0 && l > 0)) && h * h + k * k + l * l > 4) add(h, k, l);
    return t;
}

TEST(PreferredOrientation, FindsTheTexturePlaneAndDecides) {
    const std::array<float, 6> cell{10, 11, 12, 90, 90, 90};
    const std::vector<rotation_matrix> p1 = P1;
    // Batch run: offered, reported, not applied; the plane in force cleared.
    {
        auto t = textured(1.0f);
        preferred_orientation_state st;
        const auto r = analyze_preferred_orientation(t, cell, p1, 10, st, {false, false, false});
        ASSERT_FALSE(r.planes.empty());
        EXPECT_EQ(r.planes[0], (std::array<std::int32_t, 3>{0, 0, 1}));  // (0 0 2) reduced
        EXPECT_NEAR(r.g[0], 1.0f, 0.15f);
        EXPECT_TRUE(r.offered);
        EXPECT_FALSE(r.corrected);
        EXPECT_EQ(st.plane, (std::array<std::int32_t, 3>{0, 0, 0}));
        EXPECT_EQ(st.passes, 1);
        EXPECT_EQ(st.flag, 1);  // G > 1.4·t
        EXPECT_FLOAT_EQ(t[5].e2, textured(1.0f)[5].e2);
    }
    // Window run in automatic mode: applied, the texture taken out.
    {
        auto t = textured(1.0f);
        preferred_orientation_state st;
        const auto r = analyze_preferred_orientation(t, cell, p1, 10, st, {true, true, false});
        EXPECT_TRUE(r.corrected);
        double mean = 0.0, spread = 0.0, before = 0.0;
        for (const auto& c : textured(1.0f)) before = std::max(before, std::fabs(std::log(static_cast<double>(c.e2))));
        for (const auto& c : t) mean += c.e2;
        mean /= static_cast<double>(t.size());
        for (const auto& c : t) spread = std::max(spread, std::fabs(std::log(static_cast<double>(c.e2))));
        EXPECT_NEAR(mean, 1.0, 1e-4);
        EXPECT_LT(spread, 0.25 * before);
        EXPECT_EQ(st.flag, 1);
    }
    // No texture: every G is 0 and nothing is corrected.
    {
        auto t = textured(0.0f);
        preferred_orientation_state st;
        const auto r = analyze_preferred_orientation(t, cell, p1, 10, st, {true, true, false});
        for (float gv : r.g) EXPECT_NEAR(gv, 0.0f, 1e-6f);
        EXPECT_FALSE(r.offered);
        EXPECT_FALSE(r.corrected);
        EXPECT_EQ(st.passes, 0);
    }
    // A supplied plane is applied with its own G, however small.
    {
        auto t = textured(0.0f);
        preferred_orientation_state st;
        st.plane = {0, 0, 1};
        st.g = 0.2f;
        const auto r = analyze_preferred_orientation(t, cell, p1, 10, st, {false, false, false});
        EXPECT_TRUE(r.corrected);
        EXPECT_TRUE(r.fom.empty());
        EXPECT_EQ(st.flag, 1);
        EXPECT_EQ(st.passes, 1);
        EXPECT_LT(t[0].e2, t[1].e2);  // (0 0 2) lies on the normal and is lowered most
    }
}

}  // namespace
}  // namespace zarn
