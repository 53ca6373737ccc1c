// Peak labelling: map peaks of known structures, heights proportional to Z,
// interpreted in terms of the cell content's species, with bonds and classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "reciprocal/maincl.h"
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
    for (int pos : s.taken[static_cast<std::size_t>(sulphur - 1)]) {
        const auto& c = s.contacts[static_cast<std::size_t>(sulphur - 1)][static_cast<std::size_t>(pos)];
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
    // The bond distances kept for the Fourier procedure.
    ASSERT_EQ(s.conndst.size(), static_cast<std::size_t>(w.work_bond_pairs[0]));
    for (const auto& b : s.conndst) EXPECT_NEAR(b[2], 1.47, 0.08);
}

}  // namespace
}  // namespace zarn
