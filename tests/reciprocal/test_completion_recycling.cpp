// Fourier recycling of a partial structure: the peak count of a cycle, the
// best-model record and its listing line, the merge of map peaks into the
// working model (appending and matching), the isolated-atom test, one
// 2Fo - Fc map step that completes a PbSO4 model from its heavy atoms, and
// the eight cycles of a set with the rows they show, and the model step's
// least-squares branch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/frontend_bridge.h"
#include "base/user_request.h"
#include "crystal/atom_lists.h"
#include "crystal/atomi.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/molecular_geometry.h"
#include "crystal/reflection_type_util.h"
#include "crystal/structure_factors.h"
#include "crystal/unit_cell.h"
#include "reciprocal/completion_recycling.h"
#include "reciprocal/completion_setup.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_peak_list.h"
#include "reciprocal/dm_test_support.h"
#include "reciprocal/reciprocal_test_support.h"
#include "reciprocal/recycling_state.h"

namespace zarn {
namespace {

struct recycling_site {
    const char* symbol;
    float x, y, z, b;
};

/// The published PbSO4 sites (Pnma).
const recycling_site recycling_pbso4_sites[] = {{"Pb", 0.1882f, 0.25f, 0.167f, 1.4f},
                            {"S", 0.063f, 0.25f, 0.686f, 0.8f},
                            {"O", -0.095f, 0.25f, 0.6f, 1.5f},
                            {"O", 0.181f, 0.25f, 0.543f, 1.5f},
                            {"O", 0.085f, 0.026f, 0.806f, 1.2f}};

int recycling_species_position(const std::string& symbol) {
    const element_list& sp = current_crystal().job_species;
    for (int s = sp.lower; s <= sp.upper(); ++s)
        if (sp(s).symbol_text() == symbol) return s - sp.lower + 1;
    return 0;
}

atom_list recycling_atoms_of(const std::vector<recycling_site>& sites) {
    atom_list atoms;
    atoms.allocate(static_cast<std::int32_t>(sites.size()));
    for (std::size_t i = 0; i < sites.size(); ++i) {
        ATOM_TYPE& a = atoms[i];
        a.x = sites[i].x;
        a.y = sites[i].y;
        a.z = sites[i].z;
        a.b_iso = sites[i].b;
        a.occupancy = 1.0f;
        atom_set_element_code(a, 100 * recycling_species_position(sites[i].symbol), current_crystal().job_species);
        a.set_label(std::string(sites[i].symbol) + std::to_string(i + 1));
    }
    const current_crystal_state& cc = current_crystal();
    set_site_multiplicities(atoms, cc.current_space_group, cell_from_parameters(cc.current_cell), false);
    return atoms;
}

/// Shortest distance (A) from p to any symmetry image of q.
float recycling_distance_to_images(const vec3& p, const vec3& q) {
    const CELL_TYPE cell = cell_from_parameters(current_crystal().current_cell);
    float d = std::numeric_limits<float>::max();
    vec3 image{};
    min_image_distance_symmetry(p, q, cell.cell_metric_tensor(), current_crystal().current_space_group, d, image);
    return d;
}

/// Puts peaks (x, y, z, height) into the working arrays as a first map
/// search leaves them: positive density, general-position occupancy.
void recycling_install_peaks(const std::vector<std::array<float, 4>>& peaks) {
    atomi_state& w = atomi_module();
    if (!w.allocated) alloc_atomi_arrays(1);
    w.work_atom_count = static_cast<std::int32_t>(peaks.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        w.work_coords[i] = {peaks[i][0], peaks[i][1], peaks[i][2], peaks[i][3], -1.0f};
        w.work_element_code[i] = 0;
        w.work_b[i] = 3.0f;
        w.work_site[i] = 1.0f;
    }
}

class CompletionRecycling : public ::testing::Test {
protected:
    void SetUp() override {
        release_all();
        testing::install_crystal({8.48f, 5.398f, 6.958f, 90, 90, 90}, "P n m a", "Pb4 S4 O16");
        phase_array_allocate(crystal_phase_module().phases, 1);
    }
    void TearDown() override { release_all(); }
    static void release_all() {
        completion_release();
        crystal_phase_release();
        recycling_release();
        map_density_release();
        map_peak_list_release();
        alloc_atomi_arrays(1);
        atomi_module().work_atom_count = 0;
    }
};

TEST(CompletionRecyclingPeaks, MissingAtomsAreSpreadOverTheCyclesLeft) {
    struct peak_case {
        const char* what;
        int ncell;
        float site_sum;
        int operators, cycle, expected;
    };
    // d = nint((1.2 Ncell - s S) / s), then sign(d) ceil(|d| / (9 - cycle)).
    const peak_case cases[] = {
        {"d = 10 at cycle 1", 100, 5.0f, 8, 1, 2},
        {"d = 10 at cycle 5", 100, 5.0f, 8, 5, 3},
        {"d = 10 at the last cycle", 100, 5.0f, 8, 8, 10},
        {"d = -3 at cycle 1 drops one atom", 20, 6.0f, 8, 1, -1},
        {"d = -3 at the last cycle", 20, 6.0f, 8, 8, -3},
        {"PbSO4 from Pb, S and three oxygens", 24, 3.0f, 8, 1, 1},
        {"a model that is complete within the 20 % spare", 24, 3.4f, 8, 4, 0},
        {"half rounds away from zero", 5, 3.5f, 1, 8, 3},
        {"negative half rounds away from zero", 5, 8.5f, 1, 8, -3},
    };
    for (const peak_case& c : cases)
        EXPECT_EQ(recycling_peak_increment(c.ncell, c.site_sum, c.operators, 8, c.cycle), c.expected) << c.what;
}

TEST_F(CompletionRecycling, BestModelKeepsTheLowestRAndTheEarlierOfATie) {
    completion_state& c = completion_module();
    c.work_atoms = recycling_atoms_of({recycling_pbso4_sites[0], recycling_pbso4_sites[1]});
    c.best_r = std::numeric_limits<float>::max();
    c.model_rf = 0.40f;
    EXPECT_TRUE(recycling_best_model_check("refinement", 1));
    c.model_rf = 0.25f;
    EXPECT_TRUE(recycling_best_model_check("fourier", 3));
    EXPECT_EQ(c.best_label, "fourier n.3");
    EXPECT_EQ(atom_count(c.best_atoms), 2);
    // A tie keeps the earlier model; a worse one changes nothing.
    c.work_atoms = recycling_atoms_of({recycling_pbso4_sites[0], recycling_pbso4_sites[1], recycling_pbso4_sites[2]});
    EXPECT_FALSE(recycling_best_model_check("refinement", 4));
    c.model_rf = 0.30f;
    EXPECT_FALSE(recycling_best_model_check("fourier", 4));
    EXPECT_EQ(c.best_label, "fourier n.3");
    EXPECT_EQ(atom_count(c.best_atoms), 2);
    EXPECT_EQ(recycling_best_model_line(), "  Best model: fourier n.3 R = 0.250");
    // After the cycles the label stands alone.
    c.model_rf = 0.1234f;
    EXPECT_TRUE(recycling_best_model_check("last refinement", 0));
    EXPECT_EQ(recycling_best_model_line(), "  Best model: last refinement R = 0.123");
    EXPECT_EQ(atom_count(c.best_atoms), 3);
}

TEST_F(CompletionRecycling, AppendingKeepsTheFirstAtomsAndGivesThePeaksTheLastKeptAtom) {
    completion_state& c = completion_module();
    c.work_atoms = recycling_atoms_of({recycling_pbso4_sites[0], recycling_pbso4_sites[1], recycling_pbso4_sites[2]});
    recycling_install_peaks({{0.181f, 0.25f, 0.543f, 300.0f}, {0.085f, 0.026f, 0.806f, 250.0f}});
    compare_models(4, 2, 1);
    ASSERT_EQ(atom_count(c.work_atoms), 4);
    EXPECT_EQ(atomi_module().work_atom_count, 4);
    // Pb and S first, as they were; the third atom is gone.
    EXPECT_EQ(atom_atomic_number(c.work_atoms(1)), 82);
    EXPECT_EQ(atom_atomic_number(c.work_atoms(2)), 16);
    EXPECT_NEAR(c.work_atoms(2).z, 0.686f, 1e-5f);
    // The peaks follow with S's element and B, occupancy 1, their own height.
    for (int i = 3; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(atom_atomic_number(c.work_atoms(i)), 16);
        EXPECT_FLOAT_EQ(c.work_atoms(i).b_iso, 0.8f);
        EXPECT_FLOAT_EQ(c.work_atoms(i).occupancy, 1.0f);
    }
    EXPECT_NEAR(c.work_atoms(3).z, 0.543f, 1e-5f);
    EXPECT_FLOAT_EQ(c.work_atoms(4).height, 250.0f);
    // The site factors are those of the exact sites: mirror plane, general position.
    EXPECT_FLOAT_EQ(c.work_atoms(3).site_factor, 0.5f);
    EXPECT_FLOAT_EQ(c.work_atoms(4).site_factor, 1.0f);
    EXPECT_EQ(c.work_atoms(3).label, "S2");
}

TEST_F(CompletionRecycling, MatchingCarriesOverMatchedAtomsWithinTheToleranceOfTheKind) {
    completion_state& c = completion_module();
    // Pb and S of the previous model, B 1.0 and 2.0 (clipped mean 1.5).
    recycling_site pb = recycling_pbso4_sites[0], s = recycling_pbso4_sites[1];
    pb.b = 1.0f;
    s.b = 2.0f;
    // Peak 1: an equivalent of Pb (-x + 1/2, -y, z + 1/2) moved by 0.05 A;
    // peak 2: 0.7 A from S along c; peak 3: far from both.
    const std::vector<std::array<float, 4>> peaks = {{0.5f - 0.1882f, 0.75f, 0.667f + 0.05f / 6.958f, 900.0f},
                                                     {0.063f, 0.25f, 0.686f + 0.7f / 6.958f, 200.0f},
                                                     {0.40f, 0.75f, 0.95f, 100.0f}};
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        c.work_atoms = recycling_atoms_of({pb, s});
        recycling_install_peaks(peaks);
        compare_models(2, 0, kind);
        ASSERT_EQ(atom_count(c.work_atoms), 3);
        const ATOM_TYPE& p1 = c.work_atoms(1);
        const ATOM_TYPE& p2 = c.work_atoms(2);
        const ATOM_TYPE& p3 = c.work_atoms(3);
        EXPECT_FLOAT_EQ(p1.b_iso, 1.0f);
        EXPECT_FLOAT_EQ(p3.b_iso, 1.5f);
        if (kind == 1) {
            // The Fourier recycling puts a matched peak on its atom and takes
            // the atom's B; 0.7 A is beyond its 0.6 A: the peak is new, of the
            // lightest species.
            EXPECT_NEAR(p1.x, 0.1882f, 1e-5f);
            EXPECT_NEAR(p1.z, 0.167f, 1e-5f);
            EXPECT_FLOAT_EQ(p2.b_iso, 1.5f);
            EXPECT_EQ(atom_atomic_number(p2), 8);
            EXPECT_EQ(atom_atomic_number(p3), 8);
        } else {
            // The map corrections match within 0.8 A; a heavy atom on a
            // special position gives its site and element, a light one only
            // its B.
            EXPECT_NEAR(p1.x, 0.1882f, 1e-5f);
            EXPECT_EQ(atom_atomic_number(p1), 82);
            EXPECT_FLOAT_EQ(p2.b_iso, 2.0f);
            EXPECT_NEAR(p2.z, 0.686f + 0.7f / 6.958f, 1e-4f);
        }
        EXPECT_EQ(atomi_module().work_atom_count, 3);
        EXPECT_FLOAT_EQ(atomi_module().work_coords[0][4], p1.occupancy);
    }
}

TEST_F(CompletionRecycling, MatchedPeaksTakeTheirSpeciesByHeightWithinTheCellContent) {
    completion_state& c = completion_module();
    // Pb, S and an oxygen on mirror planes (four atoms each in the cell); the
    // oxygen's peak is as high as a sulphur would be, but the four S of the
    // content are taken by the S peak.
    c.work_atoms = recycling_atoms_of({recycling_pbso4_sites[0], recycling_pbso4_sites[1], recycling_pbso4_sites[3]});
    recycling_install_peaks({{0.1882f, 0.25f, 0.167f, 1000.0f}, {0.063f, 0.25f, 0.686f, 200.0f}, {0.181f, 0.25f, 0.543f, 180.0f}});
    compare_models(2, 0, 1);
    ASSERT_EQ(atom_count(c.work_atoms), 3);
    EXPECT_EQ(atom_atomic_number(c.work_atoms(1)), 82);
    EXPECT_EQ(atom_atomic_number(c.work_atoms(2)), 16);
    EXPECT_EQ(atom_atomic_number(c.work_atoms(3)), 8);
}

TEST_F(CompletionRecycling, TwoAtomsNearOnePeakLeaveItToTheFirst) {
    completion_state& c = completion_module();
    recycling_site s1 = recycling_pbso4_sites[1], s2 = recycling_pbso4_sites[1];
    s1.b = 1.0f;
    s2.z += 0.3f / 6.958f;  // 0.3 A above the first
    s2.b = 3.0f;
    c.work_atoms = recycling_atoms_of({s1, s2});
    // One peak between them, 0.1 A from the second atom.
    recycling_install_peaks({{0.063f, 0.25f, 0.686f + 0.2f / 6.958f, 300.0f}});
    compare_models(2, 0, 1);
    ASSERT_EQ(atom_count(c.work_atoms), 1);
    EXPECT_FLOAT_EQ(c.work_atoms(1).b_iso, 1.0f);
    EXPECT_NEAR(c.work_atoms(1).z, 0.686f, 1e-5f);
}

TEST_F(CompletionRecycling, IsolatedAtomsAreThoseOfTheSecondHalfWithoutABondAndWithALargeB) {
    // S with two oxygens at 1.47 A; a fourth atom that is either bonded to S
    // or far from everything, with a small or a large B.
    struct isolated_case {
        const char* what;
        float z_offset;  // A from S along c for the fourth atom
        float b;
        bool fourth_first;  // the fourth atom put at the head of the list
        int expected;
    };
    const isolated_case cases[] = {
        {"far, large B", 3.4f, 30.0f, false, 1},
        {"far, small B", 3.4f, 1.5f, false, 0},
        {"bonded, large B", 1.47f, 30.0f, false, 0},
        {"far, large B, first half", 3.4f, 30.0f, true, 0},
    };
    for (const isolated_case& k : cases) {
        SCOPED_TRACE(k.what);
        const float a = 8.48f, b = 5.398f;
        std::vector<recycling_site> sites = {{"S", 0.063f, 0.25f, 0.686f, 1.0f},
                                   {"O", 0.063f + 1.47f / a, 0.25f, 0.686f, 1.0f},
                                   {"O", 0.063f, 0.25f - 1.47f / b, 0.686f, 1.0f}};
        const recycling_site fourth = {"O", 0.063f, 0.25f, 0.686f + k.z_offset / 6.958f, k.b};
        if (k.fourth_first)
            sites.insert(sites.begin(), fourth);
        else
            sites.push_back(fourth);
        const atom_list atoms = recycling_atoms_of(sites);
        const int fourth_at = k.fourth_first ? 1 : 4;
        const int s_at = k.fourth_first ? 2 : 1;
        if (k.z_offset > 3.0f) {
            ASSERT_GT(recycling_distance_to_images(atom_position(atoms(fourth_at)), atom_position(atoms(s_at))), 3.0f);
        }
        std::vector<std::int32_t> marks;
        mark_isolated_atoms(atoms, marks);
        ASSERT_EQ(marks.size(), 4u);
        for (int i = 1; i <= 4; ++i) EXPECT_EQ(marks[static_cast<std::size_t>(i - 1)], i == fourth_at ? k.expected : 0) << i;
    }
}

/// The information-table rows a front end would show, in order.
std::vector<std::pair<int, std::string>>& recycling_shown_rows() {
    static std::vector<std::pair<int, std::string>> rows;
    return rows;
}

/// Fo of the published PbSO4 structure to 2 theta = 110 degrees (Cu Ka1)
/// as the working reflections, all used, well apart in 2 theta.
void recycling_install_amplitudes() {
    completion_state& c = completion_module();
    const float wavelength[1] = {1.5406f};
    std::int32_t count = 0;
    std::array<std::int32_t, 3> index_max{};
    generate_reflections(5.0f, 110.0f, current_crystal().current_cell, current_crystal().current_space_group,
                         wavelength, c.work_reflections, count, index_max);
    const atom_list truth = recycling_atoms_of({std::begin(recycling_pbso4_sites), std::end(recycling_pbso4_sites)});
    structure_factors_dispatch(c.work_reflections, truth, current_crystal().current_space_group,
                               current_crystal().job_species, 0, false);
    for (REFLECTION_TYPE& r : c.work_reflections) {
        r.f_obs = r.f_ref = r.f_calc;
        r.width = {0.001f, 0.001f};
    }
    c.reflection_count = c.work_reflections.size();
}

/// Every published PbSO4 site has an atom of the model within 0.3 A.
void expect_every_recycling_site_found(const atom_list& atoms) {
    for (const recycling_site& s : recycling_pbso4_sites) {
        SCOPED_TRACE(s.symbol);
        float best = 1e9f;
        for (const ATOM_TYPE& a : atoms) best = std::min(best, recycling_distance_to_images({s.x, s.y, s.z}, atom_position(a)));
        EXPECT_LT(best, 0.3f);
    }
}

TEST_F(CompletionRecycling, TwoFoMinusFcMapOfTheHeavyAtomsFindsTheOxygens) {
    completion_state& c = completion_module();
    recycling_install_amplitudes();
    ASSERT_GT(c.work_reflections.size(), 150);
    // The model: Pb and S; six atoms are asked for (the three oxygen sites
    // are among the strongest peaks, beside ghosts of the partial phases).
    c.work_atoms = recycling_atoms_of({recycling_pbso4_sites[0], recycling_pbso4_sites[1]});
    atoms_to_work_list(c.work_atoms);
    map_density_module().grid_points = {42, 28, 36};
    allocate_map(1);
    recycling_map_step(2, 6, c.reflection_count, 0, 1, 1, 1.0f);
    ASSERT_EQ(atom_count(c.work_atoms), 8);
    EXPECT_EQ(c.atoms_before_search, 2);
    // Fo is untouched without re-partition; every published site has a model
    // atom within 0.3 A.
    for (const REFLECTION_TYPE& r : c.work_reflections) ASSERT_EQ(r.f_obs, r.f_ref);
    expect_every_recycling_site_found(c.work_atoms);
    // With n negative the search keeps fewer peaks than the model had atoms.
    recycling_map_step(2, -2, c.reflection_count, 0, 0, 2, 1.0f);
    EXPECT_EQ(atom_count(c.work_atoms), 6);
    EXPECT_EQ(c.atoms_before_search, 8);
}


/// The driver's services as a batch run without a reference gives them, a
/// fixed map grid and a front end that records the information rows; the
/// hooks and the front end are put back when it goes.
struct recycling_batch_services {
    fourier_job_hooks_type job_hooks = fourier_job_hooks();
    fourier_stage_hooks_type stage_hooks = fourier_stage_hooks();
    dm_link_hooks_type dm_hooks = dm_link_hooks();
    recycling_batch_services() {
        testing::install_fake_driver();
        fourier_job_hooks().choose_map_grid = [](const std::array<float, 3>&, const std::array<int, 3>&, float,
                                                 std::array<int, 3>& sizes) { sizes = {42, 28, 36}; };
        fourier_stage_hooks().write_model_files = [](int) {};
        frontend_bridge fe;
        fe.setInfoTableText = [](std::string_view text, int row, int) {
            recycling_shown_rows().emplace_back(row, std::string(text));
        };
        install_frontend(fe);
        recycling_shown_rows().clear();
    }
    ~recycling_batch_services() {
        install_frontend(frontend_bridge{});
        fourier_job_hooks() = job_hooks;
        fourier_stage_hooks() = stage_hooks;
        dm_link_hooks() = dm_hooks;
    }
    recycling_batch_services(const recycling_batch_services&) = delete;
    recycling_batch_services& operator=(const recycling_batch_services&) = delete;
};

TEST_F(CompletionRecycling, EightCyclesOfASetCompleteTheModelAndShowTheirRows) {
    completion_state& c = completion_module();
    recycling_install_amplitudes();
    c.work_atoms = recycling_atoms_of({recycling_pbso4_sites[0], recycling_pbso4_sites[1]});
    atoms_to_work_list(c.work_atoms);
    const recycling_batch_services services;
    user_request_module().gui_present = 1;
    int status = -5;
    ::testing::internal::CaptureStdout();
    try {
        setup_model_optimisation();
        c.recycling_requested = 1;
        refine_or_recycle_model(status);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    const std::string listing = ::testing::internal::GetCapturedStdout();
    user_request_module().gui_present = 0;
    ASSERT_EQ(status, 0) << listing;
    EXPECT_EQ(c.cycle_count, 8);
    EXPECT_EQ(c.recycling_cycle, 9);
    EXPECT_EQ(atom_count(c.best_atoms), 0);
    // Row 3 counts the cycles, then the closing one with its leading blank.
    std::vector<std::string> row3;
    for (const auto& [row, text] : recycling_shown_rows())
        if (row == 3) row3.push_back(text);
    ASSERT_EQ(row3.size(), 10u);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(row3[static_cast<std::size_t>(k - 1)], "Cycle n:" + std::to_string(k) + "/9");
    EXPECT_EQ(row3[8], " Cycle n:9/9");
    EXPECT_EQ(row3[9].rfind("RF on selected final model:", 0), 0u) << row3[9];
    EXPECT_EQ(recycling_shown_rows().front(), (std::pair<int, std::string>{2, "Set:0"}));
    EXPECT_EQ(recycling_shown_rows()[recycling_shown_rows().size() - 2].second, "Fourier recycling procedure completed on set:0");
    // The best model, its line, and every published site in the final model.
    EXPECT_NE(listing.find("  Best model: "), std::string::npos);
    EXPECT_NE(listing.find("--- Structure after cycle n.8 of Fourier recycling ---"), std::string::npos);
    EXPECT_NE(listing.find("Final model"), std::string::npos);
    expect_every_recycling_site_found(c.work_atoms);
    // Fo is back to the amplitudes saved by the set-up.
    for (int i = 0; i < c.work_reflections.size(); ++i)
        ASSERT_EQ(c.work_reflections[static_cast<std::size_t>(i)].f_obs, c.work_reflections[static_cast<std::size_t>(i)].f_ref);
}

TEST_F(CompletionRecycling, AStopDuringARefinementEndsTheCyclesWithTheBestModelSoFar) {
    completion_state& c = completion_module();
    recycling_install_amplitudes();
    c.work_atoms = recycling_atoms_of({recycling_pbso4_sites[0], recycling_pbso4_sites[1]});
    atoms_to_work_list(c.work_atoms);
    const recycling_batch_services services;
    int status = -5;
    ::testing::internal::CaptureStdout();
    try {
        setup_model_optimisation();
        // The window's Stop, left before the first refinement takes it.
        user_request_module().gui_present = 1;
        user_request_module().user_request = REQUEST_STOP;
        c.recycling_requested = 1;
        refine_or_recycle_model(status);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    const std::string listing = ::testing::internal::GetCapturedStdout();
    user_request_module() = user_request_state{};
    EXPECT_EQ(status, REQUEST_STOP) << listing;
    EXPECT_EQ(c.recycling_cycle, 1);
    std::vector<std::string> row3;
    for (const auto& [row, text] : recycling_shown_rows())
        if (row == 3) row3.push_back(text);
    ASSERT_EQ(row3.size(), 3u);
    EXPECT_EQ(row3[0], "Cycle n:1/9");
    EXPECT_EQ(row3[1], " Cycle n:1/9");
    // Cycle 1's map step ran; no later cycle did; the best model is reported.
    EXPECT_NE(listing.find("--- Structure after cycle n.1 of Fourier recycling ---"), std::string::npos);
    EXPECT_EQ(listing.find("--- Structure after cycle n.2 of Fourier recycling ---"), std::string::npos);
    EXPECT_NE(listing.find("  Best model: "), std::string::npos);
    EXPECT_NE(listing.find("Final model"), std::string::npos);
}

TEST_F(CompletionRecycling, WithoutRecyclingTheModelStepRefinesScaleAndCoordinates) {
    completion_state& c = completion_module();
    recycling_install_amplitudes();
    // The published model with Pb moved by 0.085 A along a; x and z refined
    // (y is fixed by the mirror planes), y too for the general oxygen.
    c.work_atoms = recycling_atoms_of({std::begin(recycling_pbso4_sites), std::end(recycling_pbso4_sites)});
    c.work_atoms(1).x += 0.01f;
    for (ATOM_TYPE& a : c.work_atoms) a.param_codes = {1, 0, 1, 0, 0};
    c.work_atoms(5).param_codes[1] = 1;
    atoms_to_work_list(c.work_atoms);
    const fourier_stage_hooks_type stage_hooks = fourier_stage_hooks();
    const dm_link_hooks_type dm_hooks = dm_link_hooks();
    testing::install_fake_driver();
    fourier_stage_hooks().write_model_files = [](int) {};
    int status = -5;
    ::testing::internal::CaptureStdout();
    try {
        setup_model_optimisation();
        c.scale.value *= 2.0f;
        c.recycling_requested = 0;
        refine_or_recycle_model(status);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    const std::string listing = ::testing::internal::GetCapturedStdout();
    fourier_stage_hooks() = stage_hooks;
    dm_link_hooks() = dm_hooks;
    ASSERT_EQ(status, 0) << listing;
    EXPECT_NEAR(c.work_atoms(1).x, 0.1882f, 0.001f) << listing;
    EXPECT_NEAR(c.work_atoms(5).y, 0.026f, 0.001f);
    EXPECT_LT(c.model_rf, 0.01f);
    EXPECT_EQ(atom_count(c.work_atoms), 5);
}

}  // namespace
}  // namespace zarn
