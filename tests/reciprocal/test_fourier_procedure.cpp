// The Fourier procedure and the front end's maps with stand-ins for the
// stages built apart (list store, density modification, labelling): the
// procedure's edge cases, the known-fragment file, the trial figures, the
// front end's map and its new peaks.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "base/base2_capture.h"
#include "base/engine_channel.h"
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
#include "reciprocal/map_density.h"
#include "reciprocal/map_peaks.h"
#include "reciprocal/trial_figures.h"
#include "reciprocal_test_support.h"

namespace zarn {
namespace {

/// What the stand-ins saw and answer.
struct stand_ins {
    bool cell_list = true;
    int emap_calls = 0;
    int stores = 0;
    int final_reports = 0;
    std::vector<std::string> messages;
};
stand_ins& fake() {
    static stand_ins s;
    return s;
}

/// The density modification's stand-in writes the coefficients of two
/// point atoms, as the recycling driver writes them before each map.
void fake_edm(int, int, int, int& option1, int&, int, int& output, int& status) {
    ++fake().emap_calls;
    option1 = 0;
    output = 0;
    status = 0;
    std::vector<std::int32_t> hkl;
    std::vector<float> a, b;
    const float atoms[2][3] = {{0.1f, 0.2f, 0.3f}, {0.6f, 0.5f, 0.25f}};
    for (int h = -3; h <= 3; ++h)
        for (int k = -3; k <= 3; ++k)
            for (int l = 0; l <= 3; ++l) {
                if (!(l > 0 || (l == 0 && h > 0) || (l == 0 && h == 0 && k > 0))) continue;
                double A = 0, B = 0;
                for (const auto& x : atoms) {
                    const double ph = 2 * M_PI * (h * x[0] + k * x[1] + l * x[2]);
                    A += 10 * std::cos(ph);
                    B += 10 * std::sin(ph);
                }
                hkl.insert(hkl.end(), {h, k, l});
                a.push_back(static_cast<float>(A));
                b.push_back(static_cast<float>(B));
            }
    int s = 0;
    write_emap_coefficients(hkl.data(), a.data(), b.data(), static_cast<int>(a.size()), s);
}

void install_stand_ins() {
    fake() = stand_ins{};
    fourier_stage_hooks_type h;
    h.list_stored = [](int type) { return type != 1 || fake().cell_list; };
    h.delete_list = [](int) {};
    h.load_cell_list = [] {};
    h.load_symmetry_list = [] {};
    h.open_reflection_list = [] {};
    h.open_phase_set_list = [] { return 1; };
    h.print_routine_banner = [](const std::string&) {};
    h.edm_procedure = fake_edm;
    h.report_emap_peaks = [](int) {};
    h.readplanes = [](int, int) {};
    h.store_current_atoms = [](int, int) { ++fake().stores; };
    h.save_atom_set_copy = [] {};
    h.restore_atom_set_copy = [] {};
    h.label_atoms_by_species = [](int, int) {};
    h.reflection_list_to_arrays = [] {};
    h.final_interpretation = [] { ++fake().final_reports; };
    h.report_electrons_per_atom = [] { ++fake().final_reports; };
    h.write_model_files = [](int) {};
    h.label_peaks_with_maincl = [](int, int) {};
    fourier_stage_hooks() = h;
    auto& j = fourier_job_hooks();
    j.choose_map_grid = [](const std::array<float, 3>&, const std::array<int, 3>&, float, std::array<int, 3>& sizes) {
        sizes = {16, 16, 16};
    };
    set_show_message_handler([](std::string_view, std::string_view text, int) {
        fake().messages.emplace_back(text);
        return 1;
    });
}

void install_job() {
    testing::install_crystal({8, 8, 8, 90, 90, 90}, "P 1", "C2");
    current_crystal().hkl_max = {3, 3, 3};
    install_stand_ins();
}

TEST(FourierProcedure, NoCellListStopsAtOnce) {
    install_job();
    fake().cell_list = false;
    int status = 0, output = 7;
    fourier_ls_procedure({}, status, 0, output);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(output, 0);
    ASSERT_EQ(fake().messages.size(), 1u);
    EXPECT_EQ(fake().messages[0], "No cell parameters supplied");
    EXPECT_EQ(fake().emap_calls, 0);
    set_show_message_handler(nullptr);
    install_frontend(frontend_bridge{});
}

TEST(FourierProcedure, RecyclingEndsWithTheFinalInterpretation) {
    install_job();
    int status = 0, output = 0;
    fourier_procedure_module().result_text.clear();
    const auto listing = testing::capture_unit(6, [&] { fourier_ls_procedure({"set 1"}, status, 0, output); });
    EXPECT_EQ(status, 0) << ::testing::PrintToString(listing) << ::testing::PrintToString(fake().messages);
    // The E-map of the set, 20 recycling cycles (steps A and B), then the
    // final interpretation and the electrons per atom of the best model.
    EXPECT_EQ(fake().emap_calls, 21);
    EXPECT_EQ(fake().final_reports, 2);
    EXPECT_TRUE(fourier_procedure_module().result_text.empty());
    // Both point atoms are among the peaks of the last map.
    EXPECT_GE(map_peaks_module().count, 2);
    // Two cycles: " Final R =" and the value, and the same closing reports.
    install_stand_ins();
    testing::capture_unit(6, [&] { fourier_ls_procedure({"set 1", "recycle 2"}, status, 0, output); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fake().emap_calls, 3);
    EXPECT_EQ(fake().final_reports, 2);
    EXPECT_EQ(fourier_procedure_module().result_text.substr(0, 20), " Final R =   0.00%  ");
    // Mode 6 forces R = 0: the E-map only, no closing reports.
    install_stand_ins();
    testing::capture_unit(6, [&] { fourier_ls_procedure({"set 1", "recycle 5"}, status, 6, output); });
    EXPECT_EQ(fake().emap_calls, 1);
    EXPECT_EQ(fake().final_reports, 0);
    set_show_message_handler(nullptr);
    install_frontend(frontend_bridge{});
}

TEST(FourierProcedure, StageNotBuiltEndsTheStep) {
    install_job();
    fourier_stage_hooks().edm_procedure = nullptr;
    int status = 0, output = 0;
    testing::capture_unit(6, [&] { fourier_ls_procedure({"set 1"}, status, 0, output); });
    EXPECT_EQ(status, -1);
    ASSERT_FALSE(fake().messages.empty());
    EXPECT_EQ(fake().messages.back(), "Electron density modification is not available in this build");
    set_show_message_handler(nullptr);
    install_frontend(frontend_bridge{});
}

TEST(FourierProcedure, AFailedLabellingEndsTheStep) {
    // The peak report runs the labelling; a labelling that ends in error
    // (status -1) ends the procedure in error, after the first E-map.
    install_job();
    fourier_stage_hooks().report_emap_peaks = [](int) { maincl_module().status = -1; };
    int status = 0, output = 0;
    testing::capture_unit(6, [&] { fourier_ls_procedure({"set 1"}, status, 0, output); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(fake().emap_calls, 1);
    // A labelling that went well leaves the procedure running.
    install_stand_ins();
    maincl_module().status = -1;  // a failure of an earlier run is not this run's
    status = 0;
    testing::capture_unit(6, [&] { fourier_ls_procedure({"set 1", "recycle 2"}, status, 0, output); });
    EXPECT_EQ(status, 0) << ::testing::PrintToString(fake().messages);
    EXPECT_EQ(fake().emap_calls, 3);
    set_show_message_handler(nullptr);
    install_frontend(frontend_bridge{});
}

TEST(KnownFragment, FixedColumnsHeaderCodesAndLimits) {
    install_job();
    testing::install_crystal({8, 9, 10, 90, 90, 90}, "P -1", "C8 O4");
    install_stand_ins();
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
    install_job();
    extraction_module().intensities_extracted = false;
    int status = 5;
    fourier_map(1, 5, 0, 0, 100.0f, 0, status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(fake().messages.size(), 1u);
    EXPECT_EQ(fake().messages[0], "F(obs) are not available!");
    extraction_module().intensities_extracted = true;
    phase_array_free(crystal_phase_module().phases);
    phase_array_allocate(crystal_phase_module().phases, 1);
    fourier_map(3, 5, 0, 0, 100.0f, 0, status);
    EXPECT_EQ(fake().messages.back(), "F(calc) are not available!");
    set_show_message_handler(nullptr);
    install_frontend(frontend_bridge{});
    extraction_module().intensities_extracted = false;
}

TEST(FrontEndMap, NewPeaksAgainstTheOldAtomsUnderSymmetry) {
    install_job();
    testing::install_crystal({10, 10, 10, 90, 90, 90}, "P -1", "C4");
    install_stand_ins();
    fourier_stage_hooks().assemble_fragments = [](atom_list&, const CELL_TYPE&, const SPACEG_TYPE&) {};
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
    EXPECT_FLOAT_EQ(model[0].x, 0.2f);
    // Peaks to add 0: the "No new peaks found !!!" warning and status -1.
    fake().messages.clear();
    testing::capture_unit(6, [&] { add_new_fourier_peaks(old, cell, current_crystal().current_space_group, 0, status); });
    EXPECT_EQ(status, -1);
    ASSERT_FALSE(fake().messages.empty());
    EXPECT_EQ(fake().messages.back(), "No new peaks found !!!");
    set_show_message_handler(nullptr);
    install_frontend(frontend_bridge{});
}

}  // namespace
}  // namespace zarn
