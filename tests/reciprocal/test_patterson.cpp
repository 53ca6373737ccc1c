// Patterson methods: Harker classes and sections against the International
// Tables, the Patterson map of PbSO4 (|F|^2 by gemmi) and its symmetry
// minimum function, the histogram cut level, the rank weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "base/base2_capture.h"
#include "base/engine_channel.h"
#include "crystal/molecular_geometry.h"
#include "reciprocal/map_density.h"
#include "reciprocal/patterson.h"
#include "reciprocal_test_support.h"

namespace zarn {
namespace {

/// The procedure's group from a library symbol and a cell.
void install_group(const cell6& cell, const std::string& symbol) {
    testing::install_crystal(cell, symbol);
    patterson_release();
    patterson_module().sym = patterson_symmetry_from_group(current_crystal().current_space_group, cell);
}

void install_grid(int n1, int n2, int n3) {
    map_density_module().grid_points = {n1, n2, n3};
    allocate_map(1);
    allocate_patterson_maps(2);
    allocate_patterson_maps(1);
}

struct rotation_kind {
    int trace, det;
    bool operator==(const rotation_kind&) const = default;
};

std::vector<rotation_kind> class_representatives() {
    auto& s = patterson_module();
    std::vector<rotation_kind> out;
    for (const auto& c : s.harker_list) {
        const auto& r = s.sym.ops[static_cast<std::size_t>(c[0] - 1)].r;
        const int tr = r[0][0] + r[1][1] + r[2][2];
        const int det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                        r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
        out.push_back({tr, det});
    }
    return out;
}

/// A few reflections with |E| 1 so that the Harker search has a map to clean.
void unit_reflections() {
    auto& r = patterson_module().refl;
    r.resize(6);
    const int hkl[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    for (int i = 0; i < 6; ++i) {
        for (int a = 0; a < 3; ++a) r.hkl[static_cast<std::size_t>(3 * i + a)] = hkl[i][a];
        r.e[static_cast<std::size_t>(i)] = 1.0f;
    }
    r.phased = 6;
}

// Harker operators and Harker sections of the International Tables:
// P21 (x, 1/2, z); P21/c the section (x, 1/2, z), the c-glide's Harker line
// and the inversion; P212121 (1/2, y, z), (x, 1/2, z), (x, y, 1/2); P41 the
// sections z = 1/2 (21) and 3/4 (41); P63 z = 1/2 (63, 21) and 0 (3).
TEST(PattersonHarker, ClassesAndSectionsFollowTheInternationalTables) {
    struct section {
        int axis;
        float position;
    };
    struct row {
        std::string group;
        cell6 cell;
        std::vector<rotation_kind> classes;
        std::vector<section> sections;  // records with a section axis, in order
        int records;                    // all Harker records
        int mixed;
    };
    const std::vector<row> rows = {
        {"P 1 21 1", {6, 7, 8, 90, 100, 90}, {{-1, 1}}, {{2, 0.5f}}, 1, 0},
        {"P 1 21/c 1", {6, 7, 8, 90, 100, 90}, {{-1, 1}, {-3, -1}, {1, -1}}, {{2, 0.5f}}, 2, 1},
        {"P 21 21 21", {6, 7, 8, 90, 90, 90}, {{-1, 1}, {-1, 1}, {-1, 1}}, {{1, 0.5f}, {2, 0.5f}, {3, 0.5f}}, 3, 1},
        {"P 41", {7, 7, 8, 90, 90, 90}, {{1, 1}, {-1, 1}}, {{3, 0.75f}, {3, 0.5f}}, 2, 0},
        {"P 63", {7, 7, 8, 90, 90, 120}, {{2, 1}, {0, 1}, {-1, 1}}, {{3, 0.5f}, {3, 0.0f}, {3, 0.5f}}, 3, 0},
    };
    for (const auto& c : rows) {
        install_group(c.cell, c.group);
        install_grid(12, 12, 12);
        unit_reflections();
        patterson_module().peak_capacity = 200;
        int axis = -1, mixed = -1, status = 0;
        harker_section_search(axis, mixed, status);
        auto& s = patterson_module();
        std::vector<rotation_kind> got = class_representatives();
        std::vector<rotation_kind> want = c.classes;
        auto key = [](const rotation_kind& a, const rotation_kind& b) { return std::tie(a.trace, a.det) < std::tie(b.trace, b.det); };
        std::sort(got.begin(), got.end(), key);
        std::sort(want.begin(), want.end(), key);
        EXPECT_EQ(got, want) << c.group;
        EXPECT_EQ(s.section_count, c.records) << c.group;
        std::vector<section> secs;
        for (int i = 0; i < s.section_count; ++i)
            if (s.ksez[static_cast<std::size_t>(i)] != 0) {
                const int a = s.ksez[static_cast<std::size_t>(i)];
                secs.push_back({a, s.tvet[static_cast<std::size_t>(i)][static_cast<std::size_t>(a - 1)]});
            }
        ASSERT_EQ(secs.size(), c.sections.size()) << c.group;
        auto by_axis = [](const section& a, const section& b) { return std::tie(a.axis, a.position) < std::tie(b.axis, b.position); };
        std::vector<section> want_secs = c.sections;
        std::sort(secs.begin(), secs.end(), by_axis);
        std::sort(want_secs.begin(), want_secs.end(), by_axis);
        for (std::size_t i = 0; i < secs.size(); ++i) {
            EXPECT_EQ(secs[i].axis, want_secs[i].axis) << c.group << " record " << i;
            EXPECT_NEAR(secs[i].position, want_secs[i].position, 1e-5) << c.group << " record " << i;
        }
        EXPECT_EQ(mixed, c.mixed) << c.group;
    }
    // The inverse table is rebuilt for every group: a later acentric group
    // keeps nothing of an earlier one's inverses.
    install_group({6, 7, 8, 90, 90, 90}, "P 4/m m m");
    auto& s = patterson_module();
    double_operator_table(s.sym);
    s.inversion_factor = 2;
    s.operator_count_total = 2 * s.sym.n;
    int status = 0;
    build_harker_classes(status);
    ASSERT_EQ(status, 0);
    // The inversion is appended once more as the last class of this non-abelian group.
    ASSERT_FALSE(s.harker_list.empty());
    EXPECT_EQ(s.harker_list.back(), std::vector<int>{s.sym.n + 1});
    for (const auto& cl : s.harker_list) EXPECT_LE(cl.size(), static_cast<std::size_t>(PATTERSON_CLASS_MEMBERS));
}

// PbSO4 (Pnma), |F| by gemmi from the Wyckoff CIF to 1 A.
struct pbso4_data {
    std::vector<int> hkl;
    std::vector<float> f;
};

const pbso4_data& pbso4() {
    static const pbso4_data d = [] {
        const std::string cif = (testing::shared_data() / "powder/pbso4/PbSO4-Wyckoff.cif").string();
        const auto v = testing::numbers_of(testing::run_python(R"(
import gemmi, numpy as np
st = gemmi.read_small_structure(')" + cif + R"(')
sg = gemmi.SpaceGroup(st.spacegroup_hm)
hkl = gemmi.make_miller_array(st.cell, sg, 1.0)
calc = gemmi.StructureFactorCalculatorX(st.cell)
print(len(hkl))
for h in hkl:
    print(h[0], h[1], h[2], abs(calc.calculate_sf_from_small_structure(st, tuple(int(x) for x in h))))
)"));
        pbso4_data out;
        const int n = static_cast<int>(v.at(0));
        for (int i = 0; i < n; ++i) {
            for (int a = 0; a < 3; ++a) out.hkl.push_back(static_cast<int>(v[static_cast<std::size_t>(1 + 4 * i + a)]));
            out.f.push_back(static_cast<float>(v[static_cast<std::size_t>(4 + 4 * i)]));
        }
        return out;
    }();
    return d;
}

const cell6 pbso4_cell{8.48f, 5.398f, 6.958f, 90, 90, 90};
const patt_vec3 pb{0.1882f, 0.25f, 0.167f};

void install_pbso4() {
    install_group(pbso4_cell, "P n m a");
    install_grid(36, 24, 30);
    const auto& d = pbso4();
    auto& r = patterson_module().refl;
    r.resize(static_cast<int>(d.f.size()));
    r.phased = r.count;
    for (std::size_t i = 0; i < d.f.size(); ++i) {
        for (int a = 0; a < 3; ++a) r.hkl[3 * i + static_cast<std::size_t>(a)] = d.hkl[3 * i + static_cast<std::size_t>(a)];
        // Normalised so that the largest coefficient is 100.
        r.e[i] = d.f[i] * 10.0f / *std::max_element(d.f.begin(), d.f.end());
    }
}

float min_distance(const patt_vec3& a, const patt_vec3& b) {
    return min_image_distance(a, b, metric_tensor_from_parameters(pbso4_cell));
}

TEST(PattersonMap, HighestNonOriginPeaksOfPbSO4AreThePbPbVectors) {
    install_pbso4();
    auto& s = patterson_module();
    auto& r = s.refl;
    for (int i = 0; i < r.count; ++i) r.coef[static_cast<std::size_t>(i)] = r.e[static_cast<std::size_t>(i)] * r.e[static_cast<std::size_t>(i)];
    patterson_symmetry patt = s.sym;
    for (auto& o : patt.ops) o.t = {0, 0, 0};
    patt.centric = 1;
    s.sym = patt;
    synthesize_map(r.count, 1);
    s.peak_capacity = 200;
    s.peak_request = 40;
    int status = 0;
    search_map_peaks(1, status);
    ASSERT_EQ(status, 0);
    // Pb-Pb vectors of Pnma: (1/2, 0, 1/2 - 2z), (2x, 1/2, 2z), (1/2 - 2x, 1/2, 1/2),
    // each with its mmm images.
    const std::vector<patt_vec3> pbpb = {{0.5f, 0.0f, 0.5f - 2 * pb[2]}, {2 * pb[0], 0.5f, 2 * pb[2]}, {0.5f - 2 * pb[0], 0.5f, 0.5f}};
    auto is_pbpb = [&](const patt_vec3& p) {
        for (const auto& v : pbpb)
            for (int sx : {1, -1})
                for (int sz : {1, -1})
                    if (min_distance(p, {sx * v[0], v[1], sz * v[2]}) < 0.25f) return true;
        return false;
    };
    std::vector<patt_vec3> top;
    for (int i = 0; i < s.map_peak_count && top.size() < 3; ++i) {
        const auto& pk = s.map_peaks[static_cast<std::size_t>(i)];
        const patt_vec3 p{pk[0], pk[1], pk[2]};
        if (min_distance(p, {0, 0, 0}) < 1.0f) continue;
        bool dup = false;
        for (const auto& t : top)
            for (int sx : {1, -1})
                for (int sz : {1, -1}) dup = dup || min_distance({sx * p[0], p[1], sz * p[2]}, t) < 0.25f;
        if (dup) continue;
        EXPECT_TRUE(is_pbpb(p)) << "peak " << i << " at " << p[0] << " " << p[1] << " " << p[2];
        top.push_back(p);
    }
    EXPECT_EQ(top.size(), 3u);
}

TEST(PattersonMap, SymmetryMinimumFunctionPeaksAtPbModuloPermittedOrigins) {
    install_pbso4();
    auto& s = patterson_module();
    s.peak_capacity = 16 * 24;
    int axis = 0, mixed = 0, status = 0;
    harker_section_search(axis, mixed, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(mixed, 1);  // an inversion record: the three-dimensional function
    ASSERT_GE(s.patterson_peak_count, 1);
    const auto& top = s.patterson_peaks[0];
    float best = 1e9f;
    for (int e = 1; e <= s.sym.equivalent_count(); ++e) {
        const patt_vec3 q = patterson_equivalent(s.sym, e, pb);
        for (const auto& o : s.sym.origins)
            best = std::min(best, min_distance({top[0], top[1], top[2]}, {q[0] + o[0], q[1] + o[1], q[2] + o[2]}));
    }
    EXPECT_LT(best, 0.4f) << top[0] << " " << top[1] << " " << top[2];
    EXPECT_EQ(s.sym.origins.size(), 8u);
    // The truncated Patterson map was expanded into vectors, 2 L n per peak.
    ASSERT_FALSE(s.vector_list.empty());
    EXPECT_EQ(s.vector_list.size() % static_cast<std::size_t>(2 * s.sym.n), 0u);
}

// A peak on the region's boundary x = 1/2 of a grid with an odd number of
// points along x lies between two grid points, its own and its mirror
// image's: whichever of the two the rounding of the map makes higher, the
// peak is found once, at x = 1/2.
TEST(PattersonMap, APeakOnTheRegionBoundaryBetweenGridPointsIsFoundOnce) {
    install_group({8.48f, 5.40f, 6.96f, 90, 90, 90}, "P 1");
    auto& s = patterson_module();
    auto& md = map_density_module();
    const int n1 = 25, n2 = 16, n3 = 24;
    install_grid(n1, n2, n3);
    s.regions = {};
    s.regions[1].upper = {1.0f, 1.0f, 1.0f};
    s.regions[1].denominator = {2.0f, 2.0f, 2.0f};  // 0 ≤ x, y, z ≤ 1/2
    s.peak_capacity = 200;
    s.peak_request = 10;
    for (const float tilt : {1e-4f, -1e-4f, 0.0f}) {
        for (int k = 0; k < n3; ++k)
            for (int j = 0; j < n2; ++j)
                for (int i = 0; i < n1; ++i) {
                    auto d = [](float t, float c) { return t - c - std::round(t - c); };
                    const float x = static_cast<float>(i) / n1, y = static_cast<float>(j) / n2, z = static_cast<float>(k) / n3;
                    const float r2 = std::pow(d(x, 0.5f) * 8.48f, 2.0f) + std::pow(d(y, 0.25f) * 5.40f, 2.0f) +
                                     std::pow(d(z, 0.25f) * 6.96f, 2.0f);
                    // The tilt makes the image beyond x = 1/2 (or the one before it) a rounding higher.
                    md.density_grid[static_cast<std::size_t>(i) + static_cast<std::size_t>(n1 * j) + md.plane() * static_cast<std::size_t>(k)] =
                        1000.0f * std::exp(-r2) * (1.0f + tilt * (x - 0.5f));
                }
        int status = 0;
        search_map_peaks(1, status);
        ASSERT_EQ(status, 0) << tilt;
        int near_half = 0;
        for (int p = 0; p < s.map_peak_count; ++p) {
            const auto& pk = s.map_peaks[static_cast<std::size_t>(p)];
            if (std::abs(pk[1] - 0.25f) < 0.05f && std::abs(pk[2] - 0.25f) < 0.05f) {
                ++near_half;
                EXPECT_NEAR(pk[0], 0.5f, 0.01f) << tilt;
            }
        }
        EXPECT_EQ(near_half, 1) << tilt;
    }
}

TEST(PattersonMap, HistogramCutIsExactToOneBinAgainstASort) {
    std::mt19937 rng(7);
    std::normal_distribution<float> dist(0.0f, 3.0f);
    std::vector<float> map(24000);
    for (float& v : map) v = dist(rng);
    std::vector<float> sorted = map;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    auto& s = patterson_module();
    for (long n_high : {1L, 24L, 360L, 600L, 5000L}) {
        cut_levels_from_histogram(map.data(), static_cast<long>(map.size()), n_high);
        const float w = (s.map_max - s.map_min) / 500.0f;
        // The bin of the cut holds the n_high-th largest value.
        const float vk = sorted[static_cast<std::size_t>(n_high - 1)];
        const int bin_of_vk = std::min(static_cast<int>((vk - s.map_min) / w) + 1, 501);
        const float level_bin = (s.upper_cut_level - s.map_min) * 501.0f / (s.map_max - s.map_min) + 0.5f;
        EXPECT_NEAR(level_bin, static_cast<float>(bin_of_vk), 1e-2f) << n_high;
        std::vector<float> cut = map;
        truncate_map(cut.data(), static_cast<long>(cut.size()));
        const auto kept = std::count_if(cut.begin(), cut.end(), [](float v) { return v > 0.0f; });
        const auto above = std::count_if(map.begin(), map.end(), [&](float v) { return v >= s.upper_cut_level && v > 0; });
        EXPECT_EQ(kept, above);
    }
    // A request beyond the map keeps the previous level; a flat map cuts at its value.
    const float previous = s.upper_cut_level;
    cut_levels_from_histogram(map.data(), static_cast<long>(map.size()), 100000);
    EXPECT_EQ(s.upper_cut_level, previous);
    std::vector<float> flat(100, 2.5f);
    cut_levels_from_histogram(flat.data(), 100, 10);
    EXPECT_FLOAT_EQ(s.upper_cut_level, 2.5f);
}

TEST(PattersonMap, ClipWorkMapClearsOnlyNonZeroValuesBelowTheThreshold) {
    install_group({6, 7, 8, 90, 90, 90}, "P 1");
    install_grid(4, 4, 4);
    auto& g = map_density_module().density_grid;
    const std::size_t plane = 16;
    for (std::size_t i = 0; i < 64; ++i) g[i] = static_cast<float>(static_cast<int>(i % 7) - 3);  // -3 .. 3
    g[plane * 4] = -5.0f;  // first work plane
    g[5] = std::nanf("");
    const auto negatives = std::count_if(g.begin(), g.begin() + 64, [](float v) { return v < 0.0f; });
    const auto ones = std::count_if(g.begin(), g.begin() + 64, [](float v) { return v == 1.0f; });
    EXPECT_EQ(clip_work_map(0.0f), 0);
    EXPECT_EQ(clip_work_map(2.0f), negatives + ones);
    EXPECT_EQ(g[plane * 4], -5.0f);
    EXPECT_TRUE(std::isnan(g[5]));
    EXPECT_EQ(std::count(g.begin(), g.begin() + 64, 2.0f), std::count_if(g.begin(), g.begin() + 64, [](float v) { return v == 2.0f; }));
}

/// The listing lines of `write`.
std::vector<std::string> patterson_listing_of(const std::function<void()>& write) {
    const int unit = 76;
    engine_listing().listing_unit = unit;
    std::vector<std::string> lines = testing::capture_unit(unit, write);
    engine_listing().listing_unit = 6;
    return lines;
}

bool patterson_listing_has(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The fixed tables of the procedure are checked before they are filled:
// more operators than the classes hold, more origin images than the
// superposition removes, more Patterson vectors than the list holds; and a
// weighting without a density peak or with a pivot beyond the list leaves
// the map as it is.
TEST(PattersonTrials, FixedTablesAreCheckedBeforeTheyAreFilled) {
    // 49 operators: refused, nothing written past the class tables.
    install_group({6, 7, 8, 90, 90, 90}, "P m m m");
    auto& s = patterson_module();
    while (static_cast<int>(s.sym.ops.size()) < PATTERSON_CLASS_SLOTS + 1) s.sym.ops.push_back(s.sym.ops[0]);
    s.operator_count_total = PATTERSON_CLASS_SLOTS + 1;
    int status = 0;
    const auto classes = patterson_listing_of([&] { build_harker_classes(status); });
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(patterson_listing_has(classes, "49 operators exceed the 48"));
    EXPECT_TRUE(s.harker_list.empty());

    // P m m m's 8 equivalents with a table of 30 origin shifts: 232 images.
    install_group({6, 7, 8, 90, 90, 90}, "P m m m");
    install_grid(24, 24, 24);
    ASSERT_EQ(s.sym.crystal_system, 3);
    for (int i = 1; static_cast<int>(s.sym.origins.size()) < 30; ++i) s.sym.origins.push_back({0.03f * i, 0.0f, 0.0f});
    ASSERT_GE(s.sym.equivalent_count() * (static_cast<int>(s.sym.origins.size()) - 1), PATTERSON_MAX_IMAGES + 1);
    auto& md = map_density_module();
    s.smf_map.assign(md.density_grid.size(), 1.0f);
    s.patterson_map.assign(md.density_grid.size(), 1.0f);
    const auto superposed = patterson_listing_of([&] { superpose_on_peak(0.11f, 0.17f, 0.23f, 0, 1); });
    EXPECT_TRUE(patterson_listing_has(superposed, "only the first 200 origin images are removed"));

    // F m -3 m: 384 vectors a peak; a noisy map has more peaks than 40,000 vectors allow.
    install_group({8, 8, 8, 90, 90, 90}, "F m -3 m");
    install_grid(24, 24, 24);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(1.0f, 100.0f);
    for (float& v : md.density_grid) v = noise(rng);
    s.peak_capacity = 100000;
    const auto vectors = patterson_listing_of([] { expand_patterson_vectors(); });
    EXPECT_TRUE(patterson_listing_has(vectors, "the list is full"));
    EXPECT_LE(s.vector_list.size(), static_cast<std::size_t>(40000));
    EXPECT_FALSE(s.vector_list.empty());

    // A Harker section of a 6-point grid has no point inside its statistics
    // border: nothing is cleared and no value turns non-finite.
    install_group({6, 7, 8, 90, 100, 90}, "P 1 21 1");
    install_grid(6, 6, 6);
    unit_reflections();
    s.peak_capacity = 200;
    int axis = -1, mixed = -1;
    status = 0;
    harker_section_search(axis, mixed, status);
    EXPECT_EQ(s.section_count, 1);
    EXPECT_TRUE(std::all_of(s.patterson_map.begin(), s.patterson_map.end(), [](float v) { return std::isfinite(v); }));

    // The weightings with no density peak, then with a pivot beyond the list.
    install_group({6, 7, 8, 90, 90, 90}, "P 1 21 1");
    install_grid(12, 12, 12);
    s.peak_capacity = 200;
    s.patterson_peaks = {{0.2f, 0.5f, 0.3f, 100.0f, 1.0f}};
    s.patterson_peak_count = 1;
    s.current_pivot_peak = 1;
    std::fill(md.density_grid.begin(), md.density_grid.end(), 0.0f);
    weight_map_by_pivot_pair();
    weight_map_by_vector_groups();
    EXPECT_TRUE(std::all_of(md.density_grid.begin(), md.density_grid.end(), [](float v) { return v == 0.0f; }));
    for (std::size_t i = 0; i < md.density_grid.size(); ++i) md.density_grid[i] = static_cast<float>((i * 7919) % 101);
    const std::vector<float> before = md.density_grid;
    s.current_pivot_peak = 2;
    weight_map_by_pivot_pair();
    weight_map_by_vector_groups();
    EXPECT_EQ(md.density_grid, before);
}

TEST(PattersonTrials, RankWeightsFallByLevelAndKeepTies) {
    auto& s = patterson_module();
    for (int n : {1, 12, 500}) {
        s.refl.resize(n);
        for (int i = 0; i < n; ++i) {
            s.refl.e[static_cast<std::size_t>(i)] = 1.0f;
            s.refl.amplitude[static_cast<std::size_t>(i)] = static_cast<float>((i * 37) % std::max(n / 2, 1));  // ties
        }
        s.refl.amplitude[0] = std::nanf("");
        assign_rank_weights();
        std::vector<std::pair<float, float>> sw;
        for (int i = 0; i < n; ++i) sw.push_back({s.refl.work[static_cast<std::size_t>(i)], s.refl.weight[static_cast<std::size_t>(i)]});
        std::sort(sw.begin(), sw.end(), [](auto a, auto b) { return a.first > b.first; });
        EXPECT_FLOAT_EQ(sw.front().second, 1.0f) << n;
        for (std::size_t i = 1; i < sw.size(); ++i) {
            EXPECT_LE(sw[i].second, sw[i - 1].second) << n;
            if (sw[i].first == sw[i - 1].first) {
                EXPECT_EQ(sw[i].second, sw[i - 1].second) << n;
            }
        }
        if (n == 500) {
            EXPECT_NEAR(sw.back().second, 0.05f, 1e-5f);
        }
    }
    EXPECT_NEAR(s.percentile_levels[19], 0.05f, 1e-5f);
}

TEST(PattersonTrials, HeavinessIndexChoosesTheCycleStrategy) {
    int heaviest = 0;
    // One Z 56 atom in an organic content of mean Z 6.
    EXPECT_NEAR(heaviness_index({{6, 30}, {56, 1}, {1, 40}}, 0, heaviest), 56.0f / 6.0f, 1e-4f);
    EXPECT_EQ(heaviest, 2);
    EXPECT_EQ(heaviness_index({{6, 30}, {56, 1}}, 1, heaviest), 1.0f);
    EXPECT_TRUE(std::isnan(heaviness_index({{56, 1}, {1, 4}}, 0, heaviest)));
    EXPECT_EQ(deconvolution_cycle_count({{21, 1}}, 0), 40);
    EXPECT_EQ(deconvolution_cycle_count({{21, 1}}, 1), 10);
    EXPECT_EQ(deconvolution_cycle_count({{20, 1}}, 1), 8);
    const std::vector<float> want = {0.025f, 0.075f, 0.025f, 0.075f, 0.025f, 0.075f};
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(percmap_of_cycle(c, true), 0.015f);
        EXPECT_EQ(percmap_of_cycle(c, false), 0.025f);
    }
    for (int c = 10; c < 40; ++c) EXPECT_EQ(percmap_of_cycle(c, true), want[static_cast<std::size_t>((c - 10) / 5)]) << c;
}

}  // namespace
}  // namespace zarn
