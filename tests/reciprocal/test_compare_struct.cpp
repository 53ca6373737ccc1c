// Comparison of structure models: a model against copies that gemmi builds
// (atoms moved by symmetry operators and lattice translations, an origin
// shift permitted by the group, the enantiomorph, random displacements with
// their true r.m.s. distance), the two-model comparison with its shift sign
// in a polar group, and the superposition of a moved molecule back onto the
// first model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/fortran_io.h"
#include "crystal/atom_lists.h"
#include "crystal/elements.h"
#include "crystal/structure_factors.h"
#include "crystal/unit_cell.h"
#include "reciprocal/compare_struct.h"
#include "reciprocal/map_code.h"
#include "reciprocal/phase_error.h"
#include "reciprocal_test_support.h"
#include "structure/bond_search.h"

namespace zarn {
namespace {

/// Positions of the oracle's output, by line tag.
struct oracle_copies {
    std::vector<vec3> model, moved, inverted, perturbed;
    std::vector<int> z;
    double rms = 0.0;
};

/// gemmi builds, for n atoms at random positions at least 2 A from every
/// symmetry image of the others: each atom moved by one operator of the group
/// and a lattice translation, then by the origin shift t ("moved"); the
/// enantiomorph -x moved by t ("inverted"); each atom displaced by sigma A in
/// each Cartesian direction ("perturbed", with the true r.m.s. distance).
oracle_copies gemmi_copies(const std::string& group, const cell6& c, int n, const vec3& t, double sigma,
                           unsigned seed) {
    char head[400];
    std::snprintf(head, sizeof head,
                  "group='%s'\ncell=(%g,%g,%g,%g,%g,%g)\nn=%d\nt=(%.6f,%.6f,%.6f)\nsigma=%g\nseed=%u\n",
                  group.c_str(), c[0], c[1], c[2], c[3], c[4], c[5], n, t[0], t[1], t[2], sigma, seed);
    const std::string out = testing::run_python(std::string(head) + R"(
import gemmi, numpy as np
uc = gemmi.UnitCell(*cell)
ops = list(gemmi.find_spacegroup_by_name(group).operations())
rng = np.random.default_rng(seed)
orth = np.array(uc.orth.mat.tolist())
def images(p):
    return [np.array(op.apply_to_xyz(list(p))) for op in ops]
def close(p, q):
    for e in images(q):
        d = p - e
        d -= np.round(d)
        if np.linalg.norm(orth @ d) < 2.0: return True
    return False
model = []
while len(model) < n:
    p = rng.random(3)
    if close(p, p) and any(np.linalg.norm(orth @ ((p - e) - np.round(p - e))) < 2.0 for e in images(p)[1:]):
        continue
    if any(close(p, q) for q in model): continue
    model.append(p)
zs = [6, 7, 8, 16]
for i, p in enumerate(model):
    print('M', *p, zs[i % 4])
for i, p in enumerate(model):
    q = np.array(ops[(3 * i + 1) % len(ops)].apply_to_xyz(list(p))) + np.array([i % 3 - 1, (i // 3) % 2, -(i % 2)])
    print('S', *(q + np.array(t)))
for p in model:
    print('I', *(-p + np.array(t)))
sq = 0.0
frac = np.array(uc.frac.mat.tolist())
for p in model:
    dc = rng.normal(0.0, sigma, 3)
    q = p + frac @ dc
    sq += float(np.sum((orth @ (q - p)) ** 2))
    print('P', *q)
print('R', (sq / n) ** 0.5)
)");
    oracle_copies o;
    std::istringstream in(out);
    std::string tag;
    while (in >> tag) {
        if (tag == "R") {
            in >> o.rms;
            continue;
        }
        vec3 p{};
        in >> p[0] >> p[1] >> p[2];
        if (tag == "M") {
            int z = 0;
            in >> z;
            o.z.push_back(z);
            o.model.push_back(p);
        } else if (tag == "S") {
            o.moved.push_back(p);
        } else if (tag == "I") {
            o.inverted.push_back(p);
        } else if (tag == "P") {
            o.perturbed.push_back(p);
        }
    }
    return o;
}

class ModelComparison : public ::testing::Test {
protected:
    void SetUp() override { release_map_code(); }
    void TearDown() override { release_map_code(); }

    /// The group becomes current (the phase comparison works in it), with C, N, O, S as species.
    void install(const cell6& c, const std::string& group) {
        testing::install_crystal(c, group, "C4 N4 O4 S4");
        cell = cell_from_parameters(c);
        sg = current_crystal().current_space_group;
    }

    atom_list atoms_at(const std::vector<vec3>& at, const std::vector<int>& z,
                       const std::string& prefix) const {
        const element_list& sp = current_crystal().job_species;
        atom_list a;
        for (std::size_t i = 0; i < at.size(); ++i) {
            ATOM_TYPE atom;
            atom.x = at[i][0], atom.y = at[i][1], atom.z = at[i][2];
            atom.b_iso = 2.0f;
            atom_set_species_index(atom, find_element_by_z(sp, z[i]), sp);
            atom.set_label(prefix + std::to_string(i + 1));
            add_atom(a, atom);
        }
        return a;
    }

    /// Reflections to d = 1 A with the reference phases of `reference` and the current phases of `current`.
    reflection_list phases_of(const atom_list& reference, const atom_list& current) const {
        reflection_list r;
        std::int32_t count = 0;
        std::array<std::int32_t, 3> index_max{};
        const float wl[1] = {1.5406f};
        generate_reflections_to_d(1.0f, cell.cell_parameters(), sg, wl, r, count, index_max);
        const element_list& sp = current_crystal().job_species;
        structure_factors_of_model(r, reference, sg, sp, 0, false);
        for (REFLECTION_TYPE& x : r) x.phase_ref = x.phase_calc;
        structure_factors_of_model(r, current, sg, sp, 0, false);
        return r;
    }

    CELL_TYPE cell;
    SPACEG_TYPE sg;
};

TEST_F(ModelComparison, FreshJobHasNoComparison) {
    const compare_struct_state& st = compare_struct_module();
    EXPECT_EQ(st.cmp_matches, 0.0f);
    EXPECT_EQ(st.cmp_model_atoms, 0.0f);
    EXPECT_EQ(st.cmp_mean_distance, 0.0f);
    EXPECT_EQ(st.cmp_rmsd, 0.0f);
    EXPECT_FLOAT_EQ(st.cmp_distance_limit, 0.6f);
}

TEST_F(ModelComparison, ReferenceAgainstGemmiCopies) {
    const cell6 c{8.1f, 9.3f, 10.7f, 90, 90, 90};
    install(c, "P 21 21 21");
    const vec3 t{0.5f, 0.0f, 0.5f};
    const oracle_copies o = gemmi_copies("P 21 21 21", c, 10, t, 0.05, 7);
    ASSERT_EQ(o.model.size(), 10u);
    const atom_list ref = atoms_at(o.model, o.z, "R");

    struct row {
        const char* what;
        const std::vector<vec3>* copy;
        float sign;
        double rms;  // the expected RMSD (and mean distance bound)
    };
    const std::vector<row> rows = {
        {"moved by operators, lattice translations and the origin shift", &o.moved, 1.0f, 0.0},
        {"enantiomorph after the origin shift", &o.inverted, -1.0f, 0.0},
        {"displaced by sigma in each direction", &o.perturbed, 1.0f, o.rms},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const atom_list mine = atoms_at(*r.copy, o.z, "Q");
        const reflection_list refl = phases_of(ref, mine);
        compare_with_reference_structure(-1, mine, refl, refl.size(), cell, sg, 6, ref);
        const compare_struct_state& st = compare_struct_module();
        EXPECT_EQ(phase_error_module().best_origin_sign, r.sign);
        EXPECT_EQ(st.cmp_matches, 10.0f);
        EXPECT_EQ(st.cmp_model_atoms, 10.0f);
        EXPECT_EQ(st.cmp_own_atoms, 10.0f);
        EXPECT_NEAR(st.cmp_rmsd, r.rms, 2e-4);
        // Every compared atom found its own reference atom.
        for (int j = 1; j <= 10; ++j) {
            EXPECT_EQ(st.matched_model_atom[static_cast<std::size_t>(j - 1)], j);
            EXPECT_NEAR(st.matched_distance[static_cast<std::size_t>(j - 1)], 0.0, r.rms > 0 ? 0.2 : 2e-4);
        }
        if (r.rms == 0.0) {
            EXPECT_LT(phase_error_module().mean_phase_error, 1.0f);
        }
    }
    // The perturbed copy: the sigma*sqrt(3) law holds for the sample.
    EXPECT_NEAR(o.rms, 0.05 * std::sqrt(3.0), 0.05);
}

TEST_F(ModelComparison, ReferenceReportAndLimits) {
    const cell6 c{8.1f, 9.3f, 10.7f, 90, 90, 90};
    install(c, "P 21 21 21");
    const oracle_copies o = gemmi_copies("P 21 21 21", c, 4, {0, 0, 0}, 0.0, 11);
    const atom_list ref = atoms_at(o.model, o.z, "R");
    // A compared structure with one atom 0.8 A away (beyond the limit) and
    // one atom short: the far atom stays unmatched but counts in the RMSD.
    std::vector<vec3> at(o.moved.begin(), o.moved.begin() + 3);
    at[1][0] += 0.8f / c[0];
    std::vector<int> z(o.z.begin(), o.z.begin() + 3);
    const atom_list mine = atoms_at(at, z, "Q");
    const reflection_list none;
    const auto path = testing::fresh_temp_dir("cmpref") / "report.lis";
    ASSERT_TRUE(fio::open_unit(41, path, fio::open_mode::replace));
    compare_with_reference_structure(1, mine, none, 0, cell, sg, 41, ref);
    fio::close_unit(41);
    const compare_struct_state& st = compare_struct_module();
    EXPECT_EQ(st.cmp_matches, 2.0f);
    EXPECT_EQ(st.cmp_model_atoms, 4.0f);
    EXPECT_EQ(st.cmp_own_atoms, 3.0f);
    EXPECT_NEAR(st.cmp_mean_distance, 0.0f, 1e-4);
    // Reference atom 2 stays unmatched (its candidate is 0.8 A away) but counts
    // in the RMSD; atom 4 finds only that far atom free, and counts too.
    EXPECT_EQ(st.matched_model_atom[1], 0);
    EXPECT_GT(st.cmp_rmsd, 0.8f / 2.0f);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 8u + 1u + 2u);
    EXPECT_EQ(lines[0], "zarn coordinates:      3");
    EXPECT_EQ(lines[1], "Model coordinates:     4");
    EXPECT_EQ(lines[2], "Matches found:         2");
    EXPECT_EQ(lines[3], "Shift applied:     0.000 0.000 0.000  Sign is +");
    EXPECT_EQ(lines[5], "Distance limit:    0.600");
    EXPECT_EQ(lines[8], "----- zarn -----    Distance  --- Model coordinates ---");
    EXPECT_EQ(lines[9].substr(0, 8), "Q1      ");
    EXPECT_EQ(lines[10].substr(lines[10].size() - 2), "R3");

    // An empty compared structure changes nothing; an empty reference gives RMSD 0.
    compare_with_reference_structure(-1, atom_list{}, none, 0, cell, sg, 6, ref);
    EXPECT_EQ(st.cmp_matches, 2.0f);
    compare_with_reference_structure(-1, mine, none, 0, cell, sg, 6, atom_list{});
    EXPECT_EQ(st.cmp_matches, 0.0f);
    EXPECT_EQ(st.cmp_rmsd, 0.0f);
    EXPECT_FALSE(std::isnan(st.cmp_mean_distance));
}

TEST_F(ModelComparison, TwoModelsInAPolarGroup) {
    const cell6 c{7.2f, 8.4f, 9.6f, 90, 101.5f, 90};
    install(c, "P 1 21 1");
    // The origin floats along b: a shift of 0.137 is found by the polar search.
    const vec3 t{0.5f, 0.137f, 0.0f};
    const oracle_copies o = gemmi_copies("P 1 21 1", c, 8, t, 0.0, 5);
    const atom_list m1 = atoms_at(o.model, o.z, "A");
    const atom_list m2 = atoms_at(o.moved, o.z, "B");
    COMPARE_INFO_TYPE info;
    compare_two_models(m1, m2, reflection_list{}, sg, cell, current_crystal().job_species, 1.5406f, 0, false,
                       std::nullopt, -1, &info);
    EXPECT_GT(info.n_reflections, 100);
    EXPECT_EQ(info.sign, 1.0f);
    EXPECT_NEAR(info.shift[0], 0.5f, 1e-3);
    EXPECT_NEAR(info.shift[1], 0.137f, 0.01f);
    EXPECT_EQ(info.n_matches, 8);
    EXPECT_EQ(info.n_pairs, 8);
    EXPECT_FLOAT_EQ(info.distance_limit, 0.6f);
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(info.pair_atom1[static_cast<std::size_t>(p)], p + 1);
        EXPECT_EQ(info.pair_atom2[static_cast<std::size_t>(p)], p + 1);
        // The matched copy of model 1 sits on its partner.
        const ATOM_TYPE& a = info.atoms1(p + 1);
        const ATOM_TYPE& b = info.atoms2(p + 1);
        EXPECT_LT(metric_distance(atom_position(a), atom_position(b), cell.cell_metric_tensor()), 0.1f);
    }
    EXPECT_LT(info.rmsd, 0.1f);
    EXPECT_FLOAT_EQ(info.rmsd_no_h, -info.rmsd);  // no hydrogen in model 1
}

TEST_F(ModelComparison, TwoModelsTableOfCases) {
    const cell6 c{8.1f, 9.3f, 10.7f, 90, 90, 90};
    install(c, "P 21 21 21");
    const oracle_copies o = gemmi_copies("P 21 21 21", c, 9, {0.0f, 0.5f, 0.5f}, 0.04, 3);
    const atom_list m1 = atoms_at(o.model, o.z, "A");
    const element_list& sp = current_crystal().job_species;

    struct row {
        const char* what;
        const std::vector<vec3>* copy;
        float sign;
        double rms;
    };
    const std::vector<row> rows = {{"itself", &o.model, 1.0f, 0.0},
                                   {"moved by symmetry and the origin shift", &o.moved, 1.0f, 0.0},
                                   {"enantiomorph", &o.inverted, -1.0f, 0.0},
                                   {"displaced", &o.perturbed, 1.0f, o.rms}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const atom_list m2 = atoms_at(*r.copy, o.z, "B");
        COMPARE_INFO_TYPE info;
        compare_two_models(m1, m2, reflection_list{}, sg, cell, sp, 1.5406f, 0, false, 0.5f, 0, &info);
        EXPECT_EQ(info.sign, r.sign);
        EXPECT_EQ(info.n_matches, 9);
        EXPECT_FLOAT_EQ(info.distance_limit, 0.5f);
        EXPECT_NEAR(info.rmsd, r.rms, 2e-4);
        double mean = 0.0;
        for (int p = 0; p < 9; ++p) mean += info.pair_distance[static_cast<std::size_t>(p)];
        EXPECT_NEAR(info.mean_distance, mean / 9.0, 1e-5);
        if (r.rms == 0.0) {
            EXPECT_NEAR(info.mean_distance, 0.0f, 2e-4);
            EXPECT_LT(info.phase_error, 1.0f);
        }
    }

    // Hydrogen in model 1: the RMSD without it runs over the other atoms;
    // only a hydrogen with a candidate gives 0.
    std::vector<int> zh = o.z;
    zh[0] = 1;
    testing::install_crystal(c, "P 21 21 21", "C4 N4 O4 S4 H4");
    const atom_list h1 = atoms_at(o.model, zh, "A");
    const atom_list h2 = atoms_at(o.perturbed, zh, "B");
    COMPARE_INFO_TYPE info;
    compare_two_models(h1, h2, reflection_list{}, sg, cell, current_crystal().job_species, 1.5406f, 0, false,
                       std::nullopt, -1, &info);
    EXPECT_GT(info.rmsd_no_h, 0.0f);
    EXPECT_NE(info.rmsd_no_h, info.rmsd);
    // An empty model leaves the default record; a copy keeps its arrays.
    COMPARE_INFO_TYPE copy = info;
    compare_two_models(atom_list{}, h2, reflection_list{}, sg, cell, current_crystal().job_species, 1.5406f,
                       0, false, std::nullopt, -1, &info);
    EXPECT_EQ(info.n_matches, 0);
    EXPECT_TRUE(info.pair_atom1.empty());
    EXPECT_EQ(copy.n_matches, 9);
    EXPECT_EQ(copy.pair_atom1.size(), 9u);
}

TEST_F(ModelComparison, TwoModelsGreedyPairingAndReport) {
    const cell6 c{10, 10, 10, 90, 90, 90};
    install(c, "P 1");
    // Two model-1 atoms near the same model-2 atom: the first takes it, the
    // second pairs with the next free atom inside the limit.
    const atom_list m1 =
        atoms_at({{0.10f, 0.10f, 0.10f}, {0.12f, 0.10f, 0.10f}, {0.60f, 0.6f, 0.6f}}, {6, 6, 8}, "A");
    const atom_list m2 = atoms_at({{0.11f, 0.10f, 0.10f}, {0.15f, 0.10f, 0.10f}}, {6, 6}, "B");
    const reflection_list none;  // no wavelength either: no reflections, no shift
    const auto path = testing::fresh_temp_dir("cmptwo") / "report.lis";
    ASSERT_TRUE(fio::open_unit(42, path, fio::open_mode::replace));
    COMPARE_INFO_TYPE info;
    compare_two_models(m1, m2, none, sg, cell, current_crystal().job_species, 0.0f, 0, false, std::nullopt,
                       42, &info);
    fio::close_unit(42);
    EXPECT_EQ(info.n_reflections, 0);
    EXPECT_EQ(info.sign, 1.0f);
    EXPECT_EQ(info.n_matches, 2);
    EXPECT_EQ(info.pair_atom2[0], 1);
    EXPECT_EQ(info.pair_atom2[1], 2);
    EXPECT_NEAR(info.pair_distance[0], 0.1f, 1e-4);
    EXPECT_NEAR(info.pair_distance[1], 0.3f, 1e-4);
    // Atom 3 had no free candidate: 0 in the sum, not in the divisor.
    EXPECT_NEAR(info.rmsd, std::sqrt((0.01 + 0.09) / 2.0), 1e-4);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "Atoms in model1:      3");
    EXPECT_EQ(lines[3], "Shift applied:             0.000     0.000     0.000 Sign is +");
    EXPECT_EQ(lines[4], "Mean Phase Error:     0.000 using 0 reflections");
    EXPECT_EQ(lines[7],
              "-------------- Model 1 ---------------     Distance    ---------- Model 2 ----------");
    EXPECT_EQ(lines[9],
              "A2           0.120     0.100     0.100     0.30000     0.150     0.100     0.100  B2      ");
}

TEST_F(ModelComparison, SuperposeBringsAMovedMoleculeBack) {
    const cell6 c{7.5f, 11.2f, 9.1f, 90, 104.0f, 90};
    install(c, "P 1 21/c 1");
    // A five-atom chain C-C-N-C-O near the origin, and gemmi's copy of it
    // moved whole by an operator of P21/c, a lattice translation and the
    // origin shift (1/2, 0, 1/2).
    const std::string out = testing::run_python(R"(
import gemmi
uc = gemmi.UnitCell(7.5, 11.2, 9.1, 90, 104, 90)
ops = list(gemmi.find_spacegroup_by_name('P 1 21/c 1').operations())
mol = [(0.20,0.15,0.22),(0.37,0.19,0.28),(0.45,0.30,0.22),(0.62,0.33,0.29),(0.70,0.44,0.24)]
for p in mol: print('M', *p)
op = ops[2]
for p in mol:
    q = op.apply_to_xyz(list(p))
    print('S', q[0] + 1 + 0.5, q[1] - 1, q[2] + 0.5)
print('N', op.triplet())
)");
    std::vector<vec3> mol, moved;
    std::istringstream in(out);
    for (std::string tag; in >> tag;) {
        if (tag == "N") break;
        vec3 p{};
        in >> p[0] >> p[1] >> p[2];
        (tag == "M" ? mol : moved).push_back(p);
    }
    ASSERT_EQ(mol.size(), 5u);
    const std::vector<int> z{6, 6, 7, 6, 8};
    const atom_list m1 = atoms_at(mol, z, "A");
    atom_list m2 = atoms_at(moved, z, "B");
    bond_list b1, b2;
    search_bonds(m1, b1, cell, sg);
    search_bonds(m2, b2, cell, sg);
    ASSERT_EQ(b1.size(), 4);

    reflection_list l1;
    std::int32_t count = 0;
    std::array<std::int32_t, 3> index_max{};
    const float wl[1] = {1.5406f};
    generate_reflections_to_d(1.2f, cell.cell_parameters(), sg, wl, l1, count, index_max);
    overlay_structures(m1, b1, m2, b2, l1, cell, sg, current_crystal().job_species, 1.5406f, 0, false);
    for (int i = 1; i <= 5; ++i)
        EXPECT_LT(metric_distance(atom_position(m1(i)), atom_position(m2(i)), cell.cell_metric_tensor()),
                  1e-3f)
            << "atom " << i;
    EXPECT_EQ(b2.size(), 4);  // an organic chain is placed whole, its bonds kept
}

TEST_F(ModelComparison, SuperposeDissolvesInorganicFragments) {
    const cell6 c{7.5f, 11.2f, 9.1f, 90, 104.0f, 90};
    install(c, "P 1 21/c 1");
    // Model 1: an N and an O that are not bonded as listed (the O sits on the
    // image -x, -y, -z of its bonded position). Model 2: the bonded N-O pair.
    const vec3 n{0.20f, 0.15f, 0.22f}, o{0.20f + 1.25f / 7.5f, 0.15f, 0.22f};
    const std::vector<int> z{7, 8};
    const atom_list m1 = atoms_at({n, {-o[0], -o[1], -o[2]}}, z, "A");
    bond_list b1;
    search_bonds(m1, b1, cell, sg);
    ASSERT_EQ(b1.size(), 0);
    for (const bool split : {true, false}) {
        SCOPED_TRACE(split ? "dissolved" : "kept whole");
        atom_list m2 = atoms_at({n, o}, z, "B");
        bond_list b2;
        search_bonds(m2, b2, cell, sg);
        ASSERT_EQ(b2.size(), 1);
        superpose_model(m1, b1, m2, b2, cell, sg, std::nullopt, false, true, split);
        const float d2 =
            min_image_distance(atom_position(m1(2)), atom_position(m2(2)), cell.cell_metric_tensor());
        if (split) {
            // Each atom went to its own image next to model 1; the bonds were found anew.
            EXPECT_LT(d2, 1e-3f);
            EXPECT_EQ(b2.size(), 0);
        } else {
            EXPECT_GT(d2, 1.0f);
            EXPECT_EQ(b2.size(), 1);
        }
    }
}

TEST_F(ModelComparison, SuperposeKeepsTheHandWhenInversionIsNotAllowed) {
    const cell6 c{8.1f, 9.3f, 10.7f, 90, 90, 90};
    install(c, "P 21 21 21");
    const atom_list m1 = atoms_at({{0.1f, 0.2f, 0.3f}}, {6}, "A");
    const std::array<float, 7> result{0.5f, 0.0f, 0.0f, -1.0f, 0.0f, 0.5f, 0.0f};
    for (const bool allow : {false, true}) {
        atom_list m2 = atoms_at({{0.1f, 0.2f, 0.3f}}, {6}, "B");
        bond_list none;
        superpose_model(m1, none, m2, none, cell, sg, result, false, allow, false);
        // Not allowed: moved by -u only (then placed by symmetry); allowed: inverted.
        const vec3 expect = allow ? vec3{-0.6f, -0.2f, -0.3f} : vec3{0.1f, -0.3f, 0.3f};
        float d = 0.0f;
        vec3 at{};
        min_image_distance_symmetry(expect, atom_position(m2(1)), cell.cell_metric_tensor(), sg, d, at);
        EXPECT_LT(d, 1e-3f) << (allow ? "allowed" : "not allowed");
    }
}

}  // namespace
}  // namespace zarn
