// Space-group record, symmetry library, look-up and classification.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "base/errormod.h"
#include "base/fortran_io.h"
#include "common/test_support.h"
#include "crystal/spginfom.h"

namespace zarn {
namespace {

// Loads the shipped library once for the whole test program.
const spginfom_state& library() {
    static bool done = false;
    if (!done) {
        ERROR_TYPE e;
        check_syminfo_exists(testing::support_dir() / "syminfo.lib", e);
        EXPECT_FALSE(e.error) << e.message;
        read_syminfo(e);
        EXPECT_FALSE(e.error) << e.message;
        done = true;
    }
    return spginfom_module();
}

SPACEG_TYPE by_symbol(const std::string& s) {
    library();
    return make_space_group_by_symbol(s);
}

SYMOP_TYPE op(const std::string& text) {
    SYMOP_TYPE o;
    symop_from_text(text, o);
    return o;
}

// ---------------------------------------------------------------------------
// Setting table
// ---------------------------------------------------------------------------

TEST(SpgSettingTable, TellingEntries) {
    setting_table_entry e;
    EXPECT_EQ(find_setting_entry("P 1 2 1", e), 3);
    EXPECT_EQ(e.compact_symbol, "P2:b = P121");
    EXPECT_EQ(e.hm_symbol, "P 2");
    EXPECT_EQ(find_setting_entry("P 1 21 1", e), 6);
    EXPECT_EQ(e.compact_symbol, "P21:b = P1211");
    EXPECT_EQ(by_symbol("P 1 21 1").setting_code, "b");
    EXPECT_EQ(by_symbol("P 21").hm_symbol, "P 1 21 1");
    EXPECT_EQ(find_setting_entry("Pn-3m:2", e), 522);
    EXPECT_EQ(e.hall_symbol, "-P 4bc 2bc 3");
    EXPECT_EQ(find_setting_entry("P n -3 m", e), 0);
    EXPECT_EQ(e.number, 0);
    EXPECT_EQ(setting_transform_table[3].to_standard_text, "c,a,b");
    EXPECT_EQ(setting_transform_table[3].setting_text, "b,c,a");
    EXPECT_EQ(setting_transform_table[9].to_standard_text, "-a-c,b,a");
    EXPECT_EQ(setting_transform_table[433].setting_text, "a-b,b-c,a+b+c");
    EXPECT_EQ(setting_transform_table[520].to_standard_text, "a-1/4,b-1/4,c-1/4");
    // combined origin/permutation codes keep only the origin choice in the key
    EXPECT_EQ(find_setting_entry("P n c b :1", e), 235);
    EXPECT_EQ(e.setting_code, "1cab");
}

TEST(SpgSettingTable, EveryLibraryBlockFindsItsSetting) {
    const auto& st = library();
    int blocks = 0, unmatched = 0;
    std::string missing;
    for (const auto& g : st.symmetry_library) {
        if (g.library_index < 0) continue;
        ++blocks;
        setting_table_entry e;
        if (find_setting_entry(g.hm_symbol, e) == 0) {
            ++unmatched;
            missing += g.hm_symbol + "; ";
        } else {
            EXPECT_EQ(e.number, g.number) << g.hm_symbol;
        }
    }
    EXPECT_EQ(blocks, 540);
    // syminfo.lib carries a few settings outside the 530-setting table
    EXPECT_LE(unmatched, 10) << missing;
}

// ---------------------------------------------------------------------------
// Record operations
// ---------------------------------------------------------------------------

TEST(SpgRecord, ResetKeepsOperatorsAndLibraryData) {
    SPACEG_TYPE g = by_symbol("P 21/c");
    ASSERT_EQ(g.number, 14);
    SPACEG_TYPE r = g;
    spg_reset(r);
    EXPECT_EQ(r.number, 0);
    EXPECT_EQ(r.hm_symbol, "Unknown");
    EXPECT_EQ(r.setting_code, "Unknown");
    EXPECT_FALSE(r.defined);
    EXPECT_EQ(r.asu_limits, (vec3f{1, 1, 1}));
    EXPECT_EQ(r.operator_texts[1], g.operator_texts[1]);
    EXPECT_EQ(r.csd_count, g.csd_count);
    EXPECT_EQ(r.library_index, g.library_index);
    EXPECT_EQ(r.to_standard_text, g.to_standard_text);
    EXPECT_TRUE(spg_is_undefined(r));
}

TEST(SpgRecord, P1AndFrequency) {
    SPACEG_TYPE g;
    g.csd_count = 5;
    g.standard_setting = true;
    set_space_group_p1(g);
    EXPECT_EQ(g.library_index, 0);
    EXPECT_EQ(g.csd_count, 5);
    EXPECT_TRUE(g.standard_setting);
    EXPECT_EQ(g.operator_texts[0], "x, y, z");
    SPACEG_TYPE z;
    set_csd_frequency(z);
    EXPECT_EQ(z.csd_count, 0);
    z.number = 14;
    set_csd_frequency(z);
    EXPECT_EQ(z.csd_count, 279041);
    EXPECT_EQ(z.csd_rank, 1);
    EXPECT_NEAR(z.csd_percent, 34.57f, 0.01f);
    const std::map<int, std::pair<int, int>> telling = {{2, {198014, 2}}, {15, {67434, 3}}, {19, {58438, 4}},
                                                        {4, {41791, 5}},  {1, {7662, 10}},  {6, {21, 202}}};
    for (auto [n, cr] : telling) {
        EXPECT_EQ(csd_count_table[n], cr.first);
        EXPECT_EQ(csd_rank_table[n], cr.second);
    }
    std::set<int> ranks(csd_rank_table.begin() + 1, csd_rank_table.end());
    EXPECT_EQ(ranks.size(), 230u);
}

TEST(SpgRecord, ChiralityMultiplicityNonstandard) {
    for (int n : {1, 19, 214}) {
        SPACEG_TYPE g;
        g.number = n;
        EXPECT_TRUE(spg_is_chiral(g)) << n;
    }
    for (int n : {0, 2, 15, 230}) {
        SPACEG_TYPE g;
        g.number = n;
        EXPECT_FALSE(spg_is_chiral(g)) << n;
    }
    const std::map<int, int> mult = {{1, 1},   {2, 2},    {4, 2},     {5, 4},
                                     {146, 9}, {166, 36}, {225, 192}, {230, 96}};
    for (auto [n, m] : mult) EXPECT_EQ(general_position_multiplicity(n), m) << n;
    EXPECT_EQ(general_position_multiplicity(0), 0);
    EXPECT_EQ(general_position_multiplicity(231), 0);
    SPACEG_TYPE g = by_symbol("P 1 1 21");
    EXPECT_TRUE(spg_is_nonstandard_setting(g));
    g.setting_text.clear();
    EXPECT_FALSE(spg_is_nonstandard_setting(g));
    EXPECT_FALSE(spg_is_nonstandard_setting(by_symbol("P 21/c")));
}

TEST(SpgRecord, TransformationTexts) {
    using M = std::array<std::array<float, 3>, 3>;
    struct Case {
        std::string text;
        M m;
        vec3f s;
    };
    const std::vector<Case> cases = {
        {"c,a,b", {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}}, {0, 0, 0}},
        {"a-1/4,b-1/4,c-1/4", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {-0.25f, -0.25f, -0.25f}},
        {"2/3a+1/3b+1/3c,-1/3a+1/3b+1/3c,-1/3a-2/3b+1/3c",
         {{{2.f / 3, -1.f / 3, -1.f / 3}, {1.f / 3, 1.f / 3, -2.f / 3}, {1.f / 3, 1.f / 3, 1.f / 3}}},
         {0, 0, 0}},
        {"a+1/4,b,c", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0.25f, 0, 0}},
    };
    for (const auto& c : cases) {
        M m{};
        vec3f s{};
        transform_text_to_matrix(c.text, m, s);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(s[i], c.s[i], 1e-6f) << c.text;
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[i][j], c.m[i][j], 1e-6f) << c.text << " " << i << j;
        }
    }
    M m{};
    m[0][0] = 7;
    vec3f s{9, 9, 9};
    transform_text_to_matrix("", m, s);
    EXPECT_EQ(m[0][0], 7);
    EXPECT_EQ(s[0], 9);
    // record fields
    SPACEG_TYPE g = by_symbol("R 3 :R");
    spg_transform_text_matrix(g, m, s);
    EXPECT_NEAR(m[0][0], 2.f / 3, 1e-6f);
    spg_setting_matrix(g, m, s);
    EXPECT_NEAR(m[1][0], -1.f, 1e-6f);  // column 1 = a - b
}

TEST(SpgRecord, ExtinctionSymbol) {
    SPACEG_TYPE g;
    EXPECT_EQ(spg_extinction_symbol(g), " ");
    EXPECT_EQ(spg_extinction_symbol(by_symbol("P 1")), "P -");
    EXPECT_EQ(spg_extinction_symbol(by_symbol("P 1 21/c 1")), "P 1 21/c 1");
}

TEST(SpgRecord, ProjectFileImageRoundTrip) {
    SPACEG_TYPE g = by_symbol("F d -3 m :1");
    ASSERT_EQ(g.number, 227);
    const std::string image = space_group_to_bytes(g);
    ASSERT_EQ(image.size(), SPACEG_RECORD_BYTES);
    auto i32_at = [&](std::size_t off) {
        std::uint32_t u = 0;
        for (int k = 0; k < 4; ++k) u |= std::uint32_t(static_cast<unsigned char>(image[off + k])) << (8 * k);
        return static_cast<std::int32_t>(u);
    };
    EXPECT_EQ(i32_at(0), 227);
    EXPECT_EQ(i32_at(188), 192);
    EXPECT_EQ(i32_at(17096), 4);
    EXPECT_EQ(image[17148], 'F');
    EXPECT_EQ(i32_at(17672), -1);  // defined
    EXPECT_EQ(i32_at(17756), g.library_index);
    EXPECT_EQ(image.substr(17692, 5), "a-1/8");

    auto dir = testing::fresh_temp_dir("spg_image");
    {
        fio::record_writer w;
        ASSERT_TRUE(w.open(dir / "g.bin"));
        write_space_group_binary(w, g);
        ASSERT_TRUE(w.close());
    }
    fio::record_reader r;
    ASSERT_TRUE(r.open(dir / "g.bin"));
    SPACEG_TYPE back;
    ERROR_TYPE e;
    read_space_group_binary(r, back, e);
    EXPECT_FALSE(e.error);
    EXPECT_EQ(space_group_to_bytes(back), image);
    EXPECT_EQ(back.hm_symbol, g.hm_symbol);
    EXPECT_EQ(back.operator_texts[191], g.operator_texts[191]);
    // initial record round-trips too (zero-byte texts stay zero bytes)
    EXPECT_EQ(space_group_to_bytes(SPACEG_TYPE{}).substr(9416, 40), std::string(40, '\0'));

    // a file that ends early
    {
        std::ofstream f(dir / "short.bin", std::ios::binary);
        f.write(image.data(), 100);
    }
    fio::record_reader r2;
    ASSERT_TRUE(r2.open(dir / "short.bin"));
    read_space_group_binary(r2, back, e);
    EXPECT_TRUE(e.error);
    EXPECT_EQ(error_message_text(e), "Error on reading space group");
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Every library group against gemmi (operators from the Hall symbol)
// ---------------------------------------------------------------------------

// Point-group and Laue names without the setting-dependent axis order.
std::string point_group_class(std::string s) {
    static const std::map<std::string, std::string> m = {{"321", "32"},    {"312", "32"},   {"3m1", "3m"},
                                                         {"31m", "3m"},    {"-3m1", "-3m"}, {"-31m", "-3m"},
                                                         {"-4m2", "-42m"}, {"-62m", "-6m2"}};
    while (!s.empty() && s.back() == ' ') s.pop_back();
    auto it = m.find(s);
    return it == m.end() ? s : it->second;
}

TEST(SpgLibraryOracle, EveryGroupAgreesWithGemmi) {
    const auto& st = library();
    std::vector<const SPACEG_TYPE*> groups;
    std::string halls;
    for (const auto& g : st.symmetry_library)
        if (g.library_index >= 0) {
            groups.push_back(&g);
            halls += "'" + g.hall_symbol + "',";
        }
    ASSERT_EQ(groups.size(), 540u);
    const std::string script = "import gemmi\nhalls=[" + halls + R"PY(]
for h in halls:
    ops = gemmi.symops_from_hall(h)
    allops = []
    for c in ops.cen_ops:
        for o in ops.sym_ops:
            r = o.rot
            t = [(o.tran[i] + c[i]) % 24 for i in range(3)]
            allops.append(' '.join(str(r[i][j] // 24) for i in range(3) for j in range(3)) + ' ' + ' '.join(map(str, t)))
    sg = gemmi.find_spacegroup_by_ops(ops)
    pg = sg.point_group_hm() if sg else '?'
    laue = sg.laue_str() if sg else '?'
    proper = all(o.det_rot() > 0 for o in ops.sym_ops)
    polar = ''.join('1' if all(o.rot[i] == [24 if k == i else 0 for k in range(3)] for o in ops.sym_ops) else '0' for i in range(3))
    print('|'.join([h, str(len(ops.sym_ops)), str(len(ops.cen_ops)), '1' if ops.is_centrosymmetric() else '0',
                    pg, laue, '1' if proper else '0', polar, ';'.join(sorted(allops))]))
)PY";
    std::istringstream out(testing::run_python(script));
    std::string line;
    std::size_t k = 0;
    int compared = 0;
    while (std::getline(out, line)) {
        ASSERT_LT(k, groups.size());
        const SPACEG_TYPE& g = *groups[k++];
        std::vector<std::string> f;
        std::stringstream ls(line);
        for (std::string x; std::getline(ls, x, '|');) f.push_back(x);
        ASSERT_EQ(f.size(), 9u) << line;
        SCOPED_TRACE(g.hm_symbol + " / " + g.hall_symbol);
        EXPECT_EQ(g.n_primitive, std::stoi(f[1]));
        EXPECT_EQ(g.n_centring, std::stoi(f[2]));
        EXPECT_EQ(g.centric_code != 0, f[3] == "1");
        if (f[4] != "?") {
            EXPECT_EQ(point_group_class(spg_point_group_symbol(g)), point_group_class(f[4]));
            EXPECT_EQ(point_group_class(spg_laue_symbol(g)), point_group_class(f[5]));
        }
        EXPECT_EQ(spg_is_chiral(g), f[6] == "1");
        EXPECT_EQ(g.polar[0], f[7][0] == '1');
        EXPECT_EQ(g.polar[1], f[7][1] == '1');
        EXPECT_EQ(g.polar[2], f[7][2] == '1');
        // centring letter as the Hall symbol states it (unless it carries a change of basis)
        if (g.hall_symbol.find('(') == std::string::npos) {
            EXPECT_EQ(g.lattice_letter, g.hall_symbol[g.hall_symbol[0] == '-' ? 1 : 0]);
        }
        // the full operator set, translations in 1/24
        std::vector<std::string> mine;
        for (int i = 0; i < g.n_operators; ++i) {
            const auto& o = g.operators[i];
            std::string s;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) s += std::to_string(o.rotation[r][c]) + " ";
            for (int a = 0; a < 3; ++a) {
                int t = static_cast<int>(std::lround(24.0f * o.translation[a])) % 24;
                s += std::to_string(t) + (a < 2 ? " " : "");
            }
            mine.push_back(s);
            // the stored text reads back as the same operator
            SYMOP_TYPE back;
            symop_from_text(g.operator_texts[i], back);
            EXPECT_TRUE(operators_equal(back, o)) << g.operator_texts[i];
        }
        std::sort(mine.begin(), mine.end());
        std::string joined;
        for (std::size_t i = 0; i < mine.size(); ++i) joined += (i ? ";" : "") + mine[i];
        EXPECT_EQ(joined, f[8]);
        ++compared;
    }
    EXPECT_EQ(compared, 540);
}

// ---------------------------------------------------------------------------
// Operator texts and limit words
// ---------------------------------------------------------------------------

TEST(SpgSymop, TextsReadToTheSameRecord) {
    const SYMOP_TYPE id = op("x,y,z");
    for (const char* t : {"X, Y, Z", " x , y , z "}) EXPECT_TRUE(operators_equal(op(t), id)) << t;
    const SYMOP_TYPE a = op("x+1/2,y,z");
    for (const char* t : {"x+0.5,y,z", "1/2+x,y,z", "x-1/2,y,z"}) EXPECT_TRUE(operators_equal(op(t), a)) << t;
    const SYMOP_TYPE h = op("-y,x-y,z+1/3");
    const std::array<std::array<std::int32_t, 3>, 3> rot = {{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}};
    EXPECT_EQ(h.rotation, rot);
    EXPECT_NEAR(h.translation[2], 1.0f / 3.0f, 1e-6f);
    EXPECT_EQ(symop_to_text(h), "-y, x-y, z+1/3");
    EXPECT_EQ(symop_to_text(op("-x,y+1/2,-z+1/2")), "-x, y+1/2, -z+1/2");
    // eighths of the diamond glides keep their value
    EXPECT_EQ(symop_to_text(op("x+1/8,y+3/8,z+7/8")), "x+1/8, y+3/8, z+7/8");
    EXPECT_EQ(symop_to_text(op("x,y,z+1/12")), "x, y, z+1/12");
    EXPECT_NEAR(op("x,y,z+1/12").translation[2], 1.0f / 12.0f, 1e-6f);
}

TEST(SpgSymop, ParserCountsFaults) {
    std::vector<symop_matrix> ms(2);
    int index = 1, errors = -1;
    parse_symop_text("x,y", 1, index, ms, errors);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(ms[0][2][2], 0.0f);
    index = 1;
    parse_symop_text("x,y,z*-x,-y,z", 1, index, ms, errors);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(ms[1][0][0], -1.0f);
    index = 1;
    parse_symop_text("x,y#,z", 1, index, ms, errors);
    EXPECT_EQ(errors, 2);  // one skipped character, plus one
}

TEST(SpgSymop, LimitWords) {
    struct Case {
        const char* word;
        float lo, hi;
        int ilo, ihi;
    };
    for (const Case& c : {Case{"0<=x<1;", 0, 1, 1, 0}, Case{"0<=y<=1/2", 0, 0.5f, 1, 1},
                          Case{"-1/8<=z<=1/8", -0.125f, 0.125f, 1, 1}, Case{"0<=x<1/4", 0, 0.25f, 1, 0},
                          Case{"0<=x<12", 0, 2, 1, 0}}) {
        std::array<float, 2> v;
        std::array<int, 2> inc;
        parse_limit_word(c.word, v, inc);
        EXPECT_NEAR(v[0], c.lo, 1e-6f) << c.word;
        EXPECT_NEAR(v[1], c.hi, 1e-6f) << c.word;
        EXPECT_EQ(inc[0], c.ilo) << c.word;
        EXPECT_EQ(inc[1], c.ihi) << c.word;
    }
}

// ---------------------------------------------------------------------------
// Origins and polar axes
// ---------------------------------------------------------------------------

std::vector<std::array<int, 3>> origins_24(const SPACEG_TYPE& g, bool distinct = false) {
    std::vector<std::array<int, 3>> out;
    const int n = distinct ? g.n_distinct_origins : g.n_origins;
    for (int i = 0; i < n; ++i) {
        const auto& o = distinct ? g.distinct_origins[i] : g.origins[i];
        out.push_back(
            {int(std::lround(24 * o[0])), int(std::lround(24 * o[1])), int(std::lround(24 * o[2]))});
    }
    return out;
}

TEST(SpgOrigins, TellingGroups) {
    SPACEG_TYPE p1 = by_symbol("P 1");
    EXPECT_EQ(p1.polar, (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(p1.n_origins, 1);
    EXPECT_EQ(p1.n_distinct_origins, 1);
    SPACEG_TYPE pm1 = by_symbol("P -1");
    EXPECT_EQ(pm1.polar, (std::array<bool, 3>{false, false, false}));
    auto o = origins_24(pm1);
    ASSERT_EQ(o.size(), 8u);
    EXPECT_EQ(o[1], (std::array<int, 3>{0, 0, 12}));
    EXPECT_EQ(o[7], (std::array<int, 3>{12, 12, 12}));
    SPACEG_TYPE p2 = by_symbol("P 1 2 1");
    EXPECT_EQ(p2.polar, (std::array<bool, 3>{false, true, false}));
    EXPECT_EQ(origins_24(p2),
              (std::vector<std::array<int, 3>>{{0, 0, 0}, {0, 0, 12}, {12, 0, 0}, {12, 0, 12}}));
    SPACEG_TYPE p3 = by_symbol("P 3");
    EXPECT_EQ(p3.polar, (std::array<bool, 3>{false, false, true}));
    EXPECT_EQ(origins_24(p3), (std::vector<std::array<int, 3>>{{0, 0, 0}, {8, 16, 0}, {16, 8, 0}}));
    // C-centred: (1/2,1/2,0) is equivalent to the origin, and so on
    SPACEG_TYPE c2m = by_symbol("C 1 2/m 1");
    EXPECT_EQ(c2m.n_origins, 8);
    auto d = origins_24(c2m, true);
    EXPECT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0], (std::array<int, 3>{0, 0, 0}));
    for (const auto& x : d) EXPECT_EQ(x[0], 0);
}

// ---------------------------------------------------------------------------
// Library and look-up
// ---------------------------------------------------------------------------

TEST(SpgLibrary, StandardSettingsAndCompletion) {
    const auto& st = library();
    for (int n = 1; n <= 230; ++n) {
        const auto& list = st.library_by_number[n];
        ASSERT_FALSE(list.empty()) << n;
        const SPACEG_TYPE& g = st.symmetry_library[list[0] - 1];
        EXPECT_TRUE(g.standard_setting) << n;
        EXPECT_EQ(g.to_standard_text, "a,b,c") << n;
        for (std::size_t i = 1; i < list.size(); ++i)
            EXPECT_FALSE(st.symmetry_library[list[i] - 1].standard_setting);
    }
    EXPECT_EQ(st.library_by_number[0].size(), std::size_t(SPG_LIBRARY_SLOTS - 540));
    SPACEG_TYPE g = by_symbol("P 21/c");
    EXPECT_EQ(g.hall_symbol, "-P 2ybc");
    EXPECT_EQ(g.setting_code, "b1");
    EXPECT_EQ(g.patterson_symbol, "P2/m");
    EXPECT_EQ(g.schoenflies_symbol, "C2h^5");
    EXPECT_EQ(g.centric_code, 1);
    EXPECT_EQ(g.n_reduced, 2);
    EXPECT_EQ(g.csd_rank, 1);
    EXPECT_EQ(g.asu_text, "0<=x<1; 0<=y<=1/4; 0<=z<1");
    EXPECT_NEAR(g.asu_limits[1], 0.25f, 1e-6f);
    EXPECT_EQ(g.laue_index, 2);
    // "-3m" and "-3" are Laue entries 6 and 7
    EXPECT_EQ(by_symbol("P -3").laue_index, 7);
    EXPECT_EQ(by_symbol("F m -3 m").lattice_letter, 'F');
    EXPECT_EQ(by_symbol("R 3 :H").lattice_letter, 'R');
    EXPECT_EQ(by_symbol("R 3 :R").lattice_letter, 'P');
    // inversion away from the origin
    SPACEG_TYPE n1 = by_symbol("P n n n :1");
    EXPECT_EQ(n1.centric_code, 2);
    EXPECT_EQ(n1.n_reduced, n1.n_primitive);
}

TEST(SpgLibrary, BlockDetails) {
    const std::string block =
        "number 5\nsymbol xHM  'C 1 2 1'\nsymbol old  'c 1 2 1' 'C 2'\nsymbol laue '-P 2y' '2/m'\n"
        "symop x,y,z\nsymop -x,y,-z\nend_spacegroup\n";
    std::istringstream in(block);
    SPACEG_TYPE g;
    spg_reset(g);
    int status = -9;
    read_spacegroup_block(in, g, true, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(g.alt_symbols[0], "C 2");  // the first equals the symbol in another case
    EXPECT_TRUE(g.alt_symbols[1].empty());
    EXPECT_EQ(g.n_centring, 0);
    EXPECT_EQ(g.n_operators, 0);
    EXPECT_EQ(g.n_primitive, 2);
    EXPECT_EQ(g.lattice_letter, 'P');
    std::istringstream cut("number 3\nsymop x,y,z\n");
    SPACEG_TYPE h;
    read_spacegroup_block(cut, h, true, &status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(h.number, 3);
    EXPECT_EQ(h.n_operators, 0);
}

TEST(SpgLibrary, MissingFile) {
    ERROR_TYPE e;
    check_syminfo_exists("/nonexistent/syminfo.lib", e);
    EXPECT_TRUE(e.error);
    EXPECT_EQ(error_message_text(e), "File /nonexistent/syminfo.lib does not exist.");
}

TEST(SpgLookup, SymbolsNumbersAndOperators) {
    library();
    const SPACEG_TYPE ref = by_symbol("P 1 21/c 1");
    ASSERT_EQ(ref.number, 14);
    for (const char* s : {"P21/c", "P 21/c", "p21/c", "P_1_21/c_1", "-P 2ybc"})
        EXPECT_EQ(by_symbol(s).library_index, ref.library_index) << s;
    EXPECT_EQ(by_symbol("Pn-3m").hm_symbol, "P n -3 m :2");
    EXPECT_EQ(by_symbol("Pn-3m:1").hm_symbol, "P n -3 m :1");
    EXPECT_EQ(by_symbol("Pn-3mS").hm_symbol, "P n -3 m :1");
    EXPECT_EQ(by_symbol("Pn-3mZ").hm_symbol, "P n -3 m :2");
    EXPECT_EQ(by_symbol("R3").hm_symbol, "R 3 :H");
    EXPECT_EQ(by_symbol("Fm3m").number, 225);  // cubic symbol without the bar
    // setting option: Hall symbols only / HM only / neither
    const std::string hall = "-P 2ybc", hm = "P21/c", H = "H", M = "M", X = "x";
    EXPECT_EQ(make_space_group(&hall, nullptr, nullptr, &H).number, 14);
    EXPECT_FALSE(make_space_group(&hall, nullptr, nullptr, &M).defined);
    EXPECT_EQ(make_space_group(&hm, nullptr, nullptr, &M).number, 14);
    EXPECT_FALSE(make_space_group(&hm, nullptr, nullptr, &X).defined);
    // numbers and choices
    EXPECT_TRUE(make_space_group_by_number(14).standard_setting);
    const int n14 = static_cast<int>(spginfom_module().library_by_number[14].size());
    EXPECT_FALSE(make_space_group_by_number(14, n14 + 1).defined);
    EXPECT_FALSE(make_space_group_by_number(14, 0).defined);
    EXPECT_TRUE(make_space_group_by_number(14, n14).defined);
    for (int n : {0, 231}) EXPECT_FALSE(make_space_group_by_number(n).defined);
    SPACEG_TYPE none = make_space_group();
    EXPECT_FALSE(none.defined);
    EXPECT_EQ(none.number, 1);
    EXPECT_EQ(none.library_index, 0);
    EXPECT_FALSE(by_symbol("Q 42").defined);
    SPACEG_TYPE u = spg_unknown(0);
    EXPECT_EQ(u.number, 0);
    EXPECT_EQ(u.hm_symbol, "Unknown");
    EXPECT_EQ(u.library_index, -1);
    EXPECT_EQ(spg_unknown(62).hm_symbol, "P n m a");
    // by operators, in any order
    std::vector<SYMOP_TYPE> ops;
    for (int i = ref.n_operators - 1; i >= 0; --i) ops.push_back(ref.operators[i]);
    SPACEG_TYPE g;
    bool found = false;
    find_space_group_in_library(g, nullptr, nullptr, &ops, nullptr, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(g.library_index, ref.library_index);
    ops.pop_back();
    find_space_group_in_library(g, nullptr, nullptr, &ops, nullptr, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(g.number, 0);
}

TEST(SpgLookup, NormaliseSymbol) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"P 21/c", "P21/c"}, Case{"P 2_1/c", "P21/c"}, Case{"P2(1)/c", "P21/c"},
                          Case{"Pn-3m S", "Pn-3m:1"}, Case{"P21/cs", "P21/c"}, Case{"Pn-3mz", "Pn-3m:2"},
                          Case{"Pn-3m:z", "Pn-3m:2"}, Case{"Fd-3m{origin@-1 ...}", "Fd-3m:2"},
                          Case{"Fd-3m(origin 1)", "Fd-3m"}}) {
        std::string t = c.in;
        normalise_space_group_symbol(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
}

// ---------------------------------------------------------------------------
// Classification
// ---------------------------------------------------------------------------

TEST(SpgClassify, SymbolsPolarityUniqueAxis) {
    SPACEG_TYPE r;
    spg_reset(r);
    EXPECT_EQ(spg_laue_symbol(r), "Unknown");
    EXPECT_EQ(spg_laue_symbol(by_symbol("P 1 21/c 1")), "2/m    ");
    EXPECT_EQ(spg_point_group_symbol(by_symbol("P 1 21/c 1")), "2/m    ");
    std::array<int, 3> codes = {7, 8, 9};
    set_polar_axis_codes(by_symbol("P 1"), codes);
    EXPECT_EQ(codes, (std::array<int, 3>{0, 0, 0}));
    codes = {7, 8, 9};
    const int v = 5;
    set_polar_axis_codes(by_symbol("P 1 21 1"), codes, &v);
    EXPECT_EQ(codes, (std::array<int, 3>{7, 5, 9}));
    for (int axis : {0, 4}) EXPECT_FALSE(spg_is_polar_along(by_symbol("P 1"), axis));
    EXPECT_TRUE(spg_is_polar_along(by_symbol("P 1 21 1"), 2));
    EXPECT_FALSE(spg_is_polar(by_symbol("P -1")));
    EXPECT_EQ(spg_unique_axis(by_symbol("P 1 21/c 1")), 'b');
    EXPECT_EQ(spg_unique_axis(by_symbol("P 1 1 21/b")), 'c');
    EXPECT_EQ(spg_unique_axis(by_symbol("P 21/b 1 1")), 'a');
    EXPECT_EQ(spg_unique_axis(SPACEG_TYPE{}), 'c');
    for (const auto& g : library().symmetry_library) {
        if (g.library_index >= 0) {
            EXPECT_FALSE(spg_is_undefined(g));
        }
    }
}

TEST(SpgClassify, CrystalSystemFromCell) {
    struct Case {
        cell6 c;
        int system;
    };
    for (const Case& c : {Case{{5, 5, 5, 90, 90, 90}, 7}, Case{{5, 5, 5, 80, 80, 80}, 5},
                          Case{{5, 5, 7, 90, 90, 120}, 6}, Case{{5, 5, 7, 90, 90, 90}, 4},
                          Case{{5, 5, 5, 90, 90, 120}, 2}, Case{{5, 5.0005f, 7, 90, 90, 90}, 4},
                          Case{{5, 5.002f, 7, 90, 90, 90}, 3}, Case{{5, 6, 7, 90, 100, 90}, 2},
                          Case{{5, 6, 7, 90.005f, 90, 89.995f}, 3}, Case{{5, 6, 7, 80, 100, 110}, 1}})
        EXPECT_EQ(crystal_system_from_cell(c.c), c.system) << c.c[0] << " " << c.c[1] << " " << c.c[3];
}

TEST(SpgClassify, HolohedryFromTheCellMetric) {
    struct row {
        cell6 cell;
        const char* symbol;
    } rows[] = {
        {{10, 10, 10, 90, 90, 90}, "P m -3 m"},
        {{10, 10, 12, 90, 90, 120}, "P 6/m m m"},
        {{10, 10, 12, 90, 90, 90}, "P 4/m m m"},
        {{8, 9, 10, 90, 90, 90}, "P m m m"},
        {{8, 9, 10, 90, 95, 90}, "P 2/m"},
        // A rhombohedral metric is not hexagonal, and an a-unique
        // monoclinic cell is not the b-unique P 2/m.
        {{10, 10, 10, 80, 80, 80}, "P -1"},
        {{5, 5, 5, 80, 80, 80}, "P -1"},
        {{8, 9, 10, 95, 90, 90}, "P -1"},
        {{8, 9, 10, 90, 90, 95}, "P -1"},
        // a = b with a slanted alpha is neither tetragonal nor hexagonal.
        {{10, 10, 12, 80, 90, 90}, "P -1"},
        {{10, 10, 12, 90, 80, 120}, "P -1"},
        // Equality is that of the stored values: a cubic cell off by 1e-4 is not cubic.
        {{10, 10, 10.0001f, 90, 90, 90}, "P 4/m m m"},
        {{10, 10.0001f, 10.0002f, 90, 90, 90}, "P m m m"},
        {{8, 10, 8, 90, 90, 90}, "P -1"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.cell));
        EXPECT_EQ(holohedry_symbol_of_cell(r.cell), r.symbol);
    }
}

TEST(SpgClassify, LatticeSystemAndMetric) {
    const cell6 hex = {5, 5, 7, 90, 90, 120}, rh = {7.1f, 7.1f, 7.1f, 75, 75, 75},
                cub = {5, 5, 5, 90, 90, 90};
    EXPECT_EQ(spg_lattice_system(by_symbol("R 3 :R"), hex), 7);
    EXPECT_EQ(spg_lattice_system(by_symbol("P 3"), hex), 5);
    EXPECT_EQ(spg_lattice_system(by_symbol("P 3"), rh), 7);
    EXPECT_EQ(spg_lattice_system(by_symbol("F m -3 m"), cub), 6);
    EXPECT_FALSE(is_rhombohedral_setting("P 3", cub));
    EXPECT_TRUE(is_rhombohedral_setting("R 3 :R", hex));
    EXPECT_TRUE(is_rhombohedral_setting("R 3", rh));
    SPACEG_TYPE g150 = by_symbol("P 3 2 1");
    EXPECT_EQ(g150.number, 150);
    EXPECT_TRUE(cell_fits_group_axes(g150, cub));
    EXPECT_FALSE(cell_fits_group_axes(by_symbol("P 6"), cub));
    EXPECT_TRUE(cell_fits_group_axes(by_symbol("P 6"), hex));
    EXPECT_FALSE(cell_fits_group_axes(by_symbol("R 3 :R"), hex));
    EXPECT_TRUE(cell_is_hexagonal(hex, 0.01f));
    EXPECT_TRUE(cell_is_rhombohedral(rh, 0.01f));
    EXPECT_EQ(crystal_system_from_number(g150), 5);
}

TEST(SpgClassify, CompleteCell) {
    const SPACEG_TYPE trig = by_symbol("P 3 2 1");
    struct Case {
        cell6 in, out;
    };
    for (const Case& c : {Case{{4.9f, 0, 5.4f, 0, 0, 0}, {4.9f, 4.9f, 5.4f, 90, 90, 120}},
                          Case{{7.1f, 0, 0, 75, 0, 0}, {7.1f, 7.1f, 7.1f, 75, 75, 75}},
                          Case{{7.1f, 7.2f, 0, 0, 0, 0}, {7.1f, 7.2f, 0, 0, 0, 0}},
                          Case{{7.1f, 7.1f, 7.1f, 75, 0, 0}, {7.1f, 7.1f, 7.1f, 75, 75, 75}}}) {
        cell6 x = c.in;
        complete_cell_from_system(trig, x);
        EXPECT_EQ(x, c.out);
    }
    cell6 m = {5, 6, 7, 0, 100, 0};
    complete_cell_from_system(by_symbol("P 1 21/c 1"), m);
    EXPECT_EQ(m, (cell6{5, 6, 7, 90, 100, 90}));
    cell6 t = {5, 0, 7, 0, 0, 0};
    complete_cell_from_system(by_symbol("P 4"), t);
    EXPECT_EQ(t, (cell6{5, 5, 7, 90, 90, 90}));
}

TEST(SpgClassify, CellConstraintCodes) {
    std::array<int, 6> codes{};
    int status = -1;
    const cell6 hex = {5, 5, 7, 90, 90, 120}, rh = {7.1f, 7.1f, 7.1f, 75, 75, 75},
                odd = {5, 6, 7, 80, 90, 100};
    spg_cell_constraint_codes(by_symbol("P 3"), hex, codes, status);
    EXPECT_EQ(codes, (std::array<int, 6>{0, -1, 0, -90, -90, -120}));
    spg_cell_constraint_codes(by_symbol("P 3"), rh, codes, status);
    EXPECT_EQ(codes, (std::array<int, 6>{0, -1, -1, 0, -1, -1}));
    spg_cell_constraint_codes(by_symbol("P 3"), odd, codes, status);
    EXPECT_EQ(codes, (std::array<int, 6>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(status, 1);
    spg_cell_constraint_codes(by_symbol("P 1 21/c 1"), odd, codes, status);
    EXPECT_EQ(codes, (std::array<int, 6>{0, 0, 0, -90, 0, -90}));
    EXPECT_EQ(status, 0);
    spg_cell_constraint_codes(by_symbol("I a -3 d"), odd, codes, status);
    EXPECT_EQ(codes, (std::array<int, 6>{0, -1, -1, -90, -90, -90}));
    SPACEG_TYPE undefined_mono = by_symbol("P 1 21/c 1");
    undefined_mono.defined = false;
    spg_cell_constraint_codes(undefined_mono, odd, codes, status);
    EXPECT_EQ(codes, (std::array<int, 6>{0, 0, 0, 0, -90, 0}));
}

// ---------------------------------------------------------------------------
// Report, SHELX and CIF lines
// ---------------------------------------------------------------------------

template <class F>
std::vector<std::string> capture(F&& write) {
    static int serial = 0;
    auto dir = testing::fresh_temp_dir("spg_report" + std::to_string(++serial));
    const int unit = fio::free_unit();
    EXPECT_TRUE(fio::open_unit(unit, dir / "out.txt", fio::open_mode::replace));
    write(unit);
    fio::close_unit(unit);
    std::ifstream in(dir / "out.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::filesystem::remove_all(dir);
    return lines;
}

TEST(SpgReport, UndefinedAndLevels) {
    SPACEG_TYPE r;
    spg_reset(r);
    for (int level : {0, 1, 2})
        EXPECT_EQ(capture([&](int u) { write_space_group_info(r, u, level); }),
                  std::vector<std::string>{" Undefined space group!"});
    auto l0 = capture([&](int u) { write_space_group_info(by_symbol("P 1 21/c 1"), u, 0); });
    EXPECT_EQ(l0, (std::vector<std::string>{
                      "", " Space Group Number:     14", " Table Setting Choice:   b1      ",
                      " Crystal System:         Monoclinic  ", " Hall Symbol:            -P 2ybc",
                      " Hermann-Mauguin Symbol: P 1 21/c 1"}));
}

TEST(SpgReport, FullReportOfACentredGroup) {
    auto lines = capture([&](int u) { write_space_group_info(by_symbol("C 1 2/c 1"), u); });
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(has(" Laue Group Symbol:      2/m    "));
    EXPECT_TRUE(has(" Centrosymmetry:         Centric (-1 at origin)    "));
    EXPECT_TRUE(has(" Lattice Symbol:         mC"));
    EXPECT_TRUE(has(" Multiplicity:           8"));
    EXPECT_TRUE(has(" Frequency(no. in CSD):  67434(8.35%), rank:3"));
    EXPECT_TRUE(has(" List of centering operators:  (0,0,0)+ (1/2,1/2,0)+"));
    EXPECT_TRUE(has(" List of symmetry operators without centring translation: "));
    EXPECT_TRUE(has(" List of all symmetry operators: "));
    EXPECT_TRUE(has("LATT 7"));
    EXPECT_TRUE(has("_symmetry_cell_setting              monoclinic  "));
    EXPECT_TRUE(has("    8   'x+1/2, -y+1/2, z+1/2'"));
    // 8 operators: 2 per line, each text padded to 30 characters
    EXPECT_TRUE(has("  7) -x+1/2, -y+1/2, -z              8) x+1/2, -y+1/2, z+1/2          "));
}

TEST(SpgReport, OriginReportOfP1AndPolarGroups) {
    auto p1 = capture([&](int u) { write_origin_report(by_symbol("P 1"), u); });
    ASSERT_EQ(p1.size(), 3u);
    EXPECT_EQ(p1[0], " Number of Alternate origins is infinite.");
    EXPECT_EQ(p1[1], std::string(" This is P1: origin anywhere") + std::string(52, ' '));
    EXPECT_EQ(p1[2], " Origins:  (x,y,z)");
    auto p2 = capture([&](int u) { write_origin_report(by_symbol("P 1 21 1"), u); });
    EXPECT_EQ(p2[0], " Number of Alternate origin containing lines is: 4");
    EXPECT_EQ(p2[2], " Origins:  (0,y,0) (0,y,1/2) (1/2,y,0) (1/2,y,1/2)");
    auto c2 = capture([&](int u) { write_origin_report(by_symbol("C 1 2/m 1"), u); });
    ASSERT_EQ(c2.size(), 3u);
    EXPECT_EQ(c2[2], " Non-equivalent origins:  (0,0,0) (0,0,1/2) (0,1/2,0) (0,1/2,1/2)");
}

TEST(SpgReport, ShelxAndCifLines) {
    EXPECT_EQ(capture([&](int u) { write_shelx_symmetry(by_symbol("P 1 21/c 1"), u); }),
              (std::vector<std::string>{"LATT 1", "SYMM -X, Y+1/2, -Z+1/2"}));
    EXPECT_EQ(capture([&](int u) { write_shelx_symmetry(by_symbol("P 1"), u); }),
              std::vector<std::string>{"LATT -1"});
    SPACEG_TYPE c2 = by_symbol("P n n n :1");
    EXPECT_EQ(capture([&](int u) { write_shelx_symmetry(c2, u); }).size(), size_t(1 + c2.n_primitive - 1));
    EXPECT_EQ(capture([&](int u) { write_shelx_symmetry(by_symbol("C 1 2/c 1"), u); })[0], "LATT 7");
    SPACEG_TYPE z = by_symbol("P 1");
    z.lattice_letter = 'Z';
    EXPECT_EQ(capture([&](int u) { write_shelx_symmetry(z, u); })[0], "LATT 0");
    EXPECT_EQ(capture([&](int u) { write_cif_symmetry(by_symbol("P 1"), u); }),
              (std::vector<std::string>{
                  "_symmetry_Int_Tables_number         1", "_symmetry_cell_setting              triclinic   ",
                  "_symmetry_space_group_name_H-M      'P 1'", "_symmetry_space_group_name_hall     'P 1'",
                  "", "loop_", "    _symmetry_equiv_pos_site_id", "    _symmetry_equiv_pos_as_xyz",
                  "    1   'x, y, z'"}));
    SPACEG_TYPE r;
    spg_reset(r);
    EXPECT_EQ(capture([&](int u) { write_cif_symmetry(r, u); }),
              (std::vector<std::string>{"_symmetry_cell_setting              ?",
                                        "_symmetry_space_group_name_H-M      ?",
                                        "_symmetry_space_group_name_hall     ?"}));
    EXPECT_EQ(capture([&](int u) { write_cif_symmetry(by_symbol("C 1 2/c 1"), u); }).size(), 9u + 7u);
}

// ---------------------------------------------------------------------------
// Groups from operator lists
// ---------------------------------------------------------------------------

TEST(SpgFromOperators, ParseAndExpand) {
    SYMOP_TYPE o;
    int status = -1;
    parse_operator_text("-x+1/2,y,-z", o, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(o.rotation, (std::array<std::array<std::int32_t, 3>, 3>{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}));
    EXPECT_EQ(o.translation, (vec3f{0.5f, 0, 0}));
    parse_operator_text("x,y,z-1/4", o, &status);
    EXPECT_FLOAT_EQ(o.translation[2], 0.75f);
    // texts that read cleanly but are not crystallographic operators
    for (const char* bad : {"x+y,y,z+x", "2x,y,z", "0.5x,y,z", "x,x,z", "x,y", "x,y,z?"}) {
        parse_operator_text(bad, o, &status);
        EXPECT_NE(status, 0) << bad;
    }
    std::vector<SYMOP_TYPE> ops = {op("x,y,z"), op("-x,y,-z"), op("x,-y,z+1/2"), op("-x,-y,-z+1/2")};
    auto f = ops;
    ASSERT_TRUE(expand_operators_by_lattice(f, 1, 'F'));
    ASSERT_EQ(f.size(), 32u);
    EXPECT_EQ(f[4].rotation[0][0], -1);
    EXPECT_EQ(f[8].translation, (vec3f{0, 0.5f, 0.5f}));
    EXPECT_EQ(f[31].translation, (vec3f{0.5f, 0.5f, 0.5f}));
    auto p = ops;
    ASSERT_TRUE(expand_operators_by_lattice(p, 0, 'P'));
    EXPECT_EQ(p.size(), 4u);
    // room for 192 operators is checked before filling
    std::vector<SYMOP_TYPE> many(48, op("x,y,z"));
    EXPECT_FALSE(expand_operators_by_lattice(many, 1, 'F'));
    EXPECT_EQ(many.size(), 48u);
}

TEST(SpgFromOperators, MakeGroupAndCheckSymbols) {
    const SPACEG_TYPE ref = by_symbol("P 1 21/c 1");
    std::vector<SYMOP_TYPE> ops(ref.operators.begin(), ref.operators.begin() + ref.n_operators);
    SPACEG_TYPE g;
    EXPECT_TRUE(make_space_group_from_operators(g, ops, "", "-P 2ybc", 0, ""));
    EXPECT_EQ(g.number, 14);
    EXPECT_EQ(g.crystal_system_code, 2);
    EXPECT_EQ(g.laue_index, 1);  // P1's classification is kept
    EXPECT_EQ(g.n_operators, 4);
    EXPECT_EQ(g.operator_texts[1], "-x, y+1/2, -z+1/2");
    EXPECT_TRUE(make_space_group_from_operators(g, ops, "", "", 14, "MONOCLINIC"));
    EXPECT_EQ(g.number, 14);
    EXPECT_EQ(g.crystal_system_code, 2);
    EXPECT_EQ(g.hm_symbol, "Unknown");
    EXPECT_TRUE(make_space_group_from_operators(g, ops, "", "", 14, "strange"));
    EXPECT_EQ(g.crystal_system_code, 2);
    EXPECT_TRUE(same_operator_set(g, ref));
    // a non-crystallographic operator or too many operators: undefined P1 and a clear error
    ERROR_TYPE e;
    SYMOP_TYPE bad = op("x,y,z");
    bad.rotation[0][1] = 1;
    bad.rotation[2][0] = 1;
    auto with_bad = ops;
    with_bad.push_back(bad);
    EXPECT_FALSE(make_space_group_from_operators(g, with_bad, "", "", 0, "", &e));
    EXPECT_TRUE(e.error);
    EXPECT_NE(e.message.find("not a crystallographic operator"), std::string::npos);
    EXPECT_TRUE(spg_is_undefined(g));
    EXPECT_FALSE(
        make_space_group_from_operators(g, std::vector<SYMOP_TYPE>(193, op("x,y,z")), "", "", 0, "", &e));
    EXPECT_NE(e.message.find("192"), std::string::npos);

    const std::string hall = "-P 2ybc", hm = "P 21/c", junk = "Q 99", blank;
    EXPECT_EQ(library_number_from_symbols(&blank, &hall), -14);
    EXPECT_EQ(library_number_from_symbols(&hm, &blank), 14);
    EXPECT_EQ(library_number_from_symbols(&junk, &junk), 0);

    EXPECT_FALSE(check_hall_consistency(ref, "-P 2ybc", "").warning);
    SPACEG_TYPE other = ref;
    other.hall_symbol = "x";
    other.hm_symbol = "x";
    other.operators[1] = op("-x,y,-z");
    ERROR_TYPE w = check_hall_consistency(other, "-P 2ybc", "");
    EXPECT_TRUE(w.warning);
    EXPECT_EQ(error_message_text(w), "Hall symbol '-P 2ybc' and symmetry operators are inconsistent");
    w = check_hall_consistency(other, "", "P 21/c");
    EXPECT_EQ(error_message_text(w), "Symbol 'P 21/c' and symmetry operators are inconsistent");
    // unsuffixed symbol found as origin choice 2 while the operators are those of choice 1: no warning
    const SPACEG_TYPE n1 = by_symbol("P n n n :1");
    EXPECT_FALSE(check_hall_consistency(n1, "", "Pnnn").warning);
    EXPECT_FALSE(operators_equal(op("x+0.9999,y,z"), op("x,y,z")));
}

// The change of basis of every library setting maps its operators onto those
// of the standard setting of its number (transformation texts and library
// operators come from independent sources).
TEST(SpgSettingTable, TransformationsMapSettingsOntoTheStandard) {
    const auto& st = library();
    using M = std::array<std::array<float, 3>, 3>;
    auto key = [](const std::array<std::array<long, 3>, 3>& r, const std::array<long, 3>& t) {
        std::string s;
        for (const auto& row : r)
            for (long v : row) s += std::to_string(v) + " ";
        for (long v : t) s += std::to_string(((v % 24) + 24) % 24) + " ";
        return s;
    };
    int checked = 0;
    for (const auto& g : st.symmetry_library) {
        if (g.library_index < 0 || g.to_standard_text.empty() || g.n_operators == 0) continue;
        const SPACEG_TYPE& std_group = st.symmetry_library[st.library_by_number[g.number][0] - 1];
        M P{}, Q{};
        vec3f p{}, q{};
        spg_transform_text_matrix(g, P, p);
        spg_setting_matrix(g, Q, q);
        std::set<std::string> mapped, standard;
        for (int i = 0; i < std_group.n_operators; ++i) {
            std::array<std::array<long, 3>, 3> r{};
            std::array<long, 3> t{};
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) r[a][b] = std_group.operators[i].rotation[a][b];
                t[a] = std::lround(24 * std_group.operators[i].translation[a]);
            }
            standard.insert(key(r, t));
        }
        for (int i = 0; i < g.n_operators; ++i) {
            const auto& W = g.operators[i].rotation;
            // x_std = P x + p:  W' = P W Q and w' = P w + (I - W') p
            std::array<std::array<long, 3>, 3> r{};
            std::array<long, 3> t{};
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) {
                    double v = 0;
                    for (int k = 0; k < 3; ++k)
                        for (int l = 0; l < 3; ++l) v += double(P[a][k]) * W[k][l] * Q[l][b];
                    r[a][b] = std::lround(v);
                }
            for (int a = 0; a < 3; ++a) {
                double v = 0;
                for (int k = 0; k < 3; ++k)
                    v += double(P[a][k]) * g.operators[i].translation[k] +
                         ((a == k ? 1 : 0) - r[a][k]) * double(p[k]);
                t[a] = std::lround(24 * v);
            }
            mapped.insert(key(r, t));
        }
        // a rhombohedral-axes setting maps onto the primitive third of the hexagonal group
        EXPECT_EQ(mapped.size() * std_group.n_centring, standard.size() * g.n_centring) << g.hm_symbol;
        for (const auto& k : mapped)
            EXPECT_TRUE(standard.count(k)) << g.hm_symbol << " " << g.to_standard_text << " " << k;
        ++checked;
    }
    EXPECT_GE(checked, 530);
}

// Malformed library blocks and operator texts end cleanly, whatever they hold.
TEST(SpgLibrary, MalformedInputNeverCrashes) {
    std::mt19937 rng(12345);
    const std::string alphabet = "xyzXYZ+-*/.,;:<= 0123456789'abc\t\nsymopcenopnumbermapasuzerocheshire";
    for (int trial = 0; trial < 300; ++trial) {
        std::string text;
        const int n = static_cast<int>(rng() % 400);
        for (int i = 0; i < n; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
        std::istringstream in("number 7\nsymop " + text + "\ncenop " + text.substr(0, text.size() / 2) +
                              "\nmapasu zero " + text + "\ncheshire " + text + "\nsymbol old '" + text +
                              "'\n" + text + "\nend_spacegroup\n");
        SPACEG_TYPE g;
        spg_reset(g);
        int status = 9;
        read_spacegroup_block(in, g, true, &status);
        EXPECT_LE(g.n_operators, SPG_MAX_OPERATORS);
        std::vector<symop_matrix> ms(1);
        int index = 1, errors = 0;
        parse_symop_text(text, 1, index, ms, errors);
        SYMOP_TYPE o;
        parse_operator_text(text, o, &errors);
    }
}

// A small library: the standard setting of a number moves to the head of its
// list; a missing or unreadable file leaves the error and no library.
TEST(SpgLibrary, StandardSettingMovesFirstInASmallLibrary) {
    library();
    auto dir = testing::fresh_temp_dir("spg_small_lib");
    {
        std::ofstream f(dir / "syminfo.lib");
        f << "# comment begin_spacegroup\n"
             "begin_spacegroup\nnumber 4\nsymbol xHM  'P 1 1 21'\nsymop x,y,z\nsymop -x,-y,z+1/2\n"
             "cenop x,y,z\nend_spacegroup\n"
             "\n  begin_spacegroup\nnumber 4\nsymbol xHM  'P 1 21 1'\nsymbol Hall ' P 2yb'\n"
             "symop x,y,z\nsymop -x,y+1/2,-z\ncenop x,y,z\nend_spacegroup\n";
    }
    ERROR_TYPE e;
    check_syminfo_exists(dir / "syminfo.lib", e);
    read_syminfo(e);
    EXPECT_FALSE(e.error);
    const auto& st = spginfom_module();
    ASSERT_EQ(st.library_by_number[4], (std::vector<int>{2, 1}));
    EXPECT_TRUE(st.symmetry_library[1].standard_setting);
    EXPECT_FALSE(st.symmetry_library[0].standard_setting);
    EXPECT_EQ(st.symmetry_library[0].to_standard_text, "c,a,b");
    EXPECT_EQ(st.symmetry_library[1].library_index, 1);
    EXPECT_EQ(st.library_by_number[0].size(), std::size_t(SPG_LIBRARY_SLOTS - 2));
    EXPECT_EQ(make_space_group_by_number(4).hm_symbol, "P 1 21 1");
    // an unreadable file: the error names it, the loaded library stays
    spginfom_module().library_file_name = (dir / "missing.lib").string();
    read_syminfo(e);
    EXPECT_TRUE(e.error);
    EXPECT_EQ(
        error_message_text(e).rfind("Cannot open: " + (dir / "missing.lib").string() + "\n Message: ", 0),
        0u);
    EXPECT_EQ(spginfom_module().library_by_number[4].size(), 2u);
    // back to the shipped library for the other tests
    check_syminfo_exists(testing::support_dir() / "syminfo.lib", e);
    read_syminfo(e);
    ASSERT_FALSE(e.error);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zarn
