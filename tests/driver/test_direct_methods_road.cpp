// Direct methods end to end on PbSO4 (Pnma): invariants and phases from
// gemmi's |F|, then the fourier command with its recycling sections A and B
// through the engine's own hooks; the model's heavy atom and its phases are
// checked against the published structure over the permissible origins.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>

#include "crystal/atomi.h"
#include "base/frontend_bridge.h"
#include "reciprocal/map_scratch.h"
#include "reciprocal/emap_synthesis.h"
#include "reciprocal/patterson.h"
#include "base/fortran_io.h"
#include "reciprocal/model_publishing.h"
#include "reciprocal/recycling_driver.h"
#include "reciprocal/edm_state.h"
#include "store/counts_list.h"
#include "store/model_lists.h"
#include "store/phase_set_list.h"
#include "driver/commandsmod.h"
#include "driver/engine_setup.h"
#include "driver/engine_driver.h"
#include "driver/instruction_stack.h"
#include "driver/menu_command.h"
#include "driver/run_files.h"
#include "pattern/extraction/extraction_state.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/decomposition_storage.h"
#include "base/text_fields.h"
#include "base/engine_channel.h"
#include "crystal/current_crystal.h"
#include "driver/trials.h"
#include "reciprocal/dm_test_support.h"
#include "driver_test_support.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/fourier_procedure.h"
#include "reciprocal/invariants.h"
#include "reciprocal/maincl.h"
#include "reciprocal/phasing.h"
#include "reciprocal/recycling_state.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

using testing::driver;

class DirectMethodsRoad : public testing::DirectMethodsJob {
protected:
    void SetUp() override {
        DirectMethodsJob::SetUp();
        register_engine_hooks();
        testing::install_fake_driver();
        recycling_release();
        fourier_options_release();
        fourier_procedure_release();
    }

    /// Distance (A) of the nearest working atom to (x, y, z) over the
    /// operators of Pnma, lattice translations and the eight half shifts of
    /// the origin (the same shift for the whole model).
    static float nearest_over_origins(const std::array<float, 3>& site, std::array<int, 3>& best_shift) {
        const atomi_state& at = atomi_module();
        const auto& cell = current_crystal().current_cell;
        // Pnma: x,y,z; -x+1/2,-y,z+1/2; -x,y+1/2,-z; x+1/2,-y+1/2,-z+1/2 and the inverses.
        const auto images = [&](const std::array<float, 3>& p) {
            std::vector<std::array<float, 3>> v;
            const float x = p[0], y = p[1], z = p[2];
            const std::array<std::array<float, 3>, 4> ops{{{x, y, z},
                                                           {-x + 0.5f, -y, z + 0.5f},
                                                           {-x, y + 0.5f, -z},
                                                           {x + 0.5f, -y + 0.5f, -z + 0.5f}}};
            for (const auto& o : ops) {
                v.push_back(o);
                v.push_back({-o[0], -o[1], -o[2]});
            }
            return v;
        };
        float best = 1e9f;
        for (int s = 0; s < 8; ++s) {
            const std::array<float, 3> shift{0.5f * (s & 1), 0.5f * ((s >> 1) & 1), 0.5f * ((s >> 2) & 1)};
            for (int i = 0; i < at.work_atom_count; ++i) {
                const auto& w = at.work_coords[static_cast<std::size_t>(i)];
                for (const auto& im : images({w[0] + shift[0], w[1] + shift[1], w[2] + shift[2]})) {
                    double d2 = 0.0;
                    for (int q = 0; q < 3; ++q) {
                        double d = im[static_cast<std::size_t>(q)] - site[static_cast<std::size_t>(q)];
                        d -= std::round(d);
                        d *= cell[static_cast<std::size_t>(q)];
                        d2 += d * d;
                    }
                    if (std::sqrt(d2) < best) {
                        best = static_cast<float>(std::sqrt(d2));
                        best_shift = {s & 1, (s >> 1) & 1, (s >> 2) & 1};
                    }
                }
            }
        }
        return best;
    }
};

TEST_F(DirectMethodsRoad, PbSO4PhasesBecomeARecycledModel) {
    ASSERT_NO_FATAL_FAILURE(phase_pbso4());
    int status = 0;
    // The fourier command: the best set, recycling sections A and B, no
    // completion procedure at the hand-over.
    int output = 0;
    status = 0;
    fourier_ls_procedure({"recyfo"}, status, 0, output);
    ASSERT_EQ(status, 0);
    const recycling_state& rs = recycling_module();
    EXPECT_GE(rs.set_requested, 1);
    EXPECT_LT(rs.best_r, 0.25f);
    // The heavy atom of the recycled model sits on Pb, at a permissible origin.
    std::array<int, 3> shift{};
    const float d = nearest_over_origins({0.1882f, 0.25f, 0.167f}, shift);
    EXPECT_LT(d, 0.25f);
    // The model's phases against the published ones at that origin.
    const riflessi_state& r = riflessi_module();
    double sum = 0.0;
    int n = 0;
    for (int i = 1; i <= rs.nrefl_map; ++i) {
        const int ref = r.refl_hkl_codes(i, 5) / 32;
        const int h = r.refl_hkl_codes(i, 1), k = r.refl_hkl_codes(i, 2), l = r.refl_hkl_codes(i, 3);
        const int origin = 180 * (h * shift[0] + k * shift[1] + l * shift[2]);
        int e = std::abs(rs.phase_deg[static_cast<std::size_t>(i - 1)] + origin - ref) % 360;
        sum += std::min(e, 360 - e);
        ++n;
    }
    ASSERT_GT(n, 100);
    EXPECT_LT(sum / n, 15.0);
    // Step B refined the model below section A's best R.
    EXPECT_LT(rs.recycling_r, rs.best_r);
}

TEST_F(DirectMethodsRoad, DefaultFourierListsTheFinalInterpretation) {
    ASSERT_NO_FATAL_FAILURE(phase_pbso4());
    int status = 0;
    // The fourier command with its default count of 20 recycling cycles
    // (steps A and B, no completion procedure at the hand-over).
    int output = 0;
    status = 0;
    ::testing::internal::CaptureStdout();
    fourier_ls_procedure({"recyfo"}, status, 0, output);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    const std::size_t final_at = out.find("***   Final interpretation  ***");
    ASSERT_NE(final_at, std::string::npos) << out.substr(out.size() > 6000 ? out.size() - 6000 : 0);
    const std::size_t table_at = out.find(" * Nr. of electrons estimated for each Atom * ", final_at);
    ASSERT_NE(table_at, std::string::npos);
    // The table's first row is the heaviest peak: Pb, with more electrons
    // than any other species of the content could give it.
    std::istringstream rows(out.substr(table_at));
    std::string line;
    int listed = 0;
    while (std::getline(rows, line)) {
        std::istringstream row(line);
        std::string star, symbol;
        int serial = 0, electrons = 0, z = 0;
        if (!(row >> star >> serial >> symbol >> electrons >> z)) continue;
        if (++listed == 1) {
            EXPECT_EQ(serial, 1);
            EXPECT_EQ(symbol, "Pb");
            EXPECT_EQ(z, 82);
            EXPECT_GT(electrons, 41);
        }
    }
    EXPECT_GT(listed, 0);
}

TEST_F(DirectMethodsRoad, TuttLabelsThePeaksOverTheWholeCell) {
    ASSERT_NO_FATAL_FAILURE(phase_pbso4());
    int status = 0;
    // The E-map alone, its peaks expanded over the cell before the
    // labelling: the four Pb of the cell (Pnma, 4c) are all in the model.
    int output = 0;
    status = 0;
    ::testing::internal::CaptureStdout();
    fourier_ls_procedure({"recy 0", "tutt"}, status, 0, output);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    EXPECT_EQ(maincl_module().controls.whole_cell_flag, 1);
    const atomi_state& w = atomi_module();
    const element_list& sp = current_crystal().job_species;
    int lead = 0;
    for (int i = 0; i < w.work_atom_count; ++i) {
        const int s = species_of_code(w.work_element_code[static_cast<std::size_t>(i)]);
        if (s >= 1 && s <= sp.size() && sp(sp.lower + s - 1).atomic_number == 82) ++lead;
    }
    EXPECT_EQ(lead, 4) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
}

TEST_F(DirectMethodsRoad, PbSO4PhasesImprovedByDensityModification) {
    make_job(testing::pbso4(), 0.95, 90, 40);
    observed_intensities();
    ASSERT_TRUE(store_counts_list(0));
    driver().lines = {};
    int status = 1;
    compute_invariants(status);
    ASSERT_EQ(status, 0);
    assign_phases(status);
    ASSERT_EQ(status, 0);
    // Density modification of the best set with its E-map interpretation;
    // no recycling and so no completion procedure afterwards.
    int output = 0;
    status = 0;
    ::testing::internal::CaptureStdout();
    fourier_ls_procedure({"edmo", "recy 0"}, status, 0, output);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    EXPECT_NE(out.find("E-map  interpretation"), std::string::npos);
    EXPECT_NE(out.find("Fourier cycle   R(f)"), std::string::npos);
    const edm_state& e = edm_module();
    EXPECT_EQ(e.edm_only, 1);
    EXPECT_EQ(e.final_passes_started, 1);
    const recycling_state& rs = recycling_module();
    EXPECT_LT(rs.best_r, 0.30f);
    std::array<int, 3> shift{};
    EXPECT_LT(nearest_over_origins({0.1882f, 0.25f, 0.167f}, shift), 0.3f);
    // The phases of the strongest reflections after the density modification.
    double sum = 0.0;
    int n = 0;
    for (int c = 0; c < e.nrefl_total; ++c) {
        if (!(rs.fom_m[static_cast<std::size_t>(c)] > 0.0f)) continue;
        const int h = e.hkl[static_cast<std::size_t>(3 * c)], k = e.hkl[static_cast<std::size_t>(3 * c + 1)],
                  l = e.hkl[static_cast<std::size_t>(3 * c + 2)];
        const int origin = 180 * (h * shift[0] + k * shift[1] + l * shift[2]);
        const int d = std::abs(rs.model_phase_deg[static_cast<std::size_t>(c)] + origin -
                               e.reference_phase_deg[static_cast<std::size_t>(c)]) % 360;
        sum += std::min(d, 360 - d);
        ++n;
    }
    ASSERT_GT(n, 50);
    EXPECT_LT(sum / n, 20.0);
}

class RecyclingDriver : public DirectMethodsRoad {
protected:
    void SetUp() override {
        DirectMethodsRoad::SetUp();
        make_job(testing::pbso4(), 0.95, 90, 40);
        observed_intensities();
        int status = 0;
        open_map_scratch_files(status);
        ASSERT_EQ(status, 0);
    }
};

TEST_F(RecyclingDriver, ASetIsChosenOnceAndARequestBeyondTheListFails) {
    // Three sets of figures 0.3, 0.7, 0.7: without a request the first of
    // the best is taken and marked used, then the other one.
    const int m = 40;
    ASSERT_TRUE(store_phase_set_list(m, 3));
    ASSERT_TRUE(store_phase_set_ranking(std::vector<float>{0.3f, 0.7f, 0.7f}, std::vector<std::int32_t>{1, 2, 3}, 3));
    recycling_state& rs = recycling_module();
    rs.nrefl_phased = m;
    int nrefl = 0, cs = 0, status = 0;
    float cfom = 0.0f;
    for (int expected : {2, 3}) {
        rs.set_requested = 0;
        int state = 1;
        fourier_recycling_driver(nrefl, cfom, state, 0, 3, cs, status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(rs.set_requested, expected);
        EXPECT_EQ(nrefl, m);
    }
    std::vector<float> figures(10);
    std::vector<std::int32_t> numbers(10);
    int n = 0;
    ASSERT_TRUE(open_phase_set_list(figures, numbers, n));
    EXPECT_FLOAT_EQ(figures[0], 0.3f);
    EXPECT_FLOAT_EQ(figures[1], -0.7f);
    EXPECT_FLOAT_EQ(figures[2], -0.7f);
    // A set beyond the list.
    rs.set_requested = 5;
    int state = 1;
    ::testing::internal::CaptureStdout();
    fourier_recycling_driver(nrefl, cfom, state, 0, 3, cs, status);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -1);
    EXPECT_NE(out.find(" *** error ***  set   5 has been required"), std::string::npos) << out;
    EXPECT_NE(out.find("but only   3 sets are available"), std::string::npos) << out;
}

TEST_F(RecyclingDriver, TheThresholdFractionStepsDownPastNegativeIntensities) {
    // The weakest fifth of the reflections has intensity -0.5: the fraction
    // 1.0 drops by 0.05, 0.10 and 0.15 to 0.70, where the intensity is positive.
    riflessi_state& r = riflessi_module();
    const int n = r.refl_count;
    std::vector<float> values;
    for (int i = 1; i <= n; ++i) {
        if (i > n - n / 5) r.refl_intensities(i, 4) = -0.5f;
        values.push_back(r.refl_intensities(i, 4));
    }
    ASSERT_TRUE(create_reflection_list());
    std::sort(values.begin(), values.end(), std::greater<float>());
    recycling_state& rs = recycling_module();
    rs.threshold_on = 1;
    rs.threshold_fraction = 1.0f;
    rs.edm_requested = 1;  // no box
    int nrefl_map = 0, groups = 0, status = 0;
    ::testing::internal::CaptureStdout();
    report_recycling_information(nrefl_map, groups, status);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(out.find("Fourier recycling information"), std::string::npos);
    EXPECT_NEAR(rs.threshold_fraction, 0.70f, 1e-5f);
    // The groups chosen stand first, each with its count on its first member.
    ASSERT_GT(nrefl_map, 0);
    EXPECT_GE(static_cast<float>(groups), 0.25f * n);
    int members = 0;
    for (int i = 1; i <= nrefl_map;) {
        const int count = r.refl_hkl_codes(i, 4);
        ASSERT_GE(count, 1) << i;
        members += count;
        i += count;
    }
    EXPECT_EQ(members, nrefl_map);
    for (int i = 1; i <= nrefl_map; ++i)
        EXPECT_EQ(rs.refl_packed[static_cast<std::size_t>(i - 1)],
                  r.refl_hkl_codes(i, 1) * 262144 + (r.refl_hkl_codes(i, 2) + 256) * 512 + r.refl_hkl_codes(i, 3) + 256);
}

TEST_F(RecyclingDriver, TheCycleControlKeepsBetweenTheCutOffAndEveryPeak) {
    // 20 peaks of decreasing height, all assigned; three fill the content
    // (8 x 3 = 24 atoms), so f = 3 and N' = f + R^0.2 (N - f): R = 0 keeps
    // 3, R = 1 all 20, and an R above 1 no more than all 20.
    struct row {
        float r;
        int kept;
    };
    for (const row& c : {row{0.0f, 3}, row{1.0f, 20}, row{1.5f, 20}}) {
        SCOPED_TRACE(c.r);
        atomi_state& at = atomi_module();
        alloc_atomi_arrays(1);
        at.work_atom_count = 20;
        for (int i = 0; i < 20; ++i) {
            at.work_coords[static_cast<std::size_t>(i)] = {0.05f * i, 0.11f + 0.013f * i, 0.07f * i, 1000.0f - 40.0f * i, 1.0f};
            at.work_element_code[static_cast<std::size_t>(i)] = 101;
            at.work_b[static_cast<std::size_t>(i)] = 3.0f;
        }
        ASSERT_TRUE(store_current_atoms(20, 1));
        ASSERT_TRUE(save_atom_set_copy());
        recycling_state& rs = recycling_module();
        rs.recycling_stage = 2;
        rs.recycling_mode = 2;
        rs.recycling_r = c.r;
        rs.stop_switch = 0;
        int cycle = 2, cs = 7;
        ::testing::internal::CaptureStdout();
        recycling_cycle_control(cycle, 0, 3, cs);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(cycle, 2);
        EXPECT_EQ(at.work_atom_count, c.kept);
        // Choice 3: the model files only, no completion procedure.
        EXPECT_EQ(cs, 0);
        EXPECT_EQ(rs.stop_switch, 0);
        EXPECT_EQ(rs.recycling_mode, 1);
        EXPECT_EQ(rs.completion_method_used, 3);
    }
}

/// The coefficients of the map scratch file: (h, k, l) -> (A, B).
std::map<std::array<int, 3>, std::pair<float, float>> read_map_scratch_coefficients() {
    std::map<std::array<int, 3>, std::pair<float, float>> got;
    record_stream& f = map_scratch_module().jrel;
    f.rewind();
    std::vector<std::byte> rec;
    int left = recycling_module().refl_written;
    while (left > 0 && f.read(rec) == record_stream::read_status::ok && rec.size() == 1200u) {
        std::int32_t codes[100];
        float ab[200];
        std::memcpy(codes, rec.data(), 400);
        std::memcpy(ab, rec.data() + 400, 800);
        for (int e = 0; e < 100 && left > 0; ++e, --left) {
            int h = 0, k = 0, l = 0;
            unpack_emap_index(codes[e], h, k, l);
            got[{h, k, l}] = {ab[2 * e], ab[2 * e + 1]};
        }
    }
    return got;
}

TEST_F(RecyclingDriver, ThePattersonRoadWritesRealCoefficientsOverTheGroup) {
    // |E|^2, F^2 and |E| F of every reflection, each image of the group
    // (gemmi's operators, the stored half of each Friedel pair) with B = 0:
    // a Patterson coefficient takes no phase shift from the translations.
    const riflessi_state& rf = riflessi_module();
    const int n = rf.refl_count;
    std::string rows;
    for (int i = 1; i <= n; ++i)
        rows += std::to_string(rf.refl_hkl_codes(i, 1)) + " " + std::to_string(rf.refl_hkl_codes(i, 2)) + " " +
                std::to_string(rf.refl_hkl_codes(i, 3)) + " " + std::to_string(i) + "\n";
    const std::string out = testing::run_python(R"(
import gemmi
ops = gemmi.SpaceGroup('P n m a').operations()
rows = """)" + rows + R"("""
out = {}
for line in rows.split('\n'):
    if not line.strip():
        continue
    h, k, l, i = map(int, line.split())
    for op in ops.sym_ops:
        hp = op.apply_to_hkl([h, k, l])
        if hp[2] < 0 or (hp[2] == 0 and hp[0] < 0) or (hp[2] == 0 and hp[0] == 0 and hp[1] < 0):
            hp = [-x for x in hp]
        out[tuple(hp)] = i
print(len(out))
for h, i in sorted(out.items()):
    print(h[0], h[1], h[2], i)
)");
    std::vector<double> v;
    {
        std::istringstream in(out);
        for (double x = 0.0; in >> x;) v.push_back(x);
    }
    ASSERT_GE(v.size(), 1u);
    const int expected = static_cast<int>(v[0]);
    ASSERT_EQ(v.size(), static_cast<std::size_t>(1 + 4 * expected));
    recycling_state& rs = recycling_module();
    for (int coef : {1, 2, 3}) {
        SCOPED_TRACE(coef);
        rs.patterson_coef = coef;
        rs.map_pass = 1;
        int state = 1, nrefl = 0, cs = 0, status = 0;
        float cfom = 0.0f;
        ::testing::internal::CaptureStdout();
        fourier_recycling_driver(nrefl, cfom, state, 0, 0, cs, status);
        const std::string listing = ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0) << listing;
        EXPECT_EQ(nrefl, n);
        EXPECT_NE(listing.find("Number of independent reflections input" + fio::fmt_i(n, 6)), std::string::npos);
        EXPECT_EQ(rs.refl_written, expected);
        const auto got = read_map_scratch_coefficients();
        ASSERT_EQ(static_cast<int>(got.size()), expected);
        for (int j = 0; j < expected; ++j) {
            const double* r = v.data() + 1 + 4 * j;
            const std::array<int, 3> key{int(r[0]), int(r[1]), int(r[2])};
            const int i = static_cast<int>(r[3]);
            const float e = rf.refl_e(i), f = rf.refl_f(i);
            const float want = coef == 1 ? e * e : (coef == 2 ? f * f : e * f);
            const auto it = got.find(key);
            ASSERT_NE(it, got.end()) << key[0] << " " << key[1] << " " << key[2];
            EXPECT_NEAR(it->second.first, want, 1e-4f * std::max(1.0f, want)) << key[0] << " " << key[1] << " " << key[2];
            EXPECT_EQ(it->second.second, 0.0f) << key[0] << " " << key[1] << " " << key[2];
        }
    }
}

TEST_F(RecyclingDriver, ALaterPattersonPassTakesItsOwnArraysAndFillsTheLookUp) {
    // Pass 2 of an inverse-Patterson run: the five reflections of the
    // previous pass, coefficient x weight, and the look-up table giving each
    // reflection's number (negative when its Friedel mate was written).
    patterson_reflections& pr = patterson_module().refl;
    pr.resize(5);
    const std::array<std::array<int, 3>, 5> hkl{{{2, 0, 0}, {1, 1, 1}, {-1, 2, 0}, {0, 0, 2}, {1, -1, -2}}};
    for (int i = 0; i < 5; ++i) {
        for (int c = 0; c < 3; ++c) pr.hkl[static_cast<std::size_t>(3 * i + c)] = hkl[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)];
        pr.coef[static_cast<std::size_t>(i)] = 10.0f * (i + 1);
        pr.weight[static_cast<std::size_t>(i)] = 0.5f;
    }
    recycling_state& rs = recycling_module();
    rs.patterson_coef = 2;
    rs.inverse_patterson = 1;
    rs.map_pass = 2;
    rs.nrefl_prev_pass = 5;
    int state = 1, nrefl = 0, cs = 0, status = 0;
    float cfom = 0.0f;
    ::testing::internal::CaptureStdout();
    fourier_recycling_driver(nrefl, cfom, state, 0, 0, cs, status);
    const std::string listing = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << listing;
    EXPECT_EQ(nrefl, 5);
    // No map header on a later pass.
    EXPECT_EQ(listing.find("Unit cell parameters"), std::string::npos);
    const auto got = read_map_scratch_coefficients();
    const std::array<int, 5> sign{1, 1, -1, 1, -1};
    ASSERT_GT(rs.hkl_lookup_size, 0);
    for (int i = 0; i < 5; ++i) {
        const auto& h = hkl[static_cast<std::size_t>(i)];
        const int s = sign[static_cast<std::size_t>(i)];
        const auto it = got.find({s * h[0], s * h[1], s * h[2]});
        ASSERT_NE(it, got.end()) << i;
        EXPECT_FLOAT_EQ(it->second.first, 5.0f * (i + 1));
        EXPECT_EQ(it->second.second, 0.0f);
        const long pos = std::labs(h[2] + static_cast<long>(h[0]) * rs.hkl_stride_h + static_cast<long>(h[1]) * rs.hkl_stride_k);
        ASSERT_GE(pos, 1);
        ASSERT_LE(pos, rs.hkl_lookup_size);
        EXPECT_EQ(rs.hkl_lookup[static_cast<std::size_t>(pos - 1)], s * (i + 1)) << i;
    }
    // Nothing left of the previous pass: the error, and no map.
    rs.nrefl_prev_pass = 0;
    ::testing::internal::CaptureStdout();
    fourier_recycling_driver(nrefl, cfom, state, 0, 0, cs, status);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(" *** error *** no reflections supplied"), std::string::npos);
    EXPECT_EQ(status, -1);
}

/// The menu's difference path on PbSO4 with a half model (Pb and S on
/// their mirror sites, site occupancy 1/2).
class MenuDifference : public RecyclingDriver {
protected:
    void SetUp() override {
        RecyclingDriver::SetUp();
        set_structure_file_names((dir_ / "pbso4").string());
        const element_list& sp = current_crystal().job_species;
        auto species_of = [&](const char* symbol) {
            for (int s = 0; s < sp.size(); ++s)
                if (sp(sp.lower + s).symbol_text() == symbol) return s + 1;
            return 0;
        };
        pb_ = species_of("Pb");
        s_ = species_of("S");
        ASSERT_GT(pb_, 0);
        ASSERT_GT(s_, 0);
        atomi_state& at = atomi_module();
        alloc_atomi_arrays(1);
        at.work_atom_count = 2;
        at.work_coords[0] = {0.1882f, 0.25f, 0.167f, 900.0f, 0.5f};
        at.work_coords[1] = {0.063f, 0.25f, 0.686f, -200.0f, 0.5f};
        at.work_element_code[0] = 100 * pb_ + 1;
        at.work_element_code[1] = -(100 * s_ + 1);
        at.work_b[0] = 1.5f;
        at.work_b[1] = 2.0f;
        at.work_site[0] = at.work_site[1] = 1.0f;
        ASSERT_TRUE(store_current_atoms(2, 1));
    }
    int pb_ = 0, s_ = 0;
};

TEST_F(MenuDifference, TheFilesCarryTheContentThePartOfTheModelAndItsFc) {
    riflessi_state& rf = riflessi_module();
    const int n = rf.refl_count;
    // Each reflection at its Bragg angle, from which the list takes
    // (sin theta / lambda)^2.
    for (int i = 1; i <= n; ++i) {
        const double h = rf.refl_hkl_codes(i, 1) / 8.48, k = rf.refl_hkl_codes(i, 2) / 5.398,
                     l = rf.refl_hkl_codes(i, 3) / 6.958;
        const double stol = std::sqrt(h * h + k * k + l * l) / 2.0;
        rf.refl_two_theta(i) = static_cast<float>(2.0 * std::asin(stol * rf.working_wavelength) * 180.0 / std::numbers::pi);
    }
    ASSERT_TRUE(create_reflection_list());
    std::string difference, fragment;
    int status = 0;
    extraction_module().recycle_count = 0;
    ::testing::internal::CaptureStdout();
    write_difference_files(difference, fragment, status);
    const std::string listing = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << listing;
    EXPECT_EQ(difference, (dir_ / "pbso4.fstar").string());
    EXPECT_EQ(fragment, (dir_ / "pbso4.frg").string());
    EXPECT_EQ(extraction_module().recycle_count, 2);
    // The content's and the model's scattering, from gemmi's IT92 curves:
    // the model holds all of Pb and S (8 x 1/2 each), none of O.
    std::ifstream in(difference);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_EQ(static_cast<int>(lines.size()), n + 2);
    EXPECT_EQ(lines[0], " Differenza");
    EXPECT_EQ(lines[1], " Differenza");
    std::string rows;
    for (int i = 2; i < n + 2; ++i) {
        ASSERT_EQ(lines[static_cast<std::size_t>(i)].size(), 12u + 18u + 45u) << lines[static_cast<std::size_t>(i)];
        rows += lines[static_cast<std::size_t>(i)] + "\n";
    }
    const std::string out = testing::run_python(R"(
import gemmi
rows = """)" + rows + R"("""
a, b, c = 8.48, 5.398, 6.958
pb, s, o = (gemmi.Element(x).it92 for x in ('Pb', 'S', 'O'))
worst_t = worst_m = 0.0
for line in rows.split('\n'):
    if not line.strip():
        continue
    h, k, l = int(line[0:4]), int(line[4:8]), int(line[8:12])
    t, m, fc2 = float(line[30:45]), float(line[45:60]), float(line[60:75])
    stol2 = ((h / a) ** 2 + (k / b) ** 2 + (l / c) ** 2) / 4
    fp, fs, fo = (x.calculate_sf(stol2) for x in (pb, s, o))
    total = 4 * fp * fp + 4 * fs * fs + 16 * fo * fo
    model = (4 * fp * fp + 4 * fs * fs) / total
    worst_t = max(worst_t, abs(t - total) / total)
    worst_m = max(worst_m, abs(m - model))
    assert fc2 >= 0
print(worst_t, worst_m)
)");
    double worst_t = 1.0, worst_m = 1.0;
    std::istringstream(out) >> worst_t >> worst_m;
    EXPECT_LT(worst_t, 0.01) << out;
    EXPECT_LT(worst_m, 0.002) << out;
    // The model fragment file: both atoms, symbol, x, y, z and B.
    std::ifstream frg(fragment);
    std::vector<std::string> atoms;
    while (std::getline(frg, line)) atoms.push_back(line);
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(atoms[0], "Pb  0.188  0.250  0.167  1.500");
    EXPECT_EQ(atoms[1], "S   0.063  0.250  0.686  2.000");
}

TEST_F(MenuDifference, AYesInsertsTheSolutionStepsWithTheirLinesAndANoNothing) {
    instruction_stack_state& st = instruction_stack();
    clear_instruction_stack();
    const std::vector<std::pair<int, std::vector<std::string>>> run = {
        {CMD_DATA, {"pattern x.gda"}}, {CMD_EXTRACTION, {"fwhm 0.5"}}, {CMD_NORMAL, {}},
        {CMD_INVARIANTS, {}},          {CMD_PHASE, {"nset 5"}},         {CMD_FOURIER, {"recyfo"}},
        {CMD_MENU, {"diff"}},          {CMD_END, {}}};
    int line = 0;
    for (std::size_t e = 0; e < run.size(); ++e) {
        st.entry_codes[e] = run[e].first;
        st.entry_line_counts[e] = static_cast<int>(run[e].second.size());
        for (const std::string& t : run[e].second) st.line_store[static_cast<std::size_t>(line++)] = t;
    }
    st.entry_total = static_cast<int>(run.size());
    st.entry_pos = 7;  // the menu command is the current one
    st.line_pos = line;
    const auto codes = [&] {
        return std::vector<int>(st.entry_codes.begin(), st.entry_codes.begin() + st.entry_total);
    };
    // No: nothing changes.
    set_show_message_handler([](std::string_view, std::string_view, int) { return static_cast<int>(ANSWER_CANCEL_NO); });
    int rerun = 7, status = 0;
    offer_difference_rerun(rerun, "/tmp/x.fstar", status);
    set_show_message_handler(nullptr);
    EXPECT_EQ(rerun, 0);
    EXPECT_EQ(st.entry_total, 8);
    // Yes (the batch answer).
    ::testing::internal::CaptureStdout();
    offer_difference_rerun(rerun, "/tmp/x.fstar", status);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(rerun, 1);
    EXPECT_EQ(codes(), (std::vector<int>{CMD_DATA, CMD_EXTRACTION, CMD_NORMAL, CMD_INVARIANTS, CMD_PHASE, CMD_FOURIER,
                                         CMD_MENU, CMD_EXTRACTION, CMD_NORMAL, CMD_INVARIANTS, CMD_PHASE, CMD_FOURIER,
                                         CMD_MENU, CMD_END}));
    EXPECT_EQ(st.entry_pos, 7);
    ASSERT_EQ(command_count(), 14);
    const COMMAND_TYPE& extract = command_list()[7];
    ASSERT_EQ(extract.line_count, 3);
    EXPECT_EQ(trimmed_text(command_line(extract, 1)), "fwhm 0.5");
    EXPECT_EQ(trimmed_text(command_line(extract, 2)), "dif1  1.000");
    EXPECT_EQ(trimmed_text(command_line(extract, 3)), "fstart /tmp/x.fstar");
    EXPECT_EQ(trimmed_text(command_line(command_list()[10], 1)), "nset 5");
    EXPECT_EQ(trimmed_text(command_line(command_list()[11], 1)), "recyfo");
    EXPECT_EQ(trimmed_text(command_line(command_list()[12], 1)), "diff");
    EXPECT_EQ(command_list()[13].code, CMD_END);
    clear_instruction_stack();
}

TEST_F(MenuDifference, ThePathRunsOnceAndADecompositionPassEndsTheCommand) {
    COMMAND_TYPE menu;
    command_init(menu, "menu");
    command_add_line(menu, "diff");
    ASSERT_TRUE(store_counts_list(0));
    fourier_procedure_module().minimum_r = 0.25f;
    fourier_procedure_module().minimum_cycle = 4;
    fourier_procedure_module().cycle_counter = 0;
    extraction_module().recycle_count = 0;
    extraction_module().prior_info_counters = {0, 0, 0, 0};
    driver_module().window_flag = 1;
    clear_instruction_stack();
    COMMAND_TYPE export_command;
    command_init(export_command, "export");
    command_list() = {export_command};
    set_show_message_handler([](std::string_view, std::string_view, int) { return static_cast<int>(ANSWER_CANCEL_NO); });
    int status = 0;
    ::testing::internal::CaptureStdout();
    menu_directive(menu, status);
    std::string listing = ::testing::internal::GetCapturedStdout();
    set_show_message_handler(nullptr);
    EXPECT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("Final R value using   2 atoms is   25.00%  after  4  cycles."), std::string::npos) << listing;
    // The export commands run again; one without a file line is skipped silently.
    EXPECT_EQ(listing.find("Error reading directive"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("export file"), std::string::npos) << listing;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "pbso4.fstar"));
    EXPECT_EQ(extraction_module().recycle_count, 2);
    EXPECT_EQ(extraction_module().prior_info_counters, (std::array<std::int32_t, 4>{1, 1, 1, 1}));
    // A second menu leaves the difference path alone while the count is 2.
    std::filesystem::remove(dir_ / "pbso4.fstar");
    ::testing::internal::CaptureStdout();
    menu_directive(menu, status);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "pbso4.fstar"));
    // During a decomposition pass the command ends the pass and nothing else:
    // the groups are rebuilt from the reloaded list.
    decomposition_storage_state& ds = decomposition_storage();
    ds.decomposition_count = 3;
    ds.decomposition_index = 1;
    riflessi_module().overlap_width_factor = 0.7f;
    ::testing::internal::CaptureStdout();
    menu_directive(menu, status);
    listing = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << listing;
    EXPECT_EQ(listing.find("Final R value"), std::string::npos) << listing;
    EXPECT_FLOAT_EQ(riflessi_module().overlap_width_factor, 0.1f);
    decomposition_storage_release();
    // After the completion's recycling the final line gives the final
    // model's own RF on the observed amplitudes, not the peak model's R.
    completion_module().best_label = "fourier n.3";
    completion_module().model_rf = 0.303f;
    ::testing::internal::CaptureStdout();
    menu_directive(menu, status);
    listing = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("Final R value using   0 atoms is   30.30%  (RF(obs-calc) of the final model)."),
              std::string::npos)
        << listing;
    EXPECT_EQ(listing.find("25.00%"), std::string::npos) << listing;
    completion_release();
    command_list().clear();
}

TEST_F(RecyclingDriver, AnomalousPhasesCompleteTheSetBeyondThePhasedReflections) {
    // A set of 40 phases (all 0 with weight 0) and, for the rest, the phases
    // and weights of the anomalous-dispersion phasing: every reflection
    // enters the map with its own phase and weight.
    const int m = 40;
    ASSERT_TRUE(store_phase_set_list(m, 1));
    ASSERT_TRUE(store_phase_set_ranking(std::vector<float>{0.5f}, std::vector<std::int32_t>{1}, 1));
    riflessi_state& rf = riflessi_module();
    const int n = rf.refl_count;
    ASSERT_GT(n, m + 10);
    recycling_state& rs = recycling_module();
    rs.nrefl_phased = m;
    rs.phase_source = 2;
    rs.set_requested = 1;
    int state = 1, nrefl = 0, cs = 0, status = 0;
    float cfom = 0.0f;
    // The anomalous phases travel in the reflections list's phase words
    // (the MAD stage writes them there); their weights stay in the arrays.
    for (int i = m + 1; i <= n; ++i)
        rf.refl_hkl_codes(i, 5) = 32 * ((7 * i) % 360) + rf.refl_hkl_codes(i, 5) % 32;
    ASSERT_TRUE(create_reflection_list());
    for (int i = m + 1; i <= n; ++i) rf.refl_weight(i) = 0.25f + 0.5f * static_cast<float>(i % 2);
    ::testing::internal::CaptureStdout();
    fourier_recycling_driver(nrefl, cfom, state, 0, 0, cs, status);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(nrefl, n);
    for (int i = 1; i <= n; ++i) {
        const auto u = static_cast<std::size_t>(i - 1);
        const int phase = i > m ? (7 * i) % 360 : 0;
        const float w = i > m ? 0.25f + 0.5f * static_cast<float>(i % 2) : 0.0f;
        EXPECT_EQ(rs.model_phase_deg[u], phase) << i;
        EXPECT_FLOAT_EQ(rs.fom_m[u], w) << i;
        EXPECT_FLOAT_EQ(rs.map_coef[u], w * rf.phasing_e(i)) << i;
    }
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

TEST(ModelPublishing, BondPairsAndTheFragmentDirective) {
    testing::install_fake_driver();
    register_engine_hooks();
    current_crystal_release();
    current_crystal().current_cell = {6, 6, 6, 90, 90, 90};
    atom_list atoms;
    atoms.allocate(3);
    for (int i = 1; i <= 3; ++i) {
        atoms(i).x = 0.1f * i;
        atoms(i).y = 0.0f;
        atoms(i).z = 0.0f;
    }
    MODEL_TYPE model;
    // With a front end: the published structure becomes the current one;
    // the bond of negative flag is left out.
    frontend_bridge saved = frontend();
    static int shown = 0;
    shown = 0;
    frontend().showCurrentStructureInViewer = [] { ++shown; };
    const std::int32_t pairs[] = {2, 1, 2, 1, 2, 3, -1};
    publish_current_structure(atoms, model, pairs);
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(bond_count(current_crystal().current_bonds), 1);
    EXPECT_EQ(current_crystal().current_bonds(1).atom1, 1);
    EXPECT_EQ(current_crystal().current_bonds(1).atom2, 2);
    EXPECT_NEAR(current_crystal().current_bonds(1).length, 0.6f, 1e-4f);
    // Fragment shapes that cannot be built: status -1, phase unchanged.
    const std::int32_t before = current_crystal().current_atoms.size();
    int status = 0;
    ::testing::internal::CaptureStdout();
    run_fragment_directive("frag C6H6", atoms, model, status, false);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -1);
    EXPECT_NE(out.find("The fragment shapes is not available in this build"), std::string::npos) << out;
    EXPECT_EQ(current_crystal().current_atoms.size(), before);
    frontend() = saved;
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

TEST_F(DirectMethodsRoad, AlltrialsRunsTheFourierProcedureOnEverySet) {
    ASSERT_NO_FATAL_FAILURE(phase_pbso4());
    // Every stored set through the real Fourier procedure (E-maps only).
    const std::vector<std::string> lines{"ema"};
    COMMAND_TYPE alltrials;
    command_init(alltrials, "alltrials", &lines);
    ::testing::internal::CaptureStdout();
    restart_trials(&alltrials);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const trials_state& t = trials_module();
    EXPECT_GT(t.trials_attempted, 1);
    EXPECT_EQ(t.trials_completed, t.trials_attempted) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    EXPECT_TRUE(t.last_error_text.empty()) << t.last_error_text;
    // The best trial installed: its heavy atom on Pb.
    atoms_to_work_list(current_crystal().current_atoms);
    std::array<int, 3> shift{};
    EXPECT_LT(nearest_over_origins({0.1882f, 0.25f, 0.167f}, shift), 0.3f);
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

/// The nearest published site of each kind among the comparison's match rows
/// in `section` (peak, its x, y, z, the published atom, its x, y, z, the
/// distance in Å and the operator), keyed by species and number ("O3").
std::map<std::string, double> nearest_published_sites(const std::string& section) {
    std::map<std::string, double> nearest;
    std::istringstream in(section);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string peak, species;
        int n1 = 0, n2 = 0, op = 0;
        double x, y, z, px, py, pz, d;
        if (!(row >> peak >> n1 >> x >> y >> z >> species >> n2 >> px >> py >> pz >> d >> op)) continue;
        const std::string key = species + std::to_string(n2);
        nearest[key] = nearest.count(key) ? std::min(nearest[key], d) : d;
    }
    return nearest;
}

void expect_every_pbso4_site_found(const std::string& section) {
    std::map<std::string, double> nearest = nearest_published_sites(section);
    for (const char* site : {"Pb1", "S2", "O3", "O4", "O5"}) {
        SCOPED_TRACE(site);
        ASSERT_TRUE(nearest.count(site)) << section.substr(0, 3000);
        EXPECT_LT(nearest[site], 0.3);
    }
    EXPECT_LT(nearest["Pb1"], 0.05);
}

// The whole road on the real PbSO4 X-ray pattern: extraction, normalisation,
// invariants, phases and the Fourier recycling of the best set (sections A
// and B, no completion procedure), then the menu. Step B's comparison with
// the published structure finds Pb, S and the three oxygen sites.
TEST(RecyclingRun, PbSO4PatternEndsWithEveryAtomOnItsPublishedSite) {
    const auto run = testing::run_pbso4_pattern_job("recycling_run_pbso4", "1.5405", true,
                                                    "%extraction\n%normal\n%invariants\n%phase\n%fourier\n"
                                                    "   recyfo\n%menu\n");
    const std::string& out = run.listing;
    ASSERT_EQ(run.result.exit_code, 0) << run.result.output << out;
    EXPECT_NE(out.find("ends ok"), std::string::npos);
    EXPECT_NE(out.find("Final R value using"), std::string::npos);
    const auto b = out.find("***   Fourier recycling restarted  ***");
    ASSERT_NE(b, std::string::npos) << out;
    expect_every_pbso4_site_found(out.substr(b));
    std::error_code ec;
    std::filesystem::remove_all(run.dir, ec);
}

// The data command and continue on the real PbSO4 X-ray pattern: the plain
// fourier command that continue adds completes the E-map model by Fourier
// recycling; the comparison of the final model with the published structure
// finds Pb, S and the three oxygen sites.
TEST(RecyclingRun, ContinueCompletesThePbSO4ModelByFourierRecycling) {
    const auto run = testing::run_pbso4_pattern_job("recycling_run_continue", "1.5405", true, "%continue\n");
    const std::string& out = run.listing;
    ASSERT_EQ(run.result.exit_code, 0) << run.result.output << out;
    EXPECT_NE(out.find("ends ok"), std::string::npos);
    EXPECT_EQ(out.find("is not available in this build"), std::string::npos);
    // Eight cycles, the best model kept, then the final model and its
    // comparison with the published structure.
    EXPECT_NE(out.find("--- Structure after cycle n.8 of Fourier recycling ---"), std::string::npos);
    const auto best = out.find("  Best model: ");
    ASSERT_NE(best, std::string::npos) << out;
    const auto final_model = out.find("Final model", best);
    const auto found = out.find(" Found Atoms: (Final map) ", best);
    ASSERT_NE(final_model, std::string::npos);
    ASSERT_NE(found, std::string::npos);
    expect_every_pbso4_site_found(out.substr(final_model, found - final_model));
    // The agreement with the known structure's amplitudes is reported, not 0.
    const auto true_calc = out.find("   R(true-calc) = ", final_model);
    ASSERT_NE(true_calc, std::string::npos);
    const double r_true = std::stod(out.substr(true_calc + 18, 8));
    EXPECT_GT(r_true, 0.05);
    EXPECT_LT(r_true, 0.45);
    std::error_code ec;
    std::filesystem::remove_all(run.dir, ec);
}

}  // namespace
}  // namespace zarn
