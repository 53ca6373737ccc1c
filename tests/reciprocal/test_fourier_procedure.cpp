// The Fourier procedure on a phased PbSO4 job in a fresh list store (the
// driver's services stand in: banner, model files, R rows): its edge cases,
// the known-fragment file, the trial figures, the front end's map and its
// new peaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

#include "base/base2_capture.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "crystal/atomi.h"
#include "crystal/crystal_phase.h"
#include "pattern/extraction/extraction_state.h"
#include "reciprocal/emap_synthesis.h"
#include "reciprocal/fourier_map.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/fourier_procedure.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/known_fragment.h"
#include "reciprocal/maincl.h"
#include "reciprocal/map_peaks.h"
#include "reciprocal/recycling_state.h"
#include "reciprocal/trial_figures.h"
#include "store/counts_list.h"
#include "dm_test_support.h"
#include "reciprocal_test_support.h"

namespace zarn {
namespace {

/// Messages shown by the plain tests.
std::vector<std::string>& shown() {
    static std::vector<std::string> s;
    return s;
}

void record_messages() {
    shown().clear();
    set_show_message_handler([](std::string_view, std::string_view text, int) {
        shown().emplace_back(text);
        return 1;
    });
}

/// The driver's services the procedure calls up to, as a batch run without
/// a reference model has them.
void install_driver_services() {
    fourier_stage_hooks_type& h = fourier_stage_hooks();
    h = fourier_stage_hooks_type{};
    h.print_routine_banner = [](const std::string&) {};
    h.write_model_files = [](int) {};
    h.put_r_cycle_rows = [](int, int, int) {};
    fourier_job_hooks().choose_map_grid = [](const std::array<float, 3>&, const std::array<int, 3>&, float,
                                             std::array<int, 3>& sizes) { sizes = {36, 24, 30}; };
}

/// The procedure on a job in a fresh store: PbSO4 with its phase sets, or
/// no cell list at all.
class FourierProcedure : public testing::DirectMethodsJob {
protected:
    void SetUp() override {
        DirectMethodsJob::SetUp();
        saved_stages_ = fourier_stage_hooks();
        saved_job_ = fourier_job_hooks();
        testing::install_fake_job();
        testing::driver().known = 0;
        install_driver_services();
        recycling_release();
        fourier_options_release();
        fourier_procedure_release();
    }
    void TearDown() override {
        fourier_stage_hooks() = saved_stages_;
        fourier_job_hooks() = saved_job_;
        DirectMethodsJob::TearDown();
    }

    /// The procedure's listing for the directive lines.
    std::vector<std::string> run(const std::vector<std::string>& lines, int mode, int& status) {
        recycling_release();
        fourier_options_release();
        fourier_procedure_release();
        int output = 0;
        status = 0;
        return testing::capture_unit(6, [&] { fourier_ls_procedure(lines, status, mode, output); });
    }

    static bool listed(const std::vector<std::string>& listing, const std::string& text) {
        return std::any_of(listing.begin(), listing.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    fourier_stage_hooks_type saved_stages_;
    fourier_job_hooks_type saved_job_;
};

TEST_F(FourierProcedure, NoCellListStopsAtOnce) {
    ASSERT_NO_FATAL_FAILURE(install_crystal(testing::pbso4()));
    ASSERT_TRUE(delete_list(1));
    int status = 0, output = 7;
    testing::capture_unit(6, [&] { fourier_ls_procedure({}, status, 0, output); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(output, 0);
    EXPECT_EQ(testing::driver().messages, std::vector<std::string>{"ERROR|No cell parameters supplied"});
    // No E-map was computed: the density modification never took a set.
    EXPECT_EQ(recycling_module().set_requested, 0);
}

TEST_F(FourierProcedure, RecyclingEndsWithTheFinalInterpretation) {
    ASSERT_NO_FATAL_FAILURE(phase_pbso4());
    const std::string final_title = "***   Final interpretation  ***";
    const std::string electrons = " * Nr. of electrons estimated for each Atom * ";
    int status = 0;
    // Two cycles: the E-map of the set, two recycling cycles (steps A and B),
    // " Final R =" with the last cycle's R, and the closing reports.
    std::vector<std::string> listing = run({"set 1", "recycle 2"}, 0, status);
    const fourier_procedure_state& st = fourier_procedure_module();
    ASSERT_EQ(status, 0) << ::testing::PrintToString(testing::driver().messages);
    EXPECT_EQ(st.cycle_counter, 2);
    EXPECT_TRUE(listed(listing, final_title));
    EXPECT_TRUE(listed(listing, electrons));
    EXPECT_EQ(st.result_text.substr(0, 17), " Final R =" + fio::fmt_f(100.0f * st.recycling_r, 7, 2));
    EXPECT_GT(st.recycling_r, 0.0f);
    // The default count: section A's cycles, then the model goes on to its
    // completion by Fourier recycling, which ends the set (no result line).
    listing = run({"set 1"}, 0, status);
    ASSERT_EQ(status, 0) << ::testing::PrintToString(testing::driver().messages);
    EXPECT_GE(st.cycle_counter, 10);
    EXPECT_LE(st.cycle_counter, 20);
    EXPECT_TRUE(listed(listing, "***   Fourier recycling section A ***"));
    EXPECT_TRUE(listed(listing, "Structure Model Optimization"));
    EXPECT_TRUE(st.result_text.empty());
    // The heavy atoms are among the peaks of the last map.
    EXPECT_GE(map_peaks_module().count, 2);
    // Mode 6 forces R = 0: the E-map of the density modification only, no
    // closing reports.
    ASSERT_TRUE(store_counts_list(0));
    listing = run({"set 1", "recycle 5"}, 6, status);
    EXPECT_EQ(status, 0) << ::testing::PrintToString(testing::driver().messages);
    EXPECT_EQ(st.cycle_counter, 0);
    EXPECT_FALSE(listed(listing, final_title));
    EXPECT_FALSE(listed(listing, electrons));
}

TEST_F(FourierProcedure, AFailedStoreEndsTheStepWithItsReason) {
    ASSERT_NO_FATAL_FAILURE(phase_pbso4());
    // A workspace too small for the cell list: the store says so and the
    // procedure ends in error before any map.
    const int capacity = list_store().ws_capacity;
    list_store().ws_capacity = 10;
    int status = 0;
    run({"set 1", "recycle 2"}, 0, status);
    list_store().ws_capacity = capacity;
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(testing::message_contains("ERROR| ** store overflow ** (list type"))
        << ::testing::PrintToString(testing::driver().messages);
    EXPECT_EQ(recycling_module().set_requested, 0);
}

TEST_F(FourierProcedure, AFailedLabellingOfAnEarlierRunIsNotThisRunsFailure) {
    ASSERT_NO_FATAL_FAILURE(phase_pbso4());
    maincl_module().status = -1;
    int status = 0;
    run({"set 1", "recycle 2"}, 0, status);
    EXPECT_EQ(status, 0) << ::testing::PrintToString(testing::driver().messages);
    EXPECT_EQ(fourier_procedure_module().cycle_counter, 2);
}

TEST(KnownFragment, FixedColumnsHeaderCodesAndLimits) {
    // The atoms read go into the model store.
    const testing::scoped_list_store store;
    testing::install_crystal({8, 9, 10, 90, 90, 90}, "P -1", "C8 O4");
    install_driver_services();
    record_messages();
    const auto dir = testing::fresh_temp_dir("fragment");
    const auto file = dir / "frag.txt";
    auto read = [&](const std::string& text, int unit) {
        std::ofstream(file) << text;
        fourier_options_module().fragment_file = file.string();
        fourier_options_module().fragment_unit = unit;
        int status = 0;
        testing::capture_unit(6, [&] { read_known_fragment(status); });
        return status;
    };
    // Fixed columns: x, y, z, site factor and B 2.5, weight 0.8; O first.
    EXPECT_EQ(read("C 0.1 0.2 0.3 2.5 0.8\nO 0.3 0.1 0.2 2.0 0.005\n\nXx 0.1 0.1 0.1\n", -41), 0);
    const atomi_state& w = atomi_module();
    ASSERT_EQ(w.work_atom_count, 2);
    EXPECT_FLOAT_EQ(w.work_coords[0][0], 0.3f);                 // oxygen (height 10000*8 + s) first
    EXPECT_FLOAT_EQ(w.work_b[0], 2.0f);
    EXPECT_FLOAT_EQ(fourier_options_module().atom_weight[0], 1.0f);  // 0.005 -> 1.0
    EXPECT_FLOAT_EQ(w.work_b[1], 2.5f);
    EXPECT_FLOAT_EQ(fourier_options_module().atom_weight[1], 0.8f);
    EXPECT_FLOAT_EQ(w.work_coords[1][4], 1.0f);  // general position: site factor 1 / 1
    EXPECT_EQ(fourier_options_module().fragment_unit, 41);
    // Header codes 3 2 1: no symbol column (carbon), numbers z, y, x.
    EXPECT_EQ(read("3 2 1\n0.3 0.2 0.1\n", 41), 0);
    ASSERT_EQ(w.work_atom_count, 1);
    EXPECT_FLOAT_EQ(w.work_coords[0][0], 0.1f);
    EXPECT_FLOAT_EQ(w.work_coords[0][2], 0.3f);
    // A header that the scanner rejects.
    EXPECT_EQ(read("x y z\n0.1 0.2 0.3\n", 41), -1);
    // More than 500 atoms: an error naming the limit, nothing written past it.
    std::string many;
    for (int i = 0; i < 501; ++i) many += "C 0.1 0.2 0.3\n";
    EXPECT_EQ(read(many, -41), -1);
    std::filesystem::remove_all(dir);
    set_show_message_handler(nullptr);
    install_frontend(frontend_bridge{});
}

TEST(TrialFigures, GeometricAndCombinedFiguresWithRingBonuses) {
    float G = 0, C = 0;
    // Fewer than three fragments: G = C = 0.
    set_figures(5, 5, 10, 2, 0.9f, 0, 10, {6}, G, C);
    EXPECT_EQ(G, 0.0f);
    EXPECT_EQ(C, 0.0f);
    // x reaching E: G is exactly 1.
    set_figures(12, 0, 10, 3, 0.5f, 0, 10, {}, G, C);
    EXPECT_EQ(G, 1.0f);
    EXPECT_FLOAT_EQ(C, 1.5f);
    // One six-membered ring: x 1.2; two: 1.2 x 1.2, the single-ring factor not applied.
    set_figures(4, 4, 10, 3, 0.5f, 0, 10, {6}, G, C);
    EXPECT_FLOAT_EQ(C, 0.4f * 1.5f * 1.2f);
    set_figures(4, 4, 10, 3, 0.5f, 0, 10, {6, 6}, G, C);
    EXPECT_FLOAT_EQ(C, 0.4f * 1.5f * 1.44f);
    // h5 / m above 0.4 halves the first term.
    set_figures(4, 4, 10, 3, 0.5f, 5, 10, {}, G, C);
    EXPECT_FLOAT_EQ(C, 0.4f * 1.0f);
}

TEST(TrialFigures, RankingAdjustmentAndOrder) {
    testing::install_crystal({8, 8, 8, 90, 90, 90}, "P 1", "C2");
    allocate_trial_figures(3);
    trial_figures_state& t = trial_figures_module();
    t.second_figure = {0.1f, 0.1f, 0.1f};
    std::vector<int> order;
    float f1 = 0, f2 = 0;
    int count = 0;
    std::vector<std::string> lines;
    for (int c = 1; c <= 3; ++c)
        lines = testing::capture_unit(6, [&] {
            const float rwp[3] = {0.5f, 0.2f, 0.5f};
            rank_phase_sets(c, {}, rwp[c - 1], {}, {}, 12, false, f1, f2, count, order);
        });
    // Set 2 lies at least one sigma below the mean: lowered by 30 %.
    EXPECT_FLOAT_EQ(t.rwp[1], 0.14f);
    EXPECT_EQ(t.order, (std::vector<int>{2, 1, 3}));
    bool found = false;
    for (const auto& l : lines)
        if (l == "Set #   2  Emap Rwp value =   0.1400  on   12 atoms") found = true;
    EXPECT_TRUE(found);
    // One set: nothing to adjust (no spread), no division by zero.
    allocate_trial_figures(1);
    testing::capture_unit(6, [&] { rank_phase_sets(1, {}, 0.3f, {}, {}, 5, false, f1, f2, count, order); });
    EXPECT_FLOAT_EQ(t.rwp[0], 0.3f);
    // Equal C: the lower set number first; the table has one line per set.
    allocate_trial_figures(2);
    t.combined = {1.0f, 1.0f};
    t.fragments = {0, 0};
    std::vector<std::string> table;
    testing::capture_unit(6, [&] { table = finish_trial_figures(false); });
    EXPECT_EQ(t.order, (std::vector<int>{1, 2}));
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].substr(0, 15), "   1     10.000");  // best set x 10 (no ring)
}

TEST(FrontEndMap, MessagesWithoutDataAndModel) {
    testing::install_crystal({8, 8, 8, 90, 90, 90}, "P 1", "C2");
    install_driver_services();
    record_messages();
    extraction_module().intensities_extracted = false;
    int status = 5;
    fourier_map(1, 5, 0, 0, 100.0f, 0, status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0], "F(obs) are not available!");
    extraction_module().intensities_extracted = true;
    phase_array_free(crystal_phase_module().phases);
    phase_array_allocate(crystal_phase_module().phases, 1);
    fourier_map(3, 5, 0, 0, 100.0f, 0, status);
    EXPECT_EQ(shown().back(), "F(calc) are not available!");
    set_show_message_handler(nullptr);
    install_frontend(frontend_bridge{});
    extraction_module().intensities_extracted = false;
}

TEST(FrontEndMap, NewPeaksAgainstTheOldAtomsUnderSymmetry) {
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P -1", "C4");
    install_driver_services();
    record_messages();
    phase_array_free(crystal_phase_module().phases);
    phase_array_allocate(crystal_phase_module().phases, 1);
    const CELL_TYPE cell = cell_from_parameters(current_crystal().current_cell);
    // Old atom at (0.2, 0.2, 0.2); its image under -1 at (-0.2, -0.2, -0.2).
    atom_list old(std::vector<ATOM_TYPE>(1));
    old[0].x = old[0].y = old[0].z = 0.2f;
    old[0].set_label("C1");
    // Peaks: 0.59 A from the inverted image (matched), 0.61 A (new), and four more new ones.
    atomi_state& w = atomi_module();
    alloc_atomi_arrays(1);
    const float xs[6] = {-0.2f + 0.059f, -0.2f + 0.061f, 0.5f, 0.6f, 0.7f, 0.8f};
    w.work_atom_count = 6;
    for (int i = 0; i < 6; ++i) w.work_coords[static_cast<std::size_t>(i)] = {xs[i], -0.2f, -0.2f, 100.0f - i, 1.0f};
    for (int i = 2; i < 6; ++i) w.work_coords[static_cast<std::size_t>(i)][1] = 0.1f * i;
    // The dialog keeps entries 2 and 4 of five.
    frontend_bridge fe = frontend();
    fe.showFourierPeakList = [](FourierPeakEntry* e, int count, int old_atoms) {
        EXPECT_EQ(count, 5);
        EXPECT_EQ(old_atoms, 1);
        e[1].keep = 1;
        e[3].keep = 1;
    };
    install_frontend(fe);
    int status = 0;
    testing::capture_unit(6, [&] { add_new_fourier_peaks(old, cell, current_crystal().current_space_group, 5, status); });
    EXPECT_EQ(status, 0);
    const atom_list& model = crystal_phase_module().phases[0].atoms;
    ASSERT_EQ(atom_count(model), 3);
    // The old atom stays first; the fragment assembly may move it to an
    // image under -1 and the lattice translations.
    const auto image_of_old = [](const ATOM_TYPE& a) {
        for (const float sign : {1.0f, -1.0f}) {
            bool same = true;
            for (const float c : {a.x, a.y, a.z}) {
                const float d = c - sign * 0.2f;
                same = same && std::fabs(d - std::round(d)) < 1e-5f;
            }
            if (same) return true;
        }
        return false;
    };
    EXPECT_TRUE(image_of_old(model[0])) << model[0].x << " " << model[0].y << " " << model[0].z;
    // Peaks to add 0: the "No new peaks found !!!" warning and status -1.
    shown().clear();
    testing::capture_unit(6, [&] { add_new_fourier_peaks(old, cell, current_crystal().current_space_group, 0, status); });
    EXPECT_EQ(status, -1);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back(), "No new peaks found !!!");
    set_show_message_handler(nullptr);
    install_frontend(frontend_bridge{});
}

}  // namespace
}  // namespace zarn
