// Comparison with a known structure: origins, centring translations, the
// superposition search over origins, operators and enantiomorphs, and the
// preparation of a peak model on special positions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/errormod.h"
#include "base/fortran_io.h"
#include "base/user_request.h"
#include "common/test_support.h"
#include "crystal/atomi.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "base/frontend_bridge.h"
#include "driver/known_structure_match.h"
#include "driver/support_files.h"
#include "driver_test_support.h"

namespace zarn {
namespace {

// PbSO4 (anglesite), Pnma, a = 8.48, b = 5.398, c = 6.958 A.
const std::vector<match_reference_atom> pbso4 = {{{0.18820f, 0.25f, 0.16700f}, "Pb"},
                                                 {{0.06300f, 0.25f, 0.68600f}, "S"},
                                                 {{-0.09500f, 0.25f, 0.60000f}, "O"},
                                                 {{0.18100f, 0.25f, 0.54300f}, "O"},
                                                 {{0.08500f, 0.02600f, 0.80600f}, "O"}};
const std::array<float, 6> pbso4_cell{8.48f, 5.398f, 6.958f, 90.0f, 90.0f, 90.0f};

class KnownStructure : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ERROR_TYPE status;
        load_support_files(testing::support_dir().string() + "/", status);
        ASSERT_FALSE(status.error) << status.message;
    }
    void SetUp() override {
        dir_ = testing::fresh_temp_dir("known_match");
        ASSERT_TRUE(fio::open_unit(unit_, dir_ / "list.out", fio::open_mode::replace));
    }
    void TearDown() override { fio::close_unit(unit_); }
    std::string listing() {
        fio::flush_unit(unit_);
        return testing::read_file(dir_ / "list.out");
    }
    /// Input with the PbSO4 reference and the working atoms `work` (species Pb, S, O).
    match_input input(const std::string& symbol, const std::vector<vec3f>& work, std::vector<int> codes,
                      int print = 0) {
        match_input in;
        in.reference = pbso4;
        in.working = work;
        in.working_codes = std::move(codes);
        in.species_symbols = {"Pb", "S", "O"};
        in.cell = pbso4_cell;
        in.group = make_space_group_by_symbol(symbol);
        in.print_flag = print;
        in.unit = unit_;
        return in;
    }
    static std::vector<vec3f> moved(const vec3f& shift, float sign = 1.0f) {
        std::vector<vec3f> w;
        for (const auto& a : pbso4)
            w.push_back({sign * a.xyz[0] + shift[0], sign * a.xyz[1] + shift[1], sign * a.xyz[2] + shift[2]});
        return w;
    }
    int unit_ = 77;
    std::filesystem::path dir_;
};

TEST_F(KnownStructure, OriginsAndCentringTranslations) {
    struct row {
        const char* symbol;
        int origins;
        int centrings;
        std::array<int, 3> fixed;
        int tries;
        bool free;
    };
    const row rows[] = {
        {"P n m a", 8, 0, {1, 1, 1}, 1, false},  {"P 1", 1, 0, {0, 0, 0}, 1, true},
        {"P 1 21 1", 4, 0, {1, 0, 1}, 3, false}, {"F m -3 m", 2, 3, {1, 1, 1}, 1, false},
        {"R -3 m", 2, 2, {1, 1, 1}, 1, false},   {"I 4/m m m", 2, 1, {1, 1, 1}, 1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.symbol);
        const SPACEG_TYPE g = make_space_group_by_symbol(r.symbol);
        permissible_origins_type o;
        origin_freedom_type f;
        derive_permissible_origins(g, o, f);
        EXPECT_EQ(o.count, r.origins);
        EXPECT_EQ(f.fixed, r.fixed);
        EXPECT_EQ(f.anchor_tries, r.tries);
        EXPECT_EQ(f.free_origin, r.free);
        EXPECT_EQ(lattice_centring_count(g), r.centrings);
        int k = 0, n = 0;
        vec3f t{};
        for (int i = 0; i < lattice_centring_count(g) && lattice_centring_vector(g, k, t); ++i) {
            ++n;
            for (float v : t) EXPECT_LT(std::fabs(v - std::round(v * 6.0f) / 6.0f), 1e-5f);
        }
        EXPECT_EQ(n, r.centrings);
    }
    // Pnma: every shift by 0 or 1/2 along the axes.
    permissible_origins_type o;
    origin_freedom_type f;
    derive_permissible_origins(make_space_group_by_symbol("P n m a"), o, f);
    for (int i = 0; i < o.count; ++i)
        for (float v : o.shifts[static_cast<std::size_t>(i)]) EXPECT_TRUE(v == 0.0f || v == 0.5f);
    // A primitive lattice has no translations and says so in the listing.
    engine_listing().listing_unit = unit_;
    int k = 0;
    vec3f t{};
    EXPECT_FALSE(lattice_centring_vector(make_space_group_by_symbol("P n m a"), k, t));
    engine_listing().listing_unit = 6;
    EXPECT_NE(listing().find("errore, a=P"), std::string::npos);
}

TEST_F(KnownStructure, FindsTheOriginShiftAndReportsDisplacements) {
    const vec3f origin{0.5f, 0.0f, 0.5f};
    std::vector<vec3f> work = moved(origin);
    work[1][0] += 0.02f;                 // S moved 0.170 A along a
    work[4][2] += 0.03f;                 // O3 moved 0.209 A along c
    work[2][0] += 0.15f;                 // O1 moved 1.27 A: lost
    work.push_back({0.9f, 0.9f, 0.9f});  // a stray peak without species
    match_input in = input("P n m a", work, {1, 2, 3, 3, 3, 0}, 1);
    const match_outcome out = compare_with_known_structure(in);
    ASSERT_EQ(out.passes, 1);  // centrosymmetric: no enantiomorph pass
    const match_pass_result& r = out.pass[0];
    EXPECT_EQ(r.found, 4);
    EXPECT_EQ(r.ghost, 0);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(r.origin[static_cast<std::size_t>(i)], origin[i]);
    EXPECT_EQ(r.match, (std::vector<int>{1, 2, -9999, 4, 5}));
    EXPECT_NEAR(r.distance[0], 0.0f, 1e-4f);
    EXPECT_NEAR(r.distance[1], 0.02f * 8.48f, 1e-3f);
    EXPECT_NEAR(r.distance[4], 0.03f * 6.958f, 1e-3f);
    EXPECT_NEAR(r.mean_distance, (0.1696f + 0.20874f) / 4.0f, 1e-3f);
    EXPECT_FLOAT_EQ(known_match_result().found_count, 4.0f);
    EXPECT_FLOAT_EQ(known_match_result().reference_count, 5.0f);
    const std::string text = listing();
    EXPECT_NE(text.find("   5 veri,   6 VEK,   4 trovati,  di cui   4/ 6,  0 ghost, <dist> =  0.09458"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("(E)"), std::string::npos);
    EXPECT_LT(text.find("veri,"), text.find("ORIGINE"));  // the summary comes before the tables
    // The table block of the found origin lists the displaced sulphur at 0.170 A.
    EXPECT_NE(text.find(" ORIGINE  0.500  0.000  0.500 "), std::string::npos);
    EXPECT_NE(text.find("S   2   0.583  0.250  0.186      S   2   0.563  0.250  0.186    0.16960     1"),
              std::string::npos)
        << text;
}

TEST_F(KnownStructure, PolarFreeAndEnantiomorphicGroups) {
    // P21: the origin floats along b; any shift along b is found.
    {
        match_input in = input("P 1 21 1", moved({0.5f, 0.137f, 0.0f}), {1, 2, 3, 3, 3});
        const match_outcome out = compare_with_known_structure(in);
        EXPECT_EQ(out.passes, 2);
        EXPECT_EQ(out.pass[0].found, 5);
        EXPECT_NEAR(out.pass[0].mean_distance, 0.0f, 1e-3f);
        EXPECT_NEAR(std::fmod(out.pass[0].shift[1] + 2.0f, 1.0f), 1.0f - 0.137f, 1e-4f);
    }
    // P1: free origin in all directions.
    {
        match_input in = input("P 1", moved({0.31f, 0.77f, 0.05f}), {1, 2, 3, 3, 3});
        const match_outcome out = compare_with_known_structure(in);
        EXPECT_EQ(out.passes, 2);
        EXPECT_EQ(out.pass[0].found, 5);
        EXPECT_NEAR(out.pass[0].mean_distance, 0.0f, 1e-3f);
    }
    // P212121 with the inverted structure: only the second pass matches.
    {
        match_input in = input("P 21 21 21", moved({0.0f, 0.0f, 0.0f}, -1.0f), {1, 2, 3, 3, 3});
        const match_outcome out = compare_with_known_structure(in);
        EXPECT_EQ(out.passes, 2);
        EXPECT_EQ(out.best_pass, 2);
        EXPECT_EQ(out.pass[1].found, 5);
        EXPECT_LT(out.pass[0].found, 5);
        EXPECT_NE(listing().find(" (E) "), std::string::npos);
        EXPECT_FLOAT_EQ(known_match_result().found_count, 5.0f);
    }
}

TEST_F(KnownStructure, PairingRulesAndSpecies) {
    // One peak between two reference atoms 0.3 A apart counts once, for the
    // lower-numbered one; of two peaks near one atom the nearer one is kept.
    match_input in;
    in.reference = {{{0.10f, 0.10f, 0.10f}, "C"}, {{0.13f, 0.10f, 0.10f}, "N"}};
    in.working = {{0.115f, 0.10f, 0.10f}, {0.50f, 0.50f, 0.50f}, {0.98f, 0.10f, 0.10f}};
    in.working_codes = {0, 0, 0};
    in.species_symbols = {"C", "N"};
    in.cell = {10.0f, 10.0f, 10.0f, 90.0f, 90.0f, 90.0f};
    in.group = make_space_group_by_symbol("P -1");
    in.unit = unit_;
    const match_outcome out = compare_with_known_structure(in);
    EXPECT_EQ(in.working_codes,
              (std::vector<int>{100, 100, 100}));  // no species at all: all become species 1
    EXPECT_EQ(out.pass[0].found, 1);
    EXPECT_EQ(out.pass[0].match[0], 1);
    EXPECT_NEAR(out.pass[0].distance[0], 0.15f, 1e-3f);

    // Across the cell edge 0.98 and 0.02 are 0.04 apart.
    in.reference = {{{0.02f, 0.3f, 0.3f}, "C"}};
    in.working = {{0.98f, 0.3f, 0.3f}, {0.40f, 0.3f, 0.3f}};
    in.working_codes = {1, 1};
    const match_outcome edge = compare_with_known_structure(in);
    EXPECT_EQ(edge.pass[0].found, 1);
    EXPECT_NEAR(edge.pass[0].distance[0], 0.4f, 1e-3f);

    // Nothing near: zero found and zero mean.
    in.working = {{0.5f, 0.5f, 0.5f}};
    in.working_codes = {1};
    const match_outcome none = compare_with_known_structure(in);
    EXPECT_EQ(none.pass[0].found, 0);
    EXPECT_EQ(none.pass[0].mean_distance, 0.0f);
    EXPECT_EQ(known_match_result().found_count, 0.0f);
}

TEST_F(KnownStructure, SpecialPositionsAndTheEngineCall) {
    current_crystal_state& cc = current_crystal();
    set_current_space_group(make_space_group_by_symbol("P 1 2 1"));
    cc.current_cell = {6.0f, 7.0f, 8.0f, 90.0f, 100.0f, 90.0f};
    atomi_state& w = atomi_module();
    w.work_atom_capacity = 10;
    alloc_atomi_arrays(1);
    w.work_atom_count = 2;
    w.work_coords[0] = {0.01f, 0.30f, -0.005f, 5.0f, 1.0f};  // near the twofold axis at x = z = 0
    w.work_coords[1] = {0.21f, 0.30f, 0.33f, 5.0f, 1.0f};    // general position
    w.work_b[0] = 2.0f;
    w.work_b[1] = 3.0f;
    data_settings().known_structure_flag = 0;
    known_match_result() = {7.0f, 7.0f, 7.0f};
    set_special_position_occupancies(4.5f);
    EXPECT_NEAR(w.work_coords[0][0], 0.0f, 1e-5f);
    EXPECT_NEAR(w.work_coords[0][2], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(w.work_coords[0][1], 0.30f);
    EXPECT_FLOAT_EQ(w.work_coords[0][4], 0.5f);
    EXPECT_FLOAT_EQ(w.work_coords[1][0], 0.21f);
    EXPECT_FLOAT_EQ(w.work_coords[1][4], 1.0f);
    EXPECT_EQ(saved_thermal_parameters(), (std::vector<float>{2.0f, 3.0f}));
    EXPECT_FLOAT_EQ(w.work_b[0], 4.5f);
    EXPECT_FLOAT_EQ(w.work_b[1], 4.5f);
    // Without the known-structure flag the comparison leaves the result alone.
    EXPECT_FLOAT_EQ(known_match_result().found_count, 7.0f);
    alloc_atomi_arrays(2);
    w.work_atom_count = 0;
}

TEST_F(KnownStructure, EngineCallComparesTheFirstPhaseWithTheWorkingAtoms) {
    current_crystal_state& cc = current_crystal();
    set_current_space_group(make_space_group_by_symbol("P n m a"));
    cc.current_cell = pbso4_cell;
    cc.job_species.release();
    for (int z : {82, 16, 8}) add_element_to_content(cc.job_species, z, 1.5406f, 0);
    ASSERT_EQ(element_count(cc.job_species), 3);
    phase_list& phases = crystal_phase_module().phases;
    phase_array_allocate(phases, 1);
    const int z_of[] = {82, 16, 8, 8, 8};
    phases(1).model_atoms.allocate(5);
    for (int i = 1; i <= 5; ++i) {
        ATOM_TYPE& a = phases(1).model_atoms(i);
        a.x = pbso4[static_cast<std::size_t>(i - 1)].xyz[0];
        a.y = pbso4[static_cast<std::size_t>(i - 1)].xyz[1];
        a.z = pbso4[static_cast<std::size_t>(i - 1)].xyz[2];
        a.element_index = z_of[i - 1];
    }
    atomi_state& w = atomi_module();
    w.work_atom_capacity = 10;
    alloc_atomi_arrays(1);
    w.work_atom_count = 5;
    const std::vector<vec3f> work = moved({0.0f, 0.5f, 0.0f});
    for (std::size_t j = 0; j < 5; ++j) {
        w.work_coords[j] = {work[j][0], work[j][1], work[j][2], 1.0f, 1.0f};
        w.work_element_code[j] = j < 2 ? static_cast<int>(j + 1) : 3;
    }
    engine_listing().listing_unit = unit_;
    data_settings().known_structure_flag = 1;
    data_settings().print_level = 0;
    match_known_structure(0);
    data_settings().known_structure_flag = 0;
    engine_listing().listing_unit = 6;
    EXPECT_FLOAT_EQ(known_match_result().reference_count, 5.0f);
    EXPECT_FLOAT_EQ(known_match_result().found_count, 5.0f);
    EXPECT_NEAR(known_match_result().mean_distance, 0.0f, 1e-3f);
    EXPECT_NEAR(permissible_origins().shifts[0][1], 0.0f, 1e-6f);
    const std::string text = listing();
    EXPECT_NE(text.find("   5 veri,   5 VEK,   5 trovati,"), std::string::npos) << text;
    EXPECT_EQ(text.find("ORIGINE"), std::string::npos);  // print request 0: summary only
    phase_array_free(phases);
    cc.job_species.release();
    alloc_atomi_arrays(2);
    w.work_atom_count = 0;
}

TEST_F(KnownStructure, MatchRowShowsTheStoredResult) {
    static std::vector<std::string> rows;
    rows.clear();
    frontend_bridge b;
    b.setInfoTableText = [](std::string_view text, int row, int pump) {
        rows.push_back(std::to_string(row) + " " + std::string(text) + " " + std::to_string(pump));
    };
    const testing::scoped_run_settings run_settings;
    install_frontend(b);
    driver_module().window_flag = 1;
    user_request_module().gui_present = 1;
    store_match_result(0.12345f, 17, 20);
    put_match_info_row(4, 0);
    EXPECT_EQ(rows, (std::vector<std::string>{"4 Found:17/20 dist: 0.123 0"}));
}

}  // namespace
}  // namespace zarn
