// Reflection lists: records and project section, overlap runs, sorting and
// groups, geometry, generation against gemmi, angle factors, listings and
// hkl files, E values.
#include "crystal/reflection_type_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "common/test_support.h"
#include "crystal/elements.h"
#include "crystal/unit_cell.h"

using namespace zarn;

namespace {

SPACEG_TYPE group_of(const std::string& symbol) {
    spginfom_state& s = spginfom_module();
    if (!s.loaded) {
        ERROR_TYPE e;
        check_syminfo_exists(zarn::testing::support_dir() / "syminfo.lib", e);
        read_syminfo(e);
        EXPECT_FALSE(e.error) << e.message;
    }
    SPACEG_TYPE g = make_space_group_by_symbol(symbol);
    EXPECT_TRUE(g.defined) << symbol;
    return g;
}

REFLECTION_TYPE refl(int h, int k, int l, float tt, float width = 0.01f) {
    REFLECTION_TYPE r;
    r.h = h;
    r.k = k;
    r.l = l;
    r.two_theta[0] = tt;
    r.width[0] = width;
    return r;
}

reflection_list list_of(std::initializer_list<REFLECTION_TYPE> rs) {
    return reflection_list(std::vector<REFLECTION_TYPE>(rs));
}

reflection_list at_positions(std::initializer_list<float> tts, float width) {
    reflection_list l;
    for (float t : tts) {
        l.values().push_back(refl(1, 0, 0, t, width));
    }
    if (!l.values().empty()) l = reflection_list(l.values());
    return l;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records, list operations and the project section
// ---------------------------------------------------------------------------

TEST(ReflectionList, AllocateResizeAndAssign) {
    reflection_list l;
    EXPECT_EQ(reflection_list_size(l), 0);
    reflection_list_resize(l, 5);
    for (int i = 1; i <= 5; ++i) l(i).h = i;
    reflection_list_resize(l, 8);
    ASSERT_EQ(l.size(), 8);
    EXPECT_EQ(l(5).h, 5);
    const REFLECTION_TYPE& d = l(7);
    EXPECT_EQ(d.multiplicity, 1);
    EXPECT_EQ(d.phase_code, 13);
    EXPECT_FLOAT_EQ(d.lp[1], 1.0f);
    EXPECT_FLOAT_EQ(d.width[0], 0.01f);
    EXPECT_FLOAT_EQ(d.range_widths, 20.0f);
    EXPECT_FLOAT_EQ(d.range_scale, 1.0f);
    reflection_list_resize(l, 3);
    ASSERT_EQ(l.size(), 3);
    EXPECT_EQ(l(3).h, 3);

    reflection_list_allocate(l, 3);  // same size: contents kept
    EXPECT_EQ(l(2).h, 2);
    reflection_list_allocate(l, 4);  // other size: defaults
    EXPECT_EQ(l(2).h, 0);

    reflection_list_resize(l, 6, false);
    EXPECT_EQ(l.size(), 6);
    reflection_list_resize(l, 0);
    EXPECT_FALSE(l.allocated());
    reflection_list_resize(l, -3);
    EXPECT_TRUE(l.allocated());
    EXPECT_EQ(l.size(), 0);

    reflection_list src = list_of({refl(1, 2, 3, 10.0f)}), tgt;
    reflection_list_assign(tgt, src);
    EXPECT_EQ(tgt.size(), 1);
    EXPECT_EQ(tgt(1).l, 3);
    reflection_list absent;
    reflection_list_assign(tgt, absent);
    EXPECT_FALSE(tgt.allocated());
}

TEST(ReflectionList, ProjectSectionRoundTripAndDamage) {
    const auto dir = zarn::testing::fresh_temp_dir("refl_section");
    reflection_list l = list_of({refl(1, 0, 0, 10.0f), refl(-2, 3, 4, 20.0f)});
    l(2).f_calc = 12.5f;
    l(2).phase_code = 7;
    l(2).mark = -1;
    reflection_list absent;
    {
        fio::record_writer w;
        ASSERT_TRUE(w.open(dir / "p.bin"));
        reflection_list_write(w, l);
        reflection_list_write(w, absent);
        ASSERT_TRUE(w.close());
    }
    fio::record_reader r;
    ASSERT_TRUE(r.open(dir / "p.bin"));
    reflection_list back;
    ERROR_TYPE st;
    reflection_list_read(r, back, st);
    ASSERT_FALSE(st.error);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(std::memcmp(back.values().data(), l.values().data(), 2 * REFLECTION_RECORD_BYTES), 0);
    reflection_list kept = list_of({refl(5, 5, 5, 1.0f)});
    reflection_list_read(r, kept, st);  // a count of 0 leaves the list alone
    EXPECT_FALSE(st.error);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept(1).h, 5);

    // A second record shorter than the count says.
    {
        fio::record_writer w;
        ASSERT_TRUE(w.open(dir / "bad.bin"));
        w.put(std::int32_t{3});
        w.end_record();
        w.put_bytes(l.values().data(), 2 * REFLECTION_RECORD_BYTES);
        w.end_record();
        ASSERT_TRUE(w.close());
    }
    fio::record_reader rb;
    ASSERT_TRUE(rb.open(dir / "bad.bin"));
    reflection_list_read(rb, back, st);
    EXPECT_TRUE(st.error);
    EXPECT_EQ(st.message, "Error on reading reflections");

    // A damaged count far beyond the record: refused before any allocation,
    // and the list the caller holds is left as it was.
    {
        fio::record_writer w;
        ASSERT_TRUE(w.open(dir / "huge.bin"));
        w.put(std::int32_t{2147483647});
        w.end_record();
        w.put_bytes(l.values().data(), 2 * REFLECTION_RECORD_BYTES);
        w.end_record();
        ASSERT_TRUE(w.close());
    }
    fio::record_reader rh;
    ASSERT_TRUE(rh.open(dir / "huge.bin"));
    reflection_list_read(rh, kept, st);
    EXPECT_TRUE(st.error);
    EXPECT_EQ(st.message, "Error on reading reflections");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept(1).h, 5);

    // A reference phase whose packed word (phase x 32 + code) overflows 32
    // bits is refused, and the list is left as it was.
    reflection_list damaged = l;
    damaged(2).phase_ref = 536870912;
    {
        fio::record_writer w;
        ASSERT_TRUE(w.open(dir / "phase.bin"));
        reflection_list_write(w, damaged);
        ASSERT_TRUE(w.close());
    }
    fio::record_reader rp;
    ASSERT_TRUE(rp.open(dir / "phase.bin"));
    reflection_list_read(rp, kept, st);
    EXPECT_TRUE(st.error);
    EXPECT_EQ(st.message, "Error on reading reflections");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept(1).h, 5);
}

TEST(ReflectionList, OverlapRunsAndIsolatedReflections) {
    struct Case {
        std::vector<float> tt;
        std::vector<std::int32_t> marks;
    };
    const std::vector<Case> cases = {
        {{10.0f, 10.005f, 10.009f, 11.0f}, {3, 0, 0, 1}},
        {{10.0f, 10.007f, 10.012f}, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        reflection_list l;
        for (float t : c.tt) l.values().push_back(refl(1, 0, 0, t));
        l = reflection_list(l.values());
        std::vector<std::int32_t> m(c.tt.size());
        mark_reflection_overlap_runs(l, 0.6f, m);
        EXPECT_EQ(m, c.marks);
    }
    // Runs of 1, 2, 3 and 1 reflections: the run of three goes.
    reflection_list l = at_positions({5.0f, 6.0f, 6.004f, 7.0f, 7.004f, 7.008f, 8.0f}, 0.01f);
    for (int i = 1; i <= l.size(); ++i) l(i).h = i;
    keep_isolated_reflections(l, 3);
    ASSERT_EQ(l.size(), 4);
    EXPECT_EQ(l(1).h, 1);
    EXPECT_EQ(l(2).h, 2);
    EXPECT_EQ(l(3).h, 3);
    EXPECT_EQ(l(4).h, 7);
}

TEST(ReflectionList, SortByKeys) {
    reflection_list l = list_of({refl(1, 0, 0, 30.0f), refl(2, 0, 0, 10.0f), refl(3, 0, 0, 20.0f)});
    std::vector<float> v{1.0f, 3.0f, 2.0f};
    std::vector<std::int32_t> order(3, -7);
    sort_reflections_by(l, 2, v, order);
    EXPECT_EQ(v, (std::vector<float>{3.0f, 2.0f, 1.0f}));
    EXPECT_EQ(order, (std::vector<std::int32_t>{2, 3, 1}));
    EXPECT_EQ(l(1).h, 2);

    sort_reflections_by(l, 4, v, order);  // unknown key: nothing changes
    EXPECT_EQ(order, (std::vector<std::int32_t>{2, 3, 1}));

    sort_reflections_by(l, 1, v, order);
    EXPECT_EQ(l(1).h, 2);
    EXPECT_EQ(l(2).h, 3);
    EXPECT_EQ(l(3).h, 1);
    EXPECT_EQ(v, (std::vector<float>{3.0f, 2.0f, 1.0f}));

    for (int i = 1; i <= 3; ++i) l(i).stol2 = static_cast<float>(4 - i);
    std::vector<float> untouched{9.0f, 8.0f, 7.0f};
    sort_reflections_by(l, 3, untouched);
    EXPECT_EQ(l(1).h, 1);
    EXPECT_EQ(untouched, (std::vector<float>{9.0f, 8.0f, 7.0f}));
}

TEST(ReflectionList, OverlapGroupsAndSums) {
    reflection_list l = at_positions({10.0f, 10.125f, 10.375f, 12.0f}, 0.5f);
    group_list g;
    group_reflections(l, g, 0.5f);
    ASSERT_EQ(g.size(), 2);
    EXPECT_EQ(g(1).member_count, 3);
    EXPECT_EQ(g(1).members.values(), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(g(2).members.values(), (std::vector<std::int32_t>{4}));
    EXPECT_EQ(find_reflection_group(2, g), 1);
    EXPECT_EQ(find_reflection_group(4, g), 2);

    reflection_list chain = at_positions({10.0f, 10.25f, 10.5f, 10.75f}, 0.5f);
    group_reflections(chain, g, 0.5f);
    ASSERT_EQ(g.size(), 1);
    EXPECT_EQ(g(1).member_count, 4);

    reflection_list apart = at_positions({10.0f, 11.0f, 12.0f}, 0.01f);
    group_reflections(apart, g, 0.6f, 2);
    EXPECT_TRUE(g.allocated());
    EXPECT_EQ(g.size(), 0);

    reflection_list one = list_of({refl(1, 0, 0, 10.0f)});
    one(1).multiplicity = 6;
    one(1).lp[0] = 2.5f;
    one(1).f_obs = 10.0f;
    one(1).f_calc = 2.0f;
    group_reflections(one, g);
    ASSERT_EQ(g.size(), 1);
    EXPECT_FLOAT_EQ(g(1).obs_intensity, 1500.0f);
    EXPECT_FLOAT_EQ(g(1).calc_intensity, 60.0f);
    one(1).f_obs = 1.0f;
    one(1).f_calc = 4.0f;
    sum_over_reflection_groups(one, g, 2);
    EXPECT_FLOAT_EQ(g(1).obs_intensity, 1500.0f);
    EXPECT_FLOAT_EQ(g(1).calc_intensity, 240.0f);
    sum_over_reflection_groups(one, g);
    EXPECT_FLOAT_EQ(g(1).obs_intensity, 15.0f);
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

TEST(ReflectionGeometry, SpacingsAndTwoTheta) {
    EXPECT_FLOAT_EQ(inverse_d_spacing({1, 1, 1, 0, 0, 0}, 1, 2, 2), 3.0f);
    reflection_list l = list_of({refl(1, 0, 0, 0.0f)});
    const float w[2] = {1.5406f, 1.5444f};
    reflection_list_two_theta(l, {10, 10, 10, 90, 90, 90}, w);
    EXPECT_FLOAT_EQ(l(1).stol2, 0.0025f);
    EXPECT_NEAR(l(1).two_theta[0], 8.8357f, 2e-4f);
    EXPECT_NEAR(l(1).two_theta[1], 2.0 * std::asin(1.5444 * 0.05) * 180.0 / M_PI, 2e-4);
    EXPECT_NEAR(l(1).reflection_half_inv_root(), 10.0f, 1e-5f);
}

TEST(ReflectionGeometry, LorentzPolarisationDerivativeMatchesDifferences) {
    auto lp = [](double tt, double p) {
        const double th = tt * M_PI / 360.0;
        return (1 + p * std::pow(std::cos(2 * th), 2)) / (std::pow(std::sin(th), 2) * std::cos(th));
    };
    EXPECT_NEAR(lp_factor_derivative(90.0f, 0.3f), -std::sqrt(2.0f), 1e-5f);
    for (double tt : {20.0, 47.5, 120.0}) {
        for (double p : {0.0, 0.8}) {
            const double h = 1e-4;
            const double num = (lp(tt + h, p) - lp(tt - h, p)) / (2 * h * M_PI / 180.0);
            EXPECT_NEAR(lp_factor_derivative(static_cast<float>(tt), static_cast<float>(p)), num,
                        2e-4 * std::fabs(num) + 1e-4)
                << tt << " " << p;
        }
    }
}

TEST(ReflectionGeometry, CellDerivativesMatchDifferences) {
    struct Case {
        std::string group;
        cell6 cell;
        std::array<int, 3> hkl;
        std::array<bool, 6> free;
    };
    const std::vector<Case> cases = {
        {"P -1", {5.1f, 6.3f, 7.2f, 81.0f, 95.0f, 102.0f}, {1, -2, 3}, {true, true, true, true, true, true}},
        {"P 1 21/c 1",
         {5.1f, 6.3f, 7.2f, 90.0f, 104.0f, 90.0f},
         {2, 1, -3},
         {true, true, true, false, true, false}},
        {"P 21 21 21",
         {5.1f, 6.3f, 7.2f, 90.0f, 90.0f, 90.0f},
         {2, 1, 3},
         {true, true, true, false, false, false}},
        {"P 63/m m c",
         {4.1f, 4.1f, 6.7f, 90.0f, 90.0f, 120.0f},
         {1, 1, 2},
         {true, false, true, false, false, false}},
        {"F m -3 m",
         {5.4f, 5.4f, 5.4f, 90.0f, 90.0f, 90.0f},
         {3, 1, 1},
         {true, false, false, false, false, false}},
    };
    const float lambda = 1.5406f;
    for (const Case& c : cases) {
        const SPACEG_TYPE g = group_of(c.group);
        auto theta = [&](const cell6& p) {
            reflection_list l = list_of({refl(c.hkl[0], c.hkl[1], c.hkl[2], 0.0f)});
            const float w[1] = {lambda};
            reflection_list_two_theta(l, p, w);
            return 0.5 * l(1).two_theta[0] * M_PI / 180.0;
        };
        const double tt = 2.0 * theta(c.cell) * 180.0 / M_PI;
        std::array<float, 6> d{};
        two_theta_cell_derivatives(d, g, c.cell, c.hkl[0], c.hkl[1], c.hkl[2], static_cast<float>(tt),
                                   lambda);
        for (int i = 0; i < 6; ++i) {
            if (!c.free[static_cast<std::size_t>(i)]) {
                EXPECT_EQ(d[static_cast<std::size_t>(i)], 0.0f) << c.group << " " << i;
                continue;
            }
            // Move the parameter with every parameter the lattice ties to it.
            const float h = i < 3 ? 0.002f : 0.02f;
            cell6 up = c.cell, dn = c.cell;
            for (int j = 0; j < 6; ++j) {
                const bool cubic_a = c.group == "F m -3 m" && i == 0 && j < 3;
                const bool tied = j == i || cubic_a || (c.group == "P 63/m m c" && i == 0 && j == 1);
                if (tied) {
                    up[static_cast<std::size_t>(j)] += h;
                    dn[static_cast<std::size_t>(j)] -= h;
                }
            }
            const double num = (theta(up) - theta(dn)) / (2.0 * h);
            // Hexagonal and cubic: the system formula treats the tied edges as one parameter.
            EXPECT_NEAR(d[static_cast<std::size_t>(i)], num, 3e-3 * std::fabs(num) + 2e-5)
                << c.group << " " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Generation against gemmi
// ---------------------------------------------------------------------------

namespace {

/// Python that checks a generated list against gemmi: the same classes (asu
/// images), none systematically absent, the same multiplicities, nothing
/// missing within d_min.
const char* const kGemmiCheck = R"(import gemmi
def check(hall, cellp, dmin, ours):
    cell = gemmi.UnitCell(*cellp)
    ops = gemmi.symops_from_hall(hall)
    sg = gemmi.find_spacegroup_by_ops(ops)
    ref = set(tuple(h) for h in gemmi.make_miller_array(cell, sg, dmin * 1.00001, unique=True))
    ref = set(h for h in ref if cell.calculate_d(list(h)) >= dmin)
    asu = gemmi.ReciprocalAsu(sg)
    rots = [op.rot for op in ops.sym_ops]
    def images(h):
        s = set()
        for r in rots:
            v = tuple(sum(h[i] * r[i][j] for i in range(3)) // 24 for j in range(3))
            s.add(v); s.add(tuple(-x for x in v))
        return s
    bad = 0; seen = set()
    for (h, k, l, m) in ours:
        if ops.is_systematically_absent([h, k, l]): bad += 1; print('absent', h, k, l)
        a = tuple(asu.to_asu([h, k, l], ops)[0])
        if a in seen: bad += 1; print('twice', h, k, l)
        seen.add(a)
        if len(images([h, k, l])) != m: bad += 1; print('mult', h, k, l, m)
    missing = ref - seen
    extra = set(h for h in seen - ref if cell.calculate_d(list(h)) < dmin * 0.9999)
    print('RESULT', bad + len(missing) + len(extra), len(seen), hall, sorted(missing)[:5])
)";

/// One call of the check for a generated list.
std::string gemmi_check_call(const std::string& symbol, const cell6& cell, float dmin) {
    const SPACEG_TYPE g = group_of(symbol);
    reflection_list l;
    std::int32_t count = 0;
    std::array<std::int32_t, 3> imax{};
    const float w[1] = {-1.0f};
    generate_reflections_to_d(dmin, cell, g, w, l, count, imax);
    EXPECT_EQ(count, l.size());
    EXPECT_GT(count, 0) << symbol;
    for (int i = 2; i <= count; ++i) EXPECT_LE(l(i - 1).two_theta[0], l(i).two_theta[0]);
    std::ostringstream o;
    o << "check('" << g.hall_symbol << "', (" << cell[0] << "," << cell[1] << "," << cell[2] << "," << cell[3]
      << "," << cell[4] << "," << cell[5] << "), " << dmin << ", [";
    for (const REFLECTION_TYPE& r : l)
        o << "(" << r.h << "," << r.k << "," << r.l << "," << r.multiplicity << "),";
    o << "])\n";
    return o.str();
}

}  // namespace

TEST(ReflectionGeneration, ClassesAbsencesAndMultiplicitiesMatchGemmi) {
    struct Case {
        std::string symbol;
        cell6 cell;
        float dmin;
    };
    const std::vector<Case> cases = {
        {"P 1", {5.1f, 6.3f, 7.2f, 81.0f, 95.0f, 102.0f}, 1.2f},
        {"P -1", {5.1f, 6.3f, 7.2f, 81.0f, 95.0f, 102.0f}, 1.2f},
        {"P 1 21/c 1", {7.1f, 9.3f, 8.2f, 90.0f, 104.0f, 90.0f}, 1.2f},
        {"C 1 2/c 1", {12.1f, 6.3f, 8.2f, 90.0f, 111.0f, 90.0f}, 1.2f},
        {"P 21 21 21", {5.1f, 6.3f, 7.2f, 90.0f, 90.0f, 90.0f}, 1.0f},
        {"P n m a", {8.48f, 5.398f, 6.958f, 90.0f, 90.0f, 90.0f}, 1.0f},
        {"F d d d :2", {8.1f, 9.3f, 10.2f, 90.0f, 90.0f, 90.0f}, 1.0f},
        {"I 41/a m d :2", {6.1f, 6.1f, 9.2f, 90.0f, 90.0f, 90.0f}, 1.0f},
        {"P 4/m m m", {4.1f, 4.1f, 5.2f, 90.0f, 90.0f, 90.0f}, 0.9f},
        {"R -3 m :H", {5.0f, 5.0f, 14.0f, 90.0f, 90.0f, 120.0f}, 1.0f},
        {"P 31 2 1", {5.0f, 5.0f, 7.0f, 90.0f, 90.0f, 120.0f}, 1.0f},
        {"P 63/m m c", {4.1f, 4.1f, 6.7f, 90.0f, 90.0f, 120.0f}, 0.9f},
        {"P 6/m", {6.1f, 6.1f, 4.7f, 90.0f, 90.0f, 120.0f}, 0.9f},
        {"P m -3 m", {4.0f, 4.0f, 4.0f, 90.0f, 90.0f, 90.0f}, 0.7f},
        {"F d -3 m :2", {8.1f, 8.1f, 8.1f, 90.0f, 90.0f, 90.0f}, 0.8f},
        {"I a -3 d", {12.0f, 12.0f, 12.0f, 90.0f, 90.0f, 90.0f}, 1.0f},
        {"P 21 3", {6.0f, 6.0f, 6.0f, 90.0f, 90.0f, 90.0f}, 0.8f},
        {"P 1 2 1", {7.1f, 9.3f, 8.2f, 90.0f, 97.0f, 90.0f}, 1.2f},
        {"P 4", {6.1f, 6.1f, 5.2f, 90.0f, 90.0f, 90.0f}, 1.0f},
        {"P 3", {5.0f, 5.0f, 7.0f, 90.0f, 90.0f, 120.0f}, 1.0f},
        {"R 3 :H", {5.0f, 5.0f, 14.0f, 90.0f, 90.0f, 120.0f}, 1.0f},
        {"P 6", {6.1f, 6.1f, 4.7f, 90.0f, 90.0f, 120.0f}, 1.0f},
        {"I 2 3", {7.0f, 7.0f, 7.0f, 90.0f, 90.0f, 90.0f}, 0.8f},
    };
    std::string script = kGemmiCheck;
    for (const Case& c : cases) script += gemmi_check_call(c.symbol, c.cell, c.dmin);
    const std::string out = zarn::testing::run_python(script);
    std::istringstream in(out);
    std::string line;
    int results = 0;
    while (std::getline(in, line)) {
        if (line.rfind("RESULT", 0) != 0) continue;
        ++results;
        std::istringstream f(line.substr(6));
        int bad = -1;
        f >> bad;
        EXPECT_EQ(bad, 0) << line;
    }
    EXPECT_EQ(results, static_cast<int>(cases.size())) << out.substr(0, 3000);
}

TEST(ReflectionGeneration, SingleReflectionAbsenceAndMultiplicity) {
    struct Case {
        std::string symbol;
        int h, k, l;
        int absent;
        float epsilon;  // checked when present
        int multiplicity;
    };
    const std::vector<Case> cases = {
        {"P 1 21/c 1", 0, 1, 0, 1, 0, 0},     {"P 1 21/c 1", 0, 2, 0, 0, 2, 2},
        {"P 1 21/c 1", 1, 0, 1, 1, 0, 0},     {"P 1 21/c 1", 1, 0, 2, 0, 2, 2},
        {"P 1 21/c 1", 1, 2, 3, 0, 1, 4},     {"I 41/a m d :2", 1, 1, 1, 1, 0, 0},
        {"I 41/a m d :2", 0, 0, 2, 1, 0, 0},  {"I 41/a m d :2", 4, 0, 0, 0, 4, 4},
        {"I 41/a m d :2", 1, 2, 3, 0, 1, 16}, {"F m -3 m", 1, 1, 1, 0, 6, 8},
        {"F m -3 m", 1, 1, 0, 1, 0, 0},       {"P 1", 0, 0, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const SPACEG_TYPE g = group_of(c.symbol);
        extinction_data d;
        space_group_extinction_data(g, {7, 7, 9, 90, 90, 90}, d);
        std::vector<int> tops;
        for (int j = 2; j <= d.n_used; ++j) {
            const auto& t = d.translations[static_cast<std::size_t>(j - 1)];
            if (std::fabs(t[0]) > 1e-5f || std::fabs(t[1]) > 1e-5f || std::fabs(t[2]) > 1e-5f)
                tops.push_back(j);
        }
        EXPECT_EQ(is_systematically_absent(c.h, c.k, c.l, d.centring_code, tops, d), c.absent)
            << c.symbol << " " << c.h << c.k << c.l;
        if (c.absent) continue;
        float eps = 0;
        std::int32_t m = 0;
        reflection_multiplicity(c.h, c.k, c.l, d, eps, m);
        EXPECT_EQ(eps, c.epsilon) << c.symbol << " " << c.h << c.k << c.l;
        EXPECT_EQ(m, c.multiplicity) << c.symbol << " " << c.h << c.k << c.l;
    }
}

TEST(ReflectionGeneration, PhaseCodesRepresentativesAndWindow) {
    // P212121: (h k 0) present reflections have phase code 7 (90/270°) for h odd.
    const SPACEG_TYPE p212121 = group_of("P 21 21 21");
    reflection_list l;
    std::int32_t n = 0;
    std::array<std::int32_t, 3> imax{};
    const float w[1] = {1.5406f};
    generate_reflections(5.0f, 60.0f, {5.1f, 6.3f, 7.2f, 90, 90, 90}, p212121, w, l, n, imax);
    ASSERT_GT(n, 0);
    int checked = 0;
    for (const REFLECTION_TYPE& r : l) {
        EXPECT_GE(r.two_theta[0], 5.0f - 1e-3f);
        EXPECT_LE(r.two_theta[0], 60.0f + 1e-3f);
        EXPECT_EQ(r.phase_calc, 0);
        if (r.l == 0 && r.h != 0 && r.k != 0) {
            EXPECT_EQ(r.phase_code, r.h % 2 != 0 ? 7 : 13) << r.h << " " << r.k;
            ++checked;
        }
        // No operator turns a general reflection into its negative: it is
        // acentric, its phase free (code 1).
        if (r.h != 0 && r.k != 0 && r.l != 0) {
            EXPECT_EQ(r.phase_code, 1) << r.h << " " << r.k << " " << r.l;
        }
        if (r.k == 0 && r.l == 0) {
            EXPECT_EQ(r.h % 2, 0);
        }
    }
    EXPECT_GT(checked, 3);

    // m-3m keeps the lexicographically largest member: (1 2 3) is stored as (3 2 1).
    const SPACEG_TYPE pm3m = group_of("P m -3 m");
    generate_reflections_to_d(1.0f, {4.0f, 4.0f, 4.0f, 90, 90, 90}, pm3m, std::vector<float>{-1.0f}, l, n,
                              imax);
    bool found = false;
    for (const REFLECTION_TYPE& r : l)
        if (r.h == 3 && r.k == 2 && r.l == 1) {
            found = true;
            EXPECT_EQ(r.multiplicity, 48);
        }
    EXPECT_TRUE(found);

    // A positive wavelength handed to the d generation (negated inside):
    // indices but no 2θ, in loop order.
    generate_reflections_to_d(1.0f, {4.0f, 4.0f, 4.0f, 90, 90, 90}, pm3m, std::vector<float>{1.0f}, l, n,
                              imax);
    ASSERT_GT(n, 0);
    EXPECT_EQ(l(1).two_theta[0], 0.0f);
    EXPECT_EQ(l(1).stol2, 0.0f);

    // An empty window frees the list.
    generate_reflections(0.0f, 0.0f, {4.0f, 4.0f, 4.0f, 90, 90, 90}, pm3m, w, l, n, imax);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(l.allocated());
}

TEST(ReflectionGeneration, RegenerationStartsFromFreshRecords) {
    const SPACEG_TYPE g = group_of("P 21 21 21");
    reflection_list l;
    std::int32_t n = 0;
    std::array<std::int32_t, 3> imax{};
    const float w[1] = {1.5406f};
    generate_reflections(5.0f, 40.0f, {5.1f, 6.3f, 7.2f, 90, 90, 90}, g, w, l, n, imax);
    for (REFLECTION_TYPE& r : l) {
        r.f_calc = 99.0f;
        r.lp[0] = 7.0f;
    }
    generate_reflections(5.0f, 40.0f, {5.3f, 6.1f, 7.0f, 90, 90, 90}, g, w, l, n, imax);
    for (const REFLECTION_TYPE& r : l) {
        EXPECT_EQ(r.f_calc, 0.0f);
        EXPECT_EQ(r.lp[0], 1.0f);
    }
}

TEST(ReflectionGeneration, LargeListsBeyondTheOldLimits) {
    // About 190,000 classes with indices up to 60: far past 50,000
    // reflections and ±100 would still hold, but the count limit would not.
    const SPACEG_TYPE g = group_of("P 1");
    const cell6 cell{45.0f, 50.0f, 55.0f, 90, 90, 90};
    reflection_list l;
    std::int32_t n = 0;
    std::array<std::int32_t, 3> imax{};
    generate_reflections_to_d(1.0f, cell, g, std::vector<float>{-1.0f}, l, n, imax);
    // Reflections at d = 1 exactly (45 0 0, ...) sit on the limit in single
    // precision: the count lies between those of slightly wider and narrower windows.
    const std::string out = zarn::testing::run_python(
        "import gemmi\n"
        "cell = gemmi.UnitCell(45, 50, 55, 90, 90, 90)\n"
        "sg = gemmi.SpaceGroup('P 1')\n"
        "print(len(gemmi.make_miller_array(cell, sg, 1.0001, unique=True)),"
        " len(gemmi.make_miller_array(cell, sg, 0.9999, unique=True)))\n");
    std::istringstream counts(out);
    int narrow = 0, wide = 0;
    counts >> narrow >> wide;
    EXPECT_GE(n, narrow);
    EXPECT_LE(n, wide);
    EXPECT_GT(narrow, 250000);
    EXPECT_EQ(imax[0], 45);
}

namespace {
std::vector<std::string> g_messages;
int capture_message(std::string_view title, std::string_view message, int) {
    g_messages.push_back(std::string(title) + ": " + std::string(message));
    return 1;
}
}  // namespace

TEST(ReflectionGeneration, IndexLimitEndsWithAMessage) {
    // A 300 Å axis at d = 1 Å needs |h| up to 600: the generation keeps the
    // reflections within the index limit and says so.
    const SPACEG_TYPE g = group_of("P 1");
    reflection_list l;
    std::int32_t n = 0;
    std::array<std::int32_t, 3> imax{};
    g_messages.clear();
    set_show_message_handler(capture_message);
    generate_reflections_to_d(1.0f, {300.0f, 3.0f, 3.0f, 90, 90, 90}, g, std::vector<float>{-1.0f}, l, n,
                              imax);
    set_show_message_handler(nullptr);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_NE(g_messages[0].find("limited to +-255"), std::string::npos) << g_messages[0];
    EXPECT_GT(n, 0);
    EXPECT_EQ(imax[0], REFLECTION_INDEX_LIMIT);
    for (const REFLECTION_TYPE& r : l) EXPECT_LE(std::abs(r.h), REFLECTION_INDEX_LIMIT);
}

// ---------------------------------------------------------------------------
// Factors
// ---------------------------------------------------------------------------

TEST(ReflectionFactors, LorentzPolarisation) {
    const std::vector<float> tt{10.0f, 45.0f, 90.0f, 150.0f};
    std::vector<float> x(tt.size()), n(tt.size()), xn(tt.size());
    lorentz_polarisation_factors(x, tt, 0, false);
    lorentz_polarisation_factors(n, tt, 1, false);
    lorentz_polarisation_factors(xn, tt, 0, true);
    for (std::size_t i = 0; i < tt.size(); ++i) {
        const double th = tt[i] * M_PI / 360.0;
        const double lor = 1.0 / (2 * std::sin(th) * std::sin(th) * std::cos(th));
        EXPECT_NEAR(x[i], lor * (1 + 0.8 * std::pow(std::cos(2 * th), 2)), 1e-5 * lor);
        EXPECT_FLOAT_EQ(n[i], xn[i]);
        EXPECT_NEAR(n[i], lor, 1e-5 * lor);
    }
    EXPECT_NEAR(x[2], 1.4142135f, 2e-6f);
    REFLECTION_TYPE r;
    EXPECT_FLOAT_EQ(reflection_intensity_factor(r, 1), 1.0f);
    r.multiplicity = 4;
    r.po_factor = 0.5f;
    r.lp[1] = 3.0f;
    r.absorption[1] = 0.25f;
    EXPECT_FLOAT_EQ(reflection_intensity_factor(r, 2), 1.5f);
}

TEST(ReflectionFactors, MarchDollase) {
    const CELL_TYPE cell = cell_from_parameters({5.0f, 6.0f, 7.0f, 90, 100, 90});
    const SPACEG_TYPE p1 = group_of("P 1");
    reflection_list l = list_of({refl(0, 0, 1, 10), refl(1, 0, 0, 10), refl(0, 1, 0, 10), refl(1, 2, 3, 10)});
    const float r = 0.8f;
    reflection_orientation_factors(l, r, {0, 0, 1}, cell, p1);
    EXPECT_NEAR(l(1).po_factor, std::pow(r, -3.0f), 1e-4f);
    EXPECT_NEAR(l(3).po_factor, std::pow(r, 1.5f), 1e-4f);  // b* is perpendicular to c*

    const SPACEG_TYPE p2m = group_of("P 1 2/m 1");
    std::vector<float> d(4);
    reflection_orientation_factors_with_derivative(l, 1.0f, {1, 1, 0}, cell, p2m, d);
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(l(i).po_factor, 1.0f, 1e-5f);
    // dP/dr against differences of P.
    const float h = 1e-3f;
    for (float r0 : {0.7f, 1.3f}) {
        reflection_list up = l, dn = l;
        reflection_orientation_factors(up, r0 + h, {1, 1, 0}, cell, p2m);
        reflection_orientation_factors(dn, r0 - h, {1, 1, 0}, cell, p2m);
        reflection_orientation_factors_with_derivative(l, r0, {1, 1, 0}, cell, p2m, d);
        for (int i = 1; i <= 4; ++i) {
            const float num = (up(i).po_factor - dn(i).po_factor) / (2 * h);
            EXPECT_NEAR(d[static_cast<std::size_t>(i - 1)], num, 2e-3f * std::fabs(num) + 2e-3f);
        }
    }
}

TEST(ReflectionFactors, NormalisedAmplitudes) {
    ERROR_TYPE e;
    read_atom_properties(zarn::testing::shared_file("support/AtomProperties.xen").string(), e);
    ASSERT_FALSE(e.error) << e.message;
    element_list species;
    add_element_to_content(species, 6, 1.5406f, 0, 8);
    add_element_to_content(species, 8, 1.5406f, 0, 4);
    reflection_list l = list_of({refl(1, 0, 0, 0), refl(0, 1, 0, 0), refl(1, 1, 1, 0), refl(0, 0, 2, 0)});
    for (int i = 1; i <= 4; ++i) {
        l(i).stol2 = 0.01f * static_cast<float>(i);
        l(i).f_obs = 3.0f * static_cast<float>(i);
        l(i).f_calc = 2.0f * static_cast<float>(i);
        l(i).multiplicity = i;
    }
    const float b = 2.5f;
    std::vector<float> eo(4), ec(4), eo2(4);
    normalised_amplitudes(l, group_of("P 1"), species, b, -1.0f, 0, eo, ec);
    float num = 0, den = 0;
    for (int i = 1; i <= 4; ++i) {
        const float s2 = l(i).stol2;
        const float sum = 8 * std::pow(element_scattering_factor(species(1), s2, 0), 2.0f) +
                          4 * std::pow(element_scattering_factor(species(2), s2, 0), 2.0f);
        EXPECT_NEAR(ec[static_cast<std::size_t>(i - 1)], l(i).f_calc / std::sqrt(std::exp(-2 * b * s2) * sum),
                    1e-5f);
        num += static_cast<float>(l(i).multiplicity) * eo[static_cast<std::size_t>(i - 1)] *
               eo[static_cast<std::size_t>(i - 1)];
        den += static_cast<float>(l(i).multiplicity);
    }
    EXPECT_NEAR(num / den, 1.0f, 1e-5f);
    for (REFLECTION_TYPE& r : l) r.f_obs *= 5.0f;
    normalised_amplitudes(l, group_of("P 1"), species, b, -1.0f, 0, eo2, {});
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(eo2[i], eo[i], 1e-5f);
    normalised_amplitudes(l, group_of("P 1"), species, b, 4.0f, 0, eo2, {});
    EXPECT_NEAR(eo2[1] / eo2[0], eo[1] / eo[0], 1e-5f);

    // Centric group and a centred cell: epsilon of a special reflection and
    // the factor c of the centring.
    const SPACEG_TYPE i2m = group_of("I 1 2/m 1");
    reflection_list sp = list_of({refl(0, 2, 0, 0), refl(1, 2, 3, 0)});
    sp(1).stol2 = sp(2).stol2 = 0.02f;
    sp(1).f_calc = sp(2).f_calc = 10.0f;
    std::vector<float> e2(2);
    normalised_amplitudes(sp, i2m, species, 0.0f, 1.0f, 0, {}, e2);
    EXPECT_NEAR(e2[0] / e2[1], 1.0f / std::sqrt(2.0f), 1e-5f);  // epsilon 2 on the 2-fold axis
    normalised_amplitudes(sp, group_of("P 1 2/m 1"), species, 0.0f, 1.0f, 0, {}, eo2);
    EXPECT_NEAR(eo2[1] / e2[1], std::sqrt(2.0f), 1e-5f);
}

// ---------------------------------------------------------------------------
// Listings and hkl files
// ---------------------------------------------------------------------------

namespace {

std::vector<std::string> lines_of(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::vector<std::string> v;
    std::string s;
    while (std::getline(in, s)) v.push_back(s);
    return v;
}

}  // namespace

TEST(ReflectionList, TransformIndices) {
    reflection_list l = list_of({refl(1, 2, 3, 10), refl(1, 1, 0, 12)});
    transform_reflection_indices(l, {0, 1, 0, 1, 0, 0, 0, 0, -1});
    EXPECT_EQ(std::make_tuple(l(1).h, l(1).k, l(1).l), std::make_tuple(2, 1, -3));
    EXPECT_FLOAT_EQ(l(1).two_theta[0], 10.0f);
    reflection_list m = list_of({refl(1, 1, 0, 0), refl(1, 0, 0, 0)});
    transform_reflection_indices(m, {0.5f, 0.5f, 0, -0.5f, 0.5f, 0, 0, 0, 1});
    EXPECT_EQ(std::make_tuple(m(1).h, m(1).k, m(1).l), std::make_tuple(1, 0, 0));
    EXPECT_EQ(std::make_tuple(m(2).h, m(2).k, m(2).l), std::make_tuple(1, -1, 0));  // halves away from zero
    reflection_list absent;
    transform_reflection_indices(absent, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_FALSE(absent.allocated());
}

TEST(ReflectionListing, HklExportRoundTripAndWidths) {
    const auto dir = zarn::testing::fresh_temp_dir("refl_hkl");
    reflection_list l = list_of({refl(1, 0, 0, 10), refl(-2, 3, 4, 20), refl(5, -6, 17, 30)});
    l(1).f_calc = 12.3f;
    l(2).f_calc = 0.7f;
    l(3).f_calc = 300.1f;  // Fc² 90060.01: narrow lines
    const std::string title = "#hkl,F(obs)^2,sigma in SHELX format";
    reflection_list_report(6, (dir / "c.hkl").string(), l, 3, std::nullopt, std::nullopt, {}, title);
    auto lines = lines_of(dir / "c.hkl");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], title);
    for (int i = 1; i <= 3; ++i) {
        const std::string& s = lines[static_cast<std::size_t>(i)];
        EXPECT_EQ(s.size(), 28u) << s;
        // Fixed columns: 3I4, F8.2, F8.2 (a value of eight digits touches l).
        EXPECT_EQ(std::stoi(s.substr(0, 4)), l(i).h);
        EXPECT_EQ(std::stoi(s.substr(4, 4)), l(i).k);
        EXPECT_EQ(std::stoi(s.substr(8, 4)), l(i).l);
        EXPECT_NEAR(std::stof(s.substr(12, 8)), l(i).f_calc * l(i).f_calc, 0.011f);
        EXPECT_FLOAT_EQ(std::stof(s.substr(20, 8)), 0.01f);
    }
    // Largest Fc² 123456.7: wide lines with a blank after l and a 9-wide value.
    l(3).f_calc = std::sqrt(123456.7f);
    reflection_list_report(6, (dir / "w.hkl").string(), l, 3);
    lines = lines_of(dir / "w.hkl");
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_EQ(lines[2].size(), 30u);
    EXPECT_EQ(lines[2].substr(12, 2), " 1");
    EXPECT_NEAR(std::stof(lines[2].substr(13, 9)), 123456.7f, 0.02f);
    EXPECT_EQ(lines[0].substr(12, 1), " ");

    // Observed amplitudes scaled so that the strongest reads 1000.
    l(1).f_obs = 10.0f;
    l(2).f_obs = 5.0f;
    reflection_list_report(6, (dir / "o.hkl").string(), l, 2);
    lines = lines_of(dir / "o.hkl");
    EXPECT_EQ(lines[0], "   1   0   0 1000.00    0.01");
    EXPECT_EQ(lines[1], "  -2   3   4  250.00    0.01");
}

TEST(ReflectionListing, IntensityTableAndReferenceComparison) {
    const auto dir = zarn::testing::fresh_temp_dir("refl_listing");
    reflection_list three = list_of({refl(1, 0, 0, 10), refl(2, 0, 0, 20), refl(3, 0, 0, 30)});
    const std::vector<float> inten{5.0f, 0.0f, 3.0f};
    reflection_list_report(6, (dir / "i.txt").string(), three, 5, 3, 1.5406f, inten, std::nullopt, 2);
    auto lines = lines_of(dir / "i.txt");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 122u);
    EXPECT_EQ(lines[1].substr(0, 4), "   1");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 9), "1000.0000");
    EXPECT_EQ(lines[2].substr(0, 4), "   3");
    EXPECT_EQ(lines[2].substr(lines[2].size() - 8), "600.0000");

    // Twelve reflections, the last two overlapping.
    reflection_list l;
    for (int i = 1; i <= 12; ++i) {
        REFLECTION_TYPE r = refl(i, 0, 0, 5.0f * static_cast<float>(i));
        r.f_obs = static_cast<float>(i);
        r.f_ref = static_cast<float>(13 - i);
        l.values().push_back(r);
    }
    l.values()[11].two_theta[0] = l.values()[10].two_theta[0] + 0.001f;
    l = reflection_list(l.values());
    reflection_list_report(6, (dir / "r.txt").string(), l, 7);
    lines = lines_of(dir / "r.txt");
    ASSERT_EQ(lines.size(), 4u + 12u + 2u + 2u + 5u);
    EXPECT_EQ(lines[1], std::string(31, ' ') + "List of Reflections");
    // Reflection 12 belongs to the group that starts at 11.
    EXPECT_EQ(lines[15].substr(lines[15].size() - 16), "       2      11");
    const float rf = std::stof(lines[17].substr(4));
    float sum = 0;
    const std::vector<std::string> ranges{"1-3", "4-6", "7-8", "9-10", "11-12"};
    for (int j = 0; j < 5; ++j) {
        const std::string& s = lines[static_cast<std::size_t>(20 + j)];
        EXPECT_NE(s.find(ranges[static_cast<std::size_t>(j)]), std::string::npos) << s;
        sum += std::stof(s.substr(49));
    }
    EXPECT_NEAR(sum, rf, 2e-3f);
    EXPECT_GT(rf, 0.1f);

    group_list g;
    group_reflections(l, g);
    const int unit = fio::free_unit();
    ASSERT_TRUE(fio::open_unit(unit, dir / "g.txt", fio::open_mode::replace));
    write_intensity_table(g, unit);
    fio::close_unit(unit);
    lines = lines_of(dir / "g.txt");
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.back().substr(35), "   2   11   12");
}
