// The phase command on known structures: the best-ranked sets come close to
// the published phases (mean error over the permissible origins).
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>

#include "base/base2_capture.h"
#include "dm_test_support.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/invariants.h"
#include "reciprocal/phase_error.h"
#include "reciprocal/phasing.h"
#include "store/phase_set_list.h"

namespace zarn {
namespace {

using testing::driver;

/// Mean phase error (degrees) of a set against the reference phases over
/// every origin shift by halves of the cell and both hands.
float best_origin_error(const std::vector<std::array<int, 3>>& hkl, const std::vector<int>& ref,
                        const std::vector<int>& phases, const std::vector<float>& weights) {
    float best = 1e9f;
    for (int sx = 0; sx < 2; ++sx)
        for (int sy = 0; sy < 2; ++sy)
            for (int sz = 0; sz < 2; ++sz)
                for (int hand : {1, -1}) {
                    double sum = 0;
                    int n = 0;
                    for (std::size_t i = 0; i < hkl.size(); ++i) {
                        if (!(weights[i] > 0.0f)) continue;
                        const double shift = 180.0 * (hkl[i][0] * sx + hkl[i][1] * sy + hkl[i][2] * sz);
                        double d = std::fmod(std::fabs(hand * phases[i] + shift - ref[i]), 360.0);
                        d = std::min(d, 360.0 - d);
                        sum += d;
                        ++n;
                    }
                    if (n > 0) best = std::min(best, static_cast<float>(sum / n));
                }
    return best;
}

class Phasing : public testing::DirectMethodsJob {
protected:
    /// Runs invariants and phase; returns the errors of the ranked sets.
    std::vector<float> ranked_errors(const std::vector<std::string>& phase_lines) {
        driver().lines = {};
        int status = 1;
        compute_invariants(status);
        EXPECT_EQ(status, 0);
        driver().lines = phase_lines;
        assign_phases(status);
        EXPECT_EQ(status, 0);
        std::vector<float> figures(400);
        std::vector<std::int32_t> numbers(400);
        int n = 0;
        EXPECT_TRUE(open_phase_set_list(figures, numbers, n));
        const phasing_state& s = phasing_module();
        std::vector<std::array<int, 3>> hkl;
        std::vector<int> ref;
        const riflessi_state& r = riflessi_module();
        for (int i = 1; i <= s.nref; ++i) {
            hkl.push_back({r.refl_hkl_copy(1, i), r.refl_hkl_copy(2, i), r.refl_hkl_copy(3, i)});
            ref.push_back(r.refl_phase(i));
        }
        std::vector<float> errors;
        for (int k = 0; k < n; ++k) {
            std::array<std::int32_t, SET_HEADER_WORDS> header{};
            std::vector<float> w(static_cast<std::size_t>(s.nref));
            std::vector<std::int32_t> ph(static_cast<std::size_t>(s.nref));
            EXPECT_TRUE(read_phase_set(numbers[static_cast<std::size_t>(k)], header, w, ph));
            errors.push_back(best_origin_error(hkl, ref, ph, w));
        }
        return errors;
    }
};

TEST_F(Phasing, PbSO4RanksALowErrorSetFirst) {
    make_job(testing::pbso4(), 0.95, 90, 40);
    const auto errors = ranked_errors({});
    ASSERT_FALSE(errors.empty());
    for (float e : errors) std::printf(" %.1f", e);
    std::printf("\n");
    EXPECT_LT(errors.front(), 30.0f);
    // The comparison over the permissible origins of Pnma (the eight half
    // shifts) finds the same lowest error, at the same rank, and keeps that
    // set's phased reflections.
    const phase_error_state& pe = phase_error_module();
    const auto lowest = std::min_element(errors.begin(), errors.end());
    EXPECT_NEAR(pe.lowest_phase_error, *lowest, 0.05f);
    EXPECT_FLOAT_EQ(errors[static_cast<std::size_t>(std::abs(pe.lowest_phase_error_label) - 1)], *lowest);
    const phasing_state& s = phasing_module();
    EXPECT_EQ(static_cast<int>(s.best_set_reflections.size()), pe.lowest_phase_error_count);
    for (float w : s.best_set_weights) EXPECT_GT(w, 0.0f);
}

TEST_F(Phasing, EqualAtomP212121) {
    make_job(testing::synthetic_p212121(), 1.1, 200, 60);
    const auto errors = ranked_errors({});
    ASSERT_FALSE(errors.empty());
    for (float e : errors) std::printf(" %.1f", e);
    std::printf("\n");
    EXPECT_LT(errors.front(), 40.0f);
    // The magic-integer run fixed the origin with three centric reflections
    // that no half shift of the cell leaves unchanged all at once (with two,
    // one parity class stays free and larger cases end undetermined).
    const phasing_state& s = phasing_module();
    ASSERT_EQ(s.origin_count, 3);
    const riflessi_state& r = riflessi_module();
    std::vector<std::array<int, 3>> origin;
    for (int i : s.igin) {
        ASSERT_GE(i, 1);
        origin.push_back({r.refl_hkl_copy(1, i), r.refl_hkl_copy(2, i), r.refl_hkl_copy(3, i)});
        const auto& v = origin.back();
        EXPECT_TRUE(v[0] == 0 || v[1] == 0 || v[2] == 0) << v[0] << " " << v[1] << " " << v[2];
    }
    for (int shift = 1; shift < 8; ++shift) {
        bool unchanged = true;
        for (const auto& v : origin)
            if ((v[0] * (shift & 1) + v[1] * ((shift >> 1) & 1) + v[2] * ((shift >> 2) & 1)) % 2 != 0) unchanged = false;
        EXPECT_FALSE(unchanged) << "half shift " << shift;
    }
}

// An organic molecule in P 21 21 21 whose reflections list carries 0/180 for
// every acentric reflection, as a powder list of an older run did: the
// phasing holds the acentric phases free all the same (they take magic
// integers, the enantiomorph is fixed), and the best sets come close to the
// published phases.
TEST_F(Phasing, AcentricOrganicFromAPowderListPhasesItsAcentricReflections) {
    make_job(testing::organic_p212121(), 1.1, 150, 60, true);
    const auto errors = ranked_errors({});
    ASSERT_GE(errors.size(), 3u);
    const phasing_state& s = phasing_module();
    EXPECT_GT(s.trials_made, 1);
    EXPECT_GE(static_cast<int>(s.magic.size()), 2);
    EXPECT_NE(s.enantiomorph_list[0], 0);
    EXPECT_LT(*std::min_element(errors.begin(), errors.begin() + 3), 40.0f);
}

TEST_F(Phasing, Fluorapatite) {
    make_job(testing::fluorapatite(), 1.0, 120, 40);
    const auto errors = ranked_errors({});
    ASSERT_FALSE(errors.empty());
    for (float e : errors) std::printf(" %.1f", e);
    std::printf("\n");
    EXPECT_LT(errors.front(), 40.0f);
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

TEST_F(Phasing, RandomStartsDetermineThePhases) {
    // The first cycle of a random start accepts nothing (its threshold is
    // 100000); its largest estimate sets the next threshold, so the trials
    // go on to phase the reflections instead of all ending undetermined.
    make_job(testing::pbso4(), 0.95, 90, 40);
    const auto errors = ranked_errors({"rand", "maxt 10"});
    ASSERT_FALSE(errors.empty());
    EXPECT_LT(*std::min_element(errors.begin(), errors.end()), 60.0f);
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

std::map<std::array<int, 3>, float>& true_amplitudes() {
    static std::map<std::array<int, 3>, float> f;
    return f;
}

// The R-f table of a test structure (pealp): the extracted amplitudes (the
// true ones with 15 % noise and a scale) against the known structure's, by
// ranges of the estimated alpha. The table reads the noise, not 0.
TEST_F(Phasing, RfTableMeasuresTheExtractedAgainstTheTrueAmplitudes) {
    make_job(testing::pbso4(), 0.95, 90, 40);
    riflessi_state& r = riflessi_module();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-0.15f, 0.15f);
    true_amplitudes().clear();
    for (int i = 1; i <= r.refl_count; ++i) {
        const testing::oracle_reflection& o = rows_[static_cast<std::size_t>(i - 1)];
        true_amplitudes()[{o.h, o.k, o.l}] = static_cast<float>(o.f);
        const float fo = 2.0f * static_cast<float>(o.f) * (1.0f + noise(rng));
        r.refl_intensities(i, 4) = fo * fo;
        r.refl_f(i) = fo;  // as the extraction leaves it: the root of field 4
        r.refl_width(i) = 0.1f;
        r.refl_two_theta(i) = 10.0f + static_cast<float>(i);  // no overlaps: every share is 1
    }
    ASSERT_TRUE(create_reflection_list());
    fourier_stage_hooks().attach_known_structure = [](reflection_list& list, int count, int& status) {
        status = 0;
        for (int i = 0; i < count; ++i) {
            REFLECTION_TYPE& x = list[static_cast<std::size_t>(i)];
            const auto f = true_amplitudes().find({x.h, x.k, x.l});
            x.f_ref = f == true_amplitudes().end() ? 0.0f : f->second;
        }
    };
    driver().lines = {};
    int status = 1;
    compute_invariants(status);
    ASSERT_EQ(status, 0);
    driver().lines = {"pealp"};
    const int unit = 72;
    engine_listing().listing_unit = unit;
    const auto lines = testing::capture_unit(unit, [&] { assign_phases(status); });
    engine_listing().listing_unit = 6;
    fourier_stage_hooks().attach_known_structure = nullptr;
    EXPECT_EQ(status, 0);
    const auto head = std::find(lines.begin(), lines.end(), "       Alfamin    Alfamax     Rf     Rf cum.  NR   NR cum.");
    ASSERT_NE(head, lines.end());
    int ranges = 0, counted = 0;
    float overall = 0.0f;
    for (auto it = head + 2; it != lines.end() && it->size() == 48; ++it, ++ranges) {
        std::istringstream row(*it);
        float lo = 0, hi = 0, rf = 0, cum = 0;
        int nr = 0, nr_cum = 0;
        row >> lo >> hi >> rf >> cum >> nr >> nr_cum;
        EXPECT_GT(rf, 0.0f) << *it;
        EXPECT_LT(rf, 20.0f) << *it;
        EXPECT_GT(nr, 0);
        counted = nr_cum;
        overall = cum;
    }
    EXPECT_GT(ranges, 3);
    // Uniform noise of +-15 %: a mean deviation of about 7.5 %.
    EXPECT_GT(overall, 5.0f);
    EXPECT_LT(overall, 10.0f);
    EXPECT_EQ(counted, phasing_module().nref);
}

// The diagnostic listings of one trial (set) and of the extended listing
// (all): the starting set of each trial, the estimate of every accepted
// phase of the set trial, and that trial's final phases of every reflection.
TEST_F(Phasing, SetAndAllListTheTrialsStartingSetEstimatesAndFinalPhases) {
    make_job(testing::pbso4(), 0.95, 90, 40);
    driver().lines = {};
    int status = 1;
    compute_invariants(status);
    ASSERT_EQ(status, 0);
    driver().lines = {"set 1", "all"};
    const int unit = 72;
    engine_listing().listing_unit = unit;
    const auto lines = testing::capture_unit(unit, [&] { assign_phases(status); });
    engine_listing().listing_unit = 6;
    ASSERT_EQ(status, 0);
    const phasing_state& s = phasing_module();
    auto starts = [&](const std::string& head) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
    };
    EXPECT_EQ(starts("trial no.     1 starting set phases"), 1);
    EXPECT_EQ(starts("trial no.     2 starting set phases"), 1);
    EXPECT_GT(starts(" code,jcris ="), 10);
    EXPECT_GT(starts(" kcycl="), 1);
    // The final phases of the set trial: reflection, reference and current
    // phase, weight and fixed flag, four to a line, every reflection once.
    int entries = 0, next = 1;
    for (const std::string& l : lines) {
        if (l.empty() || l.size() % 26 != 0) continue;
        bool dump = true;
        for (std::size_t c = 0; c < l.size() && dump; c += 26) dump = l[c + 5] == ')';
        if (!dump) continue;
        for (std::size_t c = 0; c < l.size(); c += 26) {
            EXPECT_EQ(std::stoi(l.substr(c, 5)), next++);
            ++entries;
        }
    }
    EXPECT_EQ(entries, s.nref);
}

}  // namespace
}  // namespace zarn
