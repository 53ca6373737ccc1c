// The reflections that fix the origin: for each group, the set the phasing
// chooses must pin down every permissible origin shift (checked by trying
// the shifts themselves, not by the determinant rule of the search), with
// no more acentric members than the group allows.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "dm_test_support.h"
#include "reciprocal/phasing.h"
#include "store/dm_data_modules.h"

namespace zarn {
namespace {

/// The permissible origin shifts of a group, in 24ths of the cell: the sums
/// of any of the generators, plus any shift along a free (polar) axis.
struct origin_shifts {
    std::vector<std::array<int, 3>> generators;
    int free_axis = -1;
    int second_free_axis = -1;
};

class OriginFixing : public testing::DirectMethodsJob {
protected:
    /// The group and a phasing table of the reflections of one Friedel half
    /// with 0 <= h <= 3, |k|, |l| <= 3 that the group does not extinguish
    /// (E = 1), then the seminvariant analysis.
    void load(const std::string& symbol) {
        symmetry_area_release();
        set_symmetry_symbol(symbol);
        int status = 99;
        interpret_space_group_symbol(0, {0, 0, 0}, status);
        ASSERT_EQ(status, 0) << symbol;
        hkl_.clear();
        for (int h = 0; h <= 3; ++h)
            for (int k = -3; k <= 3; ++k)
                for (int l = -3; l <= 3; ++l)
                    if ((h > 0 || k > 0 || (k == 0 && l > 0)) && !absent({h, k, l}) &&
                        centring_allows(symbol[0], {h, k, l}))
                        hkl_.push_back({h, k, l});
        const int n = static_cast<int>(hkl_.size());
        riflessi_module().refl_count = n;
        alloc_phasestuff_arrays(1);
        phasing_state& s = phasing_module();
        s.nref = n;
        size_phasing_arrays(n);
        s.radix_k = 3;
        s.radix_l = 3;
        s.d2 = 2 * s.radix_l + 1;
        s.d1 = (2 * s.radix_k + 1) * s.d2;
        s.offset = s.radix_l + s.radix_k * s.d2;
        for (int i = 1; i <= n; ++i) {
            const auto& v = hkl_[static_cast<std::size_t>(i - 1)];
            phasing_record(i) = 100 * 500000 + v[0] * s.d1 + v[1] * s.d2 + v[2];
        }
        analyse_seminvariants();
    }

    /// The reflection conditions of the lattice centring.
    static bool centring_allows(char lattice, const std::array<int, 3>& v) {
        const int h = v[0], k = v[1], l = v[2];
        switch (lattice) {
            case 'C': return (h + k) % 2 == 0;
            case 'A': return (k + l) % 2 == 0;
            case 'B': return (h + l) % 2 == 0;
            case 'I': return (h + k + l) % 2 == 0;
            case 'F': return (h + k) % 2 == 0 && (h + l) % 2 == 0;
            case 'R': return ((-h + k + l) % 3 + 3) % 3 == 0;  // hexagonal axes, obverse
            default: return true;
        }
    }

    /// A reflection that an operator maps onto itself with a phase shift.
    static bool absent(const std::array<int, 3>& v) {
        const symmetry_area_type& area = symmetry_area();
        for (int op = 0; op < area.op_count; ++op) {
            const auto& R = area.sg_rotations[static_cast<std::size_t>(op)];
            const auto& t = area.sg_translations[static_cast<std::size_t>(op)];
            bool fixed = true;
            double shift = 0.0;
            for (int j = 0; j < 3; ++j) {
                int x = 0;
                for (int i = 0; i < 3; ++i) x += v[static_cast<std::size_t>(i)] * R[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
                if (x != v[static_cast<std::size_t>(j)]) fixed = false;
                shift += v[static_cast<std::size_t>(j)] * static_cast<double>(t[static_cast<std::size_t>(j)]);
            }
            if (fixed && std::fabs(shift - std::round(shift)) > 1e-3) return true;
        }
        return false;
    }

    std::vector<std::array<int, 3>> hkl_;
};

/// True when some shift other than the origin itself leaves every phase of
/// the set unchanged (h.s an integer for every member).
bool some_shift_survives(const std::vector<std::array<int, 3>>& set, const origin_shifts& shifts) {
    const std::size_t g = shifts.generators.size();
    for (unsigned pick = 0; pick < (1u << g); ++pick)
        for (int t = 0; t < (shifts.free_axis >= 0 ? 24 : 1); ++t)
        for (int u = 0; u < (shifts.second_free_axis >= 0 ? 24 : 1); ++u) {
            std::array<int, 3> s{};
            for (std::size_t i = 0; i < g; ++i)
                if ((pick >> i) & 1u)
                    for (std::size_t j = 0; j < 3; ++j) s[j] += shifts.generators[i][j];
            if (shifts.free_axis >= 0) s[static_cast<std::size_t>(shifts.free_axis)] += t;
            if (shifts.second_free_axis >= 0) s[static_cast<std::size_t>(shifts.second_free_axis)] += u;
            if (s[0] % 24 == 0 && s[1] % 24 == 0 && s[2] % 24 == 0) continue;
            bool unchanged = true;
            for (const auto& v : set)
                if ((v[0] * s[0] + v[1] * s[1] + v[2] * s[2]) % 24 != 0) unchanged = false;
            if (unchanged) return true;
        }
    return false;
}

TEST_F(OriginFixing, EveryPermissibleShiftIsPinnedDown) {
    struct row {
        std::string symbol;
        int needed;                       // origin-fixing reflections of the group
        origin_shifts shifts;             // its permissible origin shifts
        int acentric_allowed;             // acentric members the set may hold
        bool (*centric)(const std::array<int, 3>&);
    };
    const auto any = [](const std::array<int, 3>&) { return true; };
    const auto zone = [](const std::array<int, 3>& v) { return v[0] == 0 || v[1] == 0 || v[2] == 0; };
    const auto h0l = [](const std::array<int, 3>& v) { return v[1] == 0; };
    const auto hk0 = [](const std::array<int, 3>& v) { return v[2] == 0; };
    const std::array<int, 3> a{12, 0, 0}, b{0, 12, 0}, c{0, 0, 12}, ab{12, 12, 0};
    const std::vector<row> rows = {
        // The eight half shifts.
        {"P -1", 3, {{a, b, c}}, 3, +any},
        {"P 1 21/c 1", 3, {{a, b, c}}, 3, +any},
        {"P 21 21 21", 3, {{a, b, c}}, 0, +zone},
        // Polar b: two halves and a free y, which one member with k
        // coprime to the others' fixes (that member is acentric).
        {"P 1 21 1", 3, {{a, c}, 1}, 1, +h0l},
        // (0,0,0), (0,0,1/2), (1/2,1/2,0), (1/2,1/2,1/2): h+k and l.
        {"P 4/m", 2, {{ab, c}}, 0, +any},
        // Polar c: (1/2,1/2,0) and a free z.
        {"P 4", 2, {{ab}, 2}, 1, +hk0},
        // Centred lattices, shifts modulo the centring translations
        // (International Tables, the seminvariants of the centred types):
        // C2/c and Cmcm (h, l) mod (2, 2): (1/2,0,0) and (0,0,1/2).
        {"C 1 2/c 1", 2, {{a, c}}, 2, +any},
        {"C m c m", 2, {{a, c}}, 2, +any},
        // I4/m: (0,0,1/2), equal to (1/2,1/2,0) modulo the I translation.
        {"I 4/m", 1, {{c}}, 1, +any},
        // Fm-3m: (1/2,1/2,1/2) alone.
        {"F m -3 m", 1, {{{12, 12, 12}}}, 1, +any},
        // C2/m like C2/c; Immm and I222: (1/2,0,0), (0,1/2,0) ((0,0,1/2)
        // is their sum modulo I).
        {"C 1 2/m 1", 2, {{a, c}}, 2, +any},
        {"I m m m", 2, {{a, b}}, 2, +any},
        {"I 2 2 2", 2, {{a, b}}, 0, +zone},
        // C2, polar b: (0,0,1/2) and a free y ((1/2,0,0) is (0,1/2,0)
        // modulo C, a shift along the free axis).
        {"C 1 2 1", 2, {{c}, 1}, 1, +h0l},
        // Cm, mirror normal to b: free x and z ((0,1/2,0) is (1/2,0,0)).
        {"C 1 m 1", 2, {{}, 0, 2}, 2, +any},
        // R-3 on hexagonal axes: (0,0,1/2) alone.
        {"R -3", 1, {{c}}, 1, +any},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.symbol);
        load(r.symbol);
        phasing_state& s = phasing_module();
        EXPECT_EQ(s.origin_count, r.needed);
        int status = 99;
        std::array<int, 3> igin{};
        find_origin_set(status, 1, 0, igin);
        ASSERT_EQ(status, 0);
        std::vector<std::array<int, 3>> set;
        int acentric = 0;
        for (int k = 0; k < s.origin_count; ++k) {
            ASSERT_GE(igin[static_cast<std::size_t>(k)], 1);
            const auto v = hkl_[static_cast<std::size_t>(igin[static_cast<std::size_t>(k)] - 1)];
            set.push_back(v);
            if (!r.centric(v)) ++acentric;
        }
        EXPECT_FALSE(some_shift_survives(set, r.shifts)) << [&] {
            std::string t;
            for (const auto& v : set) t += " (" + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + ")";
            return t;
        }();
        EXPECT_LE(acentric, r.acentric_allowed);
        // One member fewer never suffices: the count is the least one.
        for (std::size_t drop = 0; drop < set.size(); ++drop) {
            auto fewer = set;
            fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(drop));
            EXPECT_TRUE(some_shift_survives(fewer, r.shifts));
        }
    }
}

}  // namespace
}  // namespace zarn
