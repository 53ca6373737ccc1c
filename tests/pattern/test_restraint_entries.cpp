// Restraint lines and files, restraints from structure geometry and the
// restraint editor's entries, on a phenol-like molecule in a 10 Å cube:
// a regular C6 ring (C1..C6), O1 on C1, H1 on O1.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "common/shown_messages.h"
#include "common/test_support.h"
#include "crystal/crystal_phase.h"
#include "crystal/elements.h"
#include "crystal/restraint_files.h"
#include "crystal/restraint_generation.h"
#include "pattern/refinement/restraint_entries.h"

using namespace zarn;
namespace fs = std::filesystem;

namespace {

using zarn::testing::shown_messages;

ATOM_TYPE atom(const std::string& symbol, const std::string& label, float x, float y, float z) {
    ATOM_TYPE a;
    a.x = x / 10.0f, a.y = y / 10.0f, a.z = z / 10.0f;
    a.element_index = elements_module().z_entry_map[static_cast<std::size_t>(atomic_number_of_symbol(symbol))];
    a.set_label(label);
    return a;
}

float distance(const atom_list& atoms, int i, int j) {
    const float dx = (atoms(i).x - atoms(j).x) * 10, dy = (atoms(i).y - atoms(j).y) * 10,
                dz = (atoms(i).z - atoms(j).z) * 10;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

class Restraints : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ERROR_TYPE error;
        read_atom_properties((zarn::testing::shared_data() / "support" / "AtomProperties.xen").string(), error);
        ASSERT_FALSE(error.error) << error.message;
        init_bond_distance_table();
    }
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zarn_restraints_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        auto& phases = crystal_phase_module().phases;
        phase_array_allocate(phases, 1);
        CRYSTAL_PHASE_T& p = phases(1);
        p.cell = cell_from_parameters({10, 10, 10, 90, 90, 90});
        std::vector<ATOM_TYPE> v;
        for (int k = 0; k < 6; ++k) {
            const float t = static_cast<float>(k) * 1.0471976f;
            v.push_back(atom("C", "C" + std::to_string(k + 1), 5 + 1.39f * std::cos(t), 5 + 1.39f * std::sin(t), 5));
        }
        v.push_back(atom("O", "O1", 5 + 2.75f, 5, 5));
        v.push_back(atom("H", "H1", 5 + 3.35f, 5 + 0.75f, 5));
        p.atoms = atom_list(v);
        std::vector<BOND_TYPE> b;
        auto bond = [&](int i, int j) {
            BOND_TYPE x;
            x.atom1 = i, x.atom2 = j, x.length = distance(p.atoms, i, j);
            b.push_back(x);
        };
        for (int k = 1; k <= 6; ++k) bond(k, k % 6 + 1);
        bond(1, 7);
        bond(7, 8);
        p.bonds = bond_list(b);
        shown_messages().clear();
        set_show_message_handler([](std::string_view t, std::string_view m, int) {
            shown_messages().push_back(std::string(t.substr(0, t.find_last_not_of(' ') + 1)) + ": " + std::string(m));
            return 1;
        });
    }
    void TearDown() override {
        set_show_message_handler(nullptr);
        restraint_entry_hooks() = restraint_entry_hooks_type{};
        crystal_phase_release();
        fs::remove_all(dir);
    }
    CRYSTAL_PHASE_T& phase() { return crystal_phase_module().phases(1); }
    std::string file(const std::string& name, const std::string& text = {}) {
        const fs::path f = dir / name;
        if (!text.empty()) std::ofstream(f) << text;
        return f.string();
    }
    static std::string read(const std::string& f) {
        std::ifstream in(f);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void set(int op, int kind, float expected, float sigma, std::vector<int> a) {
        const int n = static_cast<int>(a.size());
        const float observed = 0.0f;
        gui_set_restraint(&op, &kind, &observed, &expected, &sigma, &n, a.data());
    }
    fs::path dir;
};

}  // namespace

TEST_F(Restraints, RestraintLines) {
    struct Case {
        const char* line;
        int kind;
        float target, sigma, weight;
        const char* error;
    };
    const float cc = expected_bond_distance(6, 6);
    const Case cases[] = {
        {"C1 C2", 1, cc, 0.01f, 1.0f, ""},
        {"  c1 C2 1.54 0.02", 1, 1.54f, 0.02f, 1.0f, ""},
        {"C1 C2 1.54 0.02 3", 1, 1.54f, 0.02f, 3.0f, ""},
        {"C1 C2 1.54 0.02 3 9", 1, 1.54f, 0.01f, 1.0f, ""},
        {"C1 C2 C3 109.5", 2, 109.5f, 2.0f, 1.0f, ""},
        {"C1 C2 C3", 2, 110.0f, 2.0f, 1.0f, ""},
        {"C1 C2 C3 C4 0.05 7", 3, 0.0f, 0.05f, 1.0f, ""},
        {"C1 C2 C3 C4 C5", 3, 0.0f, 0.1f, 1.0f, ""},
        {"C1 O1 INTER", 1, expected_bond_distance(6, 8), 0.01f, 1.0f, ""},
        {"", 0, 0, 0, 1, "Error"},
        {"inter", 0, 0, 0, 1, "Error"},
        {"C1 1.5", 0, 0, 0, 1, "Error"},
        {"C1 X9 1.5", 0, 0, 0, 1, "Error"},
        {"C1 C2 1.5 abc", 0, 0, 0, 1, "Error reading abc"},
        {"C1 C2 1.5 0.1 w", 0, 0, 0, 1, "Error reading w"},
    };
    for (const Case& c : cases) {
        RESTRAINT_TYPE r;
        ERROR_TYPE e;
        parse_restraint_line(c.line, phase().atoms, r, e);
        EXPECT_EQ(error_message_text(e), c.error) << c.line;
        EXPECT_EQ(e.error, *c.error != 0) << c.line;
        if (e.error) continue;
        EXPECT_EQ(r.kind, c.kind) << c.line;
        EXPECT_NEAR(r.target, c.target, 1e-5f) << c.line;
        EXPECT_NEAR(r.sigma, c.sigma, 1e-6f) << c.line;
        EXPECT_NEAR(r.weight, c.weight, 1e-6f) << c.line;
    }
    // The direct-space caller's defaults and the inter flag.
    RESTRAINT_TYPE r;
    ERROR_TYPE e;
    bool inter = false;
    parse_restraint_line("C1 C2 inter", phase().atoms, r, e, 0.1f, 100.0f, &inter);
    EXPECT_TRUE(inter);
    EXPECT_FLOAT_EQ(r.sigma, 0.1f);
    EXPECT_FLOAT_EQ(r.weight, 100.0f);
    EXPECT_EQ(r.atoms.values(), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(Restraints, ReadingAFileOrdersByKindAndSetsWeights) {
    const std::string f = file("a.res",
                               "WEID 50\nC1 C2 C3 C4\nC1 C2 C3 109.5\nC1 C2 1.54 0.02\nweipx 7\nWEI 10\nC1 O1 inter\n");
    gui_read_restraint_file(f.c_str(), static_cast<int>(f.size()));
    const auto& list = phase().restraints;
    ASSERT_EQ(restraint_count(list), 4);
    EXPECT_EQ(phase().restraint_weights, (std::array<float, 3>{50.0f, 1000.0f, 7.0f}));
    EXPECT_EQ(list(1).kind, 1);
    EXPECT_NEAR(list(1).value, 1.39f, 1e-4f);  // the value comes from the coordinates
    EXPECT_FLOAT_EQ(list(1).sigma, 0.02f);
    EXPECT_EQ(list(2).kind, 1);                 // "C1 O1 inter": the flag is dropped
    EXPECT_NEAR(list(2).value, 1.36f, 1e-4f);
    EXPECT_EQ(list(3).kind, 2);
    EXPECT_NEAR(list(3).value, 120.0f, 1e-3f);
    EXPECT_FLOAT_EQ(list(3).sigma, 2.0f);
    EXPECT_EQ(list(4).kind, 3);
    EXPECT_NEAR(list(4).value, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(list(4).sigma, 0.1f);
    EXPECT_TRUE(shown_messages().empty());  // the last line was accepted

    // A last line rejected leaves the error set; a missing file leaves the list.
    const std::string g = file("b.res", "C1 C2\nC1 Q7\n");
    gui_read_restraint_file(g.c_str(), static_cast<int>(g.size()));
    EXPECT_EQ(restraint_count(list), 1);
    ASSERT_EQ(shown_messages().size(), 1u);
    EXPECT_EQ(shown_messages()[0], "ERROR: Error");
    const std::string missing = (dir / "none.res").string();
    gui_read_restraint_file(missing.c_str(), static_cast<int>(missing.size()));
    EXPECT_EQ(restraint_count(list), 1);
    EXPECT_EQ(shown_messages().back(), "ERROR: Open error for file " + missing);
}

TEST_F(Restraints, WritingAFileAndReadingItBack) {
    const std::string f = file("in.res", "C1 C2 1.54 0.02\nC1 C2 C3 C4 0.05\nC2 C3\n");
    gui_read_restraint_file(f.c_str(), static_cast<int>(f.size()));
    const std::string out = (dir / "out.res").string();
    gui_write_restraint_file(out.c_str(), static_cast<int>(out.size()), nullptr);
    const std::string plain = read(out);
    EXPECT_EQ(plain.substr(0, plain.find('\n')), " C1  C2         1.540       0.020");
    EXPECT_EQ(plain.find("wei"), std::string::npos);
    const float w[3] = {20.0f, 30.0f, 40.0f};
    gui_write_restraint_file(out.c_str(), static_cast<int>(out.size()), w);
    const std::string text = read(out);
    EXPECT_NE(text.find(" C1 C2 C3 C4         0.050\n"), std::string::npos);
    EXPECT_NE(text.find("weid             20.00000\n"), std::string::npos);
    EXPECT_EQ(text.find("weia"), std::string::npos);  // no angle in the list
    EXPECT_NE(text.find("weip             40.00000\n"), std::string::npos);

    const restraint_list before = phase().restraints;
    gui_read_restraint_file(out.c_str(), static_cast<int>(out.size()));
    EXPECT_EQ(phase().restraints, before);
    EXPECT_EQ(phase().restraint_weights, (std::array<float, 3>{20.0f, 1000.0f, 40.0f}));

    phase().restraints.release();
    gui_write_restraint_file(out.c_str(), static_cast<int>(out.size()), w);
    EXPECT_EQ(read(out), "\n");
}

TEST_F(Restraints, SetAddAndDeleteSingleRestraints) {
    auto& list = phase().restraints;
    set(1, 1, 1.40f, 0.02f, {7, 3});
    set(1, 3, 0.3f, 0.05f, {1, 2, 3, 4});
    set(1, 2, 120.0f, 1.0f, {1, 2, 3});
    ASSERT_EQ(restraint_count(list), 3);
    EXPECT_EQ(list(2).kind, 2);  // kept ordered by kind

    set(1, 1, 1.45f, 0.03f, {3, 7});  // the same distance in the other order
    ASSERT_EQ(restraint_count(list), 3);
    EXPECT_FLOAT_EQ(list(1).target, 1.45f);
    EXPECT_FLOAT_EQ(list(1).sigma, 0.03f);
    set(1, 3, 9.0f, 0.2f, {4, 3, 2, 1});  // a plane: only its sigma changes
    EXPECT_FLOAT_EQ(list(3).target, 0.3f);
    EXPECT_FLOAT_EQ(list(3).sigma, 0.2f);
    set(2, 2, 0.0f, 0.0f, {2, 1, 3});  // not there (other middle atom): nothing happens
    EXPECT_EQ(restraint_count(list), 3);
    set(2, 2, 0.0f, 0.0f, {3, 2, 1});
    EXPECT_EQ(count_restraints_of_kind(list, 2), 0);

    // From geometry: the value is the distance in the cell, not the one passed.
    const int kind = 1, n = 2, atoms[2] = {1, 7};
    const float observed = 5.0f, expected = 1.36f, sigma = 0.01f;
    gui_add_restraint_from_geometry(&kind, &observed, &expected, &sigma, &n, atoms);
    ASSERT_EQ(restraint_count(list), 3);
    EXPECT_NEAR(list(2).value, 1.36f, 1e-4f);
    const float other = 3.0f;
    gui_add_restraint_from_geometry(&kind, &other, &other, &other, &n, atoms);
    EXPECT_FLOAT_EQ(list(2).target, 1.36f);
    EXPECT_EQ(gui_restraint_count_of_kind(&kind), 2);
    const int swapped[2] = {7, 1};
    gui_delete_restraint(&kind, &other, &other, &other, &n, swapped);
    EXPECT_EQ(gui_restraint_count_of_kind(&kind), 1);
}

TEST_F(Restraints, RestraintsFromGeometry) {
    const auto& p = phase();
    restraint_list list;
    for (int kind = 1; kind <= 3; ++kind) build_restraints_from_structure(p.bonds, p.atoms, p.cell, kind, list, 1);
    // Six ring bonds and C1-O1 (O1-H1 has a hydrogen); three angles at C1 and one
    // at each other ring atom (none at O1, whose other neighbour is H1); one ring.
    EXPECT_EQ(count_restraints_of_kind(list, 1), 7);
    EXPECT_EQ(count_restraints_of_kind(list, 2), 8);
    ASSERT_EQ(count_restraints_of_kind(list, 3), 1);
    for (const RESTRAINT_TYPE& r : list) {
        if (r.kind != 2) continue;
        EXPECT_FLOAT_EQ(r.target, 120.0f);
        EXPECT_NEAR(r.value, 120.0f, 1e-3f);
        EXPECT_FLOAT_EQ(r.sigma, 3.0f);
    }
    EXPECT_EQ(list(16).atoms.size(), 6);
    EXPECT_FLOAT_EQ(list(16).target, 0.1f);
    EXPECT_NEAR(list(16).value, 0.0f, 1e-4f);

    // Idealised angle targets and the target types; the distance value is the stored length.
    struct Case {
        float angle;
        int type;
        float target;
    };
    const Case cases[] = {{109, 1, 110}, {116, 1, 120}, {115, 1, 110}, {180, 1, 120},
                          {109, 0, 110}, {109, 2, 109}, {116, 3, 116}, {116, 4, 120}};
    for (const Case& c : cases) {
        const float t = c.angle * 0.017453293f;
        atom_list a({atom("C", "A", 5 + 1.5f, 5, 5), atom("C", "B", 5, 5, 5),
                     atom("C", "C", 5 + 1.5f * std::cos(t), 5 + 1.5f * std::sin(t), 5)});
        BOND_TYPE b1, b2;
        b1.atom1 = 1, b1.atom2 = 2, b1.length = 1.7f;
        b2.atom1 = 2, b2.atom2 = 3, b2.length = 1.5f;
        const bond_list bonds({b1, b2});
        restraint_list r;
        build_restraints_from_structure(bonds, a, p.cell, 2, r, c.type);
        ASSERT_EQ(restraint_count(r), 1);
        EXPECT_NEAR(r(1).target, c.target, 2e-3f) << c.angle << " type " << c.type;
        build_restraints_from_structure(bonds, a, p.cell, 1, r, c.type);
        EXPECT_FLOAT_EQ(r(2).value, 1.7f);
        EXPECT_NEAR(r(2).target, c.type >= 2 && c.type <= 3 ? 1.7f : expected_bond_distance(6, 6), 0.05f);
    }
    restraint_list none;
    build_restraints_from_structure(bond_list(), p.atoms, p.cell, 3, none, 1);
    EXPECT_EQ(restraint_count(none), 0);
}

TEST_F(Restraints, GeneratingCandidatesReconcilesThePhaseList) {
    auto& list = phase().restraints;
    set(1, 1, 1.39f, 0.01f, {3, 4});
    set(1, 1, 1.36f, 0.01f, {1, 7});
    set(1, 2, 120.0f, 2.0f, {6, 1, 7});
    set(1, 3, 0.0f, 0.1f, {1, 2, 7, 8});   // not a ring, but its atoms exist
    set(1, 3, 0.0f, 0.1f, {1, 2, 3, 99});  // names an atom beyond the structure
    auto& bonds = phase().bonds.values();
    bonds.erase(bonds.begin() + 6);  // the C1-O1 bond is gone

    ::testing::internal::CaptureStderr();
    const int distances = 1, planes = 3;
    generate_restraint_candidates(&distances);
    const std::string handover = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(handover, "FIX c_deallocate_res()\nFIX passa_nres(ival)\n");
    EXPECT_EQ(count_restraints_of_kind(list, 1), 1);  // C1-O1 removed, C3-C4 kept
    EXPECT_EQ(list(1).atoms.values(), (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(count_restraints_of_kind(list, 2), 1);
    EXPECT_EQ(count_restraints_of_kind(list, 3), 2);

    ::testing::internal::CaptureStderr();
    generate_restraint_candidates(&planes);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(count_restraints_of_kind(list, 3), 1);
    EXPECT_EQ(list(3).atoms.values(), (std::vector<std::int32_t>{1, 2, 7, 8}));

    // Target type 3 without the front end's optimiser: reported, idealised targets used.
    phase().restraint_target_type = 3;
    ::testing::internal::CaptureStderr();
    generate_restraint_candidates(&distances);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(shown_messages().size(), 1u);
    EXPECT_NE(shown_messages()[0].find("not available in this build"), std::string::npos);
    EXPECT_EQ(phase().restraint_target_type, 3);
}
