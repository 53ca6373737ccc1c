// Peak labelling: map peaks of known structures, heights proportional to Z,
// interpreted in terms of the cell content's species, with bonds and classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "reciprocal/maincl.h"
#include "reciprocal/trial_store.h"
#include "store/data_modules.h"
#include "store/list_store.h"
#include "base/base2_capture.h"
#include "reciprocal_test_support.h"

namespace zarn {
namespace {

struct peak {
    float x, y, z, height, occupancy;
};

/// Peaks into the working arrays, every one coded so that the labelling runs.
void load_peaks(const std::vector<peak>& peaks, int code = 1) {
    atomi_state& w = atomi_module();
    alloc_atomi_arrays(1);
    w.work_atom_count = static_cast<int>(peaks.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        w.work_coords[i] = {peaks[i].x, peaks[i].y, peaks[i].z, peaks[i].height, peaks[i].occupancy};
        w.work_element_code[i] = code;
        w.work_b[i] = 3.0f;
    }
    maincl_release();
}

std::string symbol_of_peak(int p) {
    const int sp = species_of_result_code(maincl_module().izpk[static_cast<std::size_t>(p - 1)]);
    if (sp < 1) return "-";
    return std::string(current_crystal().job_species(sp).symbol_text());
}

/// The sites of PbSO4 (Pnma) read by gemmi: label, x, y, z, Z, multiplicity;
/// then the S-O distances and O-S-O angles of the sulphate group.
struct pbso4_oracle {
    std::vector<std::string> labels;
    std::vector<peak> peaks;
    std::vector<double> so_distances, oso_angles;
};

pbso4_oracle read_pbso4() {
    const std::string cif = (testing::shared_data() / "powder" / "pbso4" / "PbSO4-Wyckoff.cif").string();
    const std::string out = testing::run_python(R"(
import gemmi, itertools
st = gemmi.read_small_structure(')" + cif + R"(')
ns = gemmi.NeighborSearch(st, 3.0).populate()
for s in st.sites:
    mult = sum(1 for a in st.get_all_unit_cell_sites() if a.label == s.label)
    print('site', s.label, s.fract.x, s.fract.y, s.fract.z, s.element.atomic_number, mult)
s = [x for x in st.sites if x.label == 'S'][0]
pos = st.cell.orthogonalize(s.fract)
os_ = []
for m in ns.find_site_neighbors(s, min_dist=0.1, max_dist=1.8):
    os_.append(st.cell.orthogonalize(m.to_site(st).fract))
near = []
for a in st.get_all_unit_cell_sites():
    if a.type_symbol != 'O': continue
    for t in itertools.product((-1,0,1), repeat=3):
        f = gemmi.Fractional(a.fract.x+t[0], a.fract.y+t[1], a.fract.z+t[2])
        p = st.cell.orthogonalize(f)
        if 0.1 < p.dist(pos) < 1.8: near.append(p)
for p in near: print('dist', p.dist(pos))
for p, q in itertools.combinations(near, 2):
    print('angle', gemmi.calculate_angle(p, pos, q) * 57.29577951308232)
)");
    pbso4_oracle o;
    std::istringstream in(out);
    for (std::string tag; in >> tag;) {
        if (tag == "site") {
            std::string label;
            double x, y, z, zn, mult;
            in >> label >> x >> y >> z >> zn >> mult;
            o.labels.push_back(label);
            o.peaks.push_back({float(x), float(y), float(z), float(10 * zn), float(mult / 8.0)});
        } else if (tag == "dist") {
            double d;
            in >> d;
            o.so_distances.push_back(d);
        } else if (tag == "angle") {
            double a;
            in >> a;
            o.oso_angles.push_back(a);
        }
    }
    return o;
}

TEST(PeakLabelling, PbSO4PeaksGiveLeadSulphurOxygenAndOneSulphateTetrahedron) {
    testing::install_crystal({8.48f, 5.398f, 6.958f, 90, 90, 90}, "P n m a", "Pb4 S4 O16");
    const pbso4_oracle o = read_pbso4();
    ASSERT_EQ(o.peaks.size(), 5u);
    ASSERT_EQ(o.so_distances.size(), 4u);  // the oracle sees one tetrahedron
    // Strongest first, as the map search leaves them; small position noise.
    std::vector<int> order{0, 1, 2, 3, 4};
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return o.peaks[static_cast<std::size_t>(a)].height * o.peaks[static_cast<std::size_t>(a)].occupancy >
               o.peaks[static_cast<std::size_t>(b)].height * o.peaks[static_cast<std::size_t>(b)].occupancy;
    });
    std::vector<peak> peaks;
    std::vector<std::string> truth;
    const float noise[5] = {0.002f, -0.003f, 0.001f, -0.002f, 0.003f};
    for (std::size_t k = 0; k < order.size(); ++k) {
        peak p = o.peaks[static_cast<std::size_t>(order[k])];
        p.x += noise[k];
        p.z -= noise[k];
        peaks.push_back(p);
        truth.push_back(o.labels[static_cast<std::size_t>(order[k])]);
    }
    // A weak spurious peak last, in the largest void of the structure (2.07 A
    // from every atom, gemmi): it must not take part in the sulphate.
    peaks.push_back({0.425f, 0.25f, 0.525f, 60.0f, 1.0f});
    load_peaks(peaks);
    label_peaks_with_maincl(1, 0);
    const maincl_state& s = maincl_module();
    ASSERT_EQ(s.status, 0);
    // Species by peak.
    for (int p = 1; p <= 5; ++p) {
        const std::string want = truth[static_cast<std::size_t>(p - 1)].substr(0, truth[static_cast<std::size_t>(p - 1)][0] == 'O' ? 1 : 2);
        EXPECT_EQ(symbol_of_peak(p), want == "S" ? "S" : want) << "peak " << p;
    }
    // The sulphur peak sees four oxygen copies at the oracle's distances,
    // with tetrahedral angles between them.
    int sulphur = 0;
    for (int p = 1; p <= 5; ++p)
        if (truth[static_cast<std::size_t>(p - 1)] == "S") sulphur = p;
    ASSERT_GT(sulphur, 0);
    std::vector<double> d;
    std::vector<std::array<float, 3>> arms;
    const int so4 = class_of_code(s.mclus[static_cast<std::size_t>(sulphur - 1)]);
    for (int pos : s.accepted[static_cast<std::size_t>(sulphur - 1)]) {
        const auto& c = s.contacts[static_cast<std::size_t>(sulphur - 1)][static_cast<std::size_t>(pos)];
        const int m = s.mclus[static_cast<std::size_t>(c.peak - 1)];
        if (m < 300 || class_of_code(m) != so4) continue;
        EXPECT_EQ(symbol_of_peak(c.peak), "O");
        d.push_back(c.distance);
        arms.push_back(c.diff);
    }
    ASSERT_EQ(d.size(), 4u);
    std::vector<double> want = o.so_distances;
    std::sort(d.begin(), d.end());
    std::sort(want.begin(), want.end());
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(d[k], want[k], 0.08);
    for (std::size_t a = 0; a < 4; ++a)
        for (std::size_t b = a + 1; b < 4; ++b) {
            const float c = metric_dot(arms[a], arms[b]) / std::sqrt(metric_dot(arms[a], arms[a]) * metric_dot(arms[b], arms[b]));
            EXPECT_NEAR(std::acos(c) * 57.29578, 109.5, 6.0);
        }
    // One class holds the sulphate; its bonds are the three distinct S-O pairs.
    const int so4_class = class_of_code(s.mclus[static_cast<std::size_t>(sulphur - 1)]);
    EXPECT_GE(s.mclus[static_cast<std::size_t>(sulphur - 1)], 300);
    const atomi_state& w = atomi_module();
    ASSERT_GE(w.work_bond_pairs[0], 3);
    int so_bonds = 0;
    for (int b = 0; b < w.work_bond_pairs[0]; ++b) {
        const int i = w.work_bond_pairs[1 + 3 * static_cast<std::size_t>(b)];
        const int j = w.work_bond_pairs[2 + 3 * static_cast<std::size_t>(b)];
        EXPECT_LT(i, j);
        if (i == sulphur || j == sulphur) {
            ++so_bonds;
            EXPECT_EQ(symbol_of_peak(i == sulphur ? j : i), "O");
        }
    }
    EXPECT_EQ(so_bonds, 3);
    for (int p = 1; p <= 5; ++p)
        if (truth[static_cast<std::size_t>(p - 1)][0] == 'O') {
            EXPECT_EQ(class_of_code(s.mclus[static_cast<std::size_t>(p - 1)]), so4_class);
            // The oxygen was moved onto the copy bonded to the sulphur.
            std::array<float, 3> v{};
            for (int k = 0; k < 3; ++k)
                v[static_cast<std::size_t>(k)] = w.work_coords[static_cast<std::size_t>(p - 1)][static_cast<std::size_t>(k)] -
                                                 w.work_coords[static_cast<std::size_t>(sulphur - 1)][static_cast<std::size_t>(k)];
            EXPECT_LT(std::sqrt(metric_dot(v, v)), 1.6f) << "peak " << p;
        }
    EXPECT_TRUE(s.mclus[5] < 300 || class_of_code(s.mclus[5]) != so4_class) << s.mclus[5];
    // The bond distances kept for the Fourier procedure.
    ASSERT_EQ(s.conndst.size(), static_cast<std::size_t>(w.work_bond_pairs[0]));
    for (const auto& b : s.conndst) EXPECT_NEAR(b[2], 1.47, 0.08);
}


/// Peaks at Cartesian positions (A) of a cubic P1 cell of edge 20 A.
std::vector<peak> cubic_peaks(const std::vector<std::array<float, 4>>& at) {
    std::vector<peak> out;
    for (const auto& a : at) out.push_back({a[0] / 20.0f, a[1] / 20.0f, a[2] / 20.0f, a[3], 1.0f});
    return out;
}

TEST(PeakLabelling, ClassesOfAChainAndTheHeightShare) {
    // A zigzag chain of twelve carbon peaks (C-C 1.53 A, 110.7 degrees) and
    // three weaker peaks far from everything: one class, the three dropped.
    testing::install_crystal({20, 20, 20, 90, 90, 90}, "P 1", "C15");
    std::vector<std::array<float, 4>> at;
    for (int i = 0; i < 12; ++i) at.push_back({3.0f + 1.26f * static_cast<float>(i), 5.0f + (i % 2 ? 0.87f : 0.0f), 5.0f, 600});
    for (int i = 0; i < 3; ++i) at.push_back({4.0f + 5.0f * static_cast<float>(i), 14.0f, 14.0f, 500});
    load_peaks(cubic_peaks(at));
    label_peaks_with_maincl(1, 0);
    const maincl_state& s = maincl_module();
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.nclass, 1);
    EXPECT_EQ(s.class_sizes[1], 12);
    for (int p = 1; p <= 12; ++p) EXPECT_EQ(s.mclus[static_cast<std::size_t>(p - 1)], 301) << "peak " << p;
    for (int p = 13; p <= 15; ++p) EXPECT_LT(s.mclus[static_cast<std::size_t>(p - 1)], 100) << "peak " << p;
    const float r = 500.0f / 600.0f;
    EXPECT_NEAR(s.height_share, 12.0f / (12.0f + 3.0f * r * r), 1e-5f);
}

/// The zigzag chain of twelve carbon peaks and three weak isolated peaks.
std::vector<peak> chain_with_isolated_peaks() {
    std::vector<std::array<float, 4>> at;
    for (int i = 0; i < 12; ++i) at.push_back({3.0f + 1.26f * static_cast<float>(i), 5.0f + (i % 2 ? 0.87f : 0.0f), 5.0f, 600});
    for (int i = 0; i < 3; ++i) at.push_back({4.0f + 5.0f * static_cast<float>(i), 14.0f, 14.0f, 500});
    return cubic_peaks(at);
}

TEST(PeakLabelling, TrialRowsRecordTheClassesOfATrialRun) {
    testing::install_crystal({20, 20, 20, 90, 90, 90}, "P 1", "C15");
    trial_store_release();
    trial_store_state& ts = trial_store_module();
    struct row {
        int quiet_sdirect, trial;
        bool recorded;
    };
    for (const row& r : {row{1, 4, true}, row{0, 5, false}, row{1, 0, false}, row{1, TRIAL_FRAGMENT_TRIALS + 1, false}}) {
        SCOPED_TRACE(r.trial);
        load_peaks(chain_with_isolated_peaks());
        maincl_module().controls.quiet_sdirect = r.quiet_sdirect;
        ts.chosen_trial = r.trial;
        label_peaks_with_maincl(1, 0);
        ASSERT_EQ(maincl_module().status, 0);
        const bool has = r.trial >= 1 && ts.trial_frag_count.size() >= static_cast<std::size_t>(r.trial);
        EXPECT_EQ(has, r.recorded);
        if (!r.recorded) continue;
        EXPECT_EQ(ts.trial_frag_count[static_cast<std::size_t>(r.trial - 1)], 1);
        EXPECT_EQ(ts.trial_frag_sizes[static_cast<std::size_t>(r.trial - 1)][0], 12);
        EXPECT_EQ(ts.trial_frag_sizes[static_cast<std::size_t>(r.trial - 1)][1], 0);
    }
    trial_store_release();
}

TEST(PeakLabelling, ListingItemsFollowThePrintLevel) {
    testing::install_crystal({20, 20, 20, 90, 90, 90}, "P 1", "C15");
    auto run = [](int level) {
        load_peaks(chain_with_isolated_peaks());
        return testing::capture_unit(6, [&] { label_peaks_with_maincl(2, level); });
    };
    auto has = [](const std::vector<std::string>& lines, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    const std::string dashes = " " + std::string(78, '-');
    struct item {
        const char* text;
        int from_level;  // the lowest print level that writes it
    };
    const std::vector<item> items = {
        {"Assumed atomic parameters and limits for interatomic bonds and angles", 2},
        {"   C    0.760       1.17      1.93      85.00    180.00         6", 2},
        {"  interpeak distances up to  2.40", 2},
        {"   2)    1( 1)  1.53    3( 1)  1.53", 2},
        {"  Tentative of peak labelling in terms of atomic species", 3},
        {"    1        15      C                    C        85. - 180.", 3},
        {"     1    (1.22 -1.82 )", 3},
        {"  accepted distances in this interpretation ", 3},
        {" --------------------- overall plot of the structure  -------------------------", 1},
        {" ------------ projection on l.s.q. plane ---- scale :  2.50 cms/a  ------------", 1},
    };
    for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(level);
        const auto lines = run(level);
        EXPECT_TRUE(has(lines, dashes));
        for (const item& it : items) EXPECT_EQ(has(lines, it.text), level >= it.from_level) << it.text;
        // The overall plot at 2.5 cm/A suppresses the plot of the fragment.
        EXPECT_FALSE(has(lines, "partial plot for fragment"));
    }
    // The plot: the chain runs down the page, peak 1 on the first line, bond points between.
    const auto lines = run(1);
    const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("scale :") != std::string::npos; });
    ASSERT_TRUE(at + 5 < lines.end());
    EXPECT_EQ(at[4].find_first_not_of(' '), at[4].find('1'));
    EXPECT_NE(at[5].find('*'), std::string::npos);
    // Print level 0: no listing items, no plot.
    const auto none = run(0);
    EXPECT_FALSE(has(none, dashes));
    EXPECT_FALSE(has(none, "overall plot"));
}

TEST(PeakLabelling, CoordinationChoiceRefusesAnImpossibleAngle) {
    // A tetrahedral carbon with four neighbours at 1.53 A and a weaker peak at
    // 1.53 A from the centre and from neighbour 1 (a 60 degree angle at both):
    // the choice keeps the tetrahedron and excludes the weak peak.
    testing::install_crystal({20, 20, 20, 90, 90, 90}, "P 1", "C6");
    const float d = 1.53f / std::sqrt(3.0f);
    const std::array<float, 3> c0{10, 10, 10};
    std::vector<std::array<float, 4>> at{{c0[0], c0[1], c0[2], 600}};
    const std::vector<std::array<float, 3>> dirs{{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    for (const auto& v : dirs) at.push_back({c0[0] + d * v[0], c0[1] + d * v[1], c0[2] + d * v[2], 600});
    // The weak peak: in the plane of the centre, neighbour 1 and the z axis, 60 degrees from neighbour 1.
    const std::array<float, 3> u{1 / std::sqrt(3.0f), 1 / std::sqrt(3.0f), 1 / std::sqrt(3.0f)};
    std::array<float, 3> w{-u[0] * u[2], -u[1] * u[2], 1 - u[2] * u[2]};
    const float wn = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    std::array<float, 4> x{};
    for (int k = 0; k < 3; ++k)
        x[static_cast<std::size_t>(k)] = c0[static_cast<std::size_t>(k)] +
                                         1.53f * (0.5f * u[static_cast<std::size_t>(k)] +
                                                  0.8660254f * w[static_cast<std::size_t>(k)] / wn);
    x[3] = 300;
    at.push_back(x);
    load_peaks(cubic_peaks(at));
    label_peaks_with_maincl(1, 0);
    const maincl_state& s = maincl_module();
    ASSERT_EQ(s.status, 0);
    for (int p = 1; p <= 5; ++p) EXPECT_EQ(s.mclus[static_cast<std::size_t>(p - 1)], 301) << "peak " << p;
    // Excluded because of peak 2 (the neighbour it makes the 60 degree angle with), class 1.
    EXPECT_EQ(s.mclus[5], -201);
    EXPECT_LT(s.izpk[5], 0);
    EXPECT_EQ(s.class_sizes[1], 5);
}

TEST(PeakLabelling, FluorapatitePeaksGiveHeavyAndLightGroupsAndPhosphateTetrahedra) {
    // The sites of FAP.EXP (P63/m) as peaks, heights 10 Z, occupancies from
    // gemmi's multiplicities; gemmi's P-O distances of the phosphate.
    const std::string exp = (testing::shared_data() / "powder/fluorapatite/FAP.EXP").string();
    const std::string out = testing::run_python(R"(
import gemmi
st = gemmi.SmallStructure()
st.cell = gemmi.UnitCell(9.371724, 9.371724, 6.885867, 90, 90, 120)
st.spacegroup_hm = 'P 63/m'
for line in open(')" + exp + R"('):
    if line.startswith('CRS1  AT') and line[11] == 'A':
        w = line[14:].split()
        s = gemmi.SmallStructure.Site()
        s.type_symbol = w[0].capitalize()
        s.label = s.type_symbol + str(len(st.sites) + 1)
        s.element = gemmi.Element(s.type_symbol)
        s.fract = gemmi.Fractional(float(w[1]), float(w[2]), float(w[3]))
        s.occ = 1.0
        st.add_site(s)
st.setup_cell_images()
for s in st.sites:
    mult = sum(1 for a in st.get_all_unit_cell_sites() if a.label == s.label)
    print('site', s.label, s.fract.x, s.fract.y, s.fract.z, s.element.atomic_number, mult)
ns = gemmi.NeighborSearch(st, 3.0).populate()
p = [x for x in st.sites if x.element.name == 'P'][0]
for m in ns.find_site_neighbors(p, min_dist=0.1, max_dist=1.8):
    print('dist', st.cell.orthogonalize(m.to_site(st).fract).dist(st.cell.orthogonalize(p.fract)))
)");
    std::vector<peak> sites;
    std::vector<std::string> symbols;
    std::vector<double> po;
    std::istringstream in(out);
    for (std::string tag; in >> tag;) {
        if (tag == "site") {
            std::string label;
            double x, y, z, zn, mult;
            in >> label >> x >> y >> z >> zn >> mult;
            sites.push_back({float(x), float(y), float(z), float(10 * zn), float(mult / 12.0)});
            symbols.push_back(zn == 20 ? "Ca" : zn == 15 ? "P" : zn == 9 ? "F" : "O");
        } else if (tag == "dist") {
            double d;
            in >> d;
            po.push_back(d);
        }
    }
    ASSERT_EQ(sites.size(), 7u);
    ASSERT_EQ(po.size(), 4u);  // the oracle sees one tetrahedron
    for (const bool noisy : {false, true}) {
        SCOPED_TRACE(noisy ? "position noise" : "clean peaks");
        // Highest first, as a map search leaves them.
        std::vector<std::size_t> order{0, 1, 2, 3, 4, 5, 6};
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return sites[a].height > sites[b].height; });
        std::vector<peak> peaks;
        std::vector<std::string> truth;
        const float noise[7] = {0.002f, -0.003f, 0.001f, -0.002f, 0.003f, -0.001f, 0.002f};
        for (std::size_t k : order) {
            peak q = sites[k];
            if (noisy) {
                q.x += noise[peaks.size()];
                q.z -= noise[peaks.size()];
            }
            peaks.push_back(q);
            truth.push_back(symbols[k]);
        }
        testing::install_crystal({9.371724f, 9.371724f, 6.885867f, 90, 90, 120}, "P 63/m", "Ca10 P6 O24 F2");
        load_peaks(peaks);
        label_peaks_with_maincl(1, 0);
        const maincl_state& s = maincl_module();
        ASSERT_EQ(s.status, 0);
        // Ca and P (Z ratio 1.33) and F and O are too close for a break by height
        // ratio (it needs 1.35): the heavy peaks form one group, assigned P, the
        // light ones another, assigned O.
        int phosphorus = 0;
        for (int p = 1; p <= 7; ++p) {
            const std::string& t = truth[static_cast<std::size_t>(p - 1)];
            const bool heavy = t == "Ca" || t == "P";
            EXPECT_EQ(s.peak_group[static_cast<std::size_t>(p - 1)], heavy ? 1 : 2) << "peak " << p;
            EXPECT_EQ(symbol_of_peak(p), heavy ? "P" : "O") << "peak " << p;
            if (t == "P") phosphorus = p;
        }
        EXPECT_EQ(s.group_count, 2);
        ASSERT_GT(phosphorus, 0);
        // The phosphorus peak's class holds four oxygen copies at the oracle's
        // distances, with tetrahedral angles between them.
        const int cls = class_of_code(s.mclus[static_cast<std::size_t>(phosphorus - 1)]);
        EXPECT_GE(s.mclus[static_cast<std::size_t>(phosphorus - 1)], 300);
        std::vector<double> d;
        std::vector<std::array<float, 3>> arms;
        for (int pos : s.accepted[static_cast<std::size_t>(phosphorus - 1)]) {
            const auto& c =
                s.contacts[static_cast<std::size_t>(phosphorus - 1)][static_cast<std::size_t>(pos)];
            const int m = s.mclus[static_cast<std::size_t>(c.peak - 1)];
            if (m < 300 || class_of_code(m) != cls) continue;
            EXPECT_EQ(symbol_of_peak(c.peak), "O");
            d.push_back(c.distance);
            arms.push_back(c.diff);
        }
        ASSERT_EQ(d.size(), 4u);
        std::sort(d.begin(), d.end());
        std::sort(po.begin(), po.end());
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(d[k], po[k], noisy ? 0.05 : 1e-3);
        for (std::size_t a = 0; a < 4; ++a)
            for (std::size_t b = a + 1; b < 4; ++b) {
                const float c = metric_dot(arms[a], arms[b]) /
                                std::sqrt(metric_dot(arms[a], arms[a]) * metric_dot(arms[b], arms[b]));
                EXPECT_NEAR(std::acos(c) * 57.29578, 109.5, 8.0);
            }
    }
    // Peaks that name their species (mode 4): one group for each species, and
    // every peak keeps its own of the four.
    testing::install_crystal({9.371724f, 9.371724f, 6.885867f, 90, 90, 120}, "P 63/m", "Ca10 P6 O24 F2");
    load_peaks(sites);
    const element_list& sp = current_crystal().job_species;
    for (std::size_t k = 0; k < sites.size(); ++k)
        for (int j = 1; j <= element_count(sp); ++j)
            if (sp(j).symbol_text() == symbols[k]) atomi_module().work_element_code[k] = j;
    label_peaks_with_maincl(4, 0);
    const maincl_state& s = maincl_module();
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.group_count, 4);
    int phosphate_oxygens = 0;
    for (int p = 1; p <= 7; ++p) {
        EXPECT_EQ(symbol_of_peak(p), symbols[static_cast<std::size_t>(p - 1)]) << "peak " << p;
        if (symbols[static_cast<std::size_t>(p - 1)] != "P") continue;
        for (int pos : s.accepted[static_cast<std::size_t>(p - 1)]) {
            const auto& c = s.contacts[static_cast<std::size_t>(p - 1)][static_cast<std::size_t>(pos)];
            if (symbol_of_peak(c.peak) == "O" && c.distance < 1.7f) ++phosphate_oxygens;
        }
    }
    EXPECT_EQ(phosphate_oxygens, 4);
}

/// Two sulphate-like groups in P1: a small cell with peaks strongest first.
std::vector<peak> two_tetrahedra() {
    // S at the centres, O at 1.47 Å along the tetrahedral directions (cubic 10 Å cell).
    std::vector<peak> out;
    const float r = 1.47f / std::sqrt(3.0f) / 10.0f;
    for (float cx : {0.25f, 0.75f}) out.push_back({cx, 0.5f, 0.5f, 160, 1});
    for (float cx : {0.25f, 0.75f})
        for (auto d : std::vector<std::array<float, 3>>{{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}})
            out.push_back({cx + r * d[0], 0.5f + r * d[1], 0.5f + r * d[2], 80, 1});
    return out;
}

TEST(PeakLabelling, LeavesTheListStoreWorkspaceAlone) {
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1", "S2 O8");
    auto& ws = data_modules().workspace;
    ws.data.assign(4096, 0);
    for (std::size_t k = 0; k < ws.data.size(); ++k) ws.data[k] = static_cast<std::int32_t>(k * 7 + 1);
    ws.present = true;
    ws.rows = 4096;
    const std::vector<std::int32_t> before = ws.data;
    list_store().ws_next_free = 777;
    load_peaks(two_tetrahedra());
    label_peaks_with_maincl(1, 0);
    EXPECT_EQ(maincl_module().status, 0);
    EXPECT_EQ(ws.data, before);
    EXPECT_EQ(list_store().ws_next_free, 777);
    // Two classes of five peaks: four S-O bonds each.
    EXPECT_EQ(maincl_module().nclass, 2);
    EXPECT_EQ(atomi_module().work_bond_pairs[0], 8);
    data_modules().workspace = {};
    list_store().ws_next_free = 1;
}

TEST(PeakLabelling, EntryRefusalsAndCentring) {
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1", "S2 O8");
    // No peaks: the message, nothing else.
    load_peaks({});
    label_peaks_with_maincl(1, 0);
    EXPECT_EQ(maincl_module().status, 0);
    // One coded peak: conn(1) = -1.
    auto peaks = two_tetrahedra();
    load_peaks(peaks, 0);
    atomi_module().work_element_code[0] = 1;
    label_peaks_with_maincl(1, 0);
    EXPECT_EQ(atomi_module().work_bond_pairs[0], -1);
    // Mode 4 scales plain species positions by 100; mode 1 leaves them.
    load_peaks(peaks, 2);
    atomi_module().work_element_code[0] = 1;
    atomi_module().work_element_code[1] = 1;
    label_peaks_with_maincl(4, 0);
    EXPECT_EQ(atomi_module().work_element_code[0], 100);
    EXPECT_EQ(atomi_module().work_element_code[2], 200);
    load_peaks(peaks, 3);
    label_peaks_with_maincl(1, 0);
    EXPECT_EQ(atomi_module().work_element_code[0], 3);
    // A model whose mean x is 1.7 moves by -1 in x; a mean y of 0.5 stays.
    for (auto& p : peaks) p.x += 1.45f;
    load_peaks(peaks);
    label_peaks_with_maincl(1, 0);
    EXPECT_NEAR(atomi_module().work_coords[0][0], 0.70f, 1e-5f);
    EXPECT_NEAR(atomi_module().work_coords[0][1], 0.5f, 1e-5f);
}

TEST(PeakLabelling, AChangedFixedPeakEndsTheStepInError) {
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1", "S2 O8");
    load_peaks(two_tetrahedra());
    // Given bonds with a negative block value: the labelling sets it to 0,
    // which the fixed-peak check must report instead of ending the process.
    atomi_state& w = atomi_module();
    w.work_bond_pairs[0] = 1;
    w.work_bond_pairs[1] = 1;
    w.work_bond_pairs[2] = 3;
    w.work_bond_pairs[3] = 1;
    maincl_module().kblock.assign(10, 1);
    maincl_module().kblock[4] = -1;
    label_peaks_with_maincl(1, 0);
    EXPECT_EQ(maincl_module().status, -1);
    // Fixed peaks that keep their places pass.
    load_peaks(two_tetrahedra());
    w.work_bond_pairs[0] = 1;
    w.work_bond_pairs[1] = 1;
    w.work_bond_pairs[2] = 3;
    w.work_bond_pairs[3] = 1;
    maincl_module().kblock.assign(10, 1);
    label_peaks_with_maincl(1, 0);
    EXPECT_EQ(maincl_module().status, 0);
}

TEST(PeakLabelling, AGivenBondWidensItsPairsWindowByItsCode) {
    // The two S of the tetrahedra are 5 A apart, far beyond any S-S bond.
    // Given as a bond with code 40 (d^2 limit + 20 A^2) between fixed peaks,
    // the pair becomes a contact; with code 1 (+0.5 A^2) it does not.
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1", "S2 O8");
    const auto s_contact = [](int code) {
        load_peaks(two_tetrahedra());
        atomi_state& w = atomi_module();
        w.work_bond_pairs[0] = 1;
        w.work_bond_pairs[1] = 1;
        w.work_bond_pairs[2] = 2;
        w.work_bond_pairs[3] = code;
        maincl_module().kblock.assign(10, 1);
        label_peaks_with_maincl(1, 0);
        EXPECT_EQ(maincl_module().status, 0);
        const auto& record = maincl_module().contacts.at(0);
        return std::any_of(record.begin(), record.end(), [](const maincl_contact& c) {
            return c.peak == 2 && std::fabs(c.distance - 5.0f) < 1e-3f;
        });
    };
    EXPECT_TRUE(s_contact(40));
    EXPECT_FALSE(s_contact(1));
}

TEST(PeakLabelling, CodesAndAngleLimits) {
    for (auto [code, cls, state] : std::vector<std::array<int, 3>>{{312, 12, 3}, {-312, 12, -3}, {12, 12, 0}, {-1205, 5, -12}, {99, 99, 0}}) {
        EXPECT_EQ(class_of_code(code), cls) << code;
        EXPECT_EQ(state_of_code(code), state) << code;
    }
    maincl_state& s = maincl_module();
    s.group_count = 2;
    s.group_kind[0] = 1;
    s.group_kind[1] = 2;
    s.peak_group = {1, 2};
    s.angle_min = {55, 85, 55};
    s.angle_max = {180, 180, 180};
    struct row { int peak; float angle; bool accepted; };
    for (const row& r : std::vector<row>{{2, 84.9f, false}, {2, 85.0f, true}, {2, 180.0f, true}, {1, 54.9f, false},
                                         {1, 55.0f, true}, {1, 200.0f, true}, {1, 310.0f, false}})
        EXPECT_EQ(check_peak_angle(r.peak, r.angle) > 0, r.accepted) << r.peak << " " << r.angle;
}

TEST(PeakLabelling, HeavySpeciesBreakTheGroupsWhereTheHeightsFall) {
    // BaTiO3-like content in P1 (one formula unit), heights ∝ Z:
    // Ba 56 / Ti 22 = 2.545 > 1.35, expected height ratio 1.732.
    testing::install_crystal({4, 4, 4, 90, 90, 90}, "P 1", "Ba1 Ti1 O3");
    load_peaks({{0, 0, 0, 560, 1}, {0.5f, 0.5f, 0.5f, 220, 1}, {0.5f, 0.5f, 0, 80, 1}, {0.5f, 0, 0.5f, 80, 1},
                {0, 0.5f, 0.5f, 80, 1}});
    int too_few = 0, new_mode = 0;
    ASSERT_TRUE(maincl_setup(1, 0, too_few, new_mode));
    int rows = 0;
    group_peaks_by_content(rows);
    const maincl_state& s = maincl_module();
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(s.heavy_count, 2);
    EXPECT_NEAR(s.species_limits[0][3], 56.0f / 22.0f, 1e-5f);
    ASSERT_EQ(s.group_count, 3);
    EXPECT_EQ(s.group_kind[0], 1);
    EXPECT_EQ(s.group_last_peak[0], 1);
    EXPECT_EQ(s.group_kind[1], 1);
    EXPECT_EQ(s.group_first_peak[1], 2);
    EXPECT_EQ(s.group_last_peak[1], 2);
    EXPECT_EQ(s.group_kind[2], 2);
    EXPECT_EQ(s.group_last_peak[2], 5);
    EXPECT_EQ(s.heavy_peak_limit, 2);
    EXPECT_EQ(std::vector<int>(s.peak_group.begin(), s.peak_group.end()), (std::vector<int>{1, 2, 3, 3, 3}));
    // Neutrons: no heavy rows, one group holding everything, heavy by Z > 18.
    testing::job().radiation = 1;
    ASSERT_TRUE(maincl_setup(1, 0, too_few, new_mode));
    group_peaks_by_content(rows);
    EXPECT_EQ(s.heavy_count, 0);
    EXPECT_EQ(s.group_count, 1);
    EXPECT_EQ(s.group_kind[0], 1);
    testing::job().radiation = 0;
}

TEST(PeakLabelling, ContactsFindEveryCopyAtItsNearestImage) {
    // P2_1 2_1 2_1: the copies of one peak next to another, against the
    // shortest image distance of every gemmi copy.
    testing::install_crystal({6, 7, 8, 90, 90, 90}, "P 21 21 21", "C8");
    load_peaks({{0.1f, 0.2f, 0.3f, 100, 1}, {0.15f, 0.35f, 0.2f, 100, 1}});
    int too_few = 0, new_mode = 0;
    ASSERT_TRUE(maincl_setup(1, 0, too_few, new_mode));
    maincl_module().bond_dist_max_sq = 36.0f;
    maincl_module().bond_dist_min_sq = 0.0f;
    std::vector<maincl_contact> found;
    ASSERT_TRUE(find_symmetry_contacts(1, 2, true, found));
    const std::string out = testing::run_python(R"(
import gemmi, itertools
cell = gemmi.UnitCell(6, 7, 8, 90, 90, 90)
ops = gemmi.find_spacegroup_by_name('P 21 21 21').operations()
a = cell.orthogonalize(gemmi.Fractional(0.1, 0.2, 0.3))
for op in ops:
    f = op.apply_to_xyz([0.15, 0.35, 0.2])
    d = min(a.dist(cell.orthogonalize(gemmi.Fractional(f[0]+i, f[1]+j, f[2]+k)))
            for i, j, k in itertools.product(range(-2, 3), repeat=3))
    if d <= 6.0: print(d)
)");
    std::vector<double> want = testing::numbers_of(out), got;
    for (const auto& c : found) {
        got.push_back(c.distance);
        // The copy lies at the stated distance from peak 1.
        const std::array<float, 3> v{0.1f - c.position[0], 0.2f - c.position[1], 0.3f - c.position[2]};
        EXPECT_NEAR(std::sqrt(metric_dot(v, v)), c.distance, 1e-4f);
        EXPECT_EQ(std::abs(c.code) % 10, 1);
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-3);
}


TEST(PeakLabelling, BoxedContactSearchKeepsEveryPairsContactsInOrder) {
    // Oblique cells large enough for several boxes per edge: the contact
    // records of the labelling equal the pair-by-pair search over every copy.
    struct row {
        cell6 cell;
        const char* group;
    };
    for (const row& r : {row{{13.1f, 11.4f, 14.2f, 71.0f, 108.5f, 97.0f}, "P -1"},
                         row{{18.3f, 9.7f, 15.6f, 90.0f, 117.0f, 90.0f}, "C 1 2/c 1"},
                         row{{7.3f, 7.3f, 21.0f, 90.0f, 90.0f, 120.0f}, "R -3 :H"}}) {
        SCOPED_TRACE(r.group);
        testing::install_crystal(r.cell, r.group, "C60 O20");
        std::vector<peak> peaks;
        unsigned seed = 7;
        auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<float>((seed >> 8) % 10000) / 10000.0f;
        };
        // Forty scattered peaks and twenty partners about 1.5 A from them.
        for (int k = 0; k < 40; ++k) peaks.push_back({next(), next(), next(), 100.0f - k, 1.0f});
        for (int k = 0; k < 20; ++k) {
            const peak& p = peaks[static_cast<std::size_t>(k)];
            peaks.push_back({p.x + 1.4f / r.cell[0], p.y + 0.3f / r.cell[1], p.z - 0.2f / r.cell[2], 50.0f - k, 1.0f});
        }
        // A first run gives the distance window the groups set for the search.
        int too_few = 0, new_mode = 0, nfixed = 0;
        auto start = [&] {
            load_peaks(peaks);
            ASSERT_TRUE(maincl_setup(1, 0, too_few, new_mode));
        };
        start();
        label_peak_species(1, nfixed);
        maincl_state& s = maincl_module();
        const float dmin2 = s.bond_dist_min_sq, dmax2 = std::max(s.bond_dist_max_sq, 5.76f);
        start();
        s.bond_dist_min_sq = dmin2;
        s.bond_dist_max_sq = dmax2;
        const int np = static_cast<int>(peaks.size());
        std::vector<std::vector<maincl_contact>> want(static_cast<std::size_t>(np));
        std::vector<maincl_contact> found;
        std::size_t total = 0;
        for (int i = 1; i <= np; ++i)
            for (int j = 1; j <= np; ++j) {
                ASSERT_TRUE(find_symmetry_contacts(i, j, true, found));
                auto& w = want[static_cast<std::size_t>(i - 1)];
                w.insert(w.end(), found.begin(), found.end());
                total += found.size();
            }
        ASSERT_GT(total, 100u);
        start();
        label_peak_species(1, nfixed);
        for (int i = 1; i <= np; ++i) {
            const auto& got = s.contacts[static_cast<std::size_t>(i - 1)];
            const auto& w = want[static_cast<std::size_t>(i - 1)];
            ASSERT_EQ(got.size(), w.size()) << "peak " << i;
            for (std::size_t k = 0; k < w.size(); ++k) {
                EXPECT_EQ(got[k].peak, w[k].peak);
                EXPECT_EQ(got[k].code, w[k].code);
                EXPECT_EQ(got[k].distance, w[k].distance);
            }
        }
    }
}


TEST(WholeCellExpansion, CopiesEqualTheSiteMultiplicities) {
    struct row {
        const char* symbol;
        cell6 cell;
        std::vector<std::array<float, 3>> sites;
    };
    const std::vector<row> rows{
        {"P 1 21/c 1", {6, 7, 8, 90, 100, 90}, {{0.1f, 0.2f, 0.3f}, {0, 0, 0}, {0.5f, 0, 0.5f}}},
        {"C 1 2/c 1", {10, 6, 9, 90, 105, 90}, {{0.1f, 0.2f, 0.3f}, {0, 0.3f, 0.25f}, {0.25f, 0.25f, 0}}},
        {"P n m a", {8.48f, 5.398f, 6.958f, 90, 90, 90}, {{0.085f, 0.026f, 0.806f}, {0.188f, 0.25f, 0.167f}}},
        {"R -3 :H", {9, 9, 12, 90, 90, 120}, {{0.1f, 0.2f, 0.3f}, {0, 0, 0.25f}, {0.5f, 0, 0}}},
        {"R -3 :R", {6, 6, 6, 70, 70, 70}, {{0.1f, 0.2f, 0.3f}, {0.25f, 0.25f, 0.25f}, {0.5f, 0, 0}}},
        {"F d -3 m :2", {10, 10, 10, 90, 90, 90}, {{0.03f, 0.07f, 0.11f}, {0.125f, 0.125f, 0.125f}}},
        {"I 41/a m d :2", {7, 7, 9, 90, 90, 90}, {{0.05f, 0.15f, 0.2f}, {0, 0.25f, 0.375f}, {0, 0, 0}}},
        {"C 1 2 1", {10, 6, 9, 90, 105, 90}, {{0.1f, 0.2f, 0.3f}, {0, 0.3f, 0}}},
    };
    // The orbit sizes of every site by gemmi, in one run.
    std::string script = "import gemmi\n";
    for (const row& r : rows) {
        script += "cell = gemmi.UnitCell(" + std::to_string(r.cell[0]) + "," + std::to_string(r.cell[1]) + "," +
                  std::to_string(r.cell[2]) + "," + std::to_string(r.cell[3]) + "," + std::to_string(r.cell[4]) +
                  "," + std::to_string(r.cell[5]) + ")\nops = gemmi.find_spacegroup_by_name('" + r.symbol +
                  "').operations()\nfor p in [";
        for (const auto& x : r.sites)
            script += "(" + std::to_string(x[0]) + "," + std::to_string(x[1]) + "," + std::to_string(x[2]) + "),";
        script += R"(]:
    orbit = []
    for op in ops:
        q = gemmi.Fractional(*op.apply_to_xyz(list(p))).wrap_to_unit()
        if all(cell.find_nearest_image(cell.orthogonalize(q), cell.orthogonalize(o), gemmi.Asu.Any).dist() > 0.3 for o in orbit):
            orbit.append(q)
    print(len(orbit))
)";
    }
    const std::vector<double> orbits = testing::numbers_of(testing::run_python(script));
    std::size_t next = 0;
    for (const row& r : rows) {
        testing::install_crystal(r.cell, r.symbol);
        std::vector<peak> peaks;
        for (const auto& x : r.sites) peaks.push_back({x[0], x[1], x[2], 100, 1});
        load_peaks(peaks);
        Tuttacella();
        const maincl_state& s = maincl_module();
        ASSERT_EQ(s.natsori.size(), r.sites.size()) << r.symbol;
        ASSERT_LE(next + r.sites.size(), orbits.size());
        const std::vector<double> want(orbits.begin() + static_cast<long>(next), orbits.begin() + static_cast<long>(next + r.sites.size()));
        next += r.sites.size();
        ASSERT_EQ(want.size(), r.sites.size());
        int previous = 0;
        for (std::size_t m = 0; m < r.sites.size(); ++m) {
            EXPECT_EQ(s.natsori[m] - previous, static_cast<int>(want[m])) << r.symbol << " site " << m;
            for (int k = previous; k < s.natsori[m]; ++k) {
                EXPECT_EQ(s.korig[static_cast<std::size_t>(k)], static_cast<int>(m + 1));
                for (int a = 0; a < 3; ++a)
                    EXPECT_LE(std::fabs(atomi_module().work_coords[static_cast<std::size_t>(k)][static_cast<std::size_t>(a)] -
                                        r.sites[m][static_cast<std::size_t>(a)]),
                              0.5f + 1e-5f);
            }
            previous = s.natsori[m];
        }
        EXPECT_EQ(atomi_module().work_atom_count, previous);
    }
    // Beyond 400 copies the expansion is refused and the list kept.
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "F d -3 m :2");
    load_peaks(std::vector<peak>(3, peak{0.03f, 0.07f, 0.11f, 100, 1}));
    maincl_module().controls.expand_request = 1;
    Tuttacella();
    EXPECT_EQ(atomi_module().work_atom_count, 3);
    EXPECT_EQ(maincl_module().controls.expand_request, 0);
}

}  // namespace
}  // namespace zarn
