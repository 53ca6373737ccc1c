// Second share of the atom-list library: duplicate atoms, name lists, bond
// geometry edits, symmetry copies, site codes, Z-matrices and utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/atom_lists.h"
#include "crystal/elements.h"
#include "crystal/molecular_geometry.h"
#include "crystal/spginfom.h"

using namespace zarn;

namespace {

class AtomBasicOps : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ERROR_TYPE error;
        read_atom_properties(zarn::testing::shared_file("support/AtomProperties.xen").string(),
                             error);
        ASSERT_FALSE(error.error) << error.message;
        spginfom_state& s = spginfom_module();
        if (!s.loaded) {
            s.library_file_name = "/usr/share/ccp4/syminfo.lib";
            read_syminfo(error);
            ASSERT_FALSE(error.error) << error.message;
        }
    }
};

ATOM_TYPE atom_at(const std::string& symbol, const std::string& label, float x, float y, float z) {
    ATOM_TYPE a;
    a.x = x, a.y = y, a.z = z;
    const int zz = atomic_number_of_symbol(symbol);
    a.element_index = elements_module().z_entry_map[static_cast<std::size_t>(zz)];
    a.element_code = 100 * zz;
    a.set_label(label);
    return a;
}

BOND_TYPE bond(std::int32_t i, std::int32_t j, float length = 1.0f) {
    BOND_TYPE b;
    b.atom1 = i, b.atom2 = j, b.length = length;
    return b;
}

float distance(const ATOM_TYPE& a, const ATOM_TYPE& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

}  // namespace

// ---------------------------------------------------------------------------
// Z-matrix
// ---------------------------------------------------------------------------

TEST(ZMatrix, RoundTripRebuildsTheMoleculeUpToARigidMotion) {
    // Heavy atoms of N-methylacetamide with one branch and a hydrogen (Cartesian Å).
    atom_list atoms{
        atom_at("C", "C1", 0.512f, -0.033f, 0.104f),  atom_at("O", "O1", 1.102f, 1.052f, 0.211f),
        atom_at("N", "N1", 1.201f, -1.198f, -0.041f), atom_at("C", "C2", -0.987f, -0.061f, 0.152f),
        atom_at("C", "C3", 2.655f, -1.287f, -0.092f), atom_at("H", "H1", 0.701f, -2.074f, -0.101f),
        atom_at("H", "H2", -1.352f, 0.944f, 0.371f)};
    bond_list bonds{bond(1, 2), bond(1, 3), bond(1, 4), bond(3, 5), bond(3, 6), bond(4, 7)};
    for (BOND_TYPE& b : bonds) b.length = distance(atoms(b.atom1), atoms(b.atom2));
    const std::int32_t n = atom_count(atoms);
    std::vector<float> internal(static_cast<std::size_t>(3 * n));
    std::vector<std::int32_t> refs(static_cast<std::size_t>(3 * n));
    cartesian_to_zmatrix(atoms, bonds, internal, refs);

    // Atom 1 has no references; every other atom refers only to earlier atoms,
    // and a bonded atom's bond atom is its bonded earlier neighbour.
    EXPECT_EQ((std::vector<std::int32_t>(refs.begin(), refs.begin() + 3)),
              (std::vector<std::int32_t>{1, 0, 0}));
    EXPECT_EQ(refs[3 * 2], 1);  // N1 bonded to C1
    EXPECT_EQ(refs[3 * 4], 3);  // C3 bonded to N1
    EXPECT_EQ(refs[3 * 6], 4);  // H2 bonded to C2
    for (std::int32_t k = 4; k <= n; ++k)
        for (int r = 0; r < 3; ++r) {
            EXPECT_GE(refs[static_cast<std::size_t>(3 * (k - 1) + r)], 1);
            EXPECT_LT(refs[static_cast<std::size_t>(3 * (k - 1) + r)], k);
        }
    EXPECT_NEAR(internal[3 * 4], distance(atoms(5), atoms(3)), 1e-5f);

    // The torsion is negated for the builder, as the Z-matrix readers do.
    std::vector<float> coordinates = internal;
    for (std::int32_t k = 1; k <= n; ++k) coordinates[static_cast<std::size_t>(3 * (k - 1) + 2)] *= -1.0f;
    std::vector<std::int32_t> refs2 = refs;
    zmatrix_to_cartesian(n, coordinates, refs2);
    atom_list rebuilt;
    std::vector<float> xyz = coordinates;
    set_atoms_from_arrays(rebuilt, xyz);
    ASSERT_EQ(atom_count(rebuilt), n);
    for (std::int32_t i = 1; i <= n; ++i)
        for (std::int32_t j = i + 1; j <= n; ++j)
            EXPECT_NEAR(distance(rebuilt(i), rebuilt(j)), distance(atoms(i), atoms(j)), 2e-4f)
                << i << "-" << j;
    // Chirality is kept: a torsion of the rebuilt molecule equals the original's.
    const auto pos = [](const atom_list& l, int i) { return atom_position(l(i)); };
    EXPECT_NEAR(cartesian_torsion(pos(rebuilt, 2), pos(rebuilt, 1), pos(rebuilt, 3), pos(rebuilt, 5)),
                cartesian_torsion(pos(atoms, 2), pos(atoms, 1), pos(atoms, 3), pos(atoms, 5)), 0.05f);
    EXPECT_FLOAT_EQ(rebuilt(1).x, 0.0f);
    EXPECT_FLOAT_EQ(rebuilt(3).z, 0.0f);
    EXPECT_GE(rebuilt(3).y, 0.0f);
}

TEST(ZMatrix, ReferenceChoices) {
    // Atom 3 bonded to atom 2 is placed by an angle at atom 2; atom 4 without
    // bonds takes atom 1; equal bond lengths let the lower index win.
    atom_list atoms{atom_at("C", "A", 0, 0, 0), atom_at("C", "B", 1.5f, 0, 0),
                    atom_at("C", "C", 2.0f, 1.4f, 0), atom_at("C", "D", 5, 5, 5),
                    atom_at("C", "E", 1.0f, 1.0f, 1.0f)};
    bond_list bonds{bond(2, 3, 1.49f), bond(1, 5, 1.7f), bond(3, 5, 1.7f)};
    std::vector<float> internal(15);
    std::vector<std::int32_t> refs(15);
    cartesian_to_zmatrix(atoms, bonds, internal, refs);
    EXPECT_EQ(refs[6], 2);
    EXPECT_EQ(refs[7], 1);
    EXPECT_EQ(refs[9], 1);
    EXPECT_NEAR(internal[9], std::sqrt(75.0f), 1e-4f);
    EXPECT_EQ(refs[12], 1);  // E: bonded to A and C at the same length

    // A zero reference leaves the column as given.
    std::vector<float> c{0, 0, 0, 1.5f, 0, 0, 1.5f, 109.5f, 0, 7, 8, 9};
    std::vector<std::int32_t> r{0, 0, 0, 1, 0, 0, 1, 2, 0, 3, 0, 1};
    zmatrix_to_cartesian(4, c, r);
    EXPECT_EQ((std::vector<float>(c.begin() + 9, c.end())), (std::vector<float>{7, 8, 9}));
}

// ---------------------------------------------------------------------------
// Duplicate atoms
// ---------------------------------------------------------------------------

TEST_F(AtomBasicOps, DuplicatesUnderTheSpaceGroup) {
    const SPACEG_TYPE group = make_space_group_by_symbol("P 1 21/c 1");
    const CELL_TYPE cell = cell_from_parameters({10, 10, 10, 90, 90, 90});
    // C2 is the image of C1 under (-x, y+1/2, -z+1/2) moved by one cell along a;
    // O1 sits on C1 but is another element; C3 sits 0.6 Å (the threshold) from C1.
    atom_list atoms{atom_at("C", "C1", 0.10f, 0.20f, 0.30f), atom_at("C", "C2", 0.90f, 0.70f, 0.20f),
                    atom_at("O", "O1", 0.10f, 0.20f, 0.30f), atom_at("C", "C3", 0.16f, 0.20f, 0.30f),
                    atom_at("C", "C4", 0.40f, 0.40f, 0.40f)};
    // C1 has no bonds, C2 one, C3 two: C3 stays.
    bond_list bonds{bond(2, 5), bond(4, 5), bond(4, 3)};
    std::vector<std::int32_t> dup(5, -1);
    std::int32_t count = 0;
    find_duplicate_atoms(atoms, bonds, cell, group, 0.6f, dup, count, -1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(dup[0], 1);
    EXPECT_EQ(dup[1], 2);

    // Just below the distance: only C1 and C2 coincide; with no bonds the first stays.
    count = 0;
    find_duplicate_atoms(atoms, bond_list{}, cell, group, 0.59f, dup, count, -1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(dup[0], 2);

    // Equal bond counts: the member bonded to the less-connected atom stays.
    atom_list pair{atom_at("C", "A", 0.1f, 0.1f, 0.1f),  atom_at("C", "B", 0.1f, 0.1f, 0.1f),
                   atom_at("N", "N4", 0.3f, 0.1f, 0.1f), atom_at("N", "N2", 0.1f, 0.3f, 0.1f),
                   atom_at("O", "X", 0.5f, 0.5f, 0.5f),  atom_at("O", "Y", 0.6f, 0.5f, 0.5f),
                   atom_at("O", "Z", 0.5f, 0.6f, 0.5f)};
    bond_list b2{bond(1, 3), bond(3, 5), bond(3, 6), bond(3, 7), bond(2, 4), bond(4, 5)};
    const SPACEG_TYPE p1 = make_space_group_by_symbol("P 1");
    dup.assign(7, -1);
    find_duplicate_atoms(pair, b2, cell, p1, 0.5f, dup, count, -1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(dup[0], 1);  // A is bonded to the 4-bond atom, B to the 2-bond atom
}

// ---------------------------------------------------------------------------
// Name lists
// ---------------------------------------------------------------------------

TEST_F(AtomBasicOps, NameListsWithTrailingValues) {
    atom_list atoms{atom_at("O", "O1", 0, 0, 0), atom_at("O", "O2", 0, 0, 0), atom_at("C", "C1", 0, 0, 0),
                    atom_at("C", "C2", 0, 0, 0)};
    std::vector<std::int32_t> idx(10);
    std::int32_t n = 0;
    ERROR_TYPE error;
    std::vector<float> two(2);
    name_list_values values{two};
    parse_atom_name_list("O1 O2 1.5 0.1", atoms, idx, n, &values, error);
    EXPECT_FALSE(error.error);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(idx[1], 2);
    EXPECT_EQ(values.count, 2);
    EXPECT_FLOAT_EQ(two[0], 1.5f);
    EXPECT_FLOAT_EQ(two[1], 0.1f);

    std::vector<float> one(1);
    name_list_values single{one};
    parse_atom_name_list("O1 O2 1.5 0.1", atoms, idx, n, &single, error);
    EXPECT_FLOAT_EQ(one[0], 0.1f);
    EXPECT_EQ(error.message, "Undefined atom(s) 1.5");

    struct Case {
        const char* text;
        std::vector<std::int32_t> atoms;
        const char* message;
    };
    const std::vector<Case> cases{
        {"*", {1, 2, 3, 4}, ""},
        {"c1", {3}, ""},
        {"C*", {3, 4}, ""},
        {"C1,C2", {}, "Undefined atom(s) C1,C2"},
        {"X1 O1 Y2", {1}, "Undefined atom(s) X1, Y2"},
        {"O1 O*", {1}, "Duplicate atom: O*"},
        {"\tO2\tC2", {2, 4}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        parse_atom_name_list(c.text, atoms, idx, n, nullptr, error);
        EXPECT_EQ(std::vector<std::int32_t>(idx.begin(), idx.begin() + n), c.atoms);
        EXPECT_EQ(error.message, c.message);
    }
    std::vector<std::int32_t> small(1);
    parse_atom_name_list("C*", atoms, small, n, nullptr, error);
    EXPECT_EQ(error.message, "Too many atoms");
    // Two atoms: only two words are read.
    atom_list two_atoms{atoms(1), atoms(2)};
    parse_atom_name_list("O1 O2 1.5", two_atoms, idx, n, &values, error);
    EXPECT_FALSE(error.error);
    EXPECT_EQ(values.count, 0);
    EXPECT_EQ(n, 2);
}

// ---------------------------------------------------------------------------
// Geometry edits
// ---------------------------------------------------------------------------

TEST_F(AtomBasicOps, TorsionEditTurnsTheSmallerSide) {
    const CELL_TYPE cell = cell_from_parameters({12, 13, 14, 90, 100, 90});
    // Cartesian chain C1-C2-C3-C4 with two extra atoms on the C1 side.
    atom_list cart{atom_at("C", "C1", 0.0f, 1.4f, 0.3f),  atom_at("C", "C2", 0.0f, 0.0f, 0.0f),
                   atom_at("C", "C3", 1.5f, 0.0f, 0.0f),  atom_at("C", "C4", 2.0f, 1.4f, 0.2f),
                   atom_at("C", "C5", -1.2f, 2.0f, 0.6f), atom_at("C", "C6", -2.4f, 1.5f, 0.9f)};
    bond_list bonds{bond(1, 2), bond(2, 3), bond(3, 4), bond(1, 5), bond(5, 6)};
    atom_list atoms = cart;
    atoms_to_fractional(atoms, cell);
    const atom_list before = atoms;
    TORSION_TYPE t;
    t.atoms = {1, 2, 3, 4};
    t.angle = cartesian_torsion(atom_position(cart(1)), atom_position(cart(2)), atom_position(cart(3)),
                                atom_position(cart(4)));
    bool ok = false;
    adjust_torsion_angle(t, atoms, bonds, 200.0f, cell, ok);
    ASSERT_TRUE(ok);
    EXPECT_FLOAT_EQ(t.angle, -160.0f);
    atom_list after = atoms;
    atoms_to_cartesian(after, cell);
    const float measured = cartesian_torsion(atom_position(after(1)), atom_position(after(2)),
                                             atom_position(after(3)), atom_position(after(4)));
    EXPECT_NEAR(wrap_angle_to_180(measured - (-160.0f)), 0.0f, 0.05f);
    // Only C4 (the smaller side of C2-C3) moved; its bond length is kept.
    for (int i : {1, 2, 3, 5, 6}) {
        EXPECT_FLOAT_EQ(atoms(i).x, before(i).x) << i;
        EXPECT_FLOAT_EQ(atoms(i).z, before(i).z) << i;
    }
    EXPECT_GT(std::fabs(atoms(4).x - before(4).x) + std::fabs(atoms(4).y - before(4).y), 1e-3f);
    EXPECT_NEAR(distance(after(3), after(4)), distance(cart(3), cart(4)), 1e-4f);

    // With the bigger part beyond C3, C1's side turns instead and C4 stays.
    bond_list heavy{bond(1, 2), bond(2, 3), bond(3, 4), bond(4, 5), bond(5, 6)};
    atoms = before;
    t.angle = cartesian_torsion(atom_position(cart(1)), atom_position(cart(2)), atom_position(cart(3)),
                                atom_position(cart(4)));
    adjust_torsion_angle(t, atoms, heavy, 60.0f, cell, ok);
    ASSERT_TRUE(ok);
    EXPECT_FLOAT_EQ(atoms(4).x, before(4).x);
    EXPECT_GT(std::fabs(atoms(1).x - before(1).x) + std::fabs(atoms(1).y - before(1).y), 1e-3f);
    after = atoms;
    atoms_to_cartesian(after, cell);
    EXPECT_NEAR(cartesian_torsion(atom_position(after(1)), atom_position(after(2)), atom_position(after(3)),
                                  atom_position(after(4))),
                60.0f, 0.05f);

    // A ring bond is refused and nothing changes.
    bond_list ring{bond(1, 2), bond(2, 3), bond(3, 4), bond(4, 1)};
    atoms = before;
    const float stored = t.angle;
    adjust_torsion_angle(t, atoms, ring, 10.0f, cell, ok);
    EXPECT_FALSE(ok);
    EXPECT_FLOAT_EQ(t.angle, stored);
    EXPECT_FLOAT_EQ(atoms(4).x, before(4).x);
}

TEST_F(AtomBasicOps, BondLengthAndAngleEdits) {
    const CELL_TYPE cell = cell_from_parameters({10, 10, 10, 90, 90, 90});
    // C1-C2-H3 with C1 carrying two more atoms.
    atom_list atoms{atom_at("C", "C1", 0.10f, 0.10f, 0.10f), atom_at("C", "C2", 0.25f, 0.10f, 0.10f),
                    atom_at("H", "H3", 0.30f, 0.19f, 0.10f), atom_at("C", "C4", 0.02f, 0.20f, 0.10f),
                    atom_at("C", "C5", 0.02f, 0.0f, 0.10f)};
    bond_list bonds{bond(1, 2), bond(2, 3), bond(1, 4), bond(1, 5)};
    const mat3f& g = cell.cell_metric_tensor();
    update_bond_lengths(atoms, bonds, g);
    const atom_list before = atoms;
    adjust_bond_length(atoms, bonds, 2, 1.30f, g);  // C2-H3: the hydrogen alone moves
    EXPECT_NEAR(metric_distance(atom_position(atoms(2)), atom_position(atoms(3)), g), 1.30f, 1e-4f);
    EXPECT_FLOAT_EQ(bonds(2).length, bonds(2).length);
    EXPECT_NEAR(bonds(2).length, 1.30f, 1e-4f);
    EXPECT_FLOAT_EQ(atoms(2).x, before(2).x);

    angle_list angles;
    build_angle_list(bonds, atoms, g, angles);
    std::int32_t k = 0;
    for (std::int32_t i = 1; i <= angle_count(angles); ++i)
        if (angles(i).vertex == 2) k = i;
    ASSERT_GT(k, 0);
    adjust_bond_angle(k, angles, atoms, bonds, 100.0f, cell);
    EXPECT_NEAR(angles(k).angle, 100.0f, 0.02f);
    EXPECT_NEAR(RAD_TO_DEG * metric_angle(atom_position(atoms(1)), atom_position(atoms(2)),
                                          atom_position(atoms(3)), g),
                100.0f, 0.02f);
    EXPECT_FLOAT_EQ(atoms(4).x, before(4).x);  // the larger side stays

    struct Wrap {
        float in, out;
    };
    for (const Wrap& w : {Wrap{200, -160}, Wrap{540, 180}, Wrap{-540, -180}, Wrap{-190, 170}, Wrap{45, 45}})
        EXPECT_FLOAT_EQ(wrap_angle_to_180(w.in), w.out) << w.in;
}

// ---------------------------------------------------------------------------
// Symmetry copies, site codes, storage and utilities
// ---------------------------------------------------------------------------

TEST_F(AtomBasicOps, SymmetryCopiesAndTexts) {
    atom_list atoms{atom_at("C", "C1", 0.1f, 0.2f, 0.3f), atom_at("C", "C2", 0.2f, 0.2f, 0.3f),
                    atom_at("O", "O3", 0.3f, 0.2f, 0.3f)};
    bond_list bonds{bond(1, 3), bond(1, 2)};
    reset_atom_origins(atoms);
    SYMOP_TYPE op;
    op.rotation = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
    op.translation = {0.0f, 0.0f, 0.5f};
    const std::vector<std::int32_t> selection{3, 1};
    append_symmetry_copies(atoms, bonds, 2, op, {1, 1, 0}, selection);
    ASSERT_EQ(atom_count(atoms), 5);
    EXPECT_EQ(atoms(4).label, "O3");
    EXPECT_NEAR(atoms(5).x, 0.9f, 1e-6f);
    EXPECT_NEAR(atoms(5).y, 0.8f, 1e-6f);
    EXPECT_NEAR(atoms(5).z, 0.8f, 1e-6f);
    EXPECT_EQ(atoms(5).source_atom, 1);
    EXPECT_EQ(atoms(5).symmetry_key, (SYMMETRY_KEY_TYPE{2, 1, 1, 0}));
    ASSERT_EQ(bond_count(bonds), 3);
    EXPECT_EQ(std::min(bonds(3).atom1, bonds(3).atom2), 4);
    EXPECT_EQ(std::max(bonds(3).atom1, bonds(3).atom2), 5);

    SPACEG_TYPE group = make_space_group_by_symbol("P 1 21/c 1");
    const std::string text = symmetry_operation_text({2, -1, 0, 2}, group);
    EXPECT_EQ(text.substr(text.size() - 11), " + (-1,0,2)");

    // Anisotropic terms follow R U R^T; an isotropic atom keeps them.
    atom_list aniso{atom_at("C", "A", 0, 0, 0), atom_at("C", "B", 0.1f, 0, 0)};
    aniso(1).aniso = {0.01f, 0.02f, 0.03f, 0.001f, 0.0f, 0.0f};
    aniso(2).aniso = {0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f};
    const mat3f swap{0, 1, 0, 1, 0, 0, 0, 0, 1};  // x <-> y, by columns
    transform_atoms_affine(aniso, swap, {0.5f, 0, 0});
    EXPECT_FLOAT_EQ(aniso(2).y, 0.1f);
    EXPECT_FLOAT_EQ(aniso(2).x, 0.5f);
    EXPECT_FLOAT_EQ(aniso(1).aniso[0], 0.02f);
    EXPECT_FLOAT_EQ(aniso(1).aniso[1], 0.01f);
    EXPECT_FLOAT_EQ(aniso(2).aniso[1], 0.5f);
    EXPECT_EQ(longest_atom_label(atoms), 2);
}

namespace {

// True when the displacement tensor built from the six displacement codes of
// `codes` (U11 U22 U33 U23 U13 U12) is left unchanged by every operation of
// the group that maps the site onto itself: beta' = R beta R^T.
bool displacement_codes_invariant(const std::array<std::int32_t, 10>& codes, const SPACEG_TYPE& g,
                                  const std::array<float, 3>& x) {
    const double p[10] = {0, 0.11, 0.23, 0.37, 0.41, 0.53, 0.67, 0.71, 0.83, 0.97};
    double u[6];
    for (int k = 0; k < 6; ++k) {
        const int c = codes[static_cast<std::size_t>(3 + k)];
        const int a = std::abs(c);
        u[k] = c == 0 ? 0.0 : a > 20 ? 2 * p[a - 20] : a > 10 ? p[a - 10] / 2 : (c < 0 ? -p[a] : p[a]);
    }
    const double beta[3][3] = {{u[0], u[5], u[4]}, {u[5], u[1], u[3]}, {u[4], u[3], u[2]}};
    const int nc = std::max(g.n_centring, 1);
    for (int c = 0; c < nc; ++c)
        for (int j = 0; j < g.n_operators; ++j)
            for (int s : {1, -1}) {
                if (s == -1 && g.centric_code != 1) continue;
                const auto& op = g.operators[static_cast<std::size_t>(j)];
                bool fixed = true;
                for (int i = 0; i < 3; ++i) {
                    double v = op.translation[i] + (g.n_centring > 0 ? g.centring_vectors[c][i] : 0.0f);
                    for (int k = 0; k < 3; ++k) v += s * op.rotation[i][k] * x[k];
                    const double d = v - x[i];
                    if (std::fabs(d - std::round(d)) > 1e-4) fixed = false;
                }
                if (!fixed) continue;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) {
                        double t = 0;
                        for (int k = 0; k < 3; ++k)
                            for (int l = 0; l < 3; ++l)
                                t += op.rotation[a][k] * beta[k][l] * op.rotation[b][l];
                        if (std::fabs(t - beta[a][b]) > 1e-9) return false;
                    }
            }
    return true;
}

}  // namespace

// Rhombohedral axes, and hexagonal axes whose cell still reads as
// rhombohedral (a = b = c, equal angles): both must give the codes of the
// trigonal-hexagonal family, and the codes must describe a tensor the site
// symmetry leaves unchanged.
TEST_F(AtomBasicOps, SiteCodesOfRhombohedralGroups) {
    struct Case {
        const char* symbol;
        std::array<float, 3> xyz;
        std::array<std::int32_t, 10> codes;
    };
    const CELL_TYPE rhomb = cell_from_parameters({5, 5, 5, 70, 70, 70});
    const CELL_TYPE hex = cell_from_parameters({5, 5, 14, 90, 90, 120});
    const std::vector<Case> cases = {
        {"R -3 m :R", {0.2f, 0.2f, 0.2f}, {1, 1, 1, 4, 4, 4, 7, 7, 7, 6}},
        {"R -3 m :R", {0.2f, -0.2f, 0.0f}, {1, -1, 0, 4, 4, 6, 7, 7, 9, 2}},
        {"R -3 m :H", {0.0f, 0.0f, 0.2f}, {0, 0, 3, 4, 4, 6, 0, 0, 14, 6}},
        {"R -3 m :H", {0.2f, 0.0f, 0.0f}, {1, 0, 0, 4, 5, 6, 27, 7, 15, 2}},
    };
    for (const Case& c : cases) {
        const SPACEG_TYPE g = make_space_group_by_symbol(c.symbol);
        ASSERT_TRUE(g.defined) << c.symbol;
        for (const CELL_TYPE* cell : {&rhomb, &hex}) {
            std::array<std::int32_t, 10> codes{};
            special_position_codes(codes, atom_at("C", "C1", c.xyz[0], c.xyz[1], c.xyz[2]), g, *cell, 2);
            EXPECT_EQ(codes, c.codes) << c.symbol << " " << c.xyz[0] << " " << c.xyz[1] << " " << c.xyz[2]
                                      << " cell gamma " << cell->cell_parameters()[5];
            EXPECT_TRUE(displacement_codes_invariant(codes, g, c.xyz)) << c.symbol;
        }
    }
}

TEST_F(AtomBasicOps, SiteCodesAndStorage) {
    const CELL_TYPE cell = cell_from_parameters({5, 6, 7, 90, 95, 90});
    const SPACEG_TYPE p2 = make_space_group_by_symbol("P 1 2 1");
    std::array<std::int32_t, 10> codes{};
    special_position_codes(codes, atom_at("C", "C1", 0.0f, 0.31f, 0.0f), p2, cell, 1);
    EXPECT_EQ(codes, (std::array<std::int32_t, 10>{0, -1, 0, 4, 5, 6, 0, 8, 0, 2}));
    special_position_codes(codes, atom_at("C", "C2", 0.13f, 0.31f, 0.27f), p2, cell, 2);
    EXPECT_EQ(codes, (std::array<std::int32_t, 10>{1, 2, 3, 4, 5, 6, 7, 8, 9, 1}));

    atom_list list;
    resize_atom_list(list, 2);
    list(1).set_label("A");
    resize_atom_list(list, 2, false);  // same size: untouched
    EXPECT_EQ(list(1).label, "A");
    resize_atom_list(list, 3);
    EXPECT_EQ(list(1).label, "A");
    resize_atom_list(list, -1);
    EXPECT_TRUE(list.allocated());
    EXPECT_EQ(atom_count(list), 0);
    resize_atom_list(list, 0);
    EXPECT_FALSE(list.allocated());
    append_atom_to_list(list, atom_at("O", "O9", 0, 0, 0));
    ASSERT_EQ(atom_count(list), 1);
    EXPECT_EQ(list(1).label, "O9");
}

TEST_F(AtomBasicOps, MoleculeUtilitiesAndElementLinks) {
    atom_list source{atom_at("C", "C1", 0, 0, 0), atom_at("C", "C22", 0, 0, 0), atom_at("O", "O3", 0, 0, 0)};
    source(2).source_atom = 7;
    source(2).symmetry_key = {3, 1, 0, -1};
    const bond_list bonds{bond(1, 2), bond(2, 3)};
    atom_list target{atom_at("N", "N9", 0, 0, 0)};
    bond_list target_bonds{bond(1, 1)};
    copy_molecule_atoms_and_bonds(source, bonds, target, target_bonds);
    ASSERT_EQ(atom_count(target), 3);
    EXPECT_EQ(target(2).source_atom, 2);
    EXPECT_EQ(target(2).symmetry_key, (SYMMETRY_KEY_TYPE{3, 1, 0, -1}));  // keys are copied as they are
    EXPECT_EQ(bond_count(target_bonds), 2);
    reset_atom_origins(target);
    EXPECT_EQ(target(2).symmetry_key, SYMMETRY_KEY_TYPE{});
    copy_molecule_atoms_and_bonds(atom_list{}, bond_list{}, target, target_bonds);
    EXPECT_FALSE(target.allocated());
    EXPECT_EQ(bond_count(target_bonds), 0);
    EXPECT_EQ(longest_atom_label(source), 3);

    // Central atom: a chain A-B-C gives B; two branching atoms or two atoms give 0.
    container_array lists;
    build_neighbour_lists(3, bonds, lists);
    const std::vector<std::int32_t> chain{1, 2, 3};
    EXPECT_EQ(central_atom_of_group(lists, chain), 2);
    EXPECT_EQ(central_atom_of_group(lists, std::vector<std::int32_t>{1, 2}), 0);
    container_array branched;
    build_neighbour_lists(4, bond_list{bond(1, 2), bond(2, 3), bond(3, 4)}, branched);
    EXPECT_EQ(central_atom_of_group(branched, std::vector<std::int32_t>{1, 2, 3, 4}), 0);

    // Species charge and element links against a content list of C, O2-.
    element_list species;
    species.allocated = true;
    for (const char* s : {"C", "O2-"}) {
        const std::string symbol(s);
        species.entries.push_back(element_record(nullptr, &symbol));
    }
    ATOM_TYPE o = atom_at("O", "O1", 0, 0, 0);
    o.element_code = 200;
    EXPECT_EQ(atom_species_charge(o, species), species(2).charge);
    o.element_code = 0;
    EXPECT_EQ(atom_species_charge(o, species), 0);

    atom_list linked{atom_at("C", "C1", 0, 0, 0), atom_at("N", "N1", 0, 0, 0)};
    linked(1).element_index = species(1).table_index;
    link_atoms_to_elements(linked, species);
    EXPECT_EQ(linked(1).element_code, 100);
    EXPECT_EQ(linked(2).element_code, 0);  // nitrogen is not in the list
    EXPECT_EQ(linked(2).element_index, 0);
    set_atoms_element_z(linked, 2, species, 3);  // first bound beyond the list: nothing
    EXPECT_EQ(linked(1).element_code, 100);
    set_atoms_element_z(linked, 2, species, 2, 2);
    EXPECT_EQ(linked(2).element_code, 200);
    EXPECT_EQ(linked(2).element_index, species(2).table_index);
}
