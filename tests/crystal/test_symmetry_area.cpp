// The symbol interpreter and the shared symmetry area.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/errormod.h"
#include "common/test_support.h"
#include "crystal/spginfom.h"
#include "crystal/symmetry_area.h"

namespace zarn {
namespace {

int interpret(const std::string& symbol, std::array<int, 3> origin = {0, 0, 0}, int given = 0) {
    set_symmetry_symbol(symbol);
    symmetry_area().sg_rhombohedral_axes = 0;
    int status = 99;
    interpret_space_group_symbol(given, origin, status);
    return status;
}

// Operator k (1-based) as "rotation rows | translation in 1/24".
std::string op_key(int k) {
    const auto& a = symmetry_area();
    std::string s;
    for (const auto& row : a.sg_rotations[k - 1])
        for (int v : row) s += std::to_string(v) + " ";
    s += "|";
    for (float t : a.sg_translations[k - 1]) s += " " + std::to_string(std::lround(24 * t) % 24);
    return s;
}

std::string key_of(const std::string& text) {
    SYMOP_TYPE o;
    symop_from_text(text, o);
    std::string s;
    for (const auto& row : o.rotation)
        for (int v : row) s += std::to_string(v) + " ";
    s += "|";
    for (float t : o.translation) s += " " + std::to_string(std::lround(24 * t) % 24);
    return s;
}

TEST(SymmetryArea, ShortMonoclinicSymbol) {
    ASSERT_EQ(interpret("p 21/c"), 0);
    const auto& a = symmetry_area();
    EXPECT_EQ(a.op_count, 2);
    EXPECT_EQ(a.centrosymmetric, 1);
    EXPECT_EQ(a.crystal_system, 2);
    EXPECT_EQ(a.lattice_type, 1);
    EXPECT_FLOAT_EQ(a.lattice_points, 1.0f);
    EXPECT_EQ(a.sg_family, 2);
    const char* expected[] = {"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"};
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(op_key(k), key_of(expected[k - 1])) << k;
}

TEST(SymmetryArea, TellingGroups) {
    ASSERT_EQ(interpret("f m -3 m"), 0);
    EXPECT_EQ(symmetry_area().op_count, 24);
    EXPECT_FLOAT_EQ(symmetry_area().lattice_points, 4.0f);
    EXPECT_EQ(symmetry_area().crystal_system, 8);
    EXPECT_EQ(symmetry_area().lattice_type, 6);

    ASSERT_EQ(interpret("p 21 21 21"), 0);
    std::set<std::string> ops;
    for (int k = 1; k <= 4; ++k) ops.insert(op_key(k));
    EXPECT_EQ(ops, (std::set<std::string>{key_of("x,y,z"), key_of("-x+1/2,-y,z+1/2"),
                                          key_of("x+1/2,-y+1/2,-z"), key_of("-x,y+1/2,-z+1/2")}));

    ASSERT_EQ(interpret("p 61 2 2"), 0);
    ops.clear();
    for (int k = 1; k <= symmetry_area().op_count; ++k) ops.insert(op_key(k));
    EXPECT_TRUE(ops.count(key_of("x-y,x,z+1/6")));
    EXPECT_TRUE(ops.count(key_of("-y,-x,-z+5/6")));

    ASSERT_EQ(interpret("r 3"), 0);
    EXPECT_FLOAT_EQ(symmetry_area().lattice_points, 3.0f);
    EXPECT_EQ(symmetry_area().crystal_system, 5);
    EXPECT_EQ(symmetry_area().lattice_type, 7);
}

TEST(SymmetryArea, InvalidSymbolIsReported) {
    static std::string shown;
    set_show_message_handler([](std::string_view, std::string_view m, int) {
        shown = std::string(m);
        return 1;
    });
    EXPECT_EQ(interpret("p a 1 1"), -1);
    set_show_message_handler(nullptr);
    EXPECT_EQ(shown, "Problematic Space Group Symbol: P a 1 1 !!!");
    // an unknown lattice letter stops the engine
    EXPECT_THROW(interpret("q 2"), EngineStop);
}

TEST(SymmetryArea, CompactEncoding) {
    auto& a = symmetry_area();
    a.op_count = 2;
    a.sg_rotations[0] = {{{1, -1, 0}, {1, 0, 0}, {0, 0, 1}}};   // x-y, x, z
    a.sg_rotations[1] = {{{-1, 1, 0}, {0, 1, 0}, {0, 0, -1}}};  // -x+y, y, -z
    a.sg_translations[1] = {0.5f, 0, 0};
    encode_symmetry_operators();
    EXPECT_EQ(a.op_codes[0], (std::array<int, 6>{1, -2, 1, 0, 3, 0}));
    EXPECT_EQ(a.op_codes[1][0], -1);
    EXPECT_EQ(a.op_codes[1][1], 2);
    EXPECT_EQ(a.op_shifts[1][0], 0.5f);
}

TEST(SymmetryArea, SeminvariantDataDoNotLeakBetweenCalls) {
    ASSERT_EQ(interpret("p 1"), 0);
    const int p1_count = symmetry_area().sg_seminvariant_count;
    ASSERT_EQ(interpret("p m m m"), 0);
    EXPECT_EQ(symmetry_area().sg_class_label, " g g g");
    EXPECT_EQ(symmetry_area().seminvariant_vectors, (std::array<int, 10>{96, 0, 0, 0, 96, 0, 0, 0, 96, 3}));
    ASSERT_EQ(interpret("p 1"), 0);
    EXPECT_EQ(symmetry_area().sg_seminvariant_count, p1_count);
    // "h k 0" has two seminvariant columns; the three of P 1 before must not count
    ASSERT_EQ(interpret("p 4"), 0);
    EXPECT_EQ(symmetry_area().sg_class_label, " h k 0");
    EXPECT_EQ(symmetry_area().sg_seminvariant_count, 2);
    ASSERT_EQ(interpret("i -4"), 0);
    EXPECT_EQ(symmetry_area().sg_seminvariant_count, 1);
    EXPECT_EQ(symmetry_area().sg_seminvariant_sums, (std::array<int, 3>{0, 2, -1}));
    EXPECT_EQ(symmetry_area().sg_seminvariant_moduli, (std::array<int, 3>{4, 0, 0}));
    EXPECT_EQ(symmetry_area().sg_centring_condition, "2h+2k+g=4n");
}

TEST(SymmetryArea, RhombohedralAxes) {
    set_symmetry_symbol("r -3 c");
    symmetry_area().sg_rhombohedral_axes = 1;
    int status = 9;
    interpret_space_group_symbol(0, {0, 0, 0}, status);
    symmetry_area().sg_rhombohedral_axes = 0;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(symmetry_area().op_count, 6);
    EXPECT_EQ(symmetry_area().centrosymmetric, 1);
    EXPECT_EQ(symmetry_area().crystal_system, 7);
    EXPECT_EQ(symmetry_area().lattice_type, 1);
    EXPECT_FLOAT_EQ(symmetry_area().lattice_points, 1.0f);
    EXPECT_EQ(symmetry_area().sg_translations[5], (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
}

// Every standard setting of the shipped library, interpreted from its
// Hermann-Mauguin symbol, gives the library's operators, at the library's
// origin also for the cubic groups with screw axes (208, 210, 212, 213, 214)
// that the generator alone places elsewhere.
TEST(SymmetryArea, AllStandardSymbolsAgreeWithTheLibrary) {
    ERROR_TYPE e;
    if (!spginfom_module().loaded) {
        check_syminfo_exists(testing::support_dir() / "syminfo.lib", e);
        read_syminfo(e);
    }
    for (int n = 1; n <= 230; ++n) {
        const SPACEG_TYPE g = make_space_group_by_number(n);
        std::string hm = g.hm_symbol.substr(0, g.hm_symbol.find(':'));
        while (!hm.empty() && hm.back() == ' ') hm.pop_back();
        ASSERT_EQ(interpret(hm), 0) << hm;
        const auto& a = symmetry_area();
        const int expected_system = n <= 2     ? 1
                                    : n <= 15  ? 2
                                    : n <= 74  ? 3
                                    : n <= 142 ? 4
                                    : n <= 167 ? 5
                                    : n <= 194 ? 6
                                               : 8;
        EXPECT_EQ(a.crystal_system, expected_system) << hm;
        EXPECT_FLOAT_EQ(a.lattice_points, static_cast<float>(g.n_centring)) << hm;
        EXPECT_EQ(a.centrosymmetric, g.centric_code != 0 ? 1 : 0) << hm;
        // the full set: operators, their inverses for a centric group, centring
        std::vector<std::pair<std::array<std::array<int, 3>, 3>, std::array<int, 3>>> ops;
        for (int k = 0; k < a.op_count; ++k) {
            std::array<int, 3> t;
            for (int q = 0; q < 3; ++q) t[q] = int(std::lround(24 * a.sg_translations[k][q])) % 24;
            ops.push_back({a.sg_rotations[k], t});
        }
        if (a.centrosymmetric) {
            const std::size_t m = ops.size();
            for (std::size_t k = 0; k < m; ++k) {
                auto o = ops[k];
                for (auto& r : o.first)
                    for (auto& v : r) v = -v;
                for (auto& t : o.second) t = (24 - t) % 24;
                ops.push_back(o);
            }
        }
        std::set<std::string> mine, lib;
        for (int c = 0; c < g.n_centring; ++c)
            for (const auto& o : ops) {
                std::string s;
                for (const auto& r : o.first)
                    for (int v : r) s += std::to_string(v) + " ";
                for (int q = 0; q < 3; ++q)
                    s +=
                        std::to_string((o.second[q] + int(std::lround(24 * g.centring_vectors[c][q]))) % 24) +
                        " ";
                mine.insert(s);
            }
        for (int i = 0; i < g.n_operators; ++i) {
            std::string s;
            for (const auto& r : g.operators[i].rotation)
                for (int v : r) s += std::to_string(v) + " ";
            for (float t : g.operators[i].translation)
                s += std::to_string(int(std::lround(24 * t)) % 24) + " ";
            lib.insert(s);
        }
        EXPECT_EQ(mine, lib) << n << " " << hm;
    }
}

TEST(SymbolCleaning, RespaceAndCheck) {
    std::string t = "p  21/c";
    int count = 0, status = 9;
    clean_space_group_symbol(t, count, status);
    EXPECT_EQ(t.substr(0, 6), "p 21/c");
    EXPECT_EQ(count, 6);
    EXPECT_EQ(status, 0);
    struct Case {
        const char* symbol;
        int status;
    };
    for (const Case& c :
         {Case{"p 6_1", -1}, Case{"P 21/c", -1}, Case{"p 65 2 2", 0}, Case{"p 5", -1}, Case{"p 24", -1},
          Case{"p -42m", -1}, Case{"p -4 2 m", 0}, Case{"p m m m m", -1}, Case{"p 2 -", -1}, Case{"p -4", 0},
          Case{"p - 2", 0}, Case{"p 21/", 0}, Case{"f d d d", 0}}) {
        std::string s = c.symbol;
        int n = 16, st = 9;
        clean_space_group_symbol(s, n, st);
        EXPECT_EQ(st, c.status) << c.symbol;
    }
    std::string u = "p 6_1";
    int n0 = 0, st0 = 9;
    clean_space_group_symbol(u, n0, st0);
    EXPECT_EQ(st0, 0);
}

}  // namespace
}  // namespace zarn
