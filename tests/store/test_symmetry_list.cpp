// The symmetry list and its activation, the space-group library reader and
// the map-limits list. Independent truth: every Fourier and Patterson box
// of the support folder's library holds exactly one image of every sampled
// point under gemmi's operators of the group.
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "store/cell_list.h"
#include "store/symmetry_list.h"
#include "store_test_support.h"

namespace zarn {
namespace {

using testing::message_shown;

void interpret(const std::string& symbol) {
    symmetry_area_release();
    set_symmetry_symbol(symbol);
    int status = 99;
    interpret_space_group_symbol(0, {0, 0, 0}, status);
    ASSERT_EQ(status, 0) << symbol;
}

class SymmetryList : public testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        symmetry_list_release();
        cell_list_release();
        saved_path_ = spg_data_file_path();
        spg_data_file_path() = (testing::support_dir() / "zarn.spg").string();
    }
    void TearDown() override {
        spg_data_file_path() = saved_path_;
        symmetry_area_release();
        symmetry_list_release();
        StoreTest::TearDown();
    }
    void cell(float a, float b, float c, float al, float be, float ga) {
        const std::array<float, 13> v{a, b, c, al, be, ga, 0, 0, 0, 0, 0, 0, 0};
        ASSERT_TRUE(store_cell_list(v));
    }
    std::string saved_path_;
};

TEST_F(SymmetryList, LengthsOfP1AndPMinus1) {
    interpret("p 1");
    ASSERT_TRUE(store_symmetry_list());
    int serial, address, end, preamble, total = 0;
    query_list_index(2, serial, address, end, preamble, total);
    EXPECT_EQ(total, 17 + 12 + 41 + 0 + 1);
    interpret("p -1");
    ASSERT_TRUE(store_symmetry_list());
    query_list_index(2, serial, address, end, preamble, total);
    EXPECT_EQ(total, 17 + 12 + 41 + 0 + 4);
    EXPECT_TRUE(space_group_is_set());
}

TEST_F(SymmetryList, TheAreaIsRestoredWithoutTheSymbolInterpreter) {
    interpret("p 21/c");
    const symmetry_area_type before = symmetry_area();
    ASSERT_TRUE(store_symmetry_list());  // no cell list yet: no map limits
    EXPECT_EQ(list_address(14), -1);
    // The twofold screw is its own inverse.
    const int b = 18 + 12 * 2;
    EXPECT_EQ(ws_word(b + 41), 2);
    symmetry_area_release();
    list_store().ws_next_free = 1;
    ASSERT_TRUE(load_symmetry_list());
    const symmetry_area_type& a = symmetry_area();
    EXPECT_EQ(a.op_count, 2);
    EXPECT_EQ(a.centrosymmetric, 1);
    EXPECT_EQ(a.lattice_type, 1);
    EXPECT_EQ(a.crystal_system, before.crystal_system);
    EXPECT_EQ(a.sg_family, before.sg_family);
    EXPECT_EQ(a.sg_symbol_words, before.sg_symbol_words);
    EXPECT_EQ(a.sg_class_label, before.sg_class_label);
    EXPECT_EQ(a.sg_centring_condition, before.sg_centring_condition);
    EXPECT_EQ(a.seminvariant_vectors, before.seminvariant_vectors);
    EXPECT_EQ(a.sg_seminvariant_moduli, before.sg_seminvariant_moduli);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(a.sg_product_table[i][j], before.sg_product_table[i][j]);
    // Expanded by the inversion: operators 3 and 4 are the negatives.
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) EXPECT_EQ(a.sg_rotations[k + 2][i][j], -before.sg_rotations[k][i][j]);
            EXPECT_FLOAT_EQ(a.sg_translations[k][i], before.sg_translations[k][i]);
        }
    EXPECT_EQ(symmetry_list_module().pointers.centrosymmetry, 2);
    EXPECT_EQ(list_loaded(2), 1);
    list_store().ws_next_free = 1;
    ASSERT_TRUE(load_symmetry_operators());
    EXPECT_EQ(symmetry_list_module().pointers.centrosymmetry, 1);
    EXPECT_EQ(list_store().ws_next_free, 1 + (17 + 24 + 41 + 1 + 16) + 1 + 20);
}

TEST_F(SymmetryList, CentredLatticesGiveTheirVectorsAndMultiplicity) {
    interpret("r 3");
    ASSERT_TRUE(store_symmetry_list());
    list_store().ws_next_free = 1;
    ASSERT_TRUE(load_symmetry_list());
    const symmetry_list_state& sl = symmetry_list_module();
    EXPECT_EQ(sl.pointers.lattice_code, 3);
    EXPECT_FLOAT_EQ(sl.pointers.multiplicity, 3.0f);
    EXPECT_NEAR(sl.centring[1][0], 1.0f / 3, 1e-6f);
    EXPECT_NEAR(sl.centring[2][0], 2.0f / 3, 1e-6f);
    EXPECT_FLOAT_EQ(symmetry_area().lattice_points, 3.0f);
}

TEST_F(SymmetryList, MapLimitsOfPbso4FromTheLibrary) {
    cell(8.48f, 5.398f, 6.958f, 90, 90, 90);
    interpret("p n m a");
    ASSERT_TRUE(store_symmetry_list());
    ASSERT_GT(list_address(14), 0);
    list_store().ws_next_free = 1;
    ASSERT_TRUE(load_cell_list());
    ASSERT_TRUE(load_symmetry_list());
    const symmetry_list_state& sl = symmetry_list_module();
    EXPECT_EQ(sl.library_entry, 0);  // the symmetry list was stored before the lookup
    list_store().ws_next_free = 1;
    ASSERT_TRUE(report_map_limits());  // takes the entry from the map-limits list
    EXPECT_EQ(sl.library_entry, 62);
    EXPECT_EQ(sl.patterson_line, 5);
    const map_limit_table& f = sl.map_limits[0];
    // 8.48 / 0.3 = 28.3 -> 28; 5.398 / 0.3 = 17.99 -> 17 -> 16; 6.958 / 0.3 -> 23 -> 20.
    EXPECT_EQ(f.divisions, (std::array<int, 3>{28, 16, 20}));
    EXPECT_FLOAT_EQ(f.upper[0], 14.0f);  // x < 1/2
    EXPECT_FLOAT_EQ(f.upper[1], 4.0f);   // y < 1/4
    EXPECT_FLOAT_EQ(f.upper[2], 20.0f);  // z < 1
    const map_limit_table& p = sl.map_limits[1];  // line 5, p m m m
    EXPECT_FLOAT_EQ(p.upper[1], 8.0f);
    EXPECT_FLOAT_EQ(p.upper[2], 10.0f);
}

TEST_F(SymmetryList, AGroupMissingFromTheLibraryCoversTheWholeCell) {
    cell(10, 11, 12, 90, 90, 90);
    const std::filesystem::path lib = dir_ / "short.spg";
    { std::ofstream(lib) << "p 1           2    1  0.0  1.0  0.0  1.0  0.0  1.0  0 0 0 0 0 0 \n$$$$\n"; }
    spg_data_file_path() = lib.string();
    interpret("p 21 21 21");
    ASSERT_TRUE(store_symmetry_list());
    EXPECT_TRUE(message_shown("is not in the space-group library"));
    list_store().ws_next_free = 1;
    ASSERT_TRUE(load_cell_list());
    ASSERT_TRUE(activate_map_limits());
    const map_limit_table& f = symmetry_list_module().map_limits[0];
    for (int a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(f.lower[a], 0.0f);
        EXPECT_FLOAT_EQ(f.upper[a], static_cast<float>(f.divisions[a])) << a;  // the whole axis
    }
    EXPECT_EQ(symmetry_list_module().library_entry, 0);
}

TEST_F(SymmetryList, LibraryLinesAsTheFormatReadsThem) {
    const std::filesystem::path lib = dir_ / "fixture.spg";
    {
        std::ofstream out(lib, std::ios::binary);
        out << "p 1          -1    1  0.0  1.0  0.0  1.0  0.0  1.0  0 0 0 0 0 0 \r\n";          // line 1
        out << "p -3 m 1    -16  164  0.0  1.5  0.0  3.0  0.0  1.0  1 0 1 0 0 0   0  2  0  0.0  1.0  2  0  0 -1.0  1.0\n";
        out << "p 2 2 2       1   16  0.0  2.0  0.0  2.0  0.0  2.0  0 0 0 0 0 0 \n";          // Patterson on line 1
        out << "p 3           2  143  0.0  1.0  0.0  1.0  0.0  1.0  0 0 0 0 0 0 \n";          // line 2 names -16: inconsistent
        out << "P 4          -5   75  0.0  1.0  0.0  1.0  0.0  1.0  0 0 0 0 0 0 \n";          // upper case never matches
        out << "$$$$\n";
        out << "p 6          -7  168  0.0  1.0  0.0  1.0  0.0  1.0  0 0 0 0 0 0 \n";          // after the end
    }
    spg_data_file_path() = lib.string();
    auto look = [](const std::string& symbol, std::array<float, 120>& v, int& count, int& patt) {
        std::array<char, 16> w;
        const std::string s = (symbol + std::string(16, ' ')).substr(0, 16);
        std::copy(s.begin(), s.end(), w.begin());
        return lookup_spg_entry(w, v, count, patt);
    };
    std::array<float, 120> v{};
    int count = 0, patt = 0;
    EXPECT_EQ(look("p -3 m 1", v, count, patt), 164);
    EXPECT_EQ(patt, -16);
    // Two blocks of 12 + 5 × 2 words: limits as fractions, then the condition groups.
    EXPECT_EQ(count, 44);
    EXPECT_NEAR(v[1], 2.0f / 3, 1e-6f);
    EXPECT_NEAR(v[3], 1.0f / 3, 1e-6f);
    EXPECT_EQ(v[6], 1.0f);  // x min: one condition
    EXPECT_EQ((std::array<float, 5>{v[7], v[8], v[9], v[10], v[11]}), (std::array<float, 5>{0, 2, 0, 0, 1}));
    EXPECT_EQ(v[12], 0.0f);  // x max: none
    EXPECT_EQ(v[13], 1.0f);  // y min: one, d = 1 / -1.0
    EXPECT_EQ((std::array<float, 5>{v[14], v[15], v[16], v[17], v[18]}), (std::array<float, 5>{2, 0, 0, -1, 1}));
    EXPECT_EQ(v[44], 9.9f);  // preset beyond the blocks
    EXPECT_EQ(look("p 2 2 2", v, count, patt), 16);
    EXPECT_EQ(count, 24);
    EXPECT_FLOAT_EQ(v[12 + 1], 1.0f);  // the Patterson block from line 1 (p 1, CR blanked)
    EXPECT_EQ(look("p 3", v, count, patt), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(look("p 4", v, count, patt), 0);
    EXPECT_EQ(look("P 4", v, count, patt), 75);  // the reader in arrays does not lower-case
    EXPECT_EQ(look("p 6", v, count, patt), 0);
}

// Every library line: the Fourier box against the group's operators and
// the Patterson box against its Patterson group (rotations with their
// negatives, centring only), sampled away from every face.
TEST(SpaceGroupLibrary, EveryBoxHoldsOneImageOfEachPoint) {
    const std::string lib = (testing::support_dir() / "zarn.spg").string();
    const std::string saved = spg_data_file_path();
    spg_data_file_path() = lib;
    std::ostringstream py;
    py << "import gemmi\n"
          "for line in open('"
       << lib
       << "'):\n"
          "    sym=line[:12].strip()\n"
          "    if sym=='$$$$': break\n"
          "    name=sym.replace(' :',':'); name=name[0].upper()+name[1:]\n"
          "    if ':' in name: i=name.index(':'); name=name[:i]+':'+name[i+1:].upper()\n"
          "    if ':' not in name:\n"
          "        try: name=gemmi.SpaceGroup(name+':2').xhm()\n"
          "        except Exception: pass\n"
          "    ops=gemmi.SpaceGroup(name).operations()\n"
          "    f=[op for op in ops]\n"
          "    rots=set()\n"
          "    for s in ops.sym_ops:\n"
          "        for sign in (1,-1):\n"
          "            rots.add(tuple(tuple(sign*v for v in row) for row in s.rot))\n"
          "    p=[(r,c) for r in sorted(rots) for c in ops.cen_ops]\n"
          "    print(sym.replace(' ','_'), len(f), len(p))\n"
          "    for op in f:\n"
          "        print(' '.join(str(v) for row in op.rot for v in row), ' '.join(str(t) for t in op.tran))\n"
          "    for r,t in p:\n"
          "        print(' '.join(str(v) for row in r for v in row), ' '.join(str(x) for x in t))\n";
    std::istringstream in(testing::run_python(py.str()));
    const double den = 24.0;  // gemmi's operators are in units of 1/24
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int groups = 0;
    std::string symbol;
    int nf = 0, np = 0;
    while (in >> symbol >> nf >> np) {
        ++groups;
        for (char& c : symbol)
            if (c == '_') c = ' ';
        std::array<char, 16> w;
        const std::string s16 = (symbol + std::string(16, ' ')).substr(0, 16);
        std::copy(s16.begin(), s16.end(), w.begin());
        std::array<float, 120> v{};
        int count = 0, patt = 0;
        ASSERT_GT(lookup_spg_entry(w, v, count, patt), 0) << symbol;
        // Split the two blocks.
        std::array<std::vector<double>, 2> box;
        std::size_t at = 0;
        for (int block = 0; block < 2; ++block) {
            const std::size_t start = at;
            at += 6;
            for (int k = 0; k < 6; ++k) at += 1 + 5 * static_cast<std::size_t>(v[at]);
            box[static_cast<std::size_t>(block)].assign(v.begin() + static_cast<std::ptrdiff_t>(start), v.begin() + static_cast<std::ptrdiff_t>(at));
        }
        ASSERT_EQ(static_cast<int>(at), count) << symbol;
        for (int block = 0; block < 2; ++block) {
            const int n = block == 0 ? nf : np;
            std::vector<std::array<double, 12>> ops(static_cast<std::size_t>(n));
            for (auto& op : ops)
                for (double& x : op) in >> x;
            const std::vector<double>& b = box[static_cast<std::size_t>(block)];
            // Signed margins of a point against every face (negative: outside).
            auto margin = [&](const std::array<double, 3>& p, double& inside_min, double& abs_min) {
                inside_min = 1e9;
                abs_min = 1e9;
                auto face = [&](double m) {
                    inside_min = std::min(inside_min, m);
                    abs_min = std::min(abs_min, std::fabs(m));
                };
                for (int a = 0; a < 3; ++a) {
                    face(p[a] - b[2 * a]);
                    face(b[2 * a + 1] - p[a]);
                }
                std::size_t k = 6;
                for (int limit = 0; limit < 6; ++limit) {
                    const int c = static_cast<int>(b[k++]);
                    for (int j = 0; j < c; ++j, k += 5) {
                        const double bound = (b[k] * p[0] + b[k + 1] * p[1] + b[k + 2] * p[2] + b[k + 3]) / b[k + 4];
                        const double x = p[limit / 2];
                        face(limit % 2 == 0 ? x - bound : bound - x);
                    }
                }
            };
            int checked = 0;
            for (int sample = 0; sample < 80; ++sample) {
                const std::array<double, 3> p0{u(rng), u(rng), u(rng)};
                int inside = 0;
                bool near_face = false;
                for (const auto& op : ops) {
                    std::array<double, 3> q{};
                    for (int i = 0; i < 3; ++i) {
                        q[i] = op[3 * i] * p0[0] + op[3 * i + 1] * p0[1] + op[3 * i + 2] * p0[2] + op[9 + i] / den;
                        q[i] -= std::floor(q[i]);
                    }
                    // A box may reach beyond the cell (1/4 .. 5/4): every
                    // lattice translate of the image counts.
                    for (int sx = -1; sx <= 1 && !near_face; ++sx)
                        for (int sy = -1; sy <= 1 && !near_face; ++sy)
                            for (int sz = -1; sz <= 1 && !near_face; ++sz) {
                                const std::array<double, 3> t{q[0] + sx, q[1] + sy, q[2] + sz};
                                double in_min = 0, abs_min = 0;
                                margin(t, in_min, abs_min);
                                // Only a translate on the box's surface is ambiguous.
                                if (std::fabs(in_min) < 2e-3) near_face = true;
                                else if (in_min > 0) ++inside;
                            }
                    if (near_face) break;
                }
                if (near_face) continue;
                ++checked;
                EXPECT_EQ(inside, 1) << symbol << (block == 0 ? " Fourier" : " Patterson") << " at " << p0[0] << " "
                                     << p0[1] << " " << p0[2];
                if (inside != 1) break;
            }
            EXPECT_GT(checked, 10) << symbol;
        }
    }
    EXPECT_EQ(groups, 595);
    spg_data_file_path() = saved;
}

}  // namespace
}  // namespace zarn
