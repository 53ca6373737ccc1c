// Space-group determination from absences: Laue classes from the metric, the
// reflection conditions of every extinction symbol against gemmi's
// systematic absences, the absence statistics, the figures of merit on
// intensities computed with gemmi's symmetry for model structures, and the
// list of plausible space groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "base/fortran_io.h"
#include "common/test_support.h"
#include "crystal/unit_cell.h"
#include "pattern/extinction_analysis.h"
#include "pattern/extinction_conditions.h"
#include "pattern/sg_candidates.h"
#include "pattern/space_group_determination.h"

namespace {

using namespace zarn;

std::string squeeze(std::string t) {
    std::replace(t.begin(), t.end(), '_', '-');
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t;
}

SPACEG_TYPE group_of(const std::vector<std::array<int, 9>>& rotations) {
    SPACEG_TYPE g;
    g.n_operators = static_cast<int>(rotations.size());
    for (std::size_t m = 0; m < rotations.size(); ++m)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                g.operators[m].rotation[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
                    rotations[m][static_cast<std::size_t>(3 * i + j)];
    return g;
}

std::vector<SYMOP_TYPE> laue_operators(const SPACEG_TYPE& g) {
    std::vector<SYMOP_TYPE> ops;
    for (int m = 0; m < g.n_operators; ++m) ops.push_back(g.operators[static_cast<std::size_t>(m)]);
    for (int m = 0; m < g.n_operators; ++m) {
        SYMOP_TYPE inv = g.operators[static_cast<std::size_t>(m)];
        for (auto& row : inv.rotation)
            for (auto& v : row) v = -v;
        ops.push_back(inv);
    }
    return ops;
}

// ---------------------------------------------------------------------------

TEST(LaueClass, FromTheMetricWithItsTolerances) {
    struct row {
        cell6 cell;
        int code;
    };
    const std::vector<row> rows = {
        {{10, 10, 10, 90.005f, 90.005f, 90.005f}, 7}, {{10, 10, 10, 90.02f, 90.02f, 90.02f}, 8},
        {{5, 5, 12, 90, 90, 120.009f}, 6},            {{5, 5, 12, 90, 90, 119.98f}, 3},
        {{5, 5.0009f, 7, 90, 90, 90}, 5},             {{5, 5.002f, 7, 90, 90, 90}, 4},
        {{5, 6, 7, 90, 100, 90}, 2},                  {{5, 6, 7, 100, 90, 90}, 1},
        {{5, 6, 7, 95, 100, 90}, 0},                  {{7.2f, 7.2f, 7.2f, 80, 80, 80}, 8},
    };
    for (const auto& r : rows) EXPECT_EQ(laue_code_from_cell(r.cell), r.code) << r.cell[1] << " " << r.cell[5];
    EXPECT_EQ(laue_point_group_text(7), " m -3 m");
}

TEST(ExtinctionSymbols, EveryScoredEntryNamesItsRecordOfTheTable) {
    for (int code = 1; code <= 8; ++code) {
        const std::vector<int> counts = {0, 14, 14, 14, 111, 31, 12, 18, 2};
        const auto entries = extinction_entries_of_code(code);
        EXPECT_EQ(static_cast<int>(entries.size()), counts[static_cast<std::size_t>(code)]);
        const std::string lattice = " PABCIFRH";
        // The R symbols of the table write a dash for the main axis.
        auto key = [](std::string t) {
            t = squeeze(t);
            if (t[0] == 'R') t.erase(std::remove(t.begin(), t.end(), '-'), t.end());
            return t;
        };
        for (const auto& e : entries)
            EXPECT_EQ(key(std::string(1, lattice[static_cast<std::size_t>(e.lattice)]) + e.text),
                      key(extinction_symbol_text(e.number)))
                << "code " << code << " number " << e.number;
    }
}

// The conditions of the 217 symbols against gemmi: for every setting listed
// under a symbol, the reflections that the symbol declares absent are those
// gemmi finds systematically absent (over the reflections that overlap in a
// powder pattern of the lattice: for the cubic groups the m-3m orbit).
TEST(ExtinctionSymbols, ConditionsOfEverySymbolMatchGemmiAbsences) {
    std::ostringstream halls;
    for (int s = 1; s <= SETTING_TABLE_SIZE; ++s)
        halls << "'" << std::string(setting_table[static_cast<std::size_t>(s - 1)].hall_symbol) << "',";
    const std::string script = "import gemmi\nhalls=[" + halls.str() + R"PY(]
N=5
def rots(ops):
    out=[]
    for op in ops.sym_ops:
        out.append(' '.join(str(v//24) for row in op.rot for v in row))
    return out
cub=gemmi.find_spacegroup_by_name('P m -3 m').operations()
print('C', ';'.join(rots(cub)))
for i,h in enumerate(halls):
    ops=gemmi.symops_from_hall(h.strip())
    bits=''.join('1' if ops.is_systematically_absent([a,b,c]) else '0'
        for a in range(-N,N+1) for b in range(-N,N+1) for c in range(-N,N+1))
    print('S', i+1, ';'.join(rots(ops)), bits)
)PY";
    std::istringstream in(zarn::testing::run_python(script));
    auto parse_rots = [](const std::string& t) {
        std::vector<std::array<int, 9>> r;
        std::istringstream ss(t);
        std::string item;
        while (std::getline(ss, item, ';')) {
            std::istringstream is(item);
            std::array<int, 9> m{};
            for (auto& v : m) is >> v;
            r.push_back(m);
        }
        return r;
    };
    std::string line;
    SPACEG_TYPE cubic;
    std::map<int, std::pair<SPACEG_TYPE, std::string>> settings;
    while (std::getline(in, line)) {
        if (line.rfind("C ", 0) == 0) cubic = group_of(parse_rots(line.substr(2)));
        if (line.rfind("S ", 0) != 0) continue;
        std::istringstream ss(line.substr(2));
        int s;
        ss >> s;
        std::string rest;
        std::getline(ss, rest);
        rest = rest.substr(1);
        const auto cut = rest.rfind(' ');
        settings[s] = {group_of(parse_rots(rest.substr(0, cut))), rest.substr(cut + 1)};
    }
    ASSERT_EQ(settings.size(), static_cast<std::size_t>(SETTING_TABLE_SIZE));
    constexpr int N = 5;
    auto index = [](int h, int k, int l) { return static_cast<std::size_t>(((h + N) * (2 * N + 1) + k + N) * (2 * N + 1) + l + N); };
    std::vector<std::array<int, 3>> hkl;
    for (int h = -N; h <= N; ++h)
        for (int k = -N; k <= N; ++k)
            for (int l = -N; l <= N; ++l) hkl.push_back({h, k, l});
    int checked = 0;
    for (int rec = 1; rec <= 217; ++rec) {
        const int system = extinction_symbol_crystal_system(rec);
        ASSERT_GE(system, 1) << rec;
        const std::string symbol = extinction_symbol_text(rec);
        for (int s : extinction_symbol_settings(rec)) {
            // The hexagonal-axes R symbols list the rhombohedral-axes settings;
            // they are checked on the obverse hexagonal setting before them,
            // and the reverse one through (h, k, l) -> (-h, -k, l).
            const bool obverse = symbol.find("(obv)") != std::string::npos;
            const bool reverse = symbol.find("(rev)") != std::string::npos;
            const auto& [group, bits] = settings.at(obverse || reverse ? s - 1 : s);
            const SPACEG_TYPE& reference = system == 7 ? cubic : group;
            const auto conditions = extinction_symbol_conditions(symbol, system);
            int mismatches = 0;
            std::string first;
            for (const auto& r : hkl) {
                // Absent in a powder pattern: every member of the orbit is absent.
                bool absent = true;
                for (int m = 0; m < reference.n_operators && absent; ++m) {
                    const auto& R = reference.operators[static_cast<std::size_t>(m)].rotation;
                    std::array<int, 3> e{};
                    for (std::size_t j = 0; j < 3; ++j) e[j] = r[0] * R[0][j] + r[1] * R[1][j] + r[2] * R[2][j];
                    // Members beyond the box (hexagonal axes) are judged by the others.
                    if (std::abs(e[0]) > N || std::abs(e[1]) > N || std::abs(e[2]) > N) continue;
                    absent = reverse ? bits[index(-e[0], -e[1], e[2])] == '1' : bits[index(e[0], e[1], e[2])] == '1';
                }
                bool marked = false;
                for (const auto& c : conditions) marked = marked || reflection_breaks_condition(c, r[0], r[1], r[2], reference);
                if (marked != absent) {
                    if (mismatches++ == 0) first = std::string(marked ? "marked " : "not marked ") + std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]);
                }
            }
            EXPECT_EQ(mismatches, 0) << "record " << rec << " '" << symbol << "' setting " << s << " "
                                     << setting_table[static_cast<std::size_t>(s - 1)].hm_symbol << " first " << first;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 485);
}

// ---------------------------------------------------------------------------

TEST(AbsenceStatistics, AZonalAbsenceGivesTheFloorAndTheRatio) {
    auto& s = extinction_analysis_module();
    s = extinction_analysis_state{};
    s.laue_code = 4;
    std::vector<absence_survey_reflection> refl;
    for (int h = 0; h <= 4; ++h)
        for (int k = 0; k <= 4; ++k)
            for (int l = 0; l <= 4; ++l) {
                if (h + k + l == 0) continue;
                const bool absent = h == 0 && k % 2 != 0;
                refl.push_back({h, k, l, absent ? 0.0f : 1.0f, 1.0f, 0, 1});
            }
    const auto mmm = laue_operators(group_of({{1, 0, 0, 0, 1, 0, 0, 0, 1},
                                              {-1, 0, 0, 0, -1, 0, 0, 0, 1},
                                              {-1, 0, 0, 0, 1, 0, 0, 0, -1},
                                              {1, 0, 0, 0, -1, 0, 0, 0, -1}}));
    accumulate_absence_statistics(refl, mmm);
    const auto& c = s.cond[3][0];  // 0kl k=2n
    EXPECT_FLOAT_EQ(c.absent.d, 0.1f);
    EXPECT_NEAR(c.allowed.d, 1.0f, 1e-6);
    EXPECT_NEAR(c.e, 0.1f, 1e-6);
    EXPECT_EQ(s.condition_count[3], 5);
    // A condition the data do not show: [E] near 1.
    EXPECT_NEAR(s.cond[4][0].e, 1.0f, 1e-6);
}

TEST(AbsenceStatistics, SureReflectionsAgainstAConditionAreCounted) {
    auto& s = extinction_analysis_module();
    s = extinction_analysis_state{};
    s.laue_code = 2;
    const auto p2m = laue_operators(group_of({{1, 0, 0, 0, 1, 0, 0, 0, 1}, {-1, 0, 0, 0, 1, 0, 0, 0, -1}}));
    std::vector<absence_survey_reflection> refl = {
        {0, 1, 0, 3.0f, 1.0f, 2, 1}, {0, 2, 0, 2.0f, 1.0f, 2, 1}, {0, 3, 0, 0.0f, 1.0f, 0, 1}};
    accumulate_absence_statistics(refl, p2m);
    EXPECT_EQ(s.cond[1][0].violations, 1);  // 0k0 k=2n: the sure 0 1 0
}

// ---------------------------------------------------------------------------

TEST(FiguresOfMerit, RulesOnAllAbsentStatistics) {
    auto& s = extinction_analysis_module();
    s = extinction_analysis_state{};
    s.laue_code = 7;
    for (auto& row : s.cond)
        for (auto& c : row) {
            c.e = 0.0f;
            c.absent.nr = 10;
            c.absent.d = 0.0f;
            c.allowed.d = 1.0f;
        }
    score_extinction_groups({}, 0);
    ASSERT_EQ(s.result_count, 18);
    // Every condition certain: the symbols that imply a condition in every
    // class score 1 (all centred), the primitive ones at most 0.1.
    EXPECT_NEAR(s.results[0][0].fom, 1.0f, 1e-6);
    for (const auto& r : s.results[0]) {
        if (r.name[1] == 'P') {
            EXPECT_LE(r.fom, 0.1f + 1e-6f) << r.name;
        }
    }
    EXPECT_TRUE(s.results[1].empty());
}

TEST(FiguresOfMerit, ViolationsAndFewReflections) {
    auto& s = extinction_analysis_module();
    s = extinction_analysis_state{};
    s.laue_code = 4;
    for (auto& row : s.cond)
        for (auto& c : row) {
            c.e = 0.0f;
            c.absent.nr = 10;
            c.allowed.d = 1.0f;
        }
    // A statistical estimate of 0.7 with an allowed mean of 3.0: 0.5, then 0.4.
    s.cond[2][0].absent.d = 0.7f;
    s.cond[2][0].allowed.d = 3.0f;
    // Four violations of h0l l=2n multiply by 1/32; 0 reflections of 0kl k=2n
    // move its probability towards 0.5.
    s.cond[4][1].violations = 4;
    score_extinction_groups({}, 0);
    const auto find = [&](int number) {
        for (const auto& r : s.results[0])
            if (r.number == number) return r.fom;
        return -1.0f;
    };
    // P 21 - - : primitive lattice (0.1, the I centring is certain) x h00
    // (0.6) x 0k0, 00l and the three zones taking their no-condition factor 0.1.
    EXPECT_NEAR(find(47), 0.1f * 0.6f * 1e-5f, 1e-9);
    // P - c - : h0l l=2n is 1 x 0.5^5 = 0.03125, floored to 0.1 in this
    // system; h00 takes 1 - 0.6, 00l the certain l=2n.
    EXPECT_NEAR(find(58), 0.1f * 0.4f * 0.1f * 1.0f * 0.1f * 0.1f * 0.1f, 1e-9);
}

TEST(FiguresOfMerit, PseudoTranslationAsksForASecondRanking) {
    auto& s = extinction_analysis_module();
    s = extinction_analysis_state{};
    s.laue_code = 4;
    score_extinction_groups({{6, 0.5f}}, 0);
    EXPECT_EQ(s.second_pass_wanted, 1);
    int reduced = 0;
    for (const auto& row : s.cond)
        for (const auto& c : row) reduced += std::fabs(c.second_pass_factor - 0.125f) < 1e-6f;
    EXPECT_EQ(reduced, 5);
    EXPECT_EQ(s.results[1].size(), 111u);
    score_extinction_groups({{6, 0.16f}, {99, 0.9f}}, 0);
    EXPECT_EQ(s.second_pass_wanted, 0);
}

// ---------------------------------------------------------------------------
// Model structures: |F|^2 from gemmi's symmetry operators for random atoms in
// a group, merged over the Laue orbit of the lattice (as a powder pattern
// sees them) and normalised in shells, then ranked.

struct model_case {
    std::string group;
    cell6 cell;
    int expected;  // record of the extinction symbol
    int within;    // its rank at worst
};

// |F|^2 of every case in one oracle run: "C i" then h k l I s2 lines.
std::map<int, std::map<std::array<int, 3>, std::pair<double, double>>> model_intensities(
    const std::vector<model_case>& cases) {
    std::ostringstream list;
    for (const auto& c : cases) {
        list << "('" << c.group << "',[";
        for (float v : c.cell) list << v << ",";
        list << "]),";
    }
    const std::string script = "cases=[" + list.str() + R"PY(]
import gemmi, random, sys, numpy as np
for i,(name,par) in enumerate(cases):
    random.seed(11)
    cell=gemmi.UnitCell(*par)
    ops=gemmi.find_spacegroup_by_name(name).operations()
    atoms=[[random.random(),random.random(),random.random()] for _ in range(12)]
    xyz=np.array([op.apply_to_xyz(p) for p in atoms for op in ops])
    N=18
    r=np.arange(-N,N+1)
    g=np.array(np.meshgrid(r,r,r,indexing='ij')).reshape(3,-1).T
    g=g[np.any(g!=0,axis=1)]
    s=g.dot(np.array(cell.frac.mat))
    s2=(s*s).sum(axis=1)/4
    keep=s2<=1/(4*0.7**2)
    g=g[keep]; s2=s2[keep]
    F=np.concatenate([np.abs(np.exp(2j*np.pi*g[q:q+2000].dot(xyz.T)).sum(axis=1)) for q in range(0,len(g),2000)])*np.exp(-2.0*s2)
    sys.stdout.write('C %d\n' % i)
    sys.stdout.flush()
    np.savetxt(sys.stdout.buffer, np.column_stack([g, F*F, s2]), fmt=['%d','%d','%d','%.6g','%.6g'])
    sys.stdout.buffer.flush()
)PY";
    std::istringstream in(zarn::testing::run_python(script));
    std::map<int, std::map<std::array<int, 3>, std::pair<double, double>>> out;
    std::string line;
    int current = -1;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        if (line.rfind("C ", 0) == 0) {
            std::string tag;
            ls >> tag >> current;
            continue;
        }
        int h, k, l;
        double i2, s2;
        if (ls >> h >> k >> l >> i2 >> s2) out[current][{h, k, l}] = {i2, s2};
    }
    return out;
}

// Unique reflections of the Laue group, each with the mean of its orbit,
// normalised in ten shells of equal count.
std::vector<absence_survey_reflection> model_reflections(
    const std::map<std::array<int, 3>, std::pair<double, double>>& all, const std::vector<SYMOP_TYPE>& laue) {
    constexpr int M = 40, W = 2 * M + 1;
    auto at = [](const std::array<int, 3>& e) {
        return static_cast<std::size_t>(((e[0] + M) * W + e[1] + M) * W + e[2] + M);
    };
    std::vector<double> value(static_cast<std::size_t>(W) * W * W, -1.0);
    std::vector<char> done(value.size(), 0);
    for (const auto& [key, v] : all) value[at(key)] = v.first;
    std::vector<std::pair<double, std::pair<std::array<int, 3>, double>>> list;  // s2, (hkl, I)
    for (const auto& [key, v] : all) {
        if (done[at(key)]) continue;
        double sum = 0;
        int n = 0;
        for (const auto& op : laue) {
            std::array<int, 3> e{};
            for (std::size_t j = 0; j < 3; ++j)
                e[j] = key[0] * op.rotation[0][j] + key[1] * op.rotation[1][j] + key[2] * op.rotation[2][j];
            if (std::abs(e[0]) > M || std::abs(e[1]) > M || std::abs(e[2]) > M) continue;
            done[at(e)] = 1;
            if (value[at(e)] >= 0) {
                sum += value[at(e)];
                ++n;
            }
        }
        list.push_back({v.second, {key, n ? sum / n : 0.0}});
    }
    std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<absence_survey_reflection> out;
    const std::size_t shells = 10, per = (list.size() + shells - 1) / shells;
    for (std::size_t s0 = 0; s0 < list.size(); s0 += per) {
        const std::size_t s1 = std::min(list.size(), s0 + per);
        double mean = 0;
        for (std::size_t i = s0; i < s1; ++i) mean += list[i].second.second;
        mean /= static_cast<double>(s1 - s0);
        for (std::size_t i = s0; i < s1; ++i) {
            const auto& h = list[i].second.first;
            out.push_back({h[0], h[1], h[2], static_cast<float>(mean > 0 ? list[i].second.second / mean : 0.0), 1.0f, 0, 1});
        }
    }
    return out;
}

std::vector<SYMOP_TYPE> holohedry_operators(int laue_code) {
    std::vector<std::array<int, 9>> rot;
    if (laue_code == 2) rot = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {-1, 0, 0, 0, 1, 0, 0, 0, -1}};
    if (laue_code == 4)
        rot = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {1, 0, 0, 0, -1, 0, 0, 0, -1}};
    if (laue_code == 6)  // 6/mmm: the sixfold axis and the twofold along a
        for (int m = 0; m < 6; ++m) {
            // Powers of (x-y, x, z) and of their product with (x-y, -y, -z).
            static const std::array<std::array<int, 9>, 6> six = {{{1, 0, 0, 0, 1, 0, 0, 0, 1},
                                                                   {1, -1, 0, 1, 0, 0, 0, 0, 1},
                                                                   {0, -1, 0, 1, -1, 0, 0, 0, 1},
                                                                   {-1, 0, 0, 0, -1, 0, 0, 0, 1},
                                                                   {-1, 1, 0, -1, 0, 0, 0, 0, 1},
                                                                   {0, 1, 0, -1, 1, 0, 0, 0, 1}}};
            const auto& a = six[static_cast<std::size_t>(m)];
            rot.push_back(a);
            // times the twofold (x-y, -y, -z)
            const std::array<int, 9> t = {1, -1, 0, 0, -1, 0, 0, 0, -1};
            std::array<int, 9> p{};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    for (int q = 0; q < 3; ++q) p[static_cast<std::size_t>(3 * i + j)] += a[static_cast<std::size_t>(3 * i + q)] * t[static_cast<std::size_t>(3 * q + j)];
            rot.push_back(p);
        }
    if (laue_code == 7)  // m-3m: the 24 signed permutation matrices of determinant +1
        for (auto perm : std::vector<std::array<int, 3>>{{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}})
            for (int sgn = 0; sgn < 8; ++sgn) {
                std::array<int, 9> m{};
                for (int i = 0; i < 3; ++i) m[static_cast<std::size_t>(3 * i + perm[static_cast<std::size_t>(i)])] = (sgn >> i) & 1 ? -1 : 1;
                const int det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
                if (det == 1) rot.push_back(m);
            }
    return laue_operators(group_of(rot));
}

TEST(FiguresOfMerit, ModelStructuresRankTheirSymbolFirst) {
    const std::vector<model_case> cases = {
        {"P 1 21/c 1", {7.1f, 9.3f, 11.2f, 90, 104.5f, 90}, 20, 1},
        // The zones of P 21 21 21 are centric projections: with a few dozen
        // zone reflections their means scatter enough to lift a glide.
        {"P 21 21 21", {6.3f, 8.7f, 10.9f, 90, 90, 90}, 50, 3},
        {"P n m a", {8.5f, 5.4f, 6.9f, 90, 90, 90}, 99, 1},
        {"C 1 2/c 1", {12.4f, 6.6f, 9.8f, 90, 112.0f, 90}, 24, 1},
        // The mirror normal to the screw axis weakens the l-odd zone reflections.
        {"P 63/m", {9.4f, 9.4f, 6.9f, 90, 90, 120}, 195, 3},
        {"I a -3 d", {12.3f, 12.3f, 12.3f, 90, 90, 90}, 211, 1},
        // Rhombohedral lattices on hexagonal axes: merged over 6/m m m, each
        // reflection holds its obverse and its reverse variant, and the two
        // lattices tie (R (obv) first or R (rev), symbols 189 and 191).
        {"R -3", {10.2f, 10.2f, 13.7f, 90, 90, 120}, 189, 2},
        {"R -3 c", {10.2f, 10.2f, 13.7f, 90, 90, 120}, 190, 2},
    };
    const auto intensities = model_intensities(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto& s = extinction_analysis_module();
        s = extinction_analysis_state{};
        s.laue_code = laue_code_from_cell(c.cell);
        const auto laue = holohedry_operators(s.laue_code);
        const auto refl = model_reflections(intensities.at(static_cast<int>(i)), laue);
        ASSERT_GT(refl.size(), 50u) << c.group;
        extinction_analysis(refl, laue, {}, 0, 1);
        ASSERT_GT(s.result_count, 0) << c.group;
        int rank = 0;
        for (int r = 0; r < s.result_count && rank == 0; ++r)
            if (s.results[0][static_cast<std::size_t>(r)].number == c.expected) rank = r + 1;
        EXPECT_GE(rank, 1) << c.group;
        EXPECT_LE(rank, c.within) << c.group << ": first " << s.results[0][0].name << " " << s.results[0][0].fom;
        if (c.group[0] == 'R') {
            // Both lattices score alike and far above every primitive symbol.
            ASSERT_GE(s.result_count, 3) << c.group;
            EXPECT_EQ(s.results[0][0].fom, s.results[0][1].fom) << c.group;
            EXPECT_EQ(s.results[0][0].name.substr(0, 3), " R ") << c.group;
            EXPECT_EQ(s.results[0][1].name.substr(0, 3), " R ") << c.group;
            const auto primitive = std::find_if(s.results[0].begin(), s.results[0].begin() + s.result_count,
                                                [](const auto& r) { return r.name.substr(0, 3) == " P "; });
            ASSERT_NE(primitive, s.results[0].begin() + s.result_count) << c.group;
            EXPECT_LT(primitive->fom, 0.5f * s.results[0][0].fom) << c.group << ": " << primitive->name;
        }
    }
}

TEST(FiguresOfMerit, RhombohedralAxesFillTheDiagonalClass) {
    auto& s = extinction_analysis_module();
    s = extinction_analysis_state{};
    s.laue_code = 8;
    // -3m on rhombohedral axes: cyclic permutations, the swaps with a sign change.
    const auto laue = laue_operators(group_of({{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1, 1, 0, 0},
                                               {0, 0, 1, 1, 0, 0, 0, 1, 0}, {0, -1, 0, -1, 0, 0, 0, 0, -1},
                                               {-1, 0, 0, 0, 0, -1, 0, -1, 0}, {0, 0, -1, 0, -1, 0, -1, 0, 0}}));
    std::vector<absence_survey_reflection> refl;
    for (int h = -4; h <= 4; ++h)
        for (int k = -4; k <= 4; ++k)
            for (int l = -4; l <= 4; ++l) {
                if (h == 0 && k == 0 && l == 0) continue;
                // R -3 c on rhombohedral axes: hhl (and its permutations) with l odd absent.
                const bool absent = (h == k && l % 2 != 0) || (k == l && h % 2 != 0) || (h == l && k % 2 != 0);
                refl.push_back({h, k, l, absent ? 0.0f : 1.0f, 1.0f, 0, 1});
            }
    extinction_analysis(refl, laue, {}, 0, 1);
    EXPECT_GT(s.class_count[10], 0.0f);  // hhh
    ASSERT_EQ(s.result_count, 2);
    EXPECT_EQ(s.results[0][0].number, 194);  // R - c
}

// ---------------------------------------------------------------------------

TEST(ExtinctionConditions, OverlapGroupsAndTheGrowingListing) {
    const SPACEG_TYPE p1 = group_of({{1, 0, 0, 0, 1, 0, 0, 0, 1}});
    // P 21 21 21 on the axial rows; 2 0 0 is allowed.
    std::vector<std::array<int, 3>> hkl = {{1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 3, 0}, {0, 0, 1}, {0, 0, 3}};
    std::vector<std::int32_t> overlap = {1, 1, 3, 0, 0, 1};
    std::vector<float> values = {0.1f, 5.0f, 0.2f, 0.3f, 0.4f, 0.5f};
    analyse_extinctions("P 21 21 21", hkl, 3, overlap, values, p1);
    const auto& s = extinction_conditions_module();
    // 0 1 0, 0 3 0 break 0k0 and 0 0 1 breaks 00l: the whole group breaks.
    EXPECT_EQ(s.absence_flags, (std::vector<std::int32_t>{1, 0, 5, 5, 5, 1}));
    hkl[4] = {0, 0, 2};
    analyse_extinctions("P 21 21 21", hkl, 3, overlap, values, p1);
    EXPECT_EQ(s.absence_flags, (std::vector<std::int32_t>{1, 0, 2, 2, 0, 1}));

    // One reflection breaking two conditions is listed twice: more records than reflections.
    const auto dir = zarn::testing::fresh_temp_dir("extlist");
    const int unit = 91;
    ASSERT_TRUE(fio::open_unit(unit, dir / "list.out", fio::open_mode::replace));
    const std::vector<std::array<int, 3>> one = {{1, 0, 0}};
    analyse_extinctions("I 21 21 21", one, 3, {1}, {1.0f}, p1, unit);
    fio::close_unit(unit);
    EXPECT_EQ(s.absent_reflection_count, 2);
    ASSERT_EQ(s.absent_reflections.size(), 2u);
    EXPECT_EQ(s.absent_reflections[0].condition, "I ( h k l : h + k + l)");
    std::filesystem::remove_all(dir);
}

TEST(ExtinctionConditions, ConditionTexts) {
    const auto c = extinction_symbol_conditions("R (obv)- - c", 5);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(condition_text(c[0]), std::string(" h k l : - h + k + l = 3n").append(5, ' '));
    EXPECT_EQ(condition_text(extinction_symbol_conditions("F - - -", 3)[0]).substr(0, 29),
              " h k l : h + k, k + l, h + l ");
    // A pair in parentheses is one direction: the two glides of "A(bc)a a" are in h0l and hk0.
    const auto a = extinction_symbol_conditions("A(bc)a a", 3);
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a[3].zone, (std::array<int, 3>{1, 0, 3}));
    EXPECT_EQ(a[4].zone, (std::array<int, 3>{1, 2, 0}));
    EXPECT_TRUE(extinction_symbol_conditions("R - - -", 5).empty());
}

// ---------------------------------------------------------------------------

TEST(CandidateList, GroupsOfTheRankedSymbolsInOrder) {
    growable_array<SG_CANDIDATE_TYPE> list;
    element_list none;
    build_candidate_list({1}, {0.8f}, {3}, list, none, true);
    ASSERT_EQ(list.size(), 3);
    std::vector<int> numbers;
    float last = 1e9f;
    for (const auto& r : list) {
        const auto f = candidate_fields(r);
        numbers.push_back(f.number);
        EXPECT_FLOAT_EQ(f.fom, 0.8f);
        EXPECT_EQ(f.nabs, 3);
        EXPECT_EQ(f.nasym, 0);
        EXPECT_LE(f.csd_percent, last);
        last = f.csd_percent;
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int>{3, 6, 10}));
    // Two symbols: every group of the first comes first, whatever the shares.
    build_candidate_list({212, 20}, {0.9f, 0.5f}, {0, 0}, list, none, true);
    EXPECT_EQ(candidate_fields(list[0]).extinction_symbol, "F - - -");
    EXPECT_EQ(candidate_fields(list[static_cast<std::size_t>(list.size() - 1)]).number, 14);
    // Round trip of the record.
    sg_candidate_fields f{14, "P 1 21/c 1", "P 1 21/c 1", 0.5f, 2, 7, 279041, 34.6f, 1, false};
    const auto g = candidate_fields(candidate_record(f));
    EXPECT_EQ(g.symbol, f.symbol);
    EXPECT_EQ(g.nasym, 7);
    EXPECT_FALSE(g.chiral);
    build_candidate_list({}, {}, {}, list, none, true);
    EXPECT_FALSE(list.allocated());
}

TEST(CandidateList, TheCsdCountsOf2016OrderTheGroupsOfASymbol) {
    // Inside one extinction symbol the CSD's counts decide: P n 21 a (No. 33,
    // 11,145 entries) before P n m a (No. 62, 8,734), P m -3 m (221, 128)
    // first of P - - -, P 63/m (176, 946) before P 63 (173, 533) and P 63 2 2
    // (182, 103). The listing prints the counts as they are, with no note.
    struct symbol_case {
        int symbol;
        std::vector<std::pair<int, int>> groups;  // number, CSD count, in list order
    } cases[] = {
        {99, {{33, 11145}, {62, 8734}}},
        {199, {{221, 128}, {215, 51}, {200, 19}, {195, 15}, {207, 9}}},
        {195, {{176, 946}, {173, 533}, {182, 103}}},
        {18, {{14, 279041}}},
    };
    const auto dir = zarn::testing::fresh_temp_dir("candlist");
    const int unit = 92;
    ASSERT_TRUE(fio::open_unit(unit, dir / "c.out", fio::open_mode::replace));
    growable_array<SG_CANDIDATE_TYPE> list;
    element_list none;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        build_candidate_list({c.symbol}, {0.9f}, {12}, list, none, true);
        ASSERT_EQ(list.size(), static_cast<int>(c.groups.size()));
        for (std::size_t i = 0; i < c.groups.size(); ++i) {
            const auto f = candidate_fields(list[i]);
            EXPECT_EQ(f.number, c.groups[i].first) << i;
            EXPECT_EQ(f.csd_count, c.groups[i].second) << i;
            EXPECT_NEAR(f.csd_percent, 100.0 * c.groups[i].second / 807190.0, 1e-3) << i;
        }
        write_candidate_list(list, unit);
    }
    fio::close_unit(unit);
    std::ifstream in(dir / "c.out");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("  P n 21 a    P n - a               0.900      12       0    11145      1.38     7  no "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Note"), std::string::npos) << text;
    std::filesystem::remove_all(dir);
}

TEST(CandidateList, TheBuiltInFrequenciesAreTheCsdCountsOf2016) {
    // Every row of the CSD table of January 2016 (807,190 structures), and the
    // ranks a permutation that orders the counts, equal counts by number.
    std::ifstream in(zarn::testing::shared_file("tables/csd_spacegroup_frequencies/csd_spacegroup_counts_2016.tsv"));
    ASSERT_TRUE(in) << "the CSD table of 2016";
    std::string line;
    std::getline(in, line);
    int rows = 0;
    long total = 0;
    for (int n = 0, count = 0; in >> n >> count;) {
        in.ignore(1000, '\n');
        ++rows;
        total += count;
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 230);
        EXPECT_EQ(csd_count_table[static_cast<std::size_t>(n)], count) << n;
    }
    EXPECT_EQ(rows, 230);
    EXPECT_EQ(total, 807190);
    std::vector<int> by_rank(231, 0);
    for (int n = 1; n <= 230; ++n) {
        const int r = csd_rank_table[static_cast<std::size_t>(n)];
        ASSERT_GE(r, 1);
        ASSERT_LE(r, 230);
        EXPECT_EQ(by_rank[static_cast<std::size_t>(r)], 0) << "rank " << r << " twice";
        by_rank[static_cast<std::size_t>(r)] = n;
    }
    for (int r = 2; r <= 230; ++r) {
        const int a = by_rank[static_cast<std::size_t>(r - 1)], b = by_rank[static_cast<std::size_t>(r)];
        const int ca = csd_count_table[static_cast<std::size_t>(a)], cb = csd_count_table[static_cast<std::size_t>(b)];
        EXPECT_TRUE(ca > cb || (ca == cb && a < b)) << "ranks " << r - 1 << " and " << r;
    }
}

TEST(CandidateList, TheProjectSectionReadsBackAndRefusesBadCounts) {
    // A section of candidates and three reflections round-trips; one
    // whose counts do not fit its record, or whose group claims more than
    // 192 operators, is refused and leaves the module as it was.
    const auto dir = zarn::testing::fresh_temp_dir("candsection");
    sg_candidates_state good;
    build_candidate_list({99, 62}, {0.9f, 0.5f}, {1, 2}, good.sg_candidates, element_list{}, true);
    const int n = good.sg_candidates.size();
    ASSERT_GE(n, 2);
    good.sg_refl_hkl = {1, 2, 3, 0, 1, 0, 0, 0, 4};
    good.sg_refl_overlap = {1, 2, 0};
    good.sg_refl_weight = {0.5f, 1.5f, 2.5f};
    good.sg_reference_group = group_of({{1, 0, 0, 0, 1, 0, 0, 0, 1}, {-1, 0, 0, 0, -1, 0, 0, 0, -1}});
    auto write = [&](const sg_candidates_state& st, const std::string& name) {
        fio::record_writer out;
        EXPECT_TRUE(out.open(dir / name));
        write_candidate_list_binary(out, st);
        EXPECT_TRUE(out.close());
    };
    auto read = [&](const std::string& name, sg_candidates_state& st) {
        fio::record_reader in;
        EXPECT_TRUE(in.open(dir / name));
        ERROR_TYPE status;
        read_candidate_list_binary(st, in, status);
        return status;
    };
    write(good, "good.bin");
    sg_candidates_state back;
    ASSERT_FALSE(read("good.bin", back).error);
    ASSERT_EQ(back.sg_candidates.size(), n);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(back.sg_candidates[static_cast<std::size_t>(i)].bytes, good.sg_candidates[static_cast<std::size_t>(i)].bytes);
    EXPECT_EQ(back.sg_refl_hkl, good.sg_refl_hkl);
    EXPECT_EQ(back.sg_refl_overlap, good.sg_refl_overlap);
    EXPECT_EQ(back.sg_refl_weight, good.sg_refl_weight);
    EXPECT_EQ(back.sg_reference_group.n_operators, 2);

    sg_candidates_state many_operators = good;
    many_operators.sg_reference_group.n_operators = SPG_MAX_OPERATORS + 1;
    write(many_operators, "operators.bin");
    {
        // Two candidates announced, one candidate's bytes present.
        fio::record_writer out;
        ASSERT_TRUE(out.open(dir / "short.bin"));
        out.put(std::int32_t{2}).put(std::int32_t{3});
        out.end_record();
        out.put_bytes(good.sg_candidates[0].bytes.data(), good.sg_candidates[0].bytes.size());
        out.end_record();
        out.close();
        ASSERT_TRUE(out.open(dir / "negative.bin"));
        out.put(std::int32_t{1}).put(std::int32_t{-5});
        out.end_record();
        out.close();
    }
    for (const char* name : {"operators.bin", "short.bin", "negative.bin"}) {
        SCOPED_TRACE(name);
        sg_candidates_state st = back;
        const ERROR_TYPE status = read(name, st);
        EXPECT_TRUE(status.error);
        EXPECT_EQ(status.message.substr(0, 28), "Error on reading space group");
        EXPECT_EQ(st.sg_candidates.size(), n);
        EXPECT_EQ(st.sg_refl_weight, good.sg_refl_weight);
        EXPECT_EQ(st.sg_reference_group.n_operators, 2);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

// ---------------------------------------------------------------------------
// The ranking of a determination from the absence survey.

namespace {

class RankingFromSurvey : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ERROR_TYPE error;
        spginfom_state& s = spginfom_module();
        if (!s.loaded) {
            s.library_file_name = "/usr/share/ccp4/syminfo.lib";
            read_syminfo(error);
            ASSERT_FALSE(error.error) << error.message;
        }
    }
    void SetUp() override { space_group_determination_release(); }
};

TEST_F(RankingFromSurvey, AMonoclinicModelChoosesItsGroupAndKeepsTheAbsenceInputs) {
    const model_case c{"P 1 21/c 1", {7.1f, 9.3f, 11.2f, 90, 104.5f, 90}, 20, 1};
    const auto intensities = model_intensities({c});
    const SPACEG_TYPE working = make_space_group_by_symbol("P 1 2/m 1");
    ASSERT_FALSE(spg_is_undefined(working));
    const auto laue = holohedry_operators(2);
    ranking_input in;
    in.survey = model_reflections(intensities.at(0), laue);
    for (const auto& r : in.survey) {
        in.hkl.push_back({r.h, r.k, r.l});
        in.overlap.push_back(1);
    }
    element_list content;
    std::string error;
    ASSERT_TRUE(rank_extinction_groups_from_survey(c.cell, working, in, content, true, 0, error)) << error;
    const auto& st = space_group_determination_module();
    EXPECT_EQ(st.sg_chosen_symbol, "P 21/c");
    EXPECT_GT(st.ranked_group_count, 1);
    const auto& cand = sg_candidates_module();
    ASSERT_TRUE(cand.sg_candidates.allocated());
    const auto first = candidate_fields(cand.sg_candidates[0]);
    EXPECT_EQ(first.number, 14);
    // The absences of P 1 21/c 1 among the listed reflections: 0k0 k odd and h0l l odd.
    int expected = 0;
    for (const auto& h : in.hkl) expected += (h[0] == 0 && h[2] == 0 && h[1] % 2 != 0) || (h[1] == 0 && h[2] % 2 != 0);
    EXPECT_EQ(first.nabs, expected);
    EXPECT_EQ(cand.sg_refl_overlap.size(), in.hkl.size());
    EXPECT_EQ(cand.sg_refl_hkl.size(), 3 * in.hkl.size());
    EXPECT_EQ(cand.sg_reference_group.number, 10);
}

TEST_F(RankingFromSurvey, ATriclinicGroupIsRankedWithoutTestsAndAnEmptyListIsAnError) {
    const SPACEG_TYPE p1bar = make_space_group_by_symbol("P -1");
    ranking_input in;
    element_list content;
    std::string error;
    ASSERT_TRUE(rank_extinction_groups_from_survey({5, 6, 7, 95, 100, 90}, p1bar, in, content, true, 0, error));
    EXPECT_EQ(space_group_determination_module().ranked_group_count, 1);
    const auto& list = sg_candidates_module().sg_candidates;
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(space_group_determination_module().sg_chosen_symbol, candidate_fields(list[0]).symbol);
    // An empty candidate list gives nothing to take: an error, not a group.
    sg_candidates_module().sg_candidates.release();
    std::string symbol = "unchanged";
    EXPECT_FALSE(choose_first_candidate(symbol, error));
    EXPECT_EQ(error, "No plausible space group was found");
    EXPECT_EQ(symbol, "unchanged");
}

}  // namespace
