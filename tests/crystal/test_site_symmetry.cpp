// Site symmetry of special positions.
#include <gtest/gtest.h>

#include <fstream>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/errormod.h"
#include "base/fortran_io.h"
#include "common/test_support.h"
#include "crystal/site_symmetry.h"

namespace zarn {
namespace {

SPACEG_TYPE group(const std::string& symbol) {
    if (!spginfom_module().loaded) {
        ERROR_TYPE e;
        check_syminfo_exists(testing::support_dir() / "syminfo.lib", e);
        read_syminfo(e);
    }
    SPACEG_TYPE g = make_space_group_by_symbol(symbol);
    EXPECT_TRUE(g.defined) << symbol;
    return g;
}

ATOM_TYPE at(float x, float y, float z) {
    ATOM_TYPE a;
    a.x = x;
    a.y = y;
    a.z = z;
    return a;
}

const mat3f cubic10 = {100, 0, 0, 0, 100, 0, 0, 0, 100};
const mat3f hex4 = {16, -8, 0, -8, 16, 0, 0, 0, 25};

struct site_result {
    int ret;
    site_codes_type codes;
    ATOM_TYPE out;
};

site_result site(const SPACEG_TYPE& g, const ATOM_TYPE& a, int family, const mat3f& m, int level = 2,
                 const float* tol = nullptr) {
    site_result r;
    r.ret = find_site_symmetry(a, r.out, r.codes, g, family, m, level, nullptr, nullptr, nullptr, tol);
    return r;
}

TEST(SiteSymmetry, GeneralAndCentre) {
    const SPACEG_TYPE p1b = group("P -1");
    auto r = site(p1b, at(0.1f, 0.2f, 0.3f), 1, cubic10);
    EXPECT_EQ(r.ret, 1);
    EXPECT_EQ(r.codes, (site_codes_type{1, 2, 3, 4, 5, 6, 7, 8, 9, 1}));
    EXPECT_EQ(r.out.site_factor, 1.0f);
    r = site(p1b, at(0.5f, 0.0f, 0.5f), 1, cubic10);
    EXPECT_EQ(r.ret, -1);
    EXPECT_EQ(r.codes, (site_codes_type{0, 0, 0, 4, 5, 6, 7, 8, 9, 2}));
    EXPECT_FLOAT_EQ(r.out.site_factor, 0.5f);
    // level 1: the search only
    r = site(p1b, at(0.5f, 0.0f, 0.5f), 1, cubic10, 1);
    EXPECT_EQ(r.ret, -1);
    EXPECT_EQ(r.codes[0], 1);
    EXPECT_EQ(r.codes[9], 2);
}

TEST(SiteSymmetry, AveragingOntoTheMirror) {
    const SPACEG_TYPE pm = group("P 1 m 1");
    auto r = site(pm, at(0.1f, 0.01f, 0.2f), 2, cubic10);  // 0.2 A from the mirror at y = 0
    EXPECT_EQ(r.codes[9], 2);
    EXPECT_NEAR(r.out.y, 0.0f, 1e-6f);
    EXPECT_EQ(r.codes[1], 0);
    const float zero = 0.0f;
    r = site(pm, at(0.1f, 0.01f, 0.2f), 2, cubic10, 2, &zero);
    EXPECT_EQ(r.ret, 1);
}

TEST(SiteSymmetry, TellingSites) {
    struct Case {
        const char* symbol;
        std::array<float, 3> xyz;
        int family;
        const mat3f* metric;
        std::array<int, 9> codes;
    };
    const std::vector<Case> cases = {
        {"P 6/m m m", {0.2f, 0.4f, 0.0f}, 5, &hex4, {1, 21, 0, 4, 5, 6, 0, 0, 15}},
        {"P 6/m m m", {1.0f / 3, 2.0f / 3, 0.17f}, 5, &hex4, {0, 0, 3, 4, 4, 6, 0, 0, 14}},
        {"P -3 m 1", {0.2f, -0.2f, 0.17f}, 5, &hex4, {1, -1, 3, 4, 4, 6, 7, -7, 9}},
        {"F m -3 m", {0.2f, 0.2f, 0.2f}, 6, &cubic10, {1, 1, 1, 4, 4, 4, 7, 7, 7}},
    };
    for (const auto& c : cases) {
        auto r = site(group(c.symbol), at(c.xyz[0], c.xyz[1], c.xyz[2]), c.family, *c.metric);
        EXPECT_EQ(r.ret, -1) << c.symbol;
        for (int k = 0; k < 9; ++k) EXPECT_EQ(r.codes[k], c.codes[k]) << c.symbol << " code " << k + 1;
    }
}

// Wyckoff multiplicities of F m -3 m: 192 general positions / site multiplicity.
TEST(SiteSymmetry, WyckoffMultiplicitiesOfFm3m) {
    const SPACEG_TYPE g = group("F m -3 m");
    struct Case {
        std::array<float, 3> xyz;
        int wyckoff;
    };
    for (const Case& c : {Case{{0, 0, 0}, 4}, Case{{0.25f, 0.25f, 0.25f}, 8}, Case{{0, 0.25f, 0.25f}, 24},
                          Case{{0, 0.13f, 0.13f}, 48}, Case{{0.07f, 0.19f, 0.33f}, 192}}) {
        const float tol = 0.1f;
        auto r = site(g, at(c.xyz[0], c.xyz[1], c.xyz[2]), 6, cubic10, 2, &tol);
        EXPECT_EQ(192 / r.codes[9], c.wyckoff) << c.xyz[0] << " " << c.xyz[1] << " " << c.xyz[2];
    }
}

TEST(SiteSymmetry, SymbolAndListingLine) {
    auto dir = testing::fresh_temp_dir("site_listing");
    auto& listing = engine_listing();
    const int saved = listing.listing_unit;
    listing.listing_unit = fio::free_unit();
    ASSERT_TRUE(fio::open_unit(listing.listing_unit, dir / "l.txt", fio::open_mode::replace));
    ATOM_TYPE out;
    site_codes_type codes;
    int header = 0, serial = 3;
    std::string label = "Cl1", symbol;
    find_site_symmetry(at(0.5f, 0.5f, 0.0f), out, codes, group("P -1"), 1, cubic10, 3, &serial, &label,
                       &header, nullptr, &symbol);
    fio::close_unit(listing.listing_unit);
    listing.listing_unit = saved;
    EXPECT_EQ(symbol, "-1    ");
    EXPECT_EQ(header, 1);
    std::ifstream in(dir / "l.txt");
    std::string l1, l2;
    std::getline(in, l1);
    std::getline(in, l2);
    EXPECT_EQ(l1, " Atom Serial    Symmetry Restrictions on Atomic Parameters  Site");
    EXPECT_EQ(l2.substr(0, 10), "  Cl1    3");
    EXPECT_EQ(l2.substr(l2.size() - 6), "-1    ");
    std::filesystem::remove_all(dir);
}

// A record whose operator is not crystallographic (which the readers refuse to
// build) still ends the step with the stop text rather than a crash.
TEST(SiteSymmetry, UnclassifiableOperatorStops) {
    SPACEG_TYPE g = group("P -1");
    g.operators[0].rotation = {{{1, 1, 0}, {0, 1, 0}, {0, 0, 1}}};
    ATOM_TYPE out;
    site_codes_type codes;
    const float tol = 100.0f;
    try {
        find_site_symmetry(at(0, 0, 0), out, codes, g, 1, cubic10, 2, nullptr, nullptr, nullptr, &tol);
        FAIL() << "no stop";
    } catch (const EngineStop& stop) {
        EXPECT_STREQ(stop.what(), "speclib - xdepac ");
    }
}

}  // namespace
}  // namespace zarn
