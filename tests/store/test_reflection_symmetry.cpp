// Single reflections against the operators of the current group: epsilon,
// multiplicity, representative and centric classification, checked against
// gemmi's operators, and the telling cases of P1 and P2₁.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "crystal/current_crystal.h"
#include "crystal/symmetry_area.h"
#include "store/cell_list.h"
#include "store/reflection_symmetry.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

void interpret(const std::string& symbol) {
    set_symmetry_symbol(symbol);
    symmetry_area().sg_rhombohedral_axes = 0;
    int status = 99;
    interpret_space_group_symbol(0, {0, 0, 0}, status);
    ASSERT_EQ(status, 0) << symbol;
}

struct analysed {
    std::array<int, 3> hkl;
    int shift, restriction, sign;
};

analysed analyse(int h, int k, int l) {
    analysed a{};
    int is_rep = -1;
    float q2 = 0.0f;
    analyse_reflection_symmetry(1, h, k, l, a.shift, a.restriction, a.sign, is_rep, q2);
    a.hkl = {h, k, l};
    EXPECT_EQ(is_rep, 0);
    return a;
}

TEST(ReflectionSymmetry, P1AndP21) {
    riflessi_release();
    interpret("p 1");
    float eps = 0;
    int mult = 0;
    reflection_epsilon({3, -2, 5}, eps, mult);
    EXPECT_EQ(eps, 1.0f);
    EXPECT_EQ(mult, 2);
    analysed a = analyse(-1, 2, 3);
    EXPECT_EQ(a.hkl, (std::array<int, 3>{1, -2, -3}));
    EXPECT_EQ(a.sign, 1);  // the first operator never sets the sign
    EXPECT_EQ(a.shift, 0);
    EXPECT_EQ(a.restriction, 1);

    interpret("p 21");
    a = analyse(1, 0, 2);
    EXPECT_EQ(a.hkl, (std::array<int, 3>{1, 0, 2}));
    EXPECT_EQ(a.restriction, 13);
    a = analyse(-1, 0, -2);
    EXPECT_EQ(a.hkl, (std::array<int, 3>{1, 0, 2}));
    EXPECT_EQ(a.sign, 1);
    EXPECT_EQ(analyse(0, 1, 0).restriction, 1);
    reflection_epsilon({1, 1, 2}, eps, mult);
    EXPECT_EQ(eps, 1.0f);
    EXPECT_EQ(mult, 4);
    reflection_epsilon({0, 1, 0}, eps, mult);
    EXPECT_EQ(eps, 2.0f);
    EXPECT_EQ(mult, 2);
}

// For each group: the symbol of our interpreter and gemmi's name.
TEST(ReflectionSymmetry, EpsilonMultiplicityAndCentricAgainstGemmi) {
    const std::vector<std::pair<std::string, std::string>> groups = {
        {"p 21/c", "P 1 21/c 1"}, {"p n m a", "P n m a"},     {"p 21 21 21", "P 21 21 21"},
        {"p -4 2 c", "P -4 2 c"}, {"i 41/a m d", "I 41/a m d"}, {"p 63/m", "P 63/m"},
        {"p -3 m 1", "P -3 m 1"}, {"f m -3 m", "F m -3 m"},     {"p 41 21 2", "P 41 21 2"}};
    std::vector<std::array<int, 3>> hkls;
    for (int h = -2; h <= 3; ++h)
        for (int k = -1; k <= 2; ++k)
            for (int l = 0; l <= 3; ++l)
                if (h || k || l) hkls.push_back({h, k, l});
    std::ostringstream py;
    py << "import gemmi\nhkls=[";
    for (const auto& x : hkls) py << "(" << x[0] << "," << x[1] << "," << x[2] << "),";
    py << "]\nfor name in [";
    for (const auto& g : groups) py << "'" << g.second << "',";
    py << "]:\n"
          "    ops=gemmi.SpaceGroup(name).operations()\n"
          "    for h in hkls:\n"
          "        orbit=set()\n"
          "        for op in ops.sym_ops:\n"
          "            r=tuple(op.apply_to_hkl(list(h)))\n"
          "            orbit.add(r); orbit.add(tuple(-v for v in r))\n"
          "        print(ops.epsilon_factor_without_centering(list(h)), len(orbit),\n"
          "              int(ops.is_reflection_centric(list(h))), ' '.join('%d,%d,%d' % o for o in sorted(orbit)))\n";
    std::istringstream out(testing::run_python(py.str()));
    riflessi_release();
    for (const auto& g : groups) {
        interpret(g.first);
        for (const auto& x : hkls) {
            SCOPED_TRACE(g.first + " " + std::to_string(x[0]) + " " + std::to_string(x[1]) + " " + std::to_string(x[2]));
            int eps_ref = 0, mult_ref = 0, centric_ref = 0;
            std::string orbit_text;
            ASSERT_TRUE(static_cast<bool>(out >> eps_ref >> mult_ref >> centric_ref >> orbit_text));
            std::string rest;
            std::getline(out, rest);
            orbit_text += rest;
            float eps = 0;
            int mult = 0;
            reflection_epsilon(x, eps, mult);
            EXPECT_EQ(static_cast<int>(eps), eps_ref);
            EXPECT_EQ(mult, mult_ref);
            const analysed a = analyse(x[0], x[1], x[2]);
            const std::string rep =
                std::to_string(a.hkl[0]) + "," + std::to_string(a.hkl[1]) + "," + std::to_string(a.hkl[2]);
            EXPECT_NE((" " + orbit_text + " ").find(" " + rep + " "), std::string::npos) << rep;
            if (symmetry_area().centrosymmetric == 1)
                EXPECT_EQ(a.restriction, 13);
            else
                EXPECT_EQ(a.restriction != 1, centric_ref == 1);
        }
    }
}

TEST(ReflectionSymmetry, AsymmetricRangesByCrystalFamily) {
    current_crystal().hkl_max = {4, 5, 6};
    struct row {
        const char* symbol;
        std::array<int, 3> mins;
    };
    for (const row& r : {row{"p -1", {0, -5, -6}}, row{"p 1 21/c 1", {0, 0, -6}}, row{"p 1 1 21", {0, -5, 0}},
                         row{"p n m a", {0, 0, 0}}, row{"p 63/m", {0, -5, 0}}}) {
        SCOPED_TRACE(r.symbol);
        interpret(r.symbol);
        int hmin, hmax, kmin, kmax, lmin, lmax;
        asymmetric_index_ranges(hmin, hmax, kmin, kmax, lmin, lmax);
        EXPECT_EQ((std::array<int, 3>{hmin, kmin, lmin}), r.mins);
        EXPECT_EQ((std::array<int, 3>{hmax, kmax, lmax}), (std::array<int, 3>{4, 5, 6}));
    }
}

TEST(ReflectionSymmetry, AscendingSortCarriesTheTags) {
    std::vector<float> v{5, 3, 9, 1, 3, 7, 2};
    std::vector<std::int32_t> t{1, 2, 3, 4, 5, 6, 7};
    shell_sort_ascending_index(v, t, 7);
    EXPECT_EQ(v, (std::vector<float>{1, 2, 3, 3, 5, 7, 9}));
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(v[i], (std::vector<float>{5, 3, 9, 1, 3, 7, 2})[static_cast<std::size_t>(t[i] - 1)]);
    std::vector<float> one{4};
    std::vector<std::int32_t> tag{9};
    shell_sort_ascending_index(one, tag, 1);
    shell_sort_ascending_index(one, tag, 0);
    EXPECT_EQ(tag[0], 9);
}

}  // namespace
}  // namespace zarn
