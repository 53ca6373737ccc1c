// The atom record and the atom-list library: record image and project
// section, deletions, bonds and rings of real molecules (checked against Open
// Babel's perception), bond orders, symmetry copies and site factors
// (checked against gemmi).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "base/fortran_io.h"
#include "common/test_support.h"
#include "crystal/atom_lists.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

using namespace zarn;
namespace fs = std::filesystem;

namespace {

class AtomLists : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ERROR_TYPE error;
        read_atom_properties(zarn::testing::shared_file("support/AtomProperties.xen").string(),
                             error);
        ASSERT_FALSE(error.error) << error.message;
        init_bond_distance_table();
    }
};

std::int32_t z_of_symbol(const std::string& s) {
    return atomic_number_of_symbol(s);
}

ATOM_TYPE make_atom(const std::string& symbol, float x, float y, float z, const std::string& label = "") {
    ATOM_TYPE a;
    a.x = x, a.y = y, a.z = z;
    a.element_index = elements_module().z_entry_map[static_cast<std::size_t>(z_of_symbol(symbol))];
    a.set_label(label.empty() ? symbol : label);
    return a;
}

std::set<std::pair<int, int>> pair_set(const bond_list& bonds) {
    std::set<std::pair<int, int>> s;
    for (const BOND_TYPE& b : bonds) s.insert({std::min(b.atom1, b.atom2), std::max(b.atom1, b.atom2)});
    return s;
}

/// The heavy atoms and hydrogens of the cimetidine model, Cartesian (A).
atom_list cimetidine() {
    std::ifstream in(zarn::testing::shared_file("powder/cimetidine/cime.pdb"));
    atom_list atoms;
    atoms.allocate(0);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("ATOM", 0) != 0) continue;
        std::string sym = line.substr(76, 2);
        sym.erase(0, sym.find_first_not_of(' '));
        atoms.values().push_back(make_atom(sym, std::stof(line.substr(30, 8)), std::stof(line.substr(38, 8)),
                                           std::stof(line.substr(46, 8)),
                                           sym + std::to_string(atoms.size() + 1)));
    }
    return atoms;
}

/// Benzene in the xy plane with its hydrogens; carbons 1-6 first.
atom_list benzene() {
    atom_list atoms;
    atoms.allocate(0);
    for (int k = 0; k < 6; ++k) {
        const float t = static_cast<float>(k) * 3.14159265f / 3.0f;
        atoms.values().push_back(make_atom("C", 1.39f * std::cos(t), 1.39f * std::sin(t), 0.0f));
    }
    for (int k = 0; k < 6; ++k) {
        const float t = static_cast<float>(k) * 3.14159265f / 3.0f;
        atoms.values().push_back(make_atom("H", 2.47f * std::cos(t), 2.47f * std::sin(t), 0.0f));
    }
    return atoms;
}

/// Bonds (with orders) that Open Babel perceives from the coordinates alone.
std::map<std::pair<int, int>, int> open_babel_bonds(const atom_list& atoms, const std::string& tag) {
    const fs::path dir = zarn::testing::fresh_temp_dir(tag);
    const fs::path xyz = dir / "molecule.xyz";
    {
        std::ofstream out(xyz);
        out << atoms.size() << "\n" << tag << "\n";
        for (const ATOM_TYPE& a : atoms)
            out << atom_element_symbol(a) << " " << a.x << " " << a.y << " " << a.z << "\n";
    }
    std::istringstream sdf(zarn::testing::run_capture("obabel -ixyz " + xyz.string() + " -osdf 2>/dev/null"));
    std::string line;
    for (int k = 0; k < 3; ++k) std::getline(sdf, line);
    std::getline(sdf, line);
    const int n = std::stoi(line.substr(0, 3)), m = std::stoi(line.substr(3, 3));
    for (int k = 0; k < n; ++k) std::getline(sdf, line);
    std::map<std::pair<int, int>, int> bonds;
    for (int k = 0; k < m; ++k) {
        std::getline(sdf, line);
        const int a = std::stoi(line.substr(0, 3)), b = std::stoi(line.substr(3, 3)),
                  order = std::stoi(line.substr(6, 3));
        bonds[{std::min(a, b), std::max(a, b)}] = order;
    }
    fs::remove_all(dir);
    return bonds;
}

CELL_TYPE cubic_cell(float a) {
    return cell_from_parameters({a, a, a, 90.0f, 90.0f, 90.0f});
}

SPACEG_TYPE space_group(const std::string& symbol) {
    spginfom_state& s = spginfom_module();
    if (!s.loaded) {
        s.library_file_name = "/usr/share/ccp4/syminfo.lib";
        ERROR_TYPE error;
        read_syminfo(error);
        EXPECT_FALSE(error.error) << error.message;
    }
    return make_space_group_by_symbol(symbol);
}

}  // namespace

// ---------------------------------------------------------------------------
// Atom record
// ---------------------------------------------------------------------------

TEST_F(AtomLists, RecordQueriesAndTexts) {
    ATOM_TYPE a;
    for (auto [code, species] : {std::pair{-9999, 99}, {250, 2}, {-250, 2}, {0, 0}}) {
        a.element_code = code;
        EXPECT_EQ(atom_species_index(a), species) << code;
    }
    a.source_atom = 3;
    a.symmetry_key = {2, 0, 1, 0};
    EXPECT_EQ(atom_symmetry_code_text(a), "2_565");
    a.symmetry_key = {4, 5, 0, 0};
    EXPECT_EQ(atom_symmetry_code_text(a), "4");
    a.symmetry_key = {};
    EXPECT_EQ(atom_symmetry_code_text(a), ".");
    a.source_atom = 0;
    a.symmetry_key = {2, 0, 1, 0};
    EXPECT_EQ(atom_symmetry_code_text(a), ".");

    const std::vector<std::string> labels = {"C1", "C2", "C3"};
    const std::int32_t idx[] = {1, 2, 3};
    EXPECT_EQ(atom_label_list_text(idx, labels), "C1,C2,C3");
    EXPECT_EQ(atom_label_list_text(idx, labels, true), "C1(1),C2(2),C3(3)");
    EXPECT_EQ(atom_label_list_text(idx, labels, false, 5), "C1,C2 ...");

    struct Split {
        std::string label;
        int status;
        std::string prefix;
        int number;
        std::string suffix;
    };
    for (const Split& c :
         {Split{"C12", 0, "C", 12, " "}, Split{"O5a", 0, "O", 5, "a"}, Split{"C12'", 0, "C", 12, " "},
          Split{"12", 1, "12", 0, " "}, Split{"Cl", 1, "Cl", 0, " "}, Split{"C12ab", 1, "C12ab", 0, " "},
          Split{"N", 1, "N", 0, " "}}) {
        std::string prefix, suffix;
        std::int32_t number = -1, status = -1;
        split_label(c.label, &prefix, number, status, &suffix);
        EXPECT_EQ(status, c.status) << c.label;
        EXPECT_EQ(prefix, c.prefix) << c.label;
        EXPECT_EQ(number, c.number) << c.label;
        EXPECT_EQ(suffix, c.suffix) << c.label;
    }

    ATOM_TYPE n = make_atom("N", 0, 0, 0);
    EXPECT_EQ(atom_atomic_number(n), 7);
    EXPECT_EQ(atom_element_symbol(n), "N       ");
    EXPECT_NEAR(atom_element_radius(n), 0.71f, 0.05f);
}

TEST_F(AtomLists, RecordImageRoundTrip) {
    ATOM_TYPE a = make_atom("S", 0.1f, -0.2f, 0.3f, "S1_a_very_long_label");
    a.aniso = {0.01f, 0.02f, 0.03f, 0.004f, -0.005f, 0.006f};
    a.param_codes = {1, 2, 3, 0, -4};
    a.su = {0.001f, 0.002f, 0.003f, 0.1f, 0.0f};
    a.source_atom = 7;
    a.symmetry_key = {3, -1, 0, 1};
    a.occupancy_correction = true;
    a.residue_tag = "ALA A  12";
    const std::string image = atom_record_image(a);
    ASSERT_EQ(image.size(), ATOM_RECORD_BYTES);
    EXPECT_EQ(image.substr(56, 16), "S1_a_very_long_l");
    EXPECT_EQ(image.substr(154, 2), std::string(2, '\0'));
    const ATOM_TYPE b = atom_from_record_image(image);
    EXPECT_EQ(atom_record_image(b), image);
    EXPECT_EQ(b.label, "S1_a_very_long_l");
    EXPECT_EQ(b.symmetry_key, a.symmetry_key);
    EXPECT_TRUE(b.occupancy_correction);
    // The default atom's image: occupancy and site factor 1, key (1, 0, 0, 0), blank texts.
    const ATOM_TYPE d = atom_from_record_image(atom_record_image(ATOM_TYPE{}));
    EXPECT_EQ(d.occupancy, 1.0f);
    EXPECT_EQ(d.symmetry_key.operation, 1);
    EXPECT_EQ(d.label, "");
}

// ---------------------------------------------------------------------------
// Project-file section
// ---------------------------------------------------------------------------

TEST_F(AtomLists, ProjectSectionRoundTripAndDamagedFiles) {
    const fs::path dir = zarn::testing::fresh_temp_dir("atoms_section");
    atom_list atoms;
    atoms.allocate(3);
    atoms(1) = make_atom("C", 0.1f, 0.2f, 0.3f, "C1");
    atoms(2) = make_atom("O", 0.4f, 0.5f, 0.6f, "O1");
    atoms(3) = make_atom("N", 0.7f, 0.8f, 0.9f, "N1");
    bond_list bonds({BOND_TYPE{1, 2, 1.2f, 0.3f, 2}, BOND_TYPE{1, 3, 1.4f, 0.3f, 1}});
    {
        fio::record_writer out;
        ASSERT_TRUE(out.open(dir / "good.bin"));
        write_atoms_binary(out, atoms, &bonds);
        write_atoms_binary(out, atom_list{}, nullptr);  // an empty section: two counts
        ASSERT_TRUE(out.close());
    }
    // Records of 4, 468, 4 and 40 bytes, each framed by 8; then 4 and 4.
    EXPECT_EQ(fs::file_size(dir / "good.bin"), 12u + 476u + 12u + 48u + 12u + 12u);
    {
        fio::record_reader in;
        ASSERT_TRUE(in.open(dir / "good.bin"));
        atom_list back;
        bond_list back_bonds;
        ERROR_TYPE status;
        read_atoms_binary(in, back, &back_bonds, status);
        ASSERT_FALSE(status.error) << status.message;
        ASSERT_EQ(atom_count(back), 3);
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(atom_record_image(back(i)), atom_record_image(atoms(i)));
        EXPECT_EQ(back_bonds.values(), bonds.values());
        read_atoms_binary(in, back, &back_bonds, status);
        EXPECT_FALSE(status.error);
        EXPECT_FALSE(back.allocated());
        EXPECT_FALSE(back_bonds.allocated());
    }
    auto read_file = [&](const fs::path& p, atom_list& a, bond_list& b) {
        fio::record_reader in;
        EXPECT_TRUE(in.open(p));
        ERROR_TYPE status;
        read_atoms_binary(in, a, &b, status);
        return status;
    };
    // A file cut after the atom count.
    {
        std::ifstream src(dir / "good.bin", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(src)), {});
        std::ofstream(dir / "cut.bin", std::ios::binary) << bytes.substr(0, 12 + 100);
    }
    atom_list a;
    bond_list b;
    ERROR_TYPE status = read_file(dir / "cut.bin", a, b);
    EXPECT_TRUE(status.error);
    EXPECT_EQ(error_message_text(status), "Error on reading structure");
    EXPECT_FALSE(a.allocated());
    // A count that does not match the record after it ends the load with the
    // error instead of reading the bond count out of the atom records.
    {
        fio::record_writer out;
        ASSERT_TRUE(out.open(dir / "count.bin"));
        out.put(std::int32_t{5});
        out.end_record();
        write_atom_array_record(atoms, out);
        out.put(std::int32_t{0});
        out.end_record();
        ASSERT_TRUE(out.close());
    }
    status = read_file(dir / "count.bin", a, b);
    EXPECT_TRUE(status.error);
    EXPECT_FALSE(a.allocated());
    // Absurd counts end the load before anything is sized from them.
    for (std::int32_t count : {2147483647, -3}) {
        {
            fio::record_writer out;
            ASSERT_TRUE(out.open(dir / "huge.bin"));
            out.put(count);
            out.end_record();
            write_atom_array_record(atoms, out);
            ASSERT_TRUE(out.close());
        }
        status = read_file(dir / "huge.bin", a, b);
        EXPECT_TRUE(status.error) << count;
        EXPECT_FALSE(a.allocated());
    }
    // A bond naming an atom beyond the section.
    bond_list bad({BOND_TYPE{1, 9, 1.0f, 0.3f, 1}});
    {
        fio::record_writer out;
        ASSERT_TRUE(out.open(dir / "bond.bin"));
        write_atoms_binary(out, atoms, &bad);
        ASSERT_TRUE(out.close());
    }
    status = read_file(dir / "bond.bin", a, b);
    EXPECT_TRUE(status.error);
    fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Deleting atoms
// ---------------------------------------------------------------------------

TEST_F(AtomLists, DeletionRenumbersBondsAndMaps) {
    auto four = [] {
        atom_list atoms;
        atoms.allocate(4);
        for (int i = 1; i <= 4; ++i) atoms(i).set_label("A" + std::to_string(i));
        return atoms;
    };
    const bond_list chain(
        {BOND_TYPE{1, 2, 0, 0.3f, 1}, BOND_TYPE{2, 3, 0, 0.3f, 1}, BOND_TYPE{3, 4, 0, 0.3f, 1}});
    atom_list atoms = four();
    bond_list bonds = chain;
    int_array map;
    const std::int32_t two[] = {2};
    delete_atoms(atoms, &bonds, two, &map);
    EXPECT_EQ(atom_count(atoms), 3);
    EXPECT_EQ(atoms(2).label, "A3");
    ASSERT_EQ(bond_count(bonds), 1);
    EXPECT_EQ(std::make_pair(bonds(1).atom1, bonds(1).atom2), std::make_pair(2, 3));
    EXPECT_EQ(map.values(), (std::vector<std::int32_t>{1, 0, 2, 3}));

    atoms = four();
    bonds = chain;
    delete_atoms(atoms, &bonds, two, &map, true);
    EXPECT_EQ(atom_count(atoms), 1);
    EXPECT_EQ(bond_count(bonds), 0);
    EXPECT_EQ(map.values(), (std::vector<std::int32_t>{0, 1, 0, 0}));

    // An atom whose element is merely undefined stays through an unrelated deletion.
    atoms = four();
    atom_set_undefined(atoms(4));
    const std::int32_t one[] = {1};
    delete_atoms(atoms, nullptr, one);
    ASSERT_EQ(atom_count(atoms), 3);
    EXPECT_EQ(atoms(3).label, "A4");
    EXPECT_EQ(atoms(3).element_code, ELEMENT_CODE_UNDEFINED);

    // Keep: A, B(marked), C -> A, C, B; bond B-C goes, A-C becomes 1-2.
    atoms = four();
    resize_atoms_keeping(atoms, 3);
    atom_mark_deleted(atoms(2));
    bonds = bond_list({BOND_TYPE{2, 3, 0, 0.3f, 1}, BOND_TYPE{1, 3, 0, 0.3f, 1}});
    purge_or_sort_undefined_atoms(atoms, &bonds, nullptr, true);
    EXPECT_EQ(atoms(2).label, "A3");
    EXPECT_EQ(atoms(3).label, "A2");
    ASSERT_EQ(bond_count(bonds), 1);
    EXPECT_EQ(std::make_pair(bonds(1).atom1, bonds(1).atom2), std::make_pair(1, 2));

    // Nothing marked: a longer map becomes the identity.
    atoms = four();
    map.release();
    map.allocate(10);
    purge_undefined_atoms(atoms, nullptr, &map);
    EXPECT_EQ(map(10), 10);
    EXPECT_EQ(atom_count(atoms), 4);

    // Deleting in a view of symmetry copies removes every copy of the asymmetric atom.
    atom_list asym = four();
    atom_list shown;
    shown.allocate(0);
    for (int rep = 0; rep < 2; ++rep)
        for (int i = 1; i <= 4; ++i) {
            ATOM_TYPE c = asym(i);
            c.source_atom = i;
            shown.values().push_back(c);
        }
    bond_list asym_bonds = chain, shown_bonds;
    const std::int32_t selected[] = {6};  // a copy of asymmetric atom 2
    delete_atoms_with_images(asym, shown, asym_bonds, shown_bonds, selected, map);
    EXPECT_EQ(atom_count(asym), 3);
    EXPECT_EQ(atom_count(shown), 6);
    std::vector<std::int32_t> sources;
    for (const ATOM_TYPE& s : shown) sources.push_back(s.source_atom);
    EXPECT_EQ(sources, (std::vector<std::int32_t>{1, 2, 3, 1, 2, 3}));
}

// ---------------------------------------------------------------------------
// Bonds, rings and bond orders of real molecules
// ---------------------------------------------------------------------------

TEST_F(AtomLists, CimetidineBondsRingAndOrdersMatchOpenBabel) {
    const atom_list cart = cimetidine();
    ASSERT_EQ(atom_count(cart), 33);
    const auto babel = open_babel_bonds(cart, "cimetidine");
    const CELL_TYPE cell = cubic_cell(40.0f);
    bond_list bonds;
    find_bonds_by_distance(cart, cell, bonds);
    std::set<std::pair<int, int>> expected;
    for (const auto& [pair, order] : babel) expected.insert(pair);
    EXPECT_EQ(pair_set(bonds), expected);

    bond_search_options pruned;
    pruned.check_angles = true;
    bond_list bonds2;
    find_bonds_by_distance(cart, cell, bonds2, pruned);
    EXPECT_EQ(pair_set(bonds2), expected);

    container_array rings;
    std::int32_t ring_count = 0;
    find_rings(cart, bonds, rings, ring_count);
    ASSERT_EQ(ring_count, 1);
    const std::vector<std::int32_t> ring(rings(1).list.values().begin(),
                                         rings(1).list.values().begin() + rings(1).count);
    EXPECT_EQ(std::set<std::int32_t>(ring.begin(), ring.end()), (std::set<std::int32_t>{12, 13, 14, 15, 17}));
    EXPECT_TRUE(is_ring_planar(cart, ring));

    atom_list frac;
    copy_atom_list(frac, cart);
    atoms_to_fractional(frac, cell);
    assign_bond_orders(frac, bonds, cell);
    std::map<std::pair<int, int>, int> ours;
    for (const BOND_TYPE& b : bonds) ours[{std::min(b.atom1, b.atom2), std::max(b.atom1, b.atom2)}] = b.kind;
    EXPECT_EQ(ours, babel);
}

TEST_F(AtomLists, BenzeneBondsRingAndAlternation) {
    const atom_list cart = benzene();
    const auto babel = open_babel_bonds(cart, "benzene");
    const CELL_TYPE cell = cubic_cell(30.0f);
    bond_list bonds;
    find_bonds_by_distance(cart, cell, bonds);
    std::set<std::pair<int, int>> expected;
    for (const auto& [pair, order] : babel) expected.insert(pair);
    ASSERT_EQ(pair_set(bonds), expected);

    container_array rings;
    std::int32_t ring_count = 0;
    find_rings(cart, bonds, rings, ring_count);
    ASSERT_EQ(ring_count, 1);
    EXPECT_EQ(rings(1).count, 6);

    // Ring bonds listed in ring order, then the C-H bonds.
    bond_list ordered;
    ordered.allocate(0);
    for (int k = 1; k <= 6; ++k) ordered.values().push_back(BOND_TYPE{k, k % 6 + 1, 1.39f, 0.3f, 1});
    for (int k = 1; k <= 6; ++k) ordered.values().push_back(BOND_TYPE{k, k + 6, 1.08f, 0.3f, 1});
    atom_list frac;
    copy_atom_list(frac, cart);
    atoms_to_fractional(frac, cell);
    assign_bond_orders(frac, ordered, cell);
    std::vector<std::int32_t> kinds;
    for (const BOND_TYPE& b : ordered) kinds.push_back(b.kind);
    EXPECT_EQ(kinds, (std::vector<std::int32_t>{1, 2, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1}));
    // Open Babel's Kekule structure has the same number of double bonds.
    int babel_double = 0;
    for (const auto& [pair, order] : babel) babel_double += order == 2;
    EXPECT_EQ(babel_double, 3);
}

TEST_F(AtomLists, BondOrderSmallCases) {
    const CELL_TYPE cell = cubic_cell(20.0f);
    auto orders = [&](atom_list cart, bond_list bonds) {
        atoms_to_fractional(cart, cell);
        assign_bond_orders(cart, bonds, cell);
        std::vector<std::int32_t> k;
        for (const BOND_TYPE& b : bonds) k.push_back(b.kind);
        return k;
    };
    // Ethyne H-C#C-H.
    atom_list ethyne({make_atom("H", -1.66f, 0, 0), make_atom("C", -0.6f, 0, 0), make_atom("C", 0.6f, 0, 0),
                      make_atom("H", 1.66f, 0, 0)});
    bond_list eb(
        {BOND_TYPE{1, 2, 1.06f, 0.3f, 1}, BOND_TYPE{2, 3, 1.2f, 0.3f, 1}, BOND_TYPE{3, 4, 1.06f, 0.3f, 1}});
    EXPECT_EQ(orders(ethyne, eb), (std::vector<std::int32_t>{1, 3, 1}));
    // Fe-Cl only: all single.
    atom_list fecl({make_atom("Fe", 0, 0, 0), make_atom("Cl", 2.2f, 0, 0)});
    EXPECT_EQ(orders(fecl, bond_list({BOND_TYPE{1, 2, 2.2f, 0.3f, 7}})), (std::vector<std::int32_t>{1}));
    // Isolated N2 in the triple window; and a lone candidate in the double window.
    atom_list n2({make_atom("N", 0, 0, 0), make_atom("N", 1.10f, 0, 0)});
    EXPECT_EQ(orders(n2, bond_list({BOND_TYPE{1, 2, 1.10f, 0.3f, 1}})), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(orders(n2, bond_list({BOND_TYPE{1, 2, 1.25f, 0.3f, 1}})), (std::vector<std::int32_t>{2}));
}

TEST_F(AtomLists, ConjugatedAlternation) {
    // A chain C=C-C=C of candidates.
    bond_list chain(
        {BOND_TYPE{1, 2, 0, 0.3f, -20}, BOND_TYPE{2, 3, 0, 0.3f, -20}, BOND_TYPE{3, 4, 0, 0.3f, -20}});
    const std::int32_t z[] = {6, 6, 6, 6};
    resolve_conjugated_bonds(chain, z, 4, 3);
    EXPECT_EQ((std::vector<std::int32_t>{chain(1).kind, chain(2).kind, chain(3).kind}),
              (std::vector<std::int32_t>{20, 10, 20}));
    // Pyridine ring N1..C6 in ring order: C2=C3, C4=C5, C6=N1.
    bond_list pyr;
    pyr.allocate(0);
    for (int k = 1; k <= 6; ++k) pyr.values().push_back(BOND_TYPE{k, k % 6 + 1, 0, 0.3f, -20});
    const std::int32_t zp[] = {7, 6, 6, 6, 6, 6};
    resolve_conjugated_bonds(pyr, zp, 6, 6);
    std::vector<std::int32_t> k;
    for (const BOND_TYPE& b : pyr) k.push_back(b.kind);
    EXPECT_EQ(k, (std::vector<std::int32_t>{10, 20, 10, 20, 10, 20}));
}

// ---------------------------------------------------------------------------
// Symmetry copies and site factors
// ---------------------------------------------------------------------------

TEST_F(AtomLists, SiteFactorsMatchGemmiSpecialPositions) {
    struct Group {
        std::string symbol;
        std::string gemmi;
        std::vector<vec3> sites;
    };
    const std::vector<Group> groups = {
        {"P 4/m m m",
         "P 4/m m m",
         {{0, 0, 0}, {0, 0.5f, 0}, {0, 0.5f, 0.3f}, {0.2f, 0, 0.3f}, {0.1f, 0.2f, 0.3f}, {0.5f, 0.5f, 0.5f}}},
        {"P 1 21/c 1", "P 1 21/c 1", {{0, 0, 0}, {0.5f, 0, 0.5f}, {0.1f, 0.2f, 0.3f}}},
        {"F m -3 m",
         "F m -3 m",
         {{0, 0, 0}, {0.25f, 0.25f, 0.25f}, {0.2f, 0, 0}, {0.1f, 0.1f, 0.1f}, {0.12f, 0.23f, 0.31f}}},
    };
    for (const Group& g : groups) {
        const SPACEG_TYPE group = space_group(g.symbol);
        ASSERT_GT(group.n_operators, 0) << g.symbol;
        const CELL_TYPE cell =
            g.symbol[2] == '1' ? cell_from_parameters({7, 8, 9, 90, 105, 90}) : cubic_cell(10.0f);
        atom_list atoms;
        atoms.allocate(0);
        std::string script = "import gemmi\ns=gemmi.SmallStructure()\n";
        const cell6 p = cell.cell_parameters();
        script += "s.cell=gemmi.UnitCell(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                  std::to_string(p[2]) + "," + std::to_string(p[3]) + "," + std::to_string(p[4]) + "," +
                  std::to_string(p[5]) + ")\n";
        script += "s.spacegroup_hm='" + g.gemmi + "'\ns.setup_cell_images()\n";
        for (const vec3& v : g.sites) {
            atoms.values().push_back(make_atom("C", v[0], v[1], v[2]));
            script += "print(1.0/(1+s.cell.is_special_position(gemmi.Fractional(" + std::to_string(v[0]) +
                      "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + "),0.3)))\n";
        }
        std::istringstream oracle(zarn::testing::run_python(script));
        atom_list moved = atoms;
        set_site_factors_from_equivalents(atoms, group, cell.cell_metric_tensor(), 0.3f);
        set_site_multiplicities(moved, group, cell, true, 0.3f);
        for (int i = 1; i <= atom_count(atoms); ++i) {
            float expected = 0.0f;
            oracle >> expected;
            EXPECT_NEAR(atoms(i).site_factor, expected, 1e-5) << g.symbol << " site " << i;
            EXPECT_NEAR(moved(i).site_factor, expected, 1e-5) << g.symbol << " site " << i;
        }
    }
}

TEST_F(AtomLists, SymmetryCopiesAnisoAndLookups) {
    SPACEG_TYPE group;
    group.n_operators = 2;
    group.operators[0].rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    group.operators[1].rotation = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};  // twofold along b
    atom_list atoms;
    atoms.allocate(3);
    for (ATOM_TYPE& a : atoms) a.aniso = {0.01f, 0.02f, 0.03f, 0.004f, 0.005f, 0.006f};
    atoms(2).source_atom = 1;
    atoms(2).symmetry_key = {2, 0, 0, 0};
    atoms(3).source_atom = 1;
    atoms(3).symmetry_key = {2, 0, 1, 0};
    atoms(3).aniso[0] = 0.0f;  // isotropic: left alone
    transform_aniso_by_symmetry(atoms, group);
    EXPECT_EQ(atoms(1).aniso, (std::array<float, 6>{0.01f, 0.02f, 0.03f, 0.004f, 0.005f, 0.006f}));
    EXPECT_EQ(atoms(2).aniso, (std::array<float, 6>{0.01f, 0.02f, 0.03f, -0.004f, 0.005f, -0.006f}));
    EXPECT_EQ(atoms(3).aniso[3], 0.004f);

    EXPECT_EQ(find_symmetry_copy(atoms, 1, {2, 0, 1, 0}), 3);
    EXPECT_EQ(find_symmetry_copy(atom_list{}, 1, {}), 0);
    const std::int32_t sources[] = {5, 1};
    EXPECT_TRUE(any_symmetry_copy_present(atoms, {2, 0, 0, 0}, sources));
    EXPECT_FALSE(any_symmetry_copy_present(atoms, {2, 0, 0, 0}, std::span<const std::int32_t>()));

    // A copy on a special position is found by distance (0.59 A yes, 0.61 A no).
    const mat3f g{100, 0, 0, 0, 100, 0, 0, 0, 100};
    atoms(3).site_factor = 0.5f;
    atoms(3).x = 0.5f;
    EXPECT_EQ(find_symmetry_copy_near(atoms, {0.559f, 0, 0}, 1, {3, 0, 0, 0}, g), 3);
    EXPECT_EQ(find_symmetry_copy_near(atoms, {0.561f, 0, 0}, 1, {3, 0, 0, 0}, g), 0);
}

TEST_F(AtomLists, CentroidsAndWrapping) {
    atom_list atoms({make_atom("C", 1.2f, 0.5f, 0.5f), make_atom("C", 1.4f, 0.5f, 0.5f)});
    vec3 shift{};
    move_centroid_into_cell(atoms, &shift);
    EXPECT_NEAR(shift[0], -0.9999998f, 1e-6);
    EXPECT_NEAR(atoms(1).x, 0.2f, 1e-5);
    vec3 p{-10.5f, 0.5f, 0.5f};
    move_point_into_cell(p, &shift);
    EXPECT_NEAR(shift[0], 10.0f, 1e-5);
    atom_list one({make_atom("C", 1.0f, 0.5f, 0.5f)});
    for (int mode : {1, 2, 3}) EXPECT_FALSE(atoms_outside_box(one, {0, 0, 0}, {1, 1, 1}, mode));
    one(1).x = 1.01f;
    for (int mode : {1, 2, 3}) EXPECT_TRUE(atoms_outside_box(one, {0, 0, 0}, {1, 1, 1}, mode));
    float radius = -1.0f;
    vec3 c{};
    centroid_and_radius(one, radius, &c);
    EXPECT_EQ(radius, 0.0f);
    EXPECT_EQ(c[0], 1.01f);
}

TEST_F(AtomLists, StorageAndTransforms) {
    atom_list a({make_atom("C", 0.1f, 0.2f, 0.3f), make_atom("C", 0, 0, 0), make_atom("C", 0, 0, 0)});
    atom_list b({make_atom("O", 0, 0, 0), make_atom("O", 0, 0, 0)});
    bond_list ab, bb({BOND_TYPE{1, 2, 1.0f, 0.3f, 1}});
    std::int32_t n = 0;
    append_atoms(a, b, n, &ab, &bb);
    EXPECT_EQ(n, 5);
    ASSERT_EQ(bond_count(ab), 1);
    EXPECT_EQ(std::make_pair(ab(1).atom1, ab(1).atom2), std::make_pair(4, 5));
    atom_list empty1, empty2;
    append_atoms(empty1, empty2, n);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(empty1.allocated());

    allocate_atom_list(a, 5);  // same count keeps the atoms
    EXPECT_EQ(a(1).x, 0.1f);
    allocate_atom_list(a, 3);
    EXPECT_EQ(a(1).x, 0.0f);
    EXPECT_EQ(a(1).occupancy, 1.0f);

    const CELL_TYPE cell = cubic_cell(10.0f);
    atom_list c({make_atom("C", 0.1f, 0.2f, 0.3f)}), d;
    copy_atoms_transformed(c, d, cell.cell_orthogonalisation_matrix());
    EXPECT_NEAR(d(1).x, 1.0f, 1e-5);
    EXPECT_NEAR(d(1).z, 3.0f, 1e-5);
    SYMOP_TYPE inv;
    inv.rotation = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    inv.translation = {0.5f, 0.5f, 0.5f};
    const vec3 r = apply_symmetry_operator({0.1f, 0.2f, 0.3f}, inv);
    EXPECT_NEAR(r[0], 0.4f, 1e-6);
    EXPECT_NEAR(r[2], 0.2f, 1e-6);

    // Butane: one torsion about the middle bond; ethane with hydrogens: nine.
    atom_list butane({make_atom("C", 0, 0, 0), make_atom("C", 0.15f, 0, 0), make_atom("C", 0.15f, 0.15f, 0),
                      make_atom("C", 0.3f, 0.15f, 0)});
    torsion_list t;
    build_torsion_list(bond_list({BOND_TYPE{1, 2}, BOND_TYPE{2, 3}, BOND_TYPE{3, 4}}), butane, cell, t);
    ASSERT_EQ(torsion_count(t), 1);
    EXPECT_EQ(t(1).atoms, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
    EXPECT_NEAR(std::fabs(t(1).angle), 180.0f, 1e-3);
}

// ---------------------------------------------------------------------------
// Contents, labels, symmetry neighbours
// ---------------------------------------------------------------------------

namespace {
element_list species_of(std::initializer_list<int> zs) {
    element_list list;
    list.allocated = true;
    list.lower = 1;
    for (int z : zs) {
        const int index = elements_module().z_entry_map[static_cast<std::size_t>(z)];
        list.entries.push_back(element_record(&index));
        list.entries.back().table_index = index;
    }
    return list;
}
}  // namespace

TEST_F(AtomLists, FormulaUnitsFromAtoms) {
    atom_list nacl({make_atom("Na", 0, 0, 0), make_atom("Cl", 0.5f, 0.5f, 0.5f)});
    for (ATOM_TYPE& a : nacl) a.site_factor = 1.0f / 48.0f;
    element_list formula;
    EXPECT_EQ(formula_and_z_from_atoms(nacl, 192, &formula), 4);
    ASSERT_EQ(formula.size(), 2);
    EXPECT_NEAR(formula(1).cell_count, 1.0f, 1e-5);
    EXPECT_NEAR(formula(2).cell_count, 1.0f, 1e-5);

    // Two half-occupied atoms of different elements on one site of P1.
    atom_list mixed({make_atom("Fe", 0.1f, 0.1f, 0.1f), make_atom("Co", 0.1f, 0.1f, 0.1f)});
    for (ATOM_TYPE& a : mixed) a.occupancy = 0.5f;
    EXPECT_EQ(formula_and_z_from_atoms(mixed, 1, &formula), 1);
    EXPECT_NEAR(formula(1).cell_count, 0.5f, 1e-6);
    EXPECT_NEAR(formula(2).cell_count, 0.5f, 1e-6);
    EXPECT_EQ(formula_and_z_from_atoms(atom_list{}, 4, &formula), 1);
    EXPECT_FALSE(formula.allocated);

    element_list content = species_of({6, 8});
    atom_list atoms({make_atom("C", 0, 0, 0), make_atom("O", 0, 0, 0), make_atom("C", 0, 0, 0)});
    atom_set_element_code(atoms(1), 100, content);
    atom_set_element_code(atoms(2), 200, content);
    atom_set_element_code(atoms(3), 300, content);  // beyond the list: skipped
    SPACEG_TYPE p21c;
    p21c.n_operators = 4;
    content_counts_from_atoms(atoms, content, p21c);
    EXPECT_EQ(content(1).cell_count, 4.0f);
    EXPECT_EQ(content(2).cell_count, 4.0f);
    EXPECT_EQ(atoms(3).element_index, 0);
}

TEST_F(AtomLists, LabelsContinueEachSpecies) {
    element_list species = species_of({6, 8});
    atom_list atoms;
    atoms.allocate(5);
    for (int i = 1; i <= 5; ++i) atom_set_element_code(atoms(i), i == 3 ? 200 : (i == 5 ? 0 : 100), species);
    assign_atom_labels(atoms, species);
    std::vector<std::string> labels;
    for (const ATOM_TYPE& a : atoms) labels.push_back(a.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"C1", "C2", "O1", "C3", "Q1"}));
    atoms(2).set_label("C7");
    atom_list more;
    std::int32_t n = 0;
    append_atoms(atoms, atom_list({atoms(1), atoms(3)}), n);
    const std::int32_t fresh[] = {7, 6};
    assign_atom_labels(atoms, species, std::span<const std::int32_t>(fresh));
    EXPECT_EQ(atoms(7).label, "O2");
    EXPECT_EQ(atoms(6).label, "C8");

    int_array clashes;
    std::int32_t clash_count = 0;
    const std::int32_t chosen[] = {4, 6};
    renumber_atom_labels(atoms, chosen, "", 1, &clashes, &clash_count);
    EXPECT_EQ(atoms(4).label, "C1");
    EXPECT_EQ(atoms(6).label, "C2");
    EXPECT_EQ(clash_count, 1);  // atom 1 is still C1
    EXPECT_EQ(clashes(1), 4);
}

TEST_F(AtomLists, BondTestWindowsAndFallback) {
    BOND_TYPE b;
    struct Case {
        float d;
        int z1;
        int z2;
        bool fallback;
        bool bonded;
    };
    // C-C kind-1 window 1.170-1.750; for Fe-Fe there is no window and the radii fall back.
    const float r = 2.0f * elements_module().element_table(26).covalent_radius;
    for (const Case& c : {Case{1.17f, 6, 6, false, true}, Case{1.75f, 6, 6, false, true},
                          Case{1.76f, 6, 6, false, false}, Case{0.81f * r, 26, 26, true, false},
                          Case{0.83f * r, 26, 26, true, true}, Case{1.17f * r, 26, 26, true, true},
                          Case{1.19f * r, 26, 26, true, false}, Case{r, 26, 26, false, false}}) {
        test_bond_distance(1, 2, {0, 0, 0}, {c.d, 0, 0}, c.z1, c.z2, 0.0f, 0.0f, b, c.fallback);
        EXPECT_EQ(b.atom1 == 1, c.bonded) << c.d << " " << c.z1;
    }
}

TEST_F(AtomLists, MergeAddsBondedImagesAcrossAnInversionCentre) {
    SPACEG_TYPE p1bar;
    p1bar.n_operators = 2;
    p1bar.operators[0].rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    p1bar.operators[1].rotation = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    const CELL_TYPE cell = cubic_cell(10.0f);
    atom_list structure({make_atom("C", 0.12f, 0, 0, "A"), make_atom("C", -0.05f, 0.10f, 0, "B")});
    atom_list tagged = structure;
    for (int i = 1; i <= 2; ++i) tagged(i).source_atom = i;
    bond_list bonds;
    merge_atoms_under_symmetry(structure, cell, p1bar, tagged, bonds, false);
    ASSERT_EQ(atom_count(tagged), 4);
    EXPECT_EQ(tagged(3).source_atom, 1);
    EXPECT_EQ(tagged(3).symmetry_key, (SYMMETRY_KEY_TYPE{2, 0, 0, 0}));
    EXPECT_NEAR(tagged(3).x, -0.12f, 1e-6);
    EXPECT_EQ(tagged(4).source_atom, 2);
    ASSERT_EQ(bond_count(bonds), 2);
    EXPECT_EQ(std::make_pair(bonds(1).atom1, bonds(1).atom2), std::make_pair(2, 3));
    EXPECT_EQ(std::make_pair(bonds(2).atom1, bonds(2).atom2), std::make_pair(1, 4));
    EXPECT_NEAR(bonds(1).length, 1.2207f, 1e-3);
    // A second call finds nothing new: the images are present by key.
    merge_atoms_under_symmetry(structure, cell, p1bar, tagged, bonds, false);
    EXPECT_EQ(atom_count(tagged), 4);
}

TEST_F(AtomLists, PruneSmallAngleReportsTheWorseBond) {
    const CELL_TYPE cell = cubic_cell(20.0f);
    const float t = 20.0f / 57.295776f;
    atom_list atoms({make_atom("C", 0, 0, 0, "C1"), make_atom("C", 1.5f, 0, 0, "C2"),
                     make_atom("C", 1.5f - 1.55f * std::cos(t), 1.55f * std::sin(t), 0, "C3")});
    bond_list bonds;
    find_bonds_by_distance(atoms, cell, bonds);
    ASSERT_EQ(bond_count(bonds), 2);
    const fs::path dir = zarn::testing::fresh_temp_dir("prune");
    const int unit = fio::free_unit();
    ASSERT_TRUE(fio::open_unit(unit, dir / "report.txt", fio::open_mode::replace));
    prune_bonds_by_angle(atoms, cell, bonds, 55.0f, unit);
    fio::close_unit(unit);
    ASSERT_EQ(bond_count(bonds), 1);
    EXPECT_EQ(std::make_pair(bonds(1).atom1, bonds(1).atom2), std::make_pair(1, 2));
    std::ifstream in(dir / "report.txt");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Number    Atom 1    Atom 2    Atom 3    Angle"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  Bond C2-C3 was deleted because the angle C1-C2-C3 is 20.00\n"),
              std::string::npos)
        << text;
    fs::remove_all(dir);

    std::int32_t bad = -1;
    atom_list square({make_atom("Pt", 0, 0, 0), make_atom("Cl", 2.3f, 0, 0), make_atom("Cl", 0, 2.3f, 0),
                      make_atom("Cl", -2.3f, 0, 0), make_atom("Cl", 0, -2.3f, 0)});
    const std::int32_t four[] = {2, 3, 4, 5};
    count_bad_coordination_angles(1, four, square, cell, bad);
    EXPECT_EQ(bad, 2);  // the two trans angles of a square plane
}

TEST_F(AtomLists, AnglesFromNeighbourListsOrderedByLabel) {
    atom_list atoms(
        {make_atom("C", 0, 0, 0, "C1"), make_atom("O", 0.1f, 0, 0, "O1"), make_atom("C", 0, 0.1f, 0, "C2")});
    container_array lists;
    build_neighbour_lists(3, bond_list({BOND_TYPE{1, 2}, BOND_TYPE{1, 3}}), lists);
    angle_list angles;
    std::int32_t na = 0;
    const mat3f g{100, 0, 0, 0, 100, 0, 0, 0, 100};
    angles_from_neighbour_lists(lists, atoms, g, angles, na, true);
    ASSERT_EQ(na, 1);
    EXPECT_EQ(std::make_tuple(angles(1).atom1, angles(1).vertex, angles(1).atom3), std::make_tuple(3, 1, 2));
    EXPECT_NEAR(angles(1).angle, 90.0f, 1e-4);

    // Two half-occupied partners at one site appear once.
    atom_list split({make_atom("C", 0, 0, 0), make_atom("O", 1, 0, 0), make_atom("O", 1, 0, 0)});
    split(2).occupancy = split(3).occupancy = 0.5f;
    build_distinct_neighbour_lists(3, bond_list({BOND_TYPE{1, 2}, BOND_TYPE{1, 3}}), lists, split);
    EXPECT_EQ(lists(1).count, 1);
    split(2).occupancy = split(3).occupancy = 1.0f;
    build_distinct_neighbour_lists(3, bond_list({BOND_TYPE{1, 2}, BOND_TYPE{1, 3}}), lists, split);
    EXPECT_EQ(lists(1).count, 2);
}

TEST_F(AtomLists, LabelsMetalsDensityAndVolumes) {
    atom_list atoms({make_atom("C", 0, 0, 0, "C1"), make_atom("C", 0, 0, 0, "C3"),
                     make_atom("C", 0, 0, 0, "c1"), make_atom("Fe", 0, 0, 0, "Fe")});
    make_labels_unique(atoms);
    EXPECT_EQ(atoms(3).label, "c4");
    EXPECT_EQ(label_number(atoms(2)), 3);
    EXPECT_EQ(label_number(atoms(4)), -1);
    EXPECT_TRUE(atom_list_has_metal(atoms));
    EXPECT_FALSE(atom_list_all_metals(atoms));
    EXPECT_TRUE(atom_list_all_metals(atom_list{}));

    EXPECT_NEAR(calculated_density(18.015f, 100.0f, 4), 1.1966f, 1e-4);
    atom_list ten;
    ten.allocate(0);
    for (int i = 0; i < 10; ++i) ten.values().push_back(make_atom("C", 0, 0, 0));
    EXPECT_FLOAT_EQ(atom_list_volume_per_atom(ten, 4, 1000.0f), 25.0f);

    // One benzene in P21/c (nops 4) in 1000 A^3: a = 700 / (4 x 113.7).
    SPACEG_TYPE group;
    group.n_operators = 4;
    const CELL_TYPE cell = cell_from_parameters({10, 10, 10, 90, 90, 90});
    const float s = 6.0f * atomic_volume(6) + 6.0f * atomic_volume(1);
    EXPECT_NEAR(estimate_molecules_per_asymmetric_unit(benzene(), cell, group), 700.0f / (4.0f * s), 1e-4);
    EXPECT_EQ(estimate_molecules_per_asymmetric_unit(atom_list{}, cell, group), 0.0f);
    EXPECT_EQ(mean_absorption_of_atoms(atom_list{}, 1.0f, 1.5406f), 0.0f);
    EXPECT_GT(mean_absorption_of_atoms(ten, 2.0f, 1.5406f), 0.0f);
}

TEST_F(AtomLists, SphereNearestAndPlanes) {
    SPACEG_TYPE p1bar;
    p1bar.n_operators = 2;
    p1bar.operators[0].rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    p1bar.operators[1].rotation = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    const CELL_TYPE cell = cubic_cell(10.0f);
    atom_list atoms({make_atom("C", 0.1f, 0, 0), make_atom("C", 0.25f, 0, 0)});
    std::int32_t found = 0;
    sphere_lists lists;
    find_atoms_in_sphere(atoms, cell, p1bar, 1, 2.5f, 2, found, &lists);
    // Atom 2 at 1.5 A and the inverted atom 1 at 2.0 A; atom 1 itself is left out.
    ASSERT_EQ(found, 2);
    EXPECT_EQ(lists.indices(1), 2);
    EXPECT_NEAR(lists.distances(1), 1.5f, 1e-5);
    EXPECT_EQ(lists.indices(2), 1);
    EXPECT_EQ(lists.keys(2), (SYMMETRY_KEY_TYPE{2, 0, 0, 0}));
    EXPECT_NEAR(lists.distances(2), 2.0f, 1e-5);

    std::int32_t nearest = 0;
    float d = 0.0f;
    vec3 image{};
    nearest_atom_under_symmetry({-0.24f, 0.0f, 0.0f}, atoms, cell, p1bar, nearest, d, image);
    EXPECT_EQ(nearest, 2);
    EXPECT_NEAR(d, 0.1f, 1e-4);
    EXPECT_NEAR(image[0], 0.24f, 1e-5);

    bond_list bonds;
    atom_list three({make_atom("C", 0, 0, 0), make_atom("C", 0.3f, 0, 0), make_atom("C", 0.1f, 0.05f, 0)});
    bond_to_nearest_atom(three, bonds, 1, cell);
    ASSERT_EQ(bond_count(bonds), 1);
    EXPECT_EQ(bonds(1).atom2, 3);

    atom_list square({make_atom("C", 0, 0, 0.2f), make_atom("C", 0.1f, 0, 0.2f),
                      make_atom("C", 0.1f, 0.1f, 0.2f), make_atom("C", 0, 0.1f, 0.2f)});
    const auto plane = plane_through_atoms(square, cell, {}, false);
    EXPECT_NEAR(std::fabs(plane[2]), 1.0f, 1e-5);
    EXPECT_NEAR(plane[3] / plane[2], -2.0f, 1e-4);
    const std::int32_t two[] = {1, 2};
    EXPECT_EQ(plane_through_atoms(square, cell, two, false), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST_F(AtomLists, ParameterReferences) {
    atom_list atoms({make_atom("C", 0, 0, 0, "C1"), make_atom("Fe", 0, 0, 0, "Fe1"),
                     make_atom("C", 0, 0, 0, "c1"), make_atom("O", 0, 0, 0, "O1"),
                     make_atom("C", 0, 0, 0, "C")});
    struct Case {
        std::string text;
        int kind;
        std::vector<std::int32_t> positions;
        bool error;
    };
    for (const Case& c :
         {Case{"xyz(3)", 1, {3}, false}, Case{"xyz(5)", 1, {5}, false}, Case{"xyz(6)", 1, {}, true},
          Case{"xyz(0)", 1, {}, true}, Case{"OCC(c1)", 5, {1, 3}, false},
          Case{"b(*)", 4, {1, 2, 3, 4, 5}, false}, Case{"b(**)", 4, {1, 2, 3, 4, 5}, false},
          Case{"occ(Fe*)", 5, {2}, false}, Case{"b(C1", 4, {5}, false}, Case{"b()", 0, {}, true},
          Case{"b( )", 4, {}, true}, Case{"uiso(C1)", 0, {1, 3}, false}, Case{"b(O)", 4, {4}, false}}) {
        std::int32_t kind = -1, count = -1;
        std::vector<std::int32_t> positions;
        ERROR_TYPE status;
        parse_atom_parameter_reference(c.text, atoms, kind, positions, count, status);
        EXPECT_EQ(status.error, c.error) << c.text;
        if (c.error) {
            EXPECT_EQ(error_message_text(status), "Error reading parameter " + c.text) << c.text;
        }
        EXPECT_EQ(kind, c.kind) << c.text;
        EXPECT_EQ(positions, c.positions) << c.text;
        EXPECT_EQ(count, static_cast<std::int32_t>(c.positions.size())) << c.text;
    }
}

TEST_F(AtomLists, DuplicationAndCompoundClass) {
    element_list species = species_of({6, 8});
    atom_list atoms({make_atom("C", 0.1f, 0.1f, 0.1f), make_atom("C", 0.2f, 0.1f, 0.1f),
                     make_atom("O", 0.3f, 0.1f, 0.1f)});
    atom_set_element_code(atoms(1), 100, species);
    atom_set_element_code(atoms(2), 100, species);
    atom_set_element_code(atoms(3), 200, species);
    assign_atom_labels(atoms, species);
    bond_list bonds({BOND_TYPE{1, 2, 1.5f, 0.3f, 1}, BOND_TYPE{2, 3, 1.3f, 0.3f, 2}});
    const std::int32_t selection[] = {2, 3};
    duplicate_atoms(atoms, bonds, species, std::span<const std::int32_t>(selection));
    ASSERT_EQ(atom_count(atoms), 5);
    EXPECT_EQ(atoms(4).label, "C3");
    EXPECT_EQ(atoms(5).label, "O2");
    ASSERT_EQ(bond_count(bonds), 3);
    EXPECT_EQ(std::make_pair(bonds(3).atom1, bonds(3).atom2), std::make_pair(4, 5));
    const float dx = atoms(5).x - atoms(4).x;
    EXPECT_NEAR(dx, 0.1f, 1e-5);  // the copies move together
    for (int i = 4; i <= 5; ++i) EXPECT_TRUE(atoms(i).x >= 0.0f && atoms(i).x < 1.2f);

    duplicate_atoms(atoms, bonds, species);  // every atom, with every bond
    EXPECT_EQ(atom_count(atoms), 10);
    EXPECT_EQ(bond_count(bonds), 6);
    EXPECT_EQ(std::make_pair(bonds(6).atom1, bonds(6).atom2), std::make_pair(9, 10));

    const element_list organic = species_of({6, 1, 7, 8});
    const std::int32_t organic_counts[] = {10, 16, 6, 0};
    EXPECT_EQ(compound_class_of_content(organic, organic_counts), 1);
    const element_list salt = species_of({26, 17});
    const std::int32_t salt_counts[] = {1, 3};
    EXPECT_EQ(compound_class_of_content(salt, salt_counts), 0);  // no carbon
    const element_list ferrocene = species_of({26, 6, 1});
    const std::int32_t ferrocene_counts[] = {1, 10, 10};
    EXPECT_EQ(compound_class_of_content(ferrocene, ferrocene_counts), 2);  // 100 x 1 / 21 <= 20
}

TEST_F(AtomLists, IdealPolyhedraHaveTheirVertexDistance) {
    const CELL_TYPE cell = cubic_cell(10.0f);
    const vec3 centre{0.5f, 0.5f, 0.5f};
    using builder = void (*)(atom_list&, float, const CELL_TYPE&, const vec3&);
    const std::pair<builder, int> fixed[] = {{cube_sites, 9},
                                             {triangle_sites, 4},
                                             {square_antiprism_sites, 9},
                                             {trigonal_prism_sites, 7},
                                             {icosahedron_sites, 13}};
    for (const auto& [build, n] : fixed) {
        atom_list sites;
        build(sites, 2.0f, cell, centre);
        ASSERT_EQ(atom_count(sites), n);
        EXPECT_NEAR(sites(1).x, 0.5f, 1e-6);
        for (int i = 2; i <= n; ++i)
            EXPECT_NEAR(metric_distance(atom_position(sites(i)), centre, cell.cell_metric_tensor()), 2.0f,
                        1e-5);
    }
    atom_list tetra;
    bond_list bonds;
    polyhedron_options o;
    o.bonds = &bonds;
    tetrahedron_sites(tetra, 1.5f, o);
    ASSERT_EQ(atom_count(tetra), 5);
    ASSERT_EQ(bond_count(bonds), 4);
    EXPECT_EQ(std::make_pair(bonds(4).atom1, bonds(4).atom2), std::make_pair(1, 5));
    for (ATOM_TYPE& a : tetra) a.element_index = elements_module().z_entry_map[6];
    std::int32_t bad = -1;
    const std::int32_t vertices[] = {2, 3, 4, 5};
    atom_list tetra_frac = tetra;
    atoms_to_fractional(tetra_frac, cell);
    count_bad_coordination_angles(1, vertices, tetra, cell, bad);
    EXPECT_EQ(bad, 0);
    // Built around an existing atom: no centre site, bonds from the given index.
    atom_list around;
    o.central_index = -3;
    o.include_centre = false;
    tetrahedron_sites(around, 1.5f, o);
    EXPECT_EQ(atom_count(around), 4);
    EXPECT_EQ(std::make_pair(bonds(1).atom1, bonds(1).atom2), std::make_pair(-3, 1));
}

TEST_F(AtomLists, EditorSortEditsAndImageBonds) {
    const CELL_TYPE cell = cubic_cell(10.0f);
    atom_list atoms(
        {make_atom("C", 0, 0, 0, "C2"), make_atom("S", 0.15f, 0, 0, "S1"), make_atom("C", 0.3f, 0, 0, "C1")});
    bond_list bonds({BOND_TYPE{1, 2, 0, 0.3f, 1}, BOND_TYPE{2, 3, 0, 0.3f, 2}});
    sort_atoms_by_species(atoms, &bonds, cell);
    EXPECT_EQ(atoms(1).label, "S1");
    EXPECT_EQ(atoms(2).label, "C1");
    EXPECT_EQ(atoms(3).label, "C2");
    EXPECT_EQ(std::make_pair(bonds(1).atom1, bonds(1).atom2), std::make_pair(3, 1));
    EXPECT_NEAR(bonds(2).length, 1.5f, 1e-5);
    EXPECT_EQ(bonds(2).kind, 2);

    element_list species = species_of({16, 6});
    atom_list edited = atoms;
    edited(1).x = 0.2f;
    edited(2).occupancy = 0.9995f;  // below the 0.001 threshold
    edited(3).set_label("C9");
    edited.values().push_back(make_atom("C", 0.5f, 0.5f, 0.5f, "C10"));
    edited(4).element_index = 6;  // the dialog hands the atomic number over in this field
    SPACEG_TYPE p1;
    p1.n_operators = p1.n_primitive = p1.n_centring = 1;
    p1.operators[0].rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    std::int32_t changes = 0;
    apply_edited_atoms(atoms, edited, p1, cell, species, changes);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(atoms(1).x, 0.2f);
    EXPECT_EQ(atoms(2).occupancy, 1.0f);
    EXPECT_EQ(atoms(3).label, "C9");
    EXPECT_EQ(atoms(4).element_code, 200);
    EXPECT_EQ(atoms(4).height, 600.0f);
    EXPECT_EQ(atoms(4).site_factor, 1.0f);  // a general position of P1

    // Shown copies: two images of a bonded pair under operation 2, one stray image.
    atom_list shown;
    shown.allocate(5);
    const std::pair<int, SYMMETRY_KEY_TYPE> tags[] = {
        {1, {}}, {2, {}}, {1, {2, 0, 0, 0}}, {2, {2, 0, 0, 0}}, {2, {2, 1, 0, 0}}};
    for (int i = 1; i <= 5; ++i) {
        shown(i).source_atom = tags[i - 1].first;
        shown(i).symmetry_key = tags[i - 1].second;
    }
    bond_list result;
    bonds_between_images(shown, bond_list({BOND_TYPE{1, 2, 1.4f, 0.3f, 2}}), result, p1);
    ASSERT_EQ(bond_count(result), 2);
    EXPECT_EQ(std::make_pair(result(2).atom1, result(2).atom2), std::make_pair(3, 4));
    EXPECT_EQ(result(2).kind, 2);
}

TEST_F(AtomLists, RotationsAndChangeOfCell) {
    const CELL_TYPE cell = cubic_cell(10.0f);
    atom_list atoms({make_atom("C", 0.6f, 0.5f, 0.5f)});
    rotate_atoms_about_axis(atoms, {5, 5, 5}, {0, 0, 1}, 3.14159265f / 2.0f, cell);
    EXPECT_NEAR(atoms(1).x, 0.5f, 1e-5);  // (1, 0, 0) about +z by 90 degrees goes to (0, -1, 0)
    EXPECT_NEAR(atoms(1).y, 0.4f, 1e-5);
    const mat3f flip = random_rotation_matrix({0, 0, 0});
    EXPECT_EQ(flip, (mat3f{-1, 0, 0, 0, -1, 0, 0, 0, 1}));
    atom_list pair({make_atom("C", 0.4f, 0.5f, 0.5f), make_atom("C", 0.6f, 0.5f, 0.5f)});
    const float u[] = {0.0f, 0.0f, 0.0f};
    rotate_atoms_about_point(pair, u, cell);  // half turn about z through the centroid
    EXPECT_NEAR(pair(1).x, 0.6f, 1e-5);
    EXPECT_NEAR(pair(2).x, 0.4f, 1e-5);
    const CELL_TYPE bigger = cubic_cell(20.0f);
    change_cell_of_atoms(pair, cell, bigger);
    EXPECT_NEAR(pair(1).x, 0.3f, 1e-5);
}

TEST_F(AtomLists, AtomsFromArraysKeepUngivenFields) {
    atom_list atoms({make_atom("C", 0, 0, 0, "C1"), make_atom("O", 0, 0, 0, "O1")});
    atoms(2).b_iso = 2.5f;
    const float positions[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    set_atoms_from_arrays(atoms, positions);
    EXPECT_EQ(atoms(2).z, 0.6f);
    EXPECT_EQ(atoms(2).b_iso, 2.5f);
    EXPECT_EQ(atoms(2).label, "O1");
    const float three[] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    const std::string labels[] = {"A", "B", "a_label_longer_than_sixteen"};
    const float occupancy[] = {0.5f, 0.6f, 0.7f};
    atom_arrays fields;
    fields.labels = labels;
    fields.occupancy = occupancy;
    set_atoms_from_arrays(atoms, three, fields);
    ASSERT_EQ(atom_count(atoms), 3);
    EXPECT_EQ(atoms(1).label, "A");
    EXPECT_EQ(atoms(3).label, "a_label_longer_t");
    EXPECT_EQ(atoms(3).occupancy, 0.7f);
    EXPECT_EQ(atoms(2).b_iso, 2.5f);  // kept from the old atom 2
    set_atoms_from_arrays(atoms, std::span<const float>());
    EXPECT_FALSE(atoms.allocated());
}

TEST_F(AtomLists, ListingTableLayouts) {
    const fs::path dir = zarn::testing::fresh_temp_dir("atom_table");
    const int unit = fio::free_unit();
    ASSERT_TRUE(fio::open_unit(unit, dir / "table.txt", fio::open_mode::replace));
    atom_list atoms({make_atom("C", 0.1f, 0.2f, 0.3f, "Carbon12")});
    atoms(1).b_iso = 1.5f;
    atoms(1).site_factor = 0.5f;
    write_atom_list(atoms, false, "Model", true, unit);
    write_atom_list(atom_list{}, false, {}, false, unit);
    fio::close_unit(unit);
    std::ifstream in(dir / "table.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1].size(), 80u);
    EXPECT_EQ(lines[1].find("Model"), 37u);
    EXPECT_EQ(lines[2], "                     X           Y           Z           B       Site     Occ");
    EXPECT_EQ(lines[3], "    1)  Carbo      0.1000      0.2000      0.3000       1.500     1.000     0.500");
    EXPECT_EQ(lines[6], "                     X           Y           Z           B       Site");
    fs::remove_all(dir);
}
