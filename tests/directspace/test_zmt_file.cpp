// The zmt structure file: cimetidine's Z-matrix against its PDB model and a
// numpy rebuild, the write/read round trip and the reader's errors.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/crystal_tables.h"
#include "common/test_support.h"
#include "crystal/atom_lists.h"
#include "crystal/elements.h"
#include "crystal/molecular_geometry.h"
#include "crystal/unit_cell.h"
#include "directspace/zmatrix/zmt_file.h"

namespace zarn {
namespace {

std::vector<vec3> cartesian_of(const atom_list& atoms, const CELL_TYPE& cell) {
    std::vector<vec3> p;
    for (const ATOM_TYPE& a : atoms) p.push_back(matrix_times_point(cell.cell_orthogonalisation_matrix(), atom_position(a)));
    return p;
}

/// The non-hydrogen atoms of cime.pdb, Cartesian.
std::vector<vec3> cimetidine_pdb_heavy_atoms() {
    std::ifstream in(testing::shared_file("powder/cimetidine/cime.pdb"));
    std::vector<vec3> p;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ATOM", 0) != 0 || line.size() < 54) continue;
        if (line.find(" H ") != std::string::npos && line.substr(12, 4).find('H') != std::string::npos) continue;
        p.push_back({std::stof(line.substr(30, 8)), std::stof(line.substr(38, 8)), std::stof(line.substr(46, 8))});
    }
    return p;
}

float largest_distance_difference(const std::vector<vec3>& a, const std::vector<vec3>& b) {
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = i + 1; j < a.size(); ++j)
            worst = std::max(worst, std::fabs(cartesian_distance(a[i], a[j]) - cartesian_distance(b[i], b[j])));
    return worst;
}

bond_list bonds_within(const std::vector<vec3>& p, float limit) {
    bond_list bonds;
    bonds.allocate(0);
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = i + 1; j < p.size(); ++j)
            if (cartesian_distance(p[i], p[j]) < limit) {
                BOND_TYPE b;
                b.atom1 = static_cast<std::int32_t>(i + 1);
                b.atom2 = static_cast<std::int32_t>(j + 1);
                bonds.values().push_back(b);
            }
    return bonds;
}

class ZmtFile : public ::testing::Test {
protected:
    void SetUp() override { testing::load_support_tables(); }
    std::filesystem::path dir = testing::fresh_temp_dir("zmt");
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path file_with(const std::string& name, const std::string& text) {
        const auto path = dir / name;
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(ZmtFile, CimetidineMatchesItsPdbModelAndANumpyRebuild) {
    const CELL_TYPE cell = cell_from_parameters({10.394f, 18.819f, 6.825f, 90.0f, 106.44f, 90.0f});
    atom_list atoms;
    ERROR_TYPE status;
    read_zmt_file(testing::shared_file("powder/cimetidine/cime.fhz"), cell, atoms, status);
    ASSERT_FALSE(status.error) << status.message;
    ASSERT_EQ(atoms.size(), 17);
    EXPECT_EQ(atoms(10).label, "S");
    EXPECT_EQ(element_z(atoms(10).element_index), 16);
    EXPECT_EQ(element_z(atoms(2).element_index), 7);
    const std::vector<vec3> read = cartesian_of(atoms, cell);
    const std::vector<vec3> pdb = cimetidine_pdb_heavy_atoms();
    ASSERT_EQ(pdb.size(), 17u);
    EXPECT_LT(largest_distance_difference(read, pdb), 0.005f);
    // Handedness: the torsions along the chain have the PDB model's signs.
    // (The cyano group 4-5-6 is straight in the file, not quite in the PDB model.)
    for (std::size_t i = 6; i + 3 < 17; ++i) {
        const float ours = cartesian_torsion(read[i], read[i + 1], read[i + 2], read[i + 3]);
        const float theirs = cartesian_torsion(pdb[i], pdb[i + 1], pdb[i + 2], pdb[i + 3]);
        if (std::fabs(std::fabs(theirs) - 180.0f) > 2.0f) {
            EXPECT_NEAR(ours, theirs, 0.5f) << i;
        }
    }
    // An independent rebuild of the file with the usual dihedral convention.
    const std::string script = R"PY(
import numpy as np
lines = open(")PY" + testing::shared_file("powder/cimetidine/cime.fhz").string() + R"PY(").read().split("\n")
n = int(lines[1].split()[0]); P = []
for i in range(n):
    w = lines[2 + i].split(); v = [float(x) for x in w[1:]]
    if i == 0: P.append(np.zeros(3)); continue
    if i == 1: P.append(np.array([v[1], 0, 0])); continue
    if i == 2:
        t = np.radians(v[3]); d = v[1]
        P.append(np.array([d*np.cos(t), d*np.sin(t), 0]) if int(v[0]) == 1 else np.array([P[1][0]-d*np.cos(t), d*np.sin(t), 0])); continue
    a, b, c = P[int(v[0])-1], P[int(v[2])-1], P[int(v[4])-1]
    d, th, tau = v[1], np.radians(v[3]), np.radians(v[5])
    bc = (b - a) / np.linalg.norm(b - a); nrm = np.cross(b - a, c - b); nrm /= np.linalg.norm(nrm)
    m = np.cross(nrm, bc)
    P.append(a + d*(np.cos(th)*bc + np.sin(th)*np.cos(tau)*m - np.sin(th)*np.sin(tau)*nrm))
    # check the convention: dihedral(P_new, a, b, c) = tau
    p0, p1, p2, p3 = P[-1], a, b, c
    b1, b2, b3 = p1 - p0, p2 - p1, p3 - p2
    ang = np.degrees(np.arctan2(np.linalg.norm(b2)*np.dot(b1, np.cross(b2, b3)), np.dot(np.cross(b1, b2), np.cross(b2, b3))))
    assert abs(((ang - v[5]) + 180) % 360 - 180) < 1e-6 or abs(v[3] - 180) < 1e-6, (i, ang, v[5])
for p in P: print("%.6f %.6f %.6f" % tuple(p))
)PY";
    std::istringstream rebuilt(testing::run_python(script));
    for (std::size_t i = 0; i < 17; ++i) {
        vec3 q{};
        rebuilt >> q[0] >> q[1] >> q[2];
        EXPECT_LT(cartesian_distance(q, read[i]), 0.001f) << i;
    }
}

TEST_F(ZmtFile, OpenBabelsFenskeHallFileReadsAlike) {
    // Open Babel writes the PDB model's heavy atoms as a Fenske-Hall Z-matrix
    // with references of its own choosing; the file gives the same molecule.
    const auto fh = dir / "ob.fh";
    testing::run_capture("obabel " + testing::shared_file("powder/cimetidine/cime.pdb").string() + " -d -ofh -O " +
                         fh.string() + " 2>/dev/null");
    const CELL_TYPE cell = cell_from_parameters({10, 10, 10, 90, 90, 90});
    atom_list atoms;
    ERROR_TYPE status;
    read_zmt_file(fh, cell, atoms, status);
    ASSERT_FALSE(status.error) << status.message;
    ASSERT_EQ(atoms.size(), 17);
    EXPECT_LT(largest_distance_difference(cartesian_of(atoms, cell), cimetidine_pdb_heavy_atoms()), 0.02f);
}

TEST_F(ZmtFile, WrittenMoleculeReadsBackWithItsGeometry) {
    const CELL_TYPE cell = cell_from_parameters({10.394f, 18.819f, 6.825f, 90.0f, 106.44f, 90.0f});
    atom_list atoms;
    ERROR_TYPE status;
    read_zmt_file(testing::shared_file("powder/cimetidine/cime.fhz"), cell, atoms, status);
    ASSERT_FALSE(status.error);
    // Move the molecule away from the origin: only the internal geometry is kept.
    for (ATOM_TYPE& a : atoms) a.x += 0.3f, a.y += 0.2f, a.z += 0.4f;
    const std::vector<vec3> before = cartesian_of(atoms, cell);
    const bond_list bonds = bonds_within(before, 1.9f);
    const auto out = dir / "cime.zmt";
    ASSERT_TRUE(write_zmt_file(out, atoms, bonds, cell));
    atom_list back;
    read_zmt_file(out, cell, back, status);
    ASSERT_FALSE(status.error) << status.message;
    ASSERT_EQ(back.size(), 17);
    const std::vector<vec3> after = cartesian_of(back, cell);
    EXPECT_LT(largest_distance_difference(before, after), 0.01f);
    EXPECT_LT(cartesian_distance(after[0], {0, 0, 0}), 1e-5f);
    EXPECT_NEAR(after[1][1], 0.0f, 1e-5f);
    EXPECT_EQ(back(13).label, "N");
    // Written again, the file has the same references and the same values
    // (the straight cyano angle within 0.05 degrees: its arc cosine is
    // sensitive in single precision).
    const auto again = dir / "again.zmt";
    ASSERT_TRUE(write_zmt_file(again, back, bonds, cell));
    std::ifstream f1(out), f2(again);
    std::stringstream t1, t2;
    t1 << f1.rdbuf();
    t2 << f2.rdbuf();
    std::istringstream w1(t1.str()), w2(t2.str());
    std::vector<std::string> words1, words2;
    for (std::string w; w1 >> w;) words1.push_back(w);
    for (std::string w; w2 >> w;) words2.push_back(w);
    ASSERT_EQ(words1.size(), words2.size());
    for (std::size_t k = 0; k < words1.size(); ++k) {
        if (words1[k].find('.') == std::string::npos) {
            EXPECT_EQ(words1[k], words2[k]) << k;
        } else {
            EXPECT_NEAR(std::stof(words1[k]), std::stof(words2[k]), 0.05f) << k;
        }
    }
    const std::string text = t1.str();
    EXPECT_EQ(text.substr(0, 4), "\n17\n");
    EXPECT_EQ(text.substr(4, 17), "C              1\n");  // symbol in 8 columns, two blanks, ref in 6
}

TEST_F(ZmtFile, NegativeTorsionWrittenAbove180AndReadBack) {
    const CELL_TYPE cell = cell_from_parameters({10, 10, 10, 90, 90, 90});
    const auto path = file_with("t.fh", "title text\n4\nC 1\nC 1 1.5\nC 2 1.5 1 110.0\nO 3 1.4 2 109.0 1 -60.0\n");
    atom_list atoms;
    ERROR_TYPE status;
    read_zmt_file(path, cell, atoms, status);
    ASSERT_FALSE(status.error) << status.message;
    const std::vector<vec3> p = cartesian_of(atoms, cell);
    EXPECT_NEAR(cartesian_torsion(p[3], p[2], p[1], p[0]), -60.0f, 1e-3f);
    EXPECT_NEAR(cartesian_angle(p[0], p[1], p[2]) * RAD_TO_DEG, 110.0f, 1e-3f);
    bond_list bonds;
    bonds.allocate(3);
    for (std::int32_t k = 1; k <= 3; ++k) bonds(k).atom1 = k, bonds(k).atom2 = k + 1;
    ASSERT_TRUE(write_zmt_file(dir / "w.zmt", atoms, bonds, cell));
    std::ifstream in(dir / "w.zmt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[5].substr(40), "     1     300.0");
    // Without bonds every atom is first bonded to its nearest atom; the file
    // still gives back the molecule.
    bond_list none;
    none.allocate(0);
    ASSERT_TRUE(write_zmt_file(dir / "n.zmt", atoms, none, cell));
    EXPECT_EQ(bond_count(none), 0);
    atom_list back;
    read_zmt_file(dir / "n.zmt", cell, back, status);
    ASSERT_FALSE(status.error) << status.message;
    const std::vector<vec3> q = cartesian_of(back, cell);
    EXPECT_NEAR(cartesian_distance(q[0], q[3]), cartesian_distance(p[0], p[3]), 0.01f);
    EXPECT_NEAR(cartesian_distance(q[1], q[3]), cartesian_distance(p[1], p[3]), 0.01f);
}

TEST_F(ZmtFile, MalformedFilesNameTheirLine) {
    struct bad_file {
        std::string text, message;
    };
    const CELL_TYPE cell = cell_from_parameters({10, 10, 10, 90, 90, 90});
    for (const bad_file& c : {bad_file{"\n0\n", "Error in zmt file: not atoms are defined"},
                              bad_file{"\nx\n", "Error on reading line 2 of zmt file"},
                              bad_file{"\n1\nC\n", "Error on reading line 3 of zmt file"},
                              bad_file{"\n2\nC 1\nCl1 1 1.8\n", "Error on reading line 4 of zmt file"},
                              bad_file{"\n3\nC 1\nC 1 1.5\n", "Error on reading line 5 of zmt file"},
                              bad_file{"\n4\nC 1\nC 1 1.5\nC 2 1.5 1 110\nC 3 1.5 3 110 1 60\n",
                                       "Error on reading line 6 of zmt file"},
                              bad_file{"\n2000000000\nC 1\n", "Error on reading line 4 of zmt file"},
                              // References beyond any atom number, to the atom
                              // itself, or the same atom twice.
                              bad_file{"\n2\nC 1\nC 1E18 1.5\n", "Error on reading line 4 of zmt file"},
                              bad_file{"\n3\nC 1\nC 1 1.5\nC 3 1.5 1 110\n", "Error on reading line 5 of zmt file"},
                              bad_file{"\n3\nC 1\nC 1 1.5\nC 1 1.5 1 110\n", "Error on reading line 5 of zmt file"},
                              bad_file{"", "Error on reading line 1 of zmt file"}}) {
        atom_list atoms;
        ERROR_TYPE status;
        read_zmt_file(file_with("bad.zmt", c.text), cell, atoms, status);
        EXPECT_TRUE(status.error) << c.text;
        EXPECT_EQ(status.message, c.message) << c.text;
    }
    atom_list atoms;
    ERROR_TYPE status;
    read_zmt_file(dir / "missing.zmt", cell, atoms, status);
    EXPECT_TRUE(status.error);
    EXPECT_EQ(status.message.rfind("Cannot open: " + (dir / "missing.zmt").string() + "\nMessage: ", 0), 0u);
    // Accepted: a title, one atom; words after the numbers are ignored.
    read_zmt_file(file_with("ok.zmt", "any title\n2\nC 1\nCl 1 1.80 xx yy\n"), cell, atoms, status);
    ASSERT_FALSE(status.error) << status.message;
    EXPECT_EQ(atoms(2).label, "Cl");
    EXPECT_NEAR(atoms(2).x, 0.18f, 1e-6f);
}

}  // namespace
}  // namespace zarn
