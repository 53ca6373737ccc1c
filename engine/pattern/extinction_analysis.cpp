#include "pattern/extinction_analysis.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/fortran_io.h"

namespace zarn {

namespace {

constexpr std::array<std::string_view, EXT_CLASSES> class_names = {
    " 0  0  l", " 0  k  0", " h  0  0", " 0  k  l", " h  0  l", " h  k  0", " h  k  l",
    " h  h  0", " h -h  l", " h  h  l", " h  h  h", " h  k  h", " h  k  k"};

constexpr std::array<std::array<std::string_view, EXT_CONDITIONS>, EXT_CLASSES> condition_texts = {{
    {"l=2n", "l=4n", "l=3n", "l=6n"},
    {"k=2n", "k=4n", "k=3n", "k=6n"},
    {"h=2n", "h=4n", "h=3n", "h=6n"},
    {"k=2n", "l=2n", "k=2n,l=2n", "k+l=2n", "k=2n,l=2n,k+l=4n"},
    {"h=2n", "l=2n", "h=2n,l=2n", "h+l=2n", "h=2n,l=2n,h+l=4n"},
    {"h=2n", "k=2n", "h=2n,k=2n", "h+k=2n", "h=2n,k=2n,h+k=4n"},
    {"h+k=2n", "k+l=2n", "h+l=2n", "h+k+l=2n", "(h+k,k+l,h+l)=2n", "-h+k+l=3n", "h-k+l=3n", "h-k=3n"},
    {"h=2n"},
    {"l=2n", "h+l=3n", "l=2n,h+l=3n", "-h+l=3n", "l=2n,-h+l=3n"},
    {"l=2n", "l=2n,2h+l=4n", "l=3n", "h+l=2n", "h=2n,l=2n"},
    {"h=2n"},
    {"k=2n", "k=2n,2h+k=4n", "k=3n", "h+k=2n", "h=2n,k=2n"},
    {"h=2n", "h=2n,2k+h=4n", "h=3n", "h+k=2n", "h=2n,k=2n"},
}};

constexpr std::array<int, EXT_CLASSES> class_totals = {4, 4, 4, 5, 5, 5, 7, 1, 5, 5, 1, 5, 5};

// Applicable numbers by Laue code 0..8; -1 keeps the class total.
constexpr std::array<std::array<int, 9>, EXT_CLASSES> applicable_table = {{
    {1, 1, 1, 1, 2, 2, 4, 4, 2},
    {1, 1, 1, 1, 2, 2, 2, 4, 2},
    {1, 1, 1, 1, 2, 2, 2, 4, 2},
    {4, 4, 4, 4, 5, 5, 5, 5, 5},
    {4, 4, 4, 4, 5, 5, 5, 5, 5},
    {4, 4, 4, 4, 5, 5, 5, 5, 5},
    {4, 4, 4, 4, 5, 5, 7, 5, 5},
    {-1, -1, -1, -1, -1, 1, 0, 0, 0},
    {-1, -1, -1, -1, -1, 0, 5, 0, 0},
    {-1, -1, -1, -1, -1, 2, 3, 5, 1},
    {-1, -1, -1, -1, -1, -1, -1, 0, 1},
    {-1, -1, -1, -1, -1, -1, -1, 5, 1},
    {-1, -1, -1, -1, -1, -1, -1, 5, 1},
}};

constexpr std::array<std::string_view, 9> lattice_texts = {"", " P ", " A ", " B ", " C ",
                                                            " I ", " F ", " R ", " H "};

bool near(float a, float b, float tol) { return std::fabs(a - b) <= tol; }
bool odd(int v) { return v % 2 != 0; }

}  // namespace

extinction_analysis_state& extinction_analysis_module() {
    static extinction_analysis_state state;
    return state;
}

void extinction_analysis_release() { extinction_analysis_module() = extinction_analysis_state{}; }

// ---------------------------------------------------------------------------
// Laue class
// ---------------------------------------------------------------------------

int laue_code_from_cell(const cell6& c) {
    constexpr float ta = 0.01f, tl = 0.001f;
    const float a = c[0], b = c[1], cc = c[2], al = c[3], be = c[4], ga = c[5];
    if (near(al, be, ta) && near(al, ga, ta)) {
        if (near(a, b, tl) && near(a, cc, tl)) return near(al, 90.0f, ta) ? 7 : 8;
        return near(a, b, tl) ? 5 : 4;
    }
    if (near(al, be, ta) && near(al, 90.0f, ta)) return (near(a, b, tl) && near(ga, 120.0f, ta)) ? 6 : 3;
    if (near(al, ga, ta) && near(al, 90.0f, ta)) return 2;
    if (near(be, ga, ta) && near(be, 90.0f, ta)) return 1;
    return 0;
}

std::string laue_point_group_text(int code) {
    static constexpr std::array<std::string_view, 9> texts = {" -1",    " 2/m 1 1", " 1 2/m 1",
                                                              " 1 1 2/m", " m m m",  " 4/m m m",
                                                              " 6/m m m", " m -3 m", " -3 m"};
    return (code >= 0 && code <= 8) ? std::string(texts[static_cast<std::size_t>(code)]) : std::string();
}

std::string reflection_class_name(int cls) {
    return (cls >= 1 && cls <= EXT_CLASSES) ? std::string(class_names[static_cast<std::size_t>(cls - 1)])
                                            : std::string();
}

std::string reflection_condition_text(int cls, int cond) {
    if (cls < 1 || cls > EXT_CLASSES || cond < 1 || cond > EXT_CONDITIONS) return {};
    return std::string(condition_texts[static_cast<std::size_t>(cls - 1)][static_cast<std::size_t>(cond - 1)]);
}

int applicable_condition_count(int cls, int laue_code) {
    if (cls < 1 || cls > EXT_CLASSES || laue_code < 0 || laue_code > 8) return 0;
    const int n = applicable_table[static_cast<std::size_t>(cls - 1)][static_cast<std::size_t>(laue_code)];
    return n < 0 ? class_totals[static_cast<std::size_t>(cls - 1)] : n;
}

// ---------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------

namespace {

// Whether condition `cond` (1-based) of class `cls` expects (h, k, l) absent.
bool expected_absent(int cls, int cond, int h, int k, int l) {
    auto axial = [&](int a) {
        switch (cond) {
            case 1: return a % 2 != 0;
            case 2: return a % 4 != 0;
            case 3: return a % 3 != 0;
            default: return a % 6 != 0;
        }
    };
    auto zonal = [&](int a, int b) {
        switch (cond) {
            case 1: return odd(a);
            case 2: return odd(b);
            case 3: return odd(a) || odd(b);
            case 4: return odd(a + b);
            default: return odd(a) || odd(b) || (a + b) % 4 != 0;
        }
    };
    auto diagonal = [&](int a, int b) {
        switch (cond) {
            case 1: return odd(a);
            case 2: return odd(a) || (a + 2 * b) % 4 != 0;
            case 3: return a % 3 != 0;
            case 4: return odd(a + b);
            default: return odd(a) || odd(b);
        }
    };
    switch (cls) {
        case 1: return axial(l);
        case 2: return axial(k);
        case 3: return axial(h);
        case 4: return zonal(k, l);
        case 5: return zonal(h, l);
        case 6: return zonal(h, k);
        case 7:
            switch (cond) {
                case 1: return odd(h + k);
                case 2: return odd(k + l);
                case 3: return odd(h + l);
                case 4: return odd(h + k + l);
                case 5: return odd(h + k) || odd(k + l) || odd(h + l);
                case 6: return (-h + k + l) % 3 != 0;
                case 7: return (h - k + l) % 3 != 0;
                default: return (h - k) % 3 != 0;
            }
        case 8:
        case 11: return odd(h);
        case 9:
            switch (cond) {
                case 1: return odd(l);
                case 2: return (h + l) % 3 != 0;
                case 3: return odd(l) || (h + l) % 3 != 0;
                case 4: return (l - h) % 3 != 0;
                default: return odd(l) || (l - h) % 3 != 0;
            }
        case 10: return diagonal(l, h);
        case 12: return diagonal(k, h);
        default: return diagonal(h, k);
    }
}

struct pop_sums {
    double nr = 0, e2 = 0, we2 = 0, w = 0;
};

void finish_population(const pop_sums& s, absence_population& p, bool single) {
    p.nr = static_cast<float>(s.nr);
    if (std::lround(s.nr) >= 1) {
        p.a = static_cast<float>(s.e2 / s.nr);
        p.b = static_cast<float>(s.we2 / s.nr);
        p.c = static_cast<float>(s.w / s.nr);
        p.d = p.c > 0.0f ? std::max(0.1f, p.b / p.c) : 0.1f;
    } else if (single) {
        p = absence_population{};
    } else {
        p.a = p.b = p.c = 0.0f;
        p.d = 0.1f;
    }
}

}  // namespace

void accumulate_absence_statistics(const std::vector<absence_survey_reflection>& refl,
                                   const std::vector<SYMOP_TYPE>& ops) {
    auto& s = extinction_analysis_module();
    s.cond = {};
    s.class_count = {};
    s.class_mean = {};
    s.class_sum_w = {};
    s.condition_count = class_totals;
    std::array<double, EXT_CLASSES> class_we2{}, class_w{};
    // Sums per (class, condition): absent, absent single, allowed, allowed single.
    std::vector<std::array<pop_sums, 4>> sums(EXT_CLASSES * EXT_CONDITIONS);

    // On hexagonal axes the working group (P 6/m m m) holds among the
    // equivalents of every reflection both its obverse and its reverse
    // variant ((h, k, l) and (−h, −k, l)), so a reflection that an obverse
    // (or reverse) lattice allows always has equivalents that the same
    // lattice makes absent. Counted in both populations, as the other
    // conditions are, the allowed reflections with l ≠ 3n would fill the
    // expected-absent population of both centrings and of their h−hl zone
    // conditions, and an R lattice could never score clearly above a
    // primitive one. These conditions therefore take a reflection as
    // expected-absent only when every equivalent of it in the class is, and
    // as allowed otherwise: the obverse and reverse lattices, which a powder
    // pattern cannot tell apart, score alike and as a lattice should.
    std::array<std::array<bool, EXT_CONDITIONS>, EXT_CLASSES> whole_orbit{};
    if (s.laue_code == 6) {
        whole_orbit[6][5] = whole_orbit[6][6] = true;                                        // hkl -h+k+l=3n, h-k+l=3n
        for (int j = 1; j <= 4; ++j) whole_orbit[8][static_cast<std::size_t>(j)] = true;  // h-hl conditions 2 to 5
    }
    std::vector<std::array<int, 3>> kept;
    for (const auto& r : refl) {
        if (r.h == 0 && r.k == 0 && r.l == 0) continue;
        const double e2 = r.e2 < 1e-4f ? 0.0 : r.e2;
        const double w = r.w;
        kept.clear();
        for (const auto& op : ops) {
            std::array<int, 3> e{};
            for (int j = 0; j < 3; ++j)
                e[static_cast<std::size_t>(j)] = r.h * op.rotation[0][static_cast<std::size_t>(j)] +
                                                 r.k * op.rotation[1][static_cast<std::size_t>(j)] +
                                                 r.l * op.rotation[2][static_cast<std::size_t>(j)];
            const std::array<int, 3> m{-e[0], -e[1], -e[2]};
            if (std::find(kept.begin(), kept.end(), e) != kept.end() ||
                std::find(kept.begin(), kept.end(), m) != kept.end())
                continue;
            kept.push_back(e);
        }
        if (kept.empty()) kept.push_back({r.h, r.k, r.l});
        std::array<int, EXT_CLASSES> in_class{};
        std::array<std::array<int, EXT_CONDITIONS>, EXT_CLASSES> n_abs{}, n_all{}, n_sure{};
        for (std::size_t q = 0; q < kept.size(); ++q) {
            const int h = kept[q][0], k = kept[q][1], l = kept[q][2];
            std::array<bool, EXT_CLASSES> member{};
            member[6] = true;
            member[3] = h == 0;
            member[4] = k == 0;
            member[5] = l == 0;
            member[0] = h == 0 && k == 0;
            member[1] = h == 0 && l == 0;
            member[2] = k == 0 && l == 0;
            member[9] = h == k;
            member[8] = h + k == 0;
            member[7] = (h == k || h + k == 0) && l == 0;
            // h = k = l reflections also make the hhh class, which the
            // rhombohedral score reads.
            member[10] = h == k && k == l;
            member[11] = l == h;
            member[12] = l == k;
            for (int c = 0; c < EXT_CLASSES; ++c) {
                if (!member[static_cast<std::size_t>(c)]) continue;
                const auto cu = static_cast<std::size_t>(c);
                ++in_class[cu];
                if (q == 0) {
                    s.class_count[cu] += 1.0f;
                    class_we2[cu] += w * e2;
                    class_w[cu] += w;
                }
                for (int j = 0; j < class_totals[cu]; ++j) {
                    const auto ju = static_cast<std::size_t>(j);
                    const bool absent = expected_absent(c + 1, j + 1, h, k, l);
                    auto& cell = sums[cu * EXT_CONDITIONS + ju];
                    int& counter = absent ? n_abs[cu][ju] : n_all[cu][ju];
                    if (absent && r.code == 2) ++n_sure[cu][ju];
                    if (++counter != 1 || whole_orbit[cu][ju]) continue;
                    const int base = absent ? 0 : 2;
                    for (int p = 0; p < (r.single == 1 ? 2 : 1); ++p) {
                        auto& ps = cell[static_cast<std::size_t>(base + p)];
                        ps.nr += 1;
                        ps.e2 += e2;
                        ps.we2 += w * e2;
                        ps.w += w;
                    }
                }
            }
        }
        // The conditions judged on the whole orbit: absent when no equivalent
        // in the class is allowed.
        for (int c = 0; c < EXT_CLASSES; ++c) {
            const auto cu = static_cast<std::size_t>(c);
            if (in_class[cu] == 0) continue;
            for (int j = 0; j < class_totals[cu]; ++j) {
                const auto ju = static_cast<std::size_t>(j);
                if (!whole_orbit[cu][ju]) continue;
                const int base = n_all[cu][ju] == 0 ? 0 : 2;
                auto& cell = sums[cu * EXT_CONDITIONS + ju];
                for (int p = 0; p < (r.single == 1 ? 2 : 1); ++p) {
                    auto& ps = cell[static_cast<std::size_t>(base + p)];
                    ps.nr += 1;
                    ps.e2 += e2;
                    ps.we2 += w * e2;
                    ps.w += w;
                }
            }
        }
        if (r.code == 2)
            for (int c = 0; c < EXT_CLASSES; ++c)
                if (in_class[static_cast<std::size_t>(c)] > 0)
                    for (int j = 0; j < EXT_CONDITIONS; ++j)
                        if (in_class[static_cast<std::size_t>(c)] ==
                            n_sure[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)])
                            ++s.cond[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)].violations;
    }
    for (int c = 0; c < EXT_CLASSES; ++c)
        s.condition_count[static_cast<std::size_t>(c)] = applicable_condition_count(c + 1, s.laue_code);
    for (int c = 0; c < EXT_CLASSES; ++c) {
        const auto cu = static_cast<std::size_t>(c);
        s.class_sum_w[cu] = static_cast<float>(class_w[cu]);
        if (class_w[cu] > 0) s.class_mean[cu] = static_cast<float>(class_we2[cu] / class_w[cu]);
        for (int j = 0; j < s.condition_count[cu]; ++j) {
            const auto ju = static_cast<std::size_t>(j);
            auto& st = s.cond[cu][ju];
            const auto& cell = sums[cu * EXT_CONDITIONS + ju];
            finish_population(cell[0], st.absent, false);
            finish_population(cell[1], st.absent_single, true);
            finish_population(cell[2], st.allowed, false);
            finish_population(cell[3], st.allowed_single, true);
            st.e = st.allowed.d > 0.0f ? st.absent.d / st.allowed.d : 1.0f;
            st.e_single = st.allowed_single.d > 0.0f ? st.absent_single.d / st.allowed_single.d : 1.0f;
        }
    }
}

// ---------------------------------------------------------------------------
// Listing of the crystal system and the absence table
// ---------------------------------------------------------------------------

namespace {

void print_absence_exceptions(int unit) {
    const auto& s = extinction_analysis_module();
    auto w = [&](std::string_view t) { fio::write_line(unit, t); };
    w("");
    w("      Crystal System determination by geometrical analysis of the cell:");
    static constexpr std::array<std::string_view, 9> systems = {
        "                         TRICLINIC  ",
        "                        MONOCLINIC Unique axis a ",
        "                        MONOCLINIC Unique axis b ",
        "                        MONOCLINIC Unique axis c ",
        "                        ORTHORHOMBIC  ",
        "                        TETRAGONAL  ",
        "                    TRIGONAL or HEXAGONAL  ",
        "                          CUBIC",
        "                        RHOMBOHEDRAL  "};
    static constexpr std::array<std::string_view, 9> groups = {
        "", "", "                        Point Group: P 2/m        ",
        "", "                        Point Group: P 2/m 2/m 2/m ",
        "                        Point Group: P 4/m m m   ", "                        Point Group: P 6/m m m   ",
        "                        Point Group: P m -3 m   ", "                        Point Group: P -3 m     "};
    const auto code = static_cast<std::size_t>(std::clamp(s.laue_code, 0, 8));
    w(systems[code]);
    if (!groups[code].empty()) w(groups[code]);
    w(" ");
    w("  ");
    w("               SYSTEMATIC ABSENCE EXCEPTIONS");
    w("  ");
    w("  Note: Symbol # means not equal  ");
    w("        NR    means number of reflections");
    w("        [A]   means <E**2> over the class of reflections expected to be");
    w("              systematicly absent: e.g. (0k0) with k=2n+1 for P 1 21 1");
    w("        [B]   means <w*E**2>/NR");
    w("        [C]   means <w>=sum(w)/NR");
    w("        [D]   means sum(w*E**2)/sum(w)  ");
    w("        [E]   means [D]extincted/[D]notextincted");
    for (const auto& line :
         fio::format_lines("(/,'   Class ','   NRcl.  [D]cl. [C]cl.',/,' Condition ','           NR    ','[A] ',"
                           "'   [B] ','   [C] ','   [D] ','   [E] ',' Sym. Op. ',/)",
                           {}))
        w(line);
    const int listed = s.laue_code <= 4 ? 7 : (s.laue_code <= 6 ? 10 : 13);
    static constexpr std::array<int, EXT_CLASSES> order = {3, 2, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    for (int q = 0; q < listed; ++q) {
        const int c = order[static_cast<std::size_t>(q)];
        const auto cu = static_cast<std::size_t>(c - 1);
        const float nr = s.class_count[cu];
        const float dcl = nr > 0 ? s.class_mean[cu] : 0.0f;
        const float ccl = nr > 0 ? s.class_sum_w[cu] / nr : 0.0f;
        w(fio::format("(2X,A,I6,2F8.3)", {std::string(class_names[cu]), std::lround(nr), dcl, ccl}));
        if (nr <= 0 || dcl <= 0) continue;
        for (int j = 1; j <= s.condition_count[cu]; ++j) {
            const auto& st = s.cond[cu][static_cast<std::size_t>(j - 1)];
            std::string text = reflection_condition_text(c, j);
            std::string hashed = text;
            std::replace(hashed.begin(), hashed.end(), '=', '#');
            hashed.resize(18, ' ');
            text.resize(18, ' ');
            w(fio::format("(1X,A,I5,1X,5F7.2)",
                          {hashed, std::lround(st.absent.nr), st.absent.a, st.absent.b, st.absent.c,
                           st.absent.d, st.e}));
            w(fio::format("(A,5X,I5,1X,5F7.2)",
                          {std::string(" single refl. "), std::lround(st.absent_single.nr), st.absent_single.a,
                           st.absent_single.b, st.absent_single.c, st.absent_single.d, st.e_single}));
            w(fio::format("(1X,A,I5,1X,4F7.2)",
                          {text, std::lround(st.allowed.nr), st.allowed.a, st.allowed.b, st.allowed.c,
                           st.allowed.d}));
            w(fio::format("(A,5X,I5,1X,4F7.2)",
                          {std::string(" single refl. "), std::lround(st.allowed_single.nr), st.allowed_single.a,
                           st.allowed_single.b, st.allowed_single.c, st.allowed_single.d}));
        }
    }
}

// Factors reduced per pseudo-translation type: (class, condition) pairs.
struct reduction {
    int type;
    std::vector<std::pair<int, int>> cells;
};
const std::vector<reduction>& reduction_table() {
    static const std::vector<reduction> t = {
        {2, {{5, 1}, {6, 1}, {8, 1}, {11, 1}, {13, 1}}},
        {3, {{4, 1}, {6, 2}, {8, 1}, {11, 1}, {12, 1}}},
        {4, {{5, 2}, {4, 2}, {9, 1}, {10, 1}, {11, 1}, {12, 1}}},
        {5, {{4, 4}, {5, 4}, {6, 4}, {7, 4}, {9, 1}, {10, 1}, {12, 1}, {13, 1}}},
        {6, {{4, 1}, {5, 1}, {6, 4}, {7, 1}, {12, 1}}},
        {7, {{4, 2}, {5, 4}, {6, 1}, {7, 3}, {8, 1}, {10, 4}}},
        {8, {{4, 4}, {5, 2}, {6, 2}, {7, 2}, {8, 1}, {10, 4}}},
        {13, {{9, 2}}},
        {17, {{10, 3}, {7, 7}}},
        {18, {{10, 3}, {7, 6}}},
        {29, {{6, 4}}},
        {70, {{6, 4}}},
        {30, {{5, 4}}},
        {69, {{5, 4}}},
        {31, {{4, 4}}},
        {68, {{4, 4}}},
        {35, {{4, 1}}},
        {36, {{4, 2}}},
        {37, {{5, 2}}},
        {38, {{5, 1}}},
        {39, {{6, 1}}},
        {40, {{6, 2}}},
        {71, {{7, 5}, {4, 4}, {5, 4}, {6, 4}, {4, 3}, {10, 4}}},
        {73, {}},
        {74, {}},
    };
    return t;
}

}  // namespace

void score_extinction_groups(const std::vector<pseudo_translation_candidate>& pseudo, int listing_unit) {
    auto& s = extinction_analysis_module();
    for (auto& row : s.cond)
        for (auto& c : row) c.second_pass_factor = 1.0f;
    s.second_pass_wanted = 0;
    const reduction* chosen = nullptr;
    float strength = 0.0f;
    for (const auto& cand : pseudo) {
        if (cand.strength <= 0.16f || cand.strength <= strength) continue;
        for (const auto& r : reduction_table())
            if (r.type == cand.type) {
                chosen = &r;
                strength = cand.strength;
            }
    }
    if (chosen) {
        const float d = std::pow(1.0f - strength, 3.0f);
        for (auto [c, j] : chosen->cells)
            s.cond[static_cast<std::size_t>(c - 1)][static_cast<std::size_t>(j - 1)].second_pass_factor *= d;
        s.second_pass_wanted = chosen->cells.empty() ? 0 : 1;
    }
    s.results[0].clear();
    s.results[1].clear();
    s.result_count = 0;
    switch (s.laue_code) {
        case 8: fom_rhombohedral(listing_unit); break;
        case 7: fom_cubic(); break;
        case 6: fom_hexagonal(); break;
        case 5: fom_tetragonal(); break;
        case 4: fom_orthorhombic(); break;
        case 3: fom_monoclinic_c(); break;
        case 2: fom_monoclinic_b(); break;
        case 1: fom_monoclinic_a(); break;
        default: break;
    }
}

void extinction_analysis(const std::vector<absence_survey_reflection>& reflections,
                         const std::vector<SYMOP_TYPE>& operators,
                         const std::vector<pseudo_translation_candidate>& pseudo, int listing_unit,
                         int quiet_level) {
    accumulate_absence_statistics(reflections, operators);
    if (listing_unit > 0 && quiet_level == 0) print_absence_exceptions(listing_unit);
    score_extinction_groups(pseudo, listing_unit);
}

// ---------------------------------------------------------------------------
// Figures of merit
// ---------------------------------------------------------------------------

void sort_rows_by_key(std::vector<float>& v, int n, int len, int key) {
    if (n <= 1) return;
    const int col = key - 1;
    auto at = [&](int row) -> float& { return v[static_cast<std::size_t>((row - 1) * len + col)]; };
    for (int d = 2;; d *= 2) {
        const int g = std::max(1, n / d);
        bool exchanged = true;
        while (exchanged) {
            exchanged = false;
            for (int i = 1; i <= n - g; ++i)
                if (at(i) < at(i + g)) {
                    for (int q = 0; q < len; ++q)
                        std::swap(v[static_cast<std::size_t>((i - 1) * len + q)],
                                  v[static_cast<std::size_t>((i + g - 1) * len + q)]);
                    exchanged = true;
                }
        }
        if (n / d <= 1) break;
    }
}

namespace {

// Absence probabilities, one per (class, condition).
using prob_table = std::array<std::array<float, EXT_CONDITIONS>, EXT_CLASSES>;

const condition_statistics& st(int c, int j) {
    return extinction_analysis_module().cond[static_cast<std::size_t>(c - 1)][static_cast<std::size_t>(j - 1)];
}
float& at(prob_table& t, int c, int j) { return t[static_cast<std::size_t>(c - 1)][static_cast<std::size_t>(j - 1)]; }
float at(const prob_table& t, int c, int j) {
    return t[static_cast<std::size_t>(c - 1)][static_cast<std::size_t>(j - 1)];
}

float clamped_direct(int c, int j) { return 1.0f - std::min(0.9f, std::max(0.0f, st(c, j).e)); }
float floored_direct(int c, int j) { return std::max(0.1f, 1.0f - st(c, j).e); }

float few_reflections(int c, int j, float a) {
    const long n = std::lround(st(c, j).absent.nr);
    if (n <= 4) {
        const float t = static_cast<float>(4 - n) / 8.0f;
        a = a < 0.5f ? std::min(0.5f, a * std::exp(t)) : std::max(0.5f, a * std::exp(-t));
    }
    return a;
}
float few_reflections_adjust(int c, int j, float a) { return std::max(0.1f, few_reflections(c, j, a)); }

float statistical(int c, int j) {
    const auto& s = st(c, j);
    float h = std::min(0.9f, std::max(0.0f, s.absent.d));
    if (h >= 0.6f) {
        if (s.allowed.d > 3.5f * h) h = 0.5f;
        if (s.allowed.d > 4.0f * h) h = 0.4f;
    }
    return few_reflections_adjust(c, j, 1.0f - h);
}

float apply_violations(int c, int j, float a, float x) {
    const int v = st(c, j).violations;
    if (v > 0) return a * std::pow(0.5f, static_cast<float>(v <= 3 ? v : v + 1));
    if (x > 0.0f) {
        const float d = a - x;
        const float cap = d > 0.0f ? 0.5f + d : 0.5f + 0.5f * d;
        return std::min(1.0f, std::max(0.1f, std::min(a, cap)));
    }
    return a;
}

// Reference of a centring condition for the cap: its clamped direct value
// when it is violated, else 0.
float reference(int j) { return st(7, j).violations > 0 ? clamped_direct(7, j) : 0.0f; }

// One symbol of an entry table: lattice index and text, its number, the
// lattice-factor code (0 primitive, else a key of the routine's lattice
// factors) and per class the implied condition (0 = none).
struct entry {
    int lattice;
    std::string_view text;
    int number;
    int lattice_code;
    std::vector<std::pair<int, int>> classes;
};

struct factors {
    std::array<float, 9> lattice{};                 // by lattice code
    std::array<float, EXT_CLASSES + 1> none{};       // by class
    prob_table a{};
};

void rank_and_store(const std::vector<entry>& entries, const factors& f, int pass) {
    auto& s = extinction_analysis_module();
    const int n = static_cast<int>(entries.size());
    std::vector<float> rows(static_cast<std::size_t>(2 * n));
    for (int k = 1; k <= n; ++k) {
        const auto& e = entries[static_cast<std::size_t>(k - 1)];
        float fom = f.lattice[static_cast<std::size_t>(e.lattice_code)];
        for (auto [c, j] : e.classes) fom *= j == 0 ? f.none[static_cast<std::size_t>(c)] : at(f.a, c, j);
        rows[static_cast<std::size_t>(2 * (k - 1))] = std::max(0.0f, fom);
        rows[static_cast<std::size_t>(2 * (k - 1) + 1)] = static_cast<float>(k);
    }
    sort_rows_by_key(rows, n, 2, 1);
    auto& out = s.results[static_cast<std::size_t>(pass - 1)];
    out.clear();
    for (int r = 0; r < n && r < EXT_RESULTS; ++r) {
        const int k = static_cast<int>(rows[static_cast<std::size_t>(2 * r + 1)]);
        if (k < 1) continue;
        const auto& e = entries[static_cast<std::size_t>(k - 1)];
        std::string name = std::string(lattice_texts[static_cast<std::size_t>(e.lattice)]) + std::string(e.text);
        name.resize(20, ' ');
        out.push_back({name, rows[static_cast<std::size_t>(2 * r)], e.number});
    }
    s.result_count = static_cast<int>(out.size());
}

float max_of(const prob_table& a, int c, std::initializer_list<int> js) {
    float m = 0.0f;
    bool first = true;
    for (int j : js) {
        m = first ? at(a, c, j) : std::max(m, at(a, c, j));
        first = false;
    }
    return m;
}
float none_of(const prob_table& a, int c, std::initializer_list<int> js) {
    return std::max(0.1f, 1.0f - max_of(a, c, js));
}

// The second-pass values of a set of conditions: max(0.1, A x factor), or
// the plain product when `floor` is false.
void second_pass_values(prob_table& a, const std::vector<std::pair<int, int>>& cells, bool floor) {
    for (auto [c, j] : cells) {
        const float v = at(a, c, j) * st(c, j).second_pass_factor;
        at(a, c, j) = floor ? std::max(0.1f, v) : v;
    }
}

// ---- cubic ----------------------------------------------------------------

const std::vector<entry>& cubic_entries() {
    static const std::vector<entry> t = {
        {1, "_ _ _", 199, 0, {{1, 0}, {4, 0}, {10, 0}}},   {1, "21 _ _", 200, 0, {{1, 1}, {4, 0}, {10, 0}}},
        {1, "42 _ _", 201, 0, {{1, 1}, {4, 0}, {10, 0}}},  {1, "41 _ _", 202, 0, {{1, 2}, {4, 0}, {10, 0}}},
        {1, "_ _ n", 203, 0, {{1, 1}, {4, 0}, {10, 1}}},   {1, "a _ _", 204, 0, {{1, 1}, {4, 1}, {10, 0}}},
        {5, "a _ _", 210, 4, {{1, 1}, {4, 3}, {10, 1}}},   {1, "n _ _", 205, 0, {{1, 1}, {4, 4}, {10, 0}}},
        {5, "_ _ _", 207, 4, {{1, 1}, {4, 4}, {10, 1}}},   {1, "n _ n", 206, 0, {{1, 1}, {4, 4}, {10, 1}}},
        {5, "41 _ _", 208, 4, {{1, 2}, {4, 4}, {10, 1}}},  {5, "_ _ d", 209, 4, {{1, 2}, {4, 4}, {10, 2}}},
        {5, "a _ d", 211, 4, {{1, 2}, {4, 3}, {10, 2}}},   {6, "41 _ _", 213, 5, {{1, 2}, {4, 3}, {10, 4}}},
        {6, "_ _ c", 214, 5, {{1, 1}, {4, 3}, {10, 5}}},   {6, "d _ c", 216, 5, {{1, 2}, {4, 5}, {10, 5}}},
        {6, "_ _ _", 212, 5, {{1, 1}, {4, 3}, {10, 4}}},   {6, "d _ _", 215, 5, {{1, 2}, {4, 5}, {10, 4}}},
    };
    return t;
}

// ---- hexagonal ------------------------------------------------------------

const std::vector<entry>& hexagonal_entries() {
    static const std::vector<entry> t = {
        {1, "_ _ _", 185, 0, {{1, 0}, {9, 0}, {10, 0}}},      {1, "31 _ _", 186, 0, {{1, 3}, {9, 0}, {10, 0}}},
        {1, "63 _ _", 195, 0, {{1, 1}, {9, 0}, {10, 0}}},     {1, "62 _ _", 196, 0, {{1, 3}, {9, 0}, {10, 0}}},
        {1, "61 _ _", 197, 0, {{1, 4}, {9, 0}, {10, 0}}},     {1, "_ _ c", 187, 0, {{1, 1}, {9, 0}, {10, 1}}},
        {1, "_ c _", 188, 0, {{1, 1}, {9, 1}, {10, 0}}},      {1, "_ c c", 198, 0, {{1, 1}, {9, 1}, {10, 1}}},
        {7, "(obv) _ _", 189, 6, {{1, 3}, {9, 2}, {10, 3}}},  {7, "(obv) _ c", 190, 6, {{1, 4}, {9, 3}, {10, 3}}},
        {7, "(rev) _ _", 191, 7, {{1, 3}, {9, 4}, {10, 3}}},  {7, "(rev) _ c", 192, 7, {{1, 4}, {9, 5}, {10, 3}}},
    };
    return t;
}

// ---- tetragonal -----------------------------------------------------------

const std::vector<entry>& tetragonal_entries() {
    // Classes: 00l (1), 0k0 (2), 0kl (4), hk0 (6), hh0 (8), hhl (10).
    auto e = [](int lat, std::string_view text, int number, int l00, int k0, int kl, int hk, int hh0, int hhl) {
        return entry{lat, text, number, lat == 5 ? 4 : 0,
                     {{1, l00}, {2, k0}, {4, kl}, {6, hk}, {8, hh0}, {10, hhl}}};
    };
    static const std::vector<entry> t = {
        e(1, "_ _ _", 154, 0, 0, 0, 0, 0, 0),      e(1, "_ 21 _", 155, 0, 1, 0, 0, 0, 0),
        e(1, "42 _ _", 156, 1, 0, 0, 0, 0, 0),     e(1, "42 21 _", 157, 1, 1, 0, 0, 0, 0),
        e(1, "41 _ _", 158, 2, 0, 0, 0, 0, 0),     e(1, "41 21 _", 159, 2, 1, 0, 0, 0, 0),
        e(1, "_ _ c", 160, 1, 0, 0, 0, 0, 1),      e(1, "_ 21 c", 161, 1, 1, 0, 0, 0, 1),
        e(1, "_ b _", 162, 0, 1, 1, 0, 0, 0),      e(1, "_ b c", 163, 1, 1, 1, 0, 0, 1),
        e(1, "_ c _", 164, 1, 0, 2, 0, 0, 0),      e(1, "_ c c", 165, 1, 0, 2, 0, 0, 1),
        e(1, "_ n _", 166, 1, 1, 4, 0, 0, 0),      e(1, "_ n c", 167, 1, 1, 4, 0, 0, 1),
        e(1, "n _ _", 168, 0, 1, 0, 4, 0, 0),      e(1, "42/n _ _", 169, 1, 1, 0, 4, 0, 0),
        e(1, "n _ c", 170, 1, 1, 0, 4, 0, 1),      e(1, "n b _", 171, 0, 1, 1, 4, 0, 0),
        e(1, "n b c", 172, 1, 1, 1, 4, 0, 1),      e(1, "n c _", 173, 1, 1, 2, 4, 0, 0),
        e(1, "n c c", 174, 1, 1, 2, 4, 0, 1),      e(1, "n n _", 175, 1, 1, 4, 4, 0, 0),
        e(1, "n n c", 176, 1, 1, 4, 4, 0, 1),      e(5, "_ _ _", 177, 1, 1, 4, 4, 0, 1),
        e(5, "41 _ _", 178, 2, 1, 4, 4, 0, 1),     e(5, "_ _ d", 179, 2, 1, 4, 4, 1, 2),
        e(5, "_ c _", 180, 1, 1, 3, 4, 0, 1),      e(5, "_ c d", 181, 2, 1, 3, 4, 1, 2),
        e(5, "41/a _ _", 182, 2, 1, 4, 3, 0, 1),   e(5, "a _ d", 183, 2, 1, 4, 3, 1, 2),
        e(5, "a c d", 184, 2, 1, 3, 3, 1, 2),
    };
    return t;
}

// ---- monoclinic -------------------------------------------------------------

// Unique axis u (1 a, 2 b, 3 c): axial class, zone class, the three
// centrings (lattice index, hkl condition) and the zone conditions they cap.
struct monoclinic_setup {
    int axial, zone;
    std::array<int, 3> lattice;    // lattice indices of the centrings
    std::array<int, 3> centring;   // hkl conditions
    int number_offset;
    bool primitive_before_violations;
};

std::vector<entry> monoclinic_entries(int u) {
    static constexpr std::array<std::array<std::string_view, 14>, 3> texts = {{
        {"_ 1 1", "21 1 1", "b 1 1", "21/b 1 1", "c 1 1", "21/c 1 1", "n 1 1", "21/n 1 1", "_ 1 1", "n 1 1",
         "_ 1 1", "b 1 1", "_ 1 1", "c 1 1"},
        {"1 _ 1", "1 21 1", "1 a 1", "1 21/a 1", "1 c 1", "1 21/c 1", "1 n 1", "1 21/n 1", "1 _ 1", "1 c 1",
         "1 _ 1", "1 n 1", "1 _ 1", "1 a 1"},
        {"1 1 _", "1 1 21", "1 1 a", "1 1 21/a", "1 1 b", "1 1 21/b", "1 1 n", "1 1 21/n", "1 1 _", "1 1 n",
         "1 1 _", "1 1 a", "1 1 _", "1 1 b"},
    }};
    // Lattices of entries 9..14 and their lattice codes (the hkl condition).
    static constexpr std::array<std::array<int, 6>, 3> lat = {{{4, 4, 3, 3, 5, 5}, {4, 4, 2, 2, 5, 5}, {3, 3, 2, 2, 5, 5}}};
    static constexpr std::array<std::array<int, 6>, 3> code = {{{1, 1, 3, 3, 4, 4}, {1, 1, 2, 2, 4, 4}, {3, 3, 2, 2, 4, 4}}};
    // Zone condition of entries 1..14 (0 none): the glide, then the centred ones.
    static constexpr std::array<int, 14> zone = {0, 0, 1, 1, 2, 2, 4, 4, 1, 3, 2, 3, 4, 3};
    static constexpr std::array<int, 14> axial = {0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1};
    static constexpr std::array<int, 3> axial_class = {3, 2, 1}, zone_class = {4, 5, 6};
    const auto uu = static_cast<std::size_t>(u - 1);
    std::vector<entry> t;
    for (std::size_t k = 0; k < 14; ++k) {
        const int lattice = k < 8 ? 1 : lat[uu][k - 8];
        const int lcode = k < 8 ? 0 : code[uu][k - 8];
        t.push_back({lattice, texts[uu][k], 14 * (u - 1) + static_cast<int>(k) + 1, lcode,
                     {{axial_class[uu], axial[k]}, {zone_class[uu], zone[k]}}});
    }
    return t;
}

void fom_monoclinic(int u) {
    auto& s = extinction_analysis_module();
    // Axial class and zone; centrings in the order of the zone conditions 1, 2, 4 they cap.
    static constexpr std::array<int, 3> axial_class = {3, 2, 1}, zone_class = {4, 5, 6};
    static constexpr std::array<std::array<int, 3>, 3> caps = {{{1, 3, 4}, {1, 2, 4}, {3, 2, 4}}};
    const auto uu = static_cast<std::size_t>(u - 1);
    const int ax = axial_class[uu], z = zone_class[uu];
    const auto& cp = caps[uu];
    factors f;
    at(f.a, ax, 1) = apply_violations(ax, 1, statistical(ax, 1), 0.0f);
    const std::array<int, 3> zone_conds = {1, 2, 4};
    for (std::size_t q = 0; q < 3; ++q)
        at(f.a, z, zone_conds[q]) = apply_violations(z, zone_conds[q], clamped_direct(z, zone_conds[q]),
                                                     reference(cp[q]));
    at(f.a, z, 3) = apply_violations(z, 3, clamped_direct(z, 3), 0.0f);
    float before = 0.0f;
    for (int c : cp) {
        at(f.a, 7, c) = apply_violations(7, c, clamped_direct(7, c), 0.0f);
        before = std::max(before, clamped_direct(7, c));
    }
    auto fill = [&](factors& g, bool second) {
        float after = std::max({at(g.a, 7, cp[0]), at(g.a, 7, cp[1]), at(g.a, 7, cp[2])});
        const float prim_src = (u == 2 || second) ? after : before;
        if (second) {
            g.lattice[0] = 1.0f - prim_src;
            g.none[static_cast<std::size_t>(ax)] = 1.0f - at(g.a, ax, 1);
            g.none[static_cast<std::size_t>(z)] = 1.0f - max_of(g.a, z, {1, 2, 4});
        } else {
            g.lattice[0] = std::max(0.1f, 1.0f - prim_src);
            g.none[static_cast<std::size_t>(ax)] = none_of(g.a, ax, {1});
            g.none[static_cast<std::size_t>(z)] = none_of(g.a, z, {1, 2, 4});
        }
        for (int c : cp) g.lattice[static_cast<std::size_t>(c)] = at(g.a, 7, c);
    };
    fill(f, false);
    const auto entries = monoclinic_entries(u);
    rank_and_store(entries, f, 1);
    if (s.second_pass_wanted == 0) return;
    factors g = f;
    second_pass_values(g.a, {{ax, 1}, {z, 1}, {z, 2}, {z, 3}, {z, 4}, {7, cp[0]}, {7, cp[1]}, {7, cp[2]}}, false);
    fill(g, true);
    rank_and_store(entries, g, 2);
}

// ---- orthorhombic ----------------------------------------------------------

std::vector<entry> orthorhombic_entries() {
    static constexpr std::array<std::string_view, 71> primitive = {
        "_ _ _", "_ _ 21", "_ 21 _", "_ 21 21", "21 _ _", "21 _ 21", "21 21 _", "21 21 21", "_ _ a", "_ _ b",
        "_ _ n", "_ a _",  "_ a a",  "_ a b",   "_ a n",  "_ c _",   "_ c a",   "_ c b",    "_ c n", "_ n _",
        "_ n a", "_ n b",  "_ n n",  "b _ _",   "b _ a",  "b _ b",   "b _ n",   "b a _",    "b a a", "b a b",
        "b a n", "b c _",  "b c a",  "b c b",   "b c n",  "b n _",   "b n a",   "b n b",    "b n n", "c _ _",
        "c _ a", "c _ b",  "c _ n",  "c a _",   "c a a",  "c a b",   "c a n",   "c c _",    "c c a", "c c b",
        "c c n", "c n _",  "c n a",  "c n b",   "c n n",  "n _ _",   "n _ a",   "n _ b",    "n _ n", "n a _",
        "n a a", "n a b",  "n a n",  "n c _",   "n c a",  "n c b",   "n c n",   "n n _",    "n n a", "n n b",
        "n n n"};
    std::vector<entry> t;
    for (std::size_t k = 0; k < primitive.size(); ++k) {
        const std::string_view text = primitive[k];
        std::array<std::string, 3> tok;
        std::size_t p = 0, q = 0;
        for (char ch : text) {
            if (ch == ' ') ++q;
            else tok[q] += ch;
        }
        (void)p;
        auto letter = [&](int d) { return tok[static_cast<std::size_t>(d)]; };
        const std::string x = letter(0), y = letter(1), zz = letter(2);
        const int kl = x == "b" ? 1 : x == "c" ? 2 : x == "n" ? 4 : 0;
        const int h0l = y == "a" ? 1 : y == "c" ? 2 : y == "n" ? 4 : 0;
        const int hk0 = zz == "a" ? 1 : zz == "b" ? 2 : zz == "n" ? 4 : 0;
        const int h00 = (x == "21" || y == "a" || y == "n" || zz == "a" || zz == "n") ? 1 : 0;
        const int k00 = (y == "21" || x == "b" || x == "n" || zz == "b" || zz == "n") ? 1 : 0;
        const int l00 = (zz == "21" || x == "c" || x == "n" || y == "c" || y == "n") ? 1 : 0;
        t.push_back({1, text, 43 + static_cast<int>(k), 0,
                     {{3, h00}, {2, k00}, {1, l00}, {4, kl}, {5, h0l}, {6, hk0}}});
    }
    // Centred entries: lattice, text, then h00, 0k0, 00l, 0kl, h0l, hk0.
    struct c_entry {
        int lat;
        std::string_view text;
        std::array<int, 6> cond;
    };
    static constexpr std::array<c_entry, 40> centred = {{
        {4, "_ _ _", {1, 1, 0, 1, 1, 4}},     {4, "_ _ 21", {1, 1, 1, 1, 1, 4}},   {4, "_ _ (ab)", {1, 1, 0, 1, 1, 3}},
        {4, "_ c _", {1, 1, 1, 1, 3, 4}},     {4, "_ c (ab)", {1, 1, 1, 1, 3, 3}}, {4, "c _ _", {1, 1, 1, 3, 1, 4}},
        {4, "c _ (ab)", {1, 1, 1, 3, 1, 3}},  {4, "c c _", {1, 1, 1, 3, 3, 4}},   {4, "c c (ab)", {1, 1, 1, 3, 3, 3}},
        {3, "_ _ _", {1, 0, 1, 2, 4, 1}},     {3, "_ 21 _", {1, 1, 1, 2, 4, 1}},  {3, "_ _ b", {1, 1, 1, 2, 4, 3}},
        {3, "_ (ac) _", {1, 0, 1, 2, 3, 1}},  {3, "_ (ac) b", {1, 1, 1, 2, 3, 3}}, {3, "b _ _", {1, 1, 1, 3, 4, 1}},
        {3, "b _ b", {1, 1, 1, 3, 4, 3}},     {3, "b (ac) _", {1, 1, 1, 3, 3, 1}}, {3, "b (ac) b", {1, 1, 1, 3, 3, 3}},
        {2, "_ _ _", {0, 1, 1, 4, 2, 2}},     {2, "21 _ _", {1, 1, 1, 4, 2, 2}},  {2, "_ _ a", {1, 1, 1, 4, 2, 3}},
        {2, "_ a _", {1, 1, 1, 4, 3, 2}},     {2, "_ a a", {1, 1, 1, 4, 3, 3}},   {2, "(bc) _ _", {0, 1, 1, 3, 2, 2}},
        {2, "(bc) _ a", {1, 1, 1, 3, 2, 3}},  {2, "(bc) a _", {1, 1, 1, 3, 3, 2}}, {2, "(bc) a a", {1, 1, 1, 3, 3, 3}},
        {5, "_ _ _", {1, 1, 1, 4, 4, 4}},     {5, "_ _ (ab)", {1, 1, 1, 4, 4, 3}}, {5, "_ (ac) _", {1, 1, 1, 4, 3, 4}},
        {5, "_ c b", {1, 1, 1, 4, 3, 3}},     {5, "(bc) _ _", {1, 1, 1, 3, 4, 4}}, {5, "c _ a", {1, 1, 1, 3, 4, 3}},
        {5, "b a _", {1, 1, 1, 3, 3, 4}},     {5, "b c a", {1, 1, 1, 3, 3, 3}},   {6, "_ _ _", {1, 1, 1, 4, 4, 4}},
        {6, "_ d d", {2, 2, 2, 3, 5, 5}},     {6, "d _ d", {2, 2, 2, 5, 3, 5}},   {6, "d d _", {2, 2, 2, 5, 5, 3}},
        {6, "d d d", {2, 2, 2, 5, 5, 5}},
    }};
    for (std::size_t k = 0; k < centred.size(); ++k) {
        const auto& c = centred[k];
        const auto& q = c.cond;
        t.push_back({c.lat, c.text, 114 + static_cast<int>(k), c.lat,
                     {{3, q[0]}, {2, q[1]}, {1, q[2]}, {4, q[3]}, {5, q[4]}, {6, q[5]}}});
    }
    return t;
}

}  // namespace

void fom_cubic() {
    auto& s = extinction_analysis_module();
    factors f;
    at(f.a, 7, 4) = apply_violations(7, 4, clamped_direct(7, 4), 0.0f);
    at(f.a, 7, 5) = apply_violations(7, 5, clamped_direct(7, 5), 0.0f);
    for (int j : {1, 2}) at(f.a, 1, j) = apply_violations(1, j, statistical(1, j), 0.0f);
    for (auto [c, j] : std::initializer_list<std::pair<int, int>>{{4, 1}, {4, 3}, {4, 4}, {10, 1}, {10, 2}, {10, 4}, {10, 5}})
        at(f.a, c, j) = std::max(0.1f, apply_violations(c, j, floored_direct(c, j), 0.0f));
    at(f.a, 4, 5) = std::max(0.1f, apply_violations(4, 5, few_reflections_adjust(4, 5, floored_direct(4, 5)), 0.0f));
    auto fill = [](factors& g) {
        g.lattice[0] = std::max(0.1f, 1.0f - std::max(at(g.a, 7, 4), at(g.a, 7, 5)));
        g.lattice[4] = at(g.a, 7, 4);
        g.lattice[5] = at(g.a, 7, 5);
        g.none[1] = none_of(g.a, 1, {1, 2});
        g.none[4] = none_of(g.a, 4, {4, 1});
        g.none[10] = none_of(g.a, 10, {1});
    };
    fill(f);
    rank_and_store(cubic_entries(), f, 1);
    if (s.second_pass_wanted == 0) return;
    factors g = f;
    second_pass_values(g.a, {{7, 4}, {7, 5}, {1, 1}, {1, 2}, {4, 1}, {4, 3}, {4, 4}, {4, 5}, {10, 1}, {10, 2}, {10, 4}, {10, 5}},
                       true);
    fill(g);
    rank_and_store(cubic_entries(), g, 2);
}

void fom_hexagonal() {
    auto& s = extinction_analysis_module();
    factors f;
    for (int j : {1, 3, 4}) at(f.a, 1, j) = apply_violations(1, j, statistical(1, j), 0.0f);
    for (auto [c, j] : std::initializer_list<std::pair<int, int>>{
             {7, 6}, {7, 7}, {9, 1}, {9, 2}, {9, 3}, {9, 4}, {9, 5}, {10, 1}, {10, 3}})
        at(f.a, c, j) = apply_violations(c, j, clamped_direct(c, j), 0.0f);
    auto fill = [](factors& g) {
        g.lattice[0] = std::max(0.1f, 1.0f - std::max(at(g.a, 7, 6), at(g.a, 7, 7)));
        g.lattice[6] = at(g.a, 7, 6);
        g.lattice[7] = at(g.a, 7, 7);
        g.none[1] = none_of(g.a, 1, {1, 3, 4});
        g.none[9] = none_of(g.a, 9, {1});
        g.none[10] = none_of(g.a, 10, {1});
    };
    fill(f);
    rank_and_store(hexagonal_entries(), f, 1);
    if (s.second_pass_wanted == 0) return;
    factors g = f;
    second_pass_values(g.a, {{1, 1}, {1, 3}, {1, 4}, {7, 6}, {7, 7}, {9, 1}, {9, 2}, {9, 3}, {9, 4}, {9, 5}, {10, 1}, {10, 3}},
                       true);
    fill(g);
    rank_and_store(hexagonal_entries(), g, 2);
}

void fom_tetragonal() {
    auto& s = extinction_analysis_module();
    factors f;
    for (auto [c, j] : std::initializer_list<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {8, 1}})
        at(f.a, c, j) = apply_violations(c, j, statistical(c, j), 0.0f);
    for (auto [c, j] : std::initializer_list<std::pair<int, int>>{
             {4, 1}, {4, 2}, {4, 3}, {4, 4}, {6, 3}, {6, 4}, {10, 1}, {10, 2}, {7, 4}})
        at(f.a, c, j) = apply_violations(c, j, clamped_direct(c, j), 0.0f);
    auto fill = [](factors& g, const prob_table& plain) {
        g.lattice[0] = std::max(0.1f, 1.0f - at(g.a, 7, 4));
        g.lattice[4] = at(g.a, 7, 4);
        g.none[1] = none_of(plain, 1, {1, 2});
        g.none[2] = none_of(g.a, 2, {1});
        g.none[4] = none_of(plain, 4, {1, 2, 4});
        g.none[6] = none_of(plain, 6, {4});
        g.none[8] = none_of(g.a, 8, {1});
        g.none[10] = none_of(plain, 10, {1});
    };
    fill(f, f.a);
    rank_and_store(tetragonal_entries(), f, 1);
    if (s.second_pass_wanted == 0) return;
    const std::vector<std::pair<int, int>> cells = {{1, 1}, {1, 2}, {2, 1}, {8, 1}, {4, 1}, {4, 2}, {4, 3},
                                                    {4, 4}, {6, 3}, {6, 4}, {10, 1}, {10, 2}, {7, 4}};
    factors g = f;
    prob_table plain = f.a;
    second_pass_values(plain, cells, false);
    second_pass_values(g.a, cells, true);
    fill(g, plain);
    rank_and_store(tetragonal_entries(), g, 2);
}

void fom_orthorhombic() {
    auto& s = extinction_analysis_module();
    factors f;
    for (int c : {1, 2, 3})
        for (int j : {1, 2})
            at(f.a, c, j) = std::max(0.1f, apply_violations(c, j, statistical(c, j), 0.0f));
    // Centrings: C 1, A 2, B 3, I 4, F 5 of hkl.
    for (int j = 1; j <= 5; ++j) at(f.a, 7, j) = apply_violations(7, j, clamped_direct(7, j), 0.0f);
    const float rc = reference(1), ra = reference(2), rb = reference(3), ri = reference(4), rf = reference(5);
    struct cap {
        int c, j;
        float x;
    };
    const std::array<cap, 15> zones = {{{4, 1, std::max(rc, rf)},
                                        {4, 2, std::max(rb, rf)},
                                        {4, 3, 0.0f},
                                        {4, 4, std::max({ra, ri, rf})},
                                        {4, 5, 0.0f},
                                        {5, 1, std::max(rc, rf)},
                                        {5, 2, std::max(ra, rf)},
                                        {5, 3, 0.0f},
                                        {5, 4, std::max({rb, ri, rf})},
                                        {5, 5, 0.0f},
                                        {6, 1, std::max(rb, rf)},
                                        {6, 2, std::max(ra, rf)},
                                        {6, 3, 0.0f},
                                        {6, 4, std::max({rc, ri, rf})},
                                        {6, 5, 0.0f}}};
    for (const auto& z : zones) at(f.a, z.c, z.j) = std::max(0.1f, apply_violations(z.c, z.j, clamped_direct(z.c, z.j), z.x));
    auto fill = [](factors& g, const std::array<float, 6>& cen) {
        const float aa = cen[2], ab = cen[3], ac = cen[1];
        const float xa = aa * (1 - ab) * (1 - ac), xb = (1 - aa) * ab * (1 - ac), xc = (1 - aa) * (1 - ab) * ac;
        const float xf = (aa <= 0.35f || ab <= 0.35f || ac <= 0.35f) ? std::min({aa, ab, ac}) : cen[5] + xa * xb * xc;
        g.lattice[2] = std::max(0.1f, xa);
        g.lattice[3] = std::max(0.1f, xb);
        g.lattice[4] = std::max(0.1f, xc);
        g.lattice[5] = std::max(0.1f, cen[4]);
        g.lattice[6] = std::max(0.1f, xf);
        g.lattice[0] = std::max(0.1f, 1.0f - std::max({g.lattice[2], g.lattice[3], g.lattice[4], g.lattice[5], g.lattice[6]}));
        for (int c : {1, 2, 3}) g.none[static_cast<std::size_t>(c)] = none_of(g.a, c, {1});
        for (int c : {4, 5, 6}) g.none[static_cast<std::size_t>(c)] = none_of(g.a, c, {1, 2, 4});
    };
    // Lattice codes of the entries are the lattice indices: 2 A, 3 B, 4 C, 5 I, 6 F.
    std::array<float, 6> cen = {0, at(f.a, 7, 1), at(f.a, 7, 2), at(f.a, 7, 3), at(f.a, 7, 4), at(f.a, 7, 5)};
    fill(f, cen);
    const auto entries = orthorhombic_entries();
    rank_and_store(entries, f, 1);
    if (s.second_pass_wanted == 0) return;
    factors g = f;
    std::vector<std::pair<int, int>> cells;
    for (int c : {1, 2, 3})
        for (int j : {1, 2}) cells.push_back({c, j});
    for (int c : {4, 5, 6})
        for (int j = 1; j <= 5; ++j) cells.push_back({c, j});
    second_pass_values(g.a, cells, true);
    for (int j = 1; j <= 5; ++j) cen[static_cast<std::size_t>(j)] *= st(7, j).second_pass_factor;
    fill(g, cen);
    rank_and_store(entries, g, 2);
}

void fom_monoclinic_a() { fom_monoclinic(1); }
void fom_monoclinic_b() { fom_monoclinic(2); }
void fom_monoclinic_c() { fom_monoclinic(3); }

void fom_rhombohedral(int unit) {
    auto& s = extinction_analysis_module();
    float a1 = statistical(11, 1);
    a1 = apply_violations(11, 1, a1, 0.0f);
    float a2 = apply_violations(10, 1, 1.0f - st(10, 1).e, 0.0f);
    a2 = std::max(0.1f, a2);
    std::array<std::pair<float, int>, 2> rows = {
        {{std::max(0.0f, std::max(0.1f, 1.0f - a1) * std::max(0.1f, 1.0f - a2)), 193},
         {std::max(0.0f, a1 * a2), 194}}};
    if (rows[0].first < rows[1].first) std::swap(rows[0], rows[1]);
    if (unit > 0) {
        fio::write_line(unit, "");
        fio::write_line(unit, " Extinction Group    Fig.Mer    ");
    }
    auto& out = s.results[0];
    out.clear();
    for (const auto& [fom, number] : rows) {
        const std::string text = number == 193 ? "_ _" : "_ c";
        if (unit > 0) fio::write_line(unit, fio::format("(10X,A,A,F9.3)", {std::string(" R "), text, fom}));
        std::string name = " R " + text;
        name.resize(20, ' ');
        out.push_back({name, fom, number});
    }
    if (unit > 0) fio::write_line(unit, " ");
    s.result_count = 2;
}

std::vector<extinction_entry_info> extinction_entries_of_code(int code) {
    std::vector<entry> e;
    switch (code) {
        case 1:
        case 2:
        case 3: e = monoclinic_entries(code); break;
        case 4: e = orthorhombic_entries(); break;
        case 5: e = tetragonal_entries(); break;
        case 6: e = hexagonal_entries(); break;
        case 7: e = cubic_entries(); break;
        case 8: return {{7, "_ _", 193}, {7, "_ c", 194}};
        default: return {{1, "_", 217}};
    }
    std::vector<extinction_entry_info> out;
    for (const auto& x : e) out.push_back({x.lattice, std::string(x.text), x.number});
    return out;
}

}  // namespace zarn
