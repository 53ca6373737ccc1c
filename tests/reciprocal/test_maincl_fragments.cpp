// Fragments of the peak labelling: groups of given species, class
// environments, rings and the fragment tables, on a real molecule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "reciprocal/decomposition_storage.h"
#include "reciprocal/maincl.h"
#include "reciprocal/trial_store.h"
#include "reciprocal_test_support.h"

namespace zarn {
namespace {

struct site {
    std::string element;
    float x, y, z;  // fractional
};

/// Peaks (height proportional to Z) with given species codes into the working arrays.
void load_given(const std::vector<site>& sites, const std::vector<int>& codes) {
    atomi_state& w = atomi_module();
    alloc_atomi_arrays(1);
    w.work_atom_count = static_cast<int>(sites.size());
    for (std::size_t i = 0; i < sites.size(); ++i) {
        w.work_coords[i] = {sites[i].x, sites[i].y, sites[i].z, 100.0f, 1.0f};
        w.work_element_code[i] = codes[i];
        w.work_b[i] = 3.0f;
    }
    maincl_release();
}

int species_position(const std::string& symbol) {
    const element_list& sp = current_crystal().job_species;
    for (int j = 1; j <= element_count(sp); ++j)
        if (sp(j).symbol_text() == symbol) return j;
    return 0;
}

/// Cimetidine without hydrogens, from the PDB file through Open Babel: the
/// atoms in a 20 Å P1 box and the bonds Open Babel gives them.
struct molecule {
    std::vector<site> atoms;
    std::set<std::pair<int, int>> bonds;
};

molecule read_cimetidine() {
    const std::string pdb = (testing::shared_data() / "powder" / "cimetidine" / "cime.pdb").string();
    const std::string out = testing::run_python(R"(
import subprocess
sdf = subprocess.run(['obabel', ')" + pdb + R"(', '-d', '-osdf'], capture_output=True, text=True, check=True).stdout.splitlines()
na, nb = int(sdf[3][:3]), int(sdf[3][3:6])
for l in sdf[4:4 + na]:
    f = l.split()
    print('atom', f[3], (float(f[0]) + 10) / 20, (float(f[1]) + 10) / 20, (float(f[2]) + 10) / 20)
for l in sdf[4 + na:4 + na + nb]:
    print('bond', int(l[:3]), int(l[3:6]))
)");
    molecule m;
    std::istringstream in(out);
    for (std::string tag; in >> tag;) {
        if (tag == "atom") {
            site s;
            in >> s.element >> s.x >> s.y >> s.z;
            m.atoms.push_back(s);
        } else if (tag == "bond") {
            int a, b;
            in >> a >> b;
            m.bonds.insert({std::min(a, b), std::max(a, b)});
        }
    }
    return m;
}

std::set<std::pair<int, int>> bonds_found() {
    const auto& w = atomi_module().work_bond_pairs;
    std::set<std::pair<int, int>> out;
    for (int b = 0; b < w[0]; ++b) out.insert({w[1 + 3 * b], w[2 + 3 * b]});
    return out;
}

TEST(LabellingFragments, CimetidineGivesOpenBabelsBondsInTheWindowsAndOneRing) {
    testing::install_crystal({20, 20, 20, 90, 90, 90}, "P 1", "C10 N6 S1");
    const molecule m = read_cimetidine();
    ASSERT_EQ(m.atoms.size(), 17u);
    ASSERT_EQ(m.bonds.size(), 17u);
    std::vector<int> codes;
    for (const auto& a : m.atoms) codes.push_back(100 * species_position(a.element));
    // The molecule moved by a whole cell: the labelling brings it back.
    std::vector<site> sites = m.atoms;
    for (auto& s : sites) s.x += 1.0f;
    load_given(sites, codes);
    label_peaks_with_maincl(5, 0);
    const maincl_state& s = maincl_module();
    ASSERT_EQ(s.status, 0);
    // Each given species is its own group.
    EXPECT_EQ(s.group_count, 3);
    // Open Babel's bonds, less those shorter than the window's 0.8 (r1 + r2):
    // the cyano triple bond, whose nitrogen is then left on its own.
    std::set<std::pair<int, int>> windowed;
    std::set<int> alone;
    for (const auto& b : m.bonds) {
        const site& u = m.atoms[static_cast<std::size_t>(b.first - 1)];
        const site& v = m.atoms[static_cast<std::size_t>(b.second - 1)];
        const float d = 20.0f * std::hypot(u.x - v.x, u.y - v.y, u.z - v.z);
        const element_list& sp = current_crystal().job_species;
        const float lo = 0.8f * (sp(species_position(u.element)).covalent_radius + sp(species_position(v.element)).covalent_radius);
        if (d >= lo) windowed.insert(b);
    }
    ASSERT_EQ(windowed.size(), 16u);
    EXPECT_EQ(bonds_found(), windowed);
    for (int p = 1; p <= 17; ++p)
        if (std::none_of(windowed.begin(), windowed.end(), [&](const auto& b) { return b.first == p || b.second == p; }))
            alone.insert(p);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(s.frag_count, 1);
    EXPECT_EQ(s.frag_size[0], 16);
    for (int p = 1; p <= 17; ++p) {
        EXPECT_EQ(s.peak_frag[static_cast<std::size_t>(p - 1)], alone.count(p) ? 0 : 1) << p;
        EXPECT_EQ(species_of_result_code(s.izpk[static_cast<std::size_t>(p - 1)]), codes[static_cast<std::size_t>(p - 1)] / 100) << p;
    }
    // The imidazole ring: the five peaks whose pruned ring degree stays.
    std::set<int> ring;
    for (int p = 1; p <= 17; ++p)
        if (s.kualiatomi[static_cast<std::size_t>(p - 1)][1] == 1) ring.insert(p);
    EXPECT_EQ(ring.size(), 5u);
    std::set<int> cyclic;  // atoms in two bonds to other ring candidates, by pruning the oracle's graph
    {
        std::vector<std::set<int>> adj(18);
        for (const auto& b : m.bonds) {
            adj[static_cast<std::size_t>(b.first)].insert(b.second);
            adj[static_cast<std::size_t>(b.second)].insert(b.first);
        }
        for (bool changed = true; changed;) {
            changed = false;
            for (int k = 1; k <= 17; ++k)
                if (adj[static_cast<std::size_t>(k)].size() == 1) {
                    const int q = *adj[static_cast<std::size_t>(k)].begin();
                    adj[static_cast<std::size_t>(q)].erase(k);
                    adj[static_cast<std::size_t>(k)].clear();
                    changed = true;
                }
        }
        for (int k = 1; k <= 17; ++k)
            if (!adj[static_cast<std::size_t>(k)].empty()) cyclic.insert(k);
    }
    EXPECT_EQ(ring, cyclic);
    // Whole-cell centring: the mean x lies within one cell of the origin again.
    float mean = 0;
    for (int p = 0; p < 17; ++p) mean += atomi_module().work_coords[static_cast<std::size_t>(p)][0];
    EXPECT_LT(std::fabs(mean / 17), 1.0f);
}

TEST(LabellingFragments, GivenSpeciesMakeOneGroupEachWithTheirKinds) {
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1", "C2 O2 Na1 Mg1 Cl1");
    const int c = species_position("C"), o = species_position("O"), na = species_position("Na"),
              mg = species_position("Mg"), cl = species_position("Cl");
    ASSERT_TRUE(c && o && na && mg && cl);
    const std::vector<site> sites{{"", 0.1f, 0.1f, 0.1f}, {"", 0.3f, 0.1f, 0.1f}, {"", 0.5f, 0.1f, 0.1f},
                                  {"", 0.7f, 0.1f, 0.1f}, {"", 0.1f, 0.5f, 0.1f}, {"", 0.1f, 0.7f, 0.1f}};
    // Codes 0 (no species), plain positions and scaled codes with a class.
    struct row {
        float r_factor;
        int carbon_kind;
    };
    for (const row& r : {row{0.0f, 2}, row{0.10f, 1}}) {
        load_given(sites, {100 * c, -c, 100 * o + 3, 100 * na, mg, 0});
        int too_few = 0, new_mode = 0;
        ASSERT_TRUE(maincl_setup(4, 0, too_few, new_mode));
        maincl_state& s = maincl_module();
        s.controls.r_factor_current = r.r_factor;
        int rows = 0;
        ASSERT_TRUE(group_given_peaks(rows));
        EXPECT_EQ(rows, element_count(current_crystal().job_species));
        // One group per named species, walked from the last species down; chlorine names no peak.
        ASSERT_EQ(s.group_count, 4);
        std::vector<int> kind_of_species(8, 0);
        for (int g = 1; g <= s.group_count; ++g) {
            const int sp = s.group_first_species[static_cast<std::size_t>(g - 1)];
            EXPECT_EQ(sp, s.group_last_species[static_cast<std::size_t>(g - 1)]);
            EXPECT_EQ(static_cast<int>(s.species_limits[static_cast<std::size_t>(g - 1)][6]), sp);
            kind_of_species[static_cast<std::size_t>(sp)] = s.group_kind[static_cast<std::size_t>(g - 1)];
        }
        EXPECT_EQ(kind_of_species[static_cast<std::size_t>(c)], r.carbon_kind);
        EXPECT_EQ(kind_of_species[static_cast<std::size_t>(o)], 3);
        EXPECT_EQ(kind_of_species[static_cast<std::size_t>(na)], 1);
        EXPECT_EQ(kind_of_species[static_cast<std::size_t>(mg)], 1);
        EXPECT_EQ(kind_of_species[static_cast<std::size_t>(cl)], 0);
        // The peak without a species joins group 1.
        EXPECT_EQ(s.peak_group[5], 1);
        EXPECT_EQ(s.peak_group[0], s.peak_group[1]);
        const float tolerance = r.r_factor > 0 ? 0.54f : 0.35f;
        float r_min = 100;
        for (const auto& sp_row : s.species_limits) r_min = std::min(r_min, sp_row[1]);
        EXPECT_NEAR(std::sqrt(s.bond_dist_min_sq), 2 * r_min - tolerance, 1e-4);
    }
    // No peak names a retained species: the run says so and ends in error.
    load_given(sites, std::vector<int>(sites.size(), 0));
    atomi_module().work_element_code[1] = 4200;
    atomi_module().work_element_code[2] = 4200;
    label_peaks_with_maincl(4, 0);
    EXPECT_EQ(maincl_module().status, -1);
}


TEST(LabellingFragments, OxygenCompletionRelabelsTerminalCarbonsUpToTheContent) {
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1", "C6 O4");
    const int c = species_position("C"), o = species_position("O");
    // Two oxygens found of four expected; carbons: 3 isolated (no species),
    // 4 terminal at 1.2 A from 7, 7 with two bonds, 8 terminal at 1.5 A,
    // 9 isolated with a species and a partner (10) at 1.25 A.
    const std::vector<site> sites{{"O", 0.1f, 0.1f, 0.1f},  {"O", 0.5f, 0.5f, 0.5f},   {"C", 0.3f, 0.3f, 0.3f},
                                  {"C", 0.7f, 0.7f, 0.7f},  {"C", 0.1f, 0.9f, 0.9f},   {"C", 0.9f, 0.1f, 0.5f},
                                  {"C", 0.82f, 0.7f, 0.7f}, {"C", 0.82f, 0.85f, 0.7f}, {"C", 0.3f, 0.7f, 0.1f},
                                  {"C", 0.425f, 0.7f, 0.1f}};
    std::vector<int> codes{100 * o, 100 * o, 0, 100 * c, 100 * c, 100 * c, 100 * c, 100 * c, 100 * c, 100 * c};
    auto run = [&](bool with_isolated_partner) {
        std::vector<int> given = codes;
        if (!with_isolated_partner) given[8] = given[9] = 0;
        else given[2] = 100 * c;  // an isolated carbon with a species needs a partner: it has none
        load_given(sites, given);
        int too_few = 0, new_mode = 0;
        ASSERT_TRUE(maincl_setup(5, 0, too_few, new_mode));
        maincl_state& s = maincl_module();
        for (std::size_t k = 2; k < sites.size(); ++k) s.peak_table[k][0] = 6.0f;
        s.bonds = {{4, 7, 1}, {7, 8, 1}};
        if (!with_isolated_partner) s.bonds.push_back({9, 10, 1});
        oxygen_completion();
    };
    run(false);
    const maincl_state& s = maincl_module();
    std::vector<int> oxygens;
    for (int p = 1; p <= 10; ++p)
        if (std::lround(s.peak_table[static_cast<std::size_t>(p - 1)][0]) == 8) oxygens.push_back(p);
    EXPECT_EQ(oxygens, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(atomi_module().work_element_code[3], 100 * o + s.izpk[3] % 100);
    EXPECT_EQ(s.bonds.size(), 3u);
    // Peak 3 now has a species and no partner: it stays; the isolated
    // carbon 9 gains the bond to 10 at 1.25 A and becomes oxygen.
    run(true);
    maincl_state& t = maincl_module();
    oxygens.clear();
    for (int p = 1; p <= 10; ++p)
        if (std::lround(t.peak_table[static_cast<std::size_t>(p - 1)][0]) == 8) oxygens.push_back(p);
    EXPECT_EQ(oxygens, (std::vector<int>{1, 2, 4, 9}));
    ASSERT_EQ(t.bonds.size(), 3u);
    EXPECT_EQ(t.bonds.back(), (std::array<int, 3>{9, 10, 0}));
    EXPECT_EQ(atomi_module().work_element_code[8], 100 * o + t.izpk[8] % 100);
}

TEST(LabellingFragments, AssemblyBringsScatteredSulphateOxygensBackOntoTheSulphur) {
    testing::install_crystal({8.48f, 5.398f, 6.958f, 90, 90, 90}, "P n m a", "Pb4 S4 O16");
    const std::string cif = (testing::shared_data() / "powder" / "pbso4" / "PbSO4-Wyckoff.cif").string();
    const std::string sites_text = testing::run_python(R"(
import gemmi
st = gemmi.read_small_structure(')" + cif + R"(')
s = [x for x in st.sites if x.type_symbol == 'S'][0]
o = [x for x in st.sites if x.type_symbol == 'O'][0]
best = None
for op in st.find_spacegroup().operations():
    for t in [(a, b, c) for a in (-1, 0, 1) for b in (-1, 0, 1) for c in (-1, 0, 1)]:
        p = op.apply_to_xyz([o.fract.x, o.fract.y, o.fract.z])
        p = gemmi.Fractional(p[0] + t[0], p[1] + t[1], p[2] + t[2])
        d = st.cell.orthogonalize(p).dist(st.cell.orthogonalize(s.fract))
        if best is None or d < best[0]: best = (d, p)
print(best[1].x, best[1].y, best[1].z)
for s in st.sites: print(s.type_symbol, s.fract.x, s.fract.y, s.fract.z)
)");
    std::vector<site> sites;
    std::vector<double> near(3);
    {
        std::istringstream in(sites_text);
        in >> near[0] >> near[1] >> near[2];
        site t;
        while (in >> t.element >> t.x >> t.y >> t.z) sites.push_back(t);
    }
    ASSERT_EQ(sites.size(), 5u);
    int sulphur = 0;
    std::vector<int> codes;
    for (std::size_t k = 0; k < sites.size(); ++k) {
        codes.push_back(100 * species_position(sites[k].element));
        if (sites[k].element == "S") sulphur = static_cast<int>(k + 1);
    }
    ASSERT_GT(sulphur, 0);
    // The first oxygen bonded to the sulphur as given; the others moved to
    // the inverted copy one cell away: -x + 1, -y + 1, -z + 2.
    std::vector<site> scattered = sites;
    int first_oxygen = 0;
    for (std::size_t k = 0; k < scattered.size(); ++k) {
        site& t = scattered[k];
        if (t.element != "O") continue;
        if (first_oxygen == 0) {
            first_oxygen = static_cast<int>(k + 1);
            // Its copy nearest the sulphur, from the oracle.
            ASSERT_EQ(near.size(), 3u);
            t.x = static_cast<float>(near[0]);
            t.y = static_cast<float>(near[1]);
            t.z = static_cast<float>(near[2]);
            continue;
        }
        {
            t.x = 1 - t.x;
            t.y = 1 - t.y;
            t.z = 2 - t.z;
        }
    }
    load_given(scattered, codes);
    maincl_module().kblock.assign(5, 1);
    auto& given = atomi_module().work_bond_pairs;
    given.assign(WORK_BOND_PAIR_SIZE, 0);
    given[0] = 1;
    given[1] = std::min(sulphur, first_oxygen);
    given[2] = std::max(sulphur, first_oxygen);
    given[3] = 1;
    // Fragment statistics on, for trial 7.
    trial_store_release();
    trial_store_module().frag_stats_switch = 1;
    trial_store_module().chosen_trial = 7;
    decomposition_storage().decomposition_index = 0;
    assemble_fragments_from_peaks(5, 0, 3);
    const maincl_state& s = maincl_module();
    ASSERT_EQ(s.status, 0);
    // Each oxygen is bonded to the sulphur at a symmetry copy of its own site.
    std::string check = "import gemmi\nst = gemmi.read_small_structure('" + cif + "')\n"
                        "st.setup_cell_images()\n";
    const auto& c = atomi_module().work_coords;
    std::set<int> bonded;
    const auto& conn = atomi_module().work_bond_pairs;
    for (int b = 0; b < conn[0]; ++b) {
        const int a = conn[1 + 3 * b], d = conn[2 + 3 * b];
        if (a == sulphur) bonded.insert(d);
        if (d == sulphur) bonded.insert(a);
    }
    std::set<int> oxygens;
    for (int k = 1; k <= 5; ++k)
        if (sites[static_cast<std::size_t>(k - 1)].element == "O") oxygens.insert(k);
    EXPECT_EQ(bonded, oxygens);
    const auto& sp = c[static_cast<std::size_t>(sulphur - 1)];
    for (int k : oxygens) {
        const auto& o = c[static_cast<std::size_t>(k - 1)];
        const site& t = sites[static_cast<std::size_t>(k - 1)];
        check += "o = gemmi.Fractional(" + std::to_string(o[0]) + "," + std::to_string(o[1]) + "," + std::to_string(o[2]) + ")\n"
                 "s = gemmi.Fractional(" + std::to_string(sp[0]) + "," + std::to_string(sp[1]) + "," + std::to_string(sp[2]) + ")\n"
                 "t = gemmi.Fractional(" + std::to_string(t.x) + "," + std::to_string(t.y) + "," + std::to_string(t.z) + ")\n"
                 "po, ps, pt = st.cell.orthogonalize(o), st.cell.orthogonalize(s), st.cell.orthogonalize(t)\n"
                 "print(po.dist(ps) - st.cell.find_nearest_image(ps, pt, gemmi.Asu.Any).dist(), "
                 "st.cell.find_nearest_image(pt, po, gemmi.Asu.Any).dist())\n";
    }
    const std::vector<double> v = testing::numbers_of(testing::run_python(check));
    ASSERT_EQ(v.size(), 2 * oxygens.size());
    for (std::size_t k = 0; k < oxygens.size(); ++k) {
        EXPECT_NEAR(v[2 * k], 0.0, 1e-3);      // the shortest S-O distance, no symmetry applied
        EXPECT_NEAR(v[2 * k + 1], 0.0, 1e-3);  // a copy of the oxygen's own site
    }
    // One fragment: the sulphate, and the lead bonded to one of its oxygens.
    EXPECT_EQ(s.assembly.natfrag[static_cast<std::size_t>(class_of_code(s.mclus[static_cast<std::size_t>(sulphur - 1)]) - 1)], 5);
    // The trial's row holds that one fragment of five peaks.
    const trial_store_state& ts = trial_store_module();
    ASSERT_EQ(ts.trial_frag_count.size(), 7u);
    EXPECT_EQ(ts.trial_frag_count[6], 1);
    EXPECT_EQ(std::count(ts.trial_frag_sizes[6].begin(), ts.trial_frag_sizes[6].end(), 5), 1);
    EXPECT_EQ(std::count(ts.trial_frag_sizes[6].begin(), ts.trial_frag_sizes[6].end(), 0), TRIAL_FRAGMENT_ROW - 1);
    EXPECT_EQ(ts.trial_frag_count[0], 0);  // other trials untouched
    trial_store_release();
    decomposition_storage_release();
}

TEST(LabellingFragments, CandidateBondAnglesAtTheFixedPeak) {
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1", "C4");
    load_given({{"C", 0.5f, 0.5f, 0.5f}, {"C", 0.65f, 0.5f, 0.5f}, {"C", 0.5f, 0.65f, 0.5f}}, {100, 100, 100});
    int too_few = 0, new_mode = 0;
    ASSERT_TRUE(maincl_setup(5, 0, too_few, new_mode));
    maincl_state& s = maincl_module();
    s.assembly = maincl_assembly_state{};
    EXPECT_EQ(check_bond_angles(1, 3, {0.35f, 0.5f, 0.5f}, 1), 0);  // no bond yet: nothing to refuse
    EXPECT_TRUE(s.assembly.tabang_new.empty());
    s.bonds = {{1, 2, 1}};
    s.assembly.tabconn = {{1, 2, 1.5f, 1.5f, 1.8f, 0}};
    struct row {
        std::array<float, 3> at;
        int violations;
        float angle;
    };
    for (const row& r : {row{{0.35f, 0.5f, 0.5f}, 0, 180.0f},  // collinear, far side
                         row{{0.60f, 0.5f, 0.5f}, 1, 0.0f},     // along the bond
                         row{{0.5f, 0.5f, 0.5f}, 0, 90.0f},     // on the fixed peak
                         row{{0.5f, 0.65f, 0.5f}, 0, 90.0f},
                         row{{0.5f + 0.15f * 0.34118f, 0.5f + 0.15f * 0.94000f, 0.5f}, 0, 70.05f}}) {
        EXPECT_EQ(check_bond_angles(1, 3, r.at, 2), r.violations) << r.angle;
        if (r.violations == 0) {
            ASSERT_EQ(s.assembly.tabang_new.size(), 1u);
            EXPECT_NEAR(s.assembly.tabang_new[0][5], r.angle, 0.05);
            EXPECT_EQ(s.assembly.tabang_new[0][0], 2.0f);
            EXPECT_EQ(s.assembly.tabang_new[0][7], 2.0f);
        } else {
            EXPECT_TRUE(s.assembly.tabang_new.empty());
        }
    }
}

}  // namespace
}  // namespace zarn
