// The patterson command's half of the Patterson code: directives, the map
// modification on the scratch records, the repartition of overlapping
// intensities, the phase errors by shells; and the pemvo driver on PbSO4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "base/engine_channel.h"
#include "pattern/normalisation.h"
#include "common/shown_messages.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_scratch.h"
#include "reciprocal/patterson.h"
#include "reciprocal/patterson_command.h"
#include "reciprocal/patterson_driver.h"
#include "base/base2_capture.h"
#include "reciprocal_test_support.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

using testing::record_shown_message;
using testing::shown_messages;

struct directive_case {
    std::vector<std::string> lines;
    int radiation;
    int kind, cycles, inverse, status;
    std::string message;  // part of the message shown, "" for none
};

TEST(PattersonDirectives, SettingsFromTheDirectiveLines) {
    set_show_message_handler(record_shown_message);
    const std::vector<directive_case> cases = {
        {{}, 0, 1, 1, 0, 0, ""},
        {{"inv"}, 0, 2, 6, 1, 0, ""},
        {{"inverse"}, 1, 2, 5, 1, 0, ""},
        {{"inv", "e*e"}, 0, 1, 6, 1, 0, ""},
        {{"e*f", "inv"}, 0, 3, 6, 1, 0, ""},
        {{"npat 3", "inv"}, 0, 2, 3, 1, 0, ""},
        {{"inv", "npat 0"}, 0, 2, 6, 1, 0, ""},
        {{"e*e", "f*f"}, 0, 2, 1, 0, 0, ""},
        {{"e**2xyz"}, 0, 1, 1, 0, 0, ""},
        {{"npat"}, 0, 1, 1, 0, -1, "Error in directive: npat"},
        {{"limi 0.5 0.5"}, 0, 1, 1, 0, -1, "Error in directive: limi 0.5 0.5"},
        {{"xyz 1 2"}, 0, 1, 1, 0, -1, " wrong directive on following line:\nxyz 1 2"},
        {{"grid x"}, 0, 1, 1, 0, -1, "Error in directive: grid x"},
        {{" inv"}, 0, 1, 1, 0, -1, "Error in directive:  inv"},
    };
    auto& s = patterson_command_module();
    for (const auto& c : cases) {
        shown_messages().clear();
        int cycles = 99, status = 0;
        read_patterson_directives(c.lines, c.radiation, cycles, status);
        const std::string label = c.lines.empty() ? "(none)" : c.lines[0];
        EXPECT_EQ(status, c.status) << label;
        if (c.status == 0) {
            EXPECT_EQ(s.kind, c.kind) << label;
            EXPECT_EQ(cycles, c.cycles) << label;
            EXPECT_EQ(s.inverse, c.inverse) << label;
            EXPECT_TRUE(shown_messages().empty()) << label;
        } else {
            ASSERT_EQ(shown_messages().size(), 1u) << label;
            EXPECT_NE(shown_messages()[0].find(c.message), std::string::npos) << shown_messages()[0];
            EXPECT_EQ(shown_messages()[0].rfind("ERROR|", 0), 0u);
        }
    }
    int cycles = 0, status = 0;
    read_patterson_directives({"limi 0.5 2 0.3", "PEAK 40", "grid 0.25", "prin 0", "squ2",
                               "npat 2" + std::string(80, ' ') + "limi 0.1 0.1 0.1"},
                              0, cycles, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s.print_limits, (std::array<float, 3>{0.5f, 1.0f, 0.3f}));
    EXPECT_EQ(s.peak_count_request, 40);
    EXPECT_FLOAT_EQ(s.grid_fraction, 0.25f);
    EXPECT_EQ(s.print_level, 0);
    EXPECT_EQ(s.square_mode, 2);
    EXPECT_EQ(cycles, 2);
    set_show_message_handler(nullptr);
}

TEST(PattersonRepartition, SharesFollowMultiplicityTimesEstimateAndKeepRunTotals) {
    // Codes as the overlap marking leaves them: an isolated reflection (40,
    // m 6), a run of two (total 600, m 6 and 12, estimates 10 and 5), a run
    // with a negative member, a run whose second estimate is 0.
    const std::vector<int> codes = {1, 2, 0, -2, 0, 2, 0};
    const std::vector<float> totals = {240, 600, 0, 50, 0, 600, 0};
    const std::vector<float> mult = {6, 6, 12, 4, 4, 6, 12};
    const std::vector<float> est = {3, 10, 5, 7, 7, 10, 0};
    float A = 0, E = 0;
    const auto share = overlap_shares(codes, totals, mult, est, A, E);
    EXPECT_FLOAT_EQ(share[0], 40.0f);
    EXPECT_FLOAT_EQ(share[1], 50.0f);
    EXPECT_FLOAT_EQ(share[2], 25.0f);
    EXPECT_FLOAT_EQ(mult[1] * share[1] + mult[2] * share[2], 600.0f);
    EXPECT_EQ(share[3], 0.0f);
    EXPECT_EQ(share[4], 0.0f);
    EXPECT_FLOAT_EQ(share[5], 100.0f);
    EXPECT_EQ(share[6], 0.0f);
    EXPECT_FLOAT_EQ(A, 40 + 50 + 25 + 100);
    EXPECT_FLOAT_EQ(E, 3 + 10 + 5 + 7 + 7 + 10);
}

TEST(PattersonRepartition, WorkingReflectionsKeepGroupTotalsInPattersonOrder) {
    testing::install_fake_job();
    auto& rf = riflessi_module();
    riflessi_release();
    rf.refl_count = 3;
    alloc_riflessi_arrays(1);
    // Reflections 1 and 2 overlap (0.05 degrees apart, width 0.1), 3 stands alone.
    const int hkl[3][3] = {{1, 0, 0}, {0, 1, 1}, {2, 1, 0}};
    const float tth[3] = {10.0f, 10.05f, 20.0f}, inten[3] = {100.0f, 100.0f, 40.0f};
    const int mult[3] = {6, 12, 6};
    for (int i = 1; i <= 3; ++i) {
        for (int a = 1; a <= 3; ++a) rf.refl_hkl_codes(i, a) = hkl[i - 1][a - 1];
        rf.refl_two_theta(i) = tth[i - 1];
        rf.refl_width(i) = 0.1f;
        rf.refl_intensities(i, 4) = inten[i - 1];
        rf.refl_multiplicity(i) = mult[i - 1];
    }
    // The Patterson rows in another order: 3, 1, 2.
    resize_patterson_arrays(3);
    auto& s = patterson_command_module();
    const int order[3] = {2, 0, 1};
    const float est[3] = {10.0f, 5.0f, 2.0f};  // estimates of reflections 1, 2, 3
    for (int r = 0; r < 3; ++r) {
        for (int a = 0; a < 3; ++a) s.hkl[static_cast<std::size_t>(r)][static_cast<std::size_t>(a)] = hkl[order[r]][a];
        s.estimate[static_cast<std::size_t>(r)] = est[order[r]];
    }
    float sum = 0.0f;
    repartition_overlaps(sum);
    // The group's total (6 x 100 + 12 x 100 = 1800) shared 6 x 10 : 12 x 5.
    const float share1 = 1800.0f * 10.0f / 120.0f, share2 = 1800.0f * 5.0f / 120.0f, share3 = 40.0f;
    EXPECT_FLOAT_EQ(s.prior[0], share1);
    EXPECT_FLOAT_EQ(s.prior[1], share2);
    EXPECT_FLOAT_EQ(s.prior[2], share3);
    EXPECT_FLOAT_EQ(6 * s.prior[0] + 12 * s.prior[1], 1800.0f);
    const float f = 17.0f / (share1 + share2 + share3);
    EXPECT_FLOAT_EQ(s.repartitioned[0], f * share3);
    EXPECT_FLOAT_EQ(s.repartitioned[1], f * share1);
    EXPECT_FLOAT_EQ(s.repartitioned[2], f * share2);
    EXPECT_NEAR(sum, std::sqrt(f * share1) + std::sqrt(f * share2) + std::sqrt(f * share3), 1e-4);
    EXPECT_FLOAT_EQ(rf.overlap_width_factor, 0.7f);
    riflessi_release();
}

/// A map of the grid written as scratch records (section y, row z, n1 values).
void write_records(const std::vector<std::int32_t>& map, int n1, int n2, int n3) {
    auto& jrel = map_scratch_module().jrel;
    jrel.rewind();
    jrel.end_here();
    std::vector<std::int32_t> row(static_cast<std::size_t>(n1));
    for (int y = 0; y < n2; ++y)
        for (int z = 0; z < n3; ++z) {
            for (int x = 0; x < n1; ++x) row[static_cast<std::size_t>(x)] = map[static_cast<std::size_t>(x + n1 * (y + n2 * z))];
            ASSERT_TRUE(jrel.write_values(std::span<const std::int32_t>(row)));
        }
}

std::vector<std::int32_t> read_records(int n1, int n2, int n3) {
    auto& jrel = map_scratch_module().jrel;
    jrel.rewind();
    std::vector<std::int32_t> map(static_cast<std::size_t>(n1 * n2 * n3)), row;
    for (int y = 0; y < n2; ++y)
        for (int z = 0; z < n3; ++z) {
            EXPECT_EQ(jrel.read_values(row), record_stream::read_status::ok);
            for (int x = 0; x < n1; ++x) map[static_cast<std::size_t>(x + n1 * (y + n2 * z))] = row[static_cast<std::size_t>(x)];
        }
    return map;
}

TEST(PattersonMapPass, OriginDampingThresholdAndHistogramLevel) {
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P 1");
    const int n1 = 40, n2 = 40, n3 = 40;
    map_density_module().grid_points = {n1, n2, n3};
    int status = 0;
    open_map_scratch_files(status);
    ASSERT_EQ(status, 0);
    std::vector<std::int32_t> map(static_cast<std::size_t>(n1 * n2 * n3));
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::int32_t>((i * 7919) % 1000) - 200;
    write_records(map, n1, n2, n3);
    auto& s = patterson_command_module();
    s.grid_fraction = 1.0f / 3.0f;
    s.square_mode = 0;
    s.print_level = 0;
    s.cycle = 1;
    s.map_density_maximum = 1000.0f;
    float positive = 0, threshold = 0, kept = 0;
    read_fft_map(0.7f, positive, threshold, status);
    ASSERT_EQ(status, 0);
    // One block: the threshold is the whole map's mean + sd.
    double S = 0, Q = 0;
    for (int v : map) {
        S += v;
        Q += static_cast<double>(v) * v;
    }
    const double mean = S / static_cast<double>(map.size());
    EXPECT_NEAR(threshold, mean + std::sqrt(Q / static_cast<double>(map.size()) - mean * mean), 1e-2);
    // The level is the centre of the bin where the top 30 % of the positive values begin.
    EXPECT_FLOAT_EQ(s.map_density_maximum, 700.0f);
    std::vector<float> damped;
    for (int y = 0; y < n2; ++y)
        for (int z = 0; z < n3; ++z)
            for (int x = 0; x < n1; ++x) {
                float v = std::max(0.0f, static_cast<float>(map[static_cast<std::size_t>(x + n1 * (y + n2 * z))]));
                // Distance to the nearest cell corner (grid units, half-step offset), 6 grid steps.
                auto d = [](int i, int n) { return std::min(i + 0.5f, n - i - 0.5f); };
                const float dx = d(x, n1), dy = d(y, n2), dz = d(z, n3);
                if (dx * dx + dy * dy + dz * dz < 36.0f) v *= 0.7f;
                if (v > 0) damped.push_back(v);
            }
    std::sort(damped.begin(), damped.end(), std::greater<>());
    const float w = 700.0f / 200.0f;
    const float v30 = damped[static_cast<std::size_t>(std::lround(damped.size() * 0.3) - 1)];
    const int bin = std::min(static_cast<int>(v30 / w) + 1, 200);
    EXPECT_NEAR(s.map_lower_cut, (bin - 0.5f) * w, w + 1e-3f);
    apply_map_threshold(threshold, kept, status);
    ASSERT_EQ(status, 0);
    const auto out = read_records(n1, n2, n3);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_GE(out[i], 0);
        if (out[i] > 0) {
            EXPECT_GE(static_cast<float>(out[i]), threshold - 1.0f);
        }
    }
    // A threshold above every value leaves zeros.
    write_records(map, n1, n2, n3);
    read_fft_map(1.0f, positive, threshold, status);
    EXPECT_EQ(s.map_lower_cut, 0.0f);
    apply_map_threshold(1e9f, kept, status);
    EXPECT_EQ(kept, 0.0f);
    const auto zeros = read_records(n1, n2, n3);
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](int v) { return v == 0; }));
    // A cycle number of 0 does not divide by zero.
    s.cycle = 0;
    write_records(map, n1, n2, n3);
    read_fft_map(0.7f, positive, threshold, status);
    EXPECT_TRUE(std::isfinite(threshold));
    map_scratch_release();
}

TEST(PattersonShells, PhaseErrorsByShellsAndTheirGuards) {
    testing::install_fake_job();
    const int unit = 71;
    engine_listing().listing_unit = unit;
    float result = 9.0f;
    auto run = [&](const std::vector<float>& value, const std::vector<std::int32_t>& hkl, int skip, const std::vector<std::int32_t>& ref,
                   const std::vector<std::int32_t>& test, const std::vector<float>& w, const std::array<float, 4>& origin) {
        return testing::capture_unit(unit, [&] {
            PherrDisNEW("GMad-pos   ", value, hkl, static_cast<int>(value.size()), skip, ref, test, w, 10, 0.0f, origin, result);
        });
    };
    // Without a known structure nothing is listed and the result is kept.
    testing::job().known = 0;
    EXPECT_TRUE(run({0.3f}, {1, 0, 0}, 0, {10}, {350}, {1.0f}, {0, 0, 0, 1}).empty());
    EXPECT_EQ(result, 9.0f);
    testing::job().known = 1;
    EXPECT_EQ(run({0.3f, 0.3f}, {1, 0, 0, 0, 1, 0}, 0, {10, 0}, {350, 0}, {1, 1}, {0, 0, 0, 1}),
              std::vector<std::string>{" rmax = rmin "});
    EXPECT_EQ(run({0.3f, 0.6f}, {1, 0, 0, 0, 1, 0}, 0, {10, 0}, {350, 0}, {0, 0}, {0, 0, 0, 1}),
              std::vector<std::string>{" itot = 0"});
    EXPECT_EQ(result, 9.0f);
    // A skipped and a zero-weight reflection stay out; the origin shift (1/2, 0, 0)
    // moves the phase of h = 1 by 180 degrees: errors 160, 180 and 180.
    const auto lines = run({9.0f, 0.3f, 0.51f, 7.3f, 1.0f}, {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}, 1, {0, 10, 100, 0, 0},
                           {0, 350, 100, 0, 0}, {1, 1, 1, 1, 0}, {0.5f, 0, 0, 1});
    EXPECT_EQ(result, 0.0f);
    const std::vector<std::string> want = {
        "    0.0000  -     0.5000       1 160.00 160.00  |       3 173.33 173.33",
        "    0.5000  -     1.0000       1 180.00 180.00  |       2 180.00 180.00",
        "    5.0000  -     7.3000       1 180.00 180.00  |       1 180.00 180.00",
        std::string(24, ' ') + std::string(42, '.'),
        std::string(34, ' ') + "       3 173.33 173.33",
    };
    ASSERT_GE(lines.size(), want.size() + 1);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i + 1], want[i]);
    // The other hand: errors of the sum of the phases.
    const auto other = run({0.2f, 0.4f}, {0, 0, 0, 0, 0, 0}, 0, {100, 10}, {100, 350}, {1, 1}, {0, 0, 0, -1});
    ASSERT_GE(other.size(), 2u);
    EXPECT_EQ(other[1], "    0.0000  -     0.5000       2  80.00  80.00  |       2  80.00  80.00");
    engine_listing().listing_unit = 6;
}


// The command on PbSO4 (|F| by gemmi): the peaks of the |F|^2 Patterson map
// are the Pb-Pb vectors, the inverse cycles share the overlapping
// intensities and hand them over, and the group's own operators keep their
// translations.
struct command_fixture {
    std::vector<std::string> lines;
    std::vector<float> handed_over;
    int hand_overs = 0;
    float scale = -1.0f;
};
command_fixture& fixture() {
    static command_fixture f;
    return f;
}

void install_command_job(const std::vector<std::string>& lines, float scale) {
    fixture() = command_fixture{};
    fixture().lines = lines;
    fixture().scale = scale;
    testing::install_crystal({8.48f, 5.398f, 6.958f, 90, 90, 90}, "P n m a", "Pb4 S4 O16");
    auto& f = fourier_job_hooks();
    normalisation_module().normalised = scale >= 0.0f;
    normalisation_module().scale = scale;
    f.choose_map_grid = [](const std::array<float, 3>&, const std::array<int, 3>&, float, std::array<int, 3>& sizes) { sizes = {36, 24, 30}; };
    auto& d = dm_link_hooks();
    d = dm_link_hooks_type{};
    d.command_lines = [] { return fixture().lines; };
    patterson_hooks().hand_over_to_extraction = [](const std::vector<float>& prior, int&) {
        fixture().handed_over = prior;
        ++fixture().hand_overs;
    };
    const std::string cif = (testing::shared_data() / "powder/pbso4/PbSO4-Wyckoff.cif").string();
    const auto v = testing::numbers_of(testing::run_python(R"(
import gemmi
st = gemmi.read_small_structure(')" + cif + R"(')
sg = gemmi.SpaceGroup(st.spacegroup_hm)
hkl = gemmi.make_miller_array(st.cell, sg, 1.2)
calc = gemmi.StructureFactorCalculatorX(st.cell)
ops = sg.operations()
print(len(hkl))
for h in hkl:
    h = [int(x) for x in h]
    m = len({tuple(op.apply_to_hkl(h)) for op in ops} | {tuple(-x for x in op.apply_to_hkl(h)) for op in ops})
    print(h[0], h[1], h[2], abs(calc.calculate_sf_from_small_structure(st, tuple(h))), m, st.cell.calculate_d(h))
)"));
    auto& rf = riflessi_module();
    riflessi_release();
    const int n = static_cast<int>(v.at(0));
    rf.refl_count = n;
    alloc_riflessi_arrays(1);
    std::vector<std::pair<double, int>> by_d;
    for (int i = 0; i < n; ++i) by_d.push_back({-v[static_cast<std::size_t>(6 + 6 * i)], i});
    std::sort(by_d.begin(), by_d.end());  // increasing 2-theta
    for (int r = 1; r <= n; ++r) {
        const auto i = static_cast<std::size_t>(by_d[static_cast<std::size_t>(r - 1)].second);
        for (int a = 1; a <= 3; ++a) rf.refl_hkl_codes(r, a) = static_cast<int>(v[1 + 6 * i + static_cast<std::size_t>(a - 1)]);
        const float F = static_cast<float>(v[4 + 6 * i]);
        rf.refl_f(r) = F;
        rf.refl_e(r) = F / 30.0f;
        rf.refl_multiplicity(r) = static_cast<int>(v[5 + 6 * i]);
        rf.refl_intensities(r, 4) = F * F;
        const double d = v[6 + 6 * i];
        rf.refl_two_theta(r) = static_cast<float>(2.0 * std::asin(1.5406 / (2.0 * d)) * 180.0 / M_PI);
        rf.refl_width(r) = 0.1f;
    }
}

TEST(PattersonCommand, PbSO4PeaksInverseCyclesAndAnUntouchedGroup) {
    // A store without a reflections list: the working arrays are the job's reflections.
    const testing::scoped_list_store store;
    set_show_message_handler(record_shown_message);
    shown_messages().clear();
    install_command_job({"inv", "npat 2"}, -1.0f);
    const auto before = current_crystal().current_space_group;
    int status = 1;
    patterson_command(status);
    ASSERT_EQ(status, 0);
    auto& s = patterson_command_module();
    EXPECT_EQ(s.kind, 0);  // back to 0 after a normal end
    EXPECT_EQ(s.cycle, 2);
    // The estimates came back and the repartition wrote both outputs.
    const auto n = static_cast<std::size_t>(riflessi_module().refl_count);
    EXPECT_TRUE(std::any_of(s.estimate.begin(), s.estimate.end(), [](float e) { return e > 0.0f; }));
    EXPECT_EQ(fixture().hand_overs, 1);
    ASSERT_EQ(fixture().handed_over.size(), n);
    EXPECT_TRUE(std::any_of(fixture().handed_over.begin(), fixture().handed_over.end(), [](float p) { return p > 0.0f; }));
    EXPECT_LT(s.rf, 100.0f);
    // The peaks of the last (modified) map were searched and listed.
    const auto& p = patterson_module();
    ASSERT_GE(p.map_peak_count, 2);
    // The group keeps its translations (the command worked on a copy).
    const auto& after = current_crystal().current_space_group;
    for (int i = 0; i < before.n_operators; ++i)
        EXPECT_EQ(after.operators[static_cast<std::size_t>(i)].translation, before.operators[static_cast<std::size_t>(i)].translation) << i;
    EXPECT_FLOAT_EQ(riflessi_module().overlap_width_factor, 0.1f);  // given back after the cycles
    set_show_message_handler(nullptr);
    riflessi_release();
}

TEST(PattersonCommand, UnnormalisedDataNeedFSquaredCoefficients) {
    const testing::scoped_list_store store;
    set_show_message_handler(record_shown_message);
    const int unit = 72;
    engine_listing().listing_unit = unit;
    int status = 0;
    install_command_job({"e*e"}, -1.0f);
    auto lines = testing::capture_unit(unit, [&] { patterson_command(status); });
    EXPECT_EQ(status, -1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), " *** error ***  reflections must be normalized "), lines.end());
    install_command_job({"f*f"}, -1.0f);
    lines = testing::capture_unit(unit, [&] { patterson_command(status); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fixture().hand_overs, 0);  // no inv, no hand-over
    // A job without reflections ends at once.
    riflessi_release();
    lines = testing::capture_unit(unit, [&] { patterson_command(status); });
    EXPECT_EQ(status, -1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), " *** error ***  no reflections in direct acces file "), lines.end());
    engine_listing().listing_unit = 6;
    set_show_message_handler(nullptr);
}

}  // namespace
}  // namespace zarn
