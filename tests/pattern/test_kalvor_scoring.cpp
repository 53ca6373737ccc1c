// The indexing's closing figure of merit: every found cell is scored with
// the space-group determination of its own cell (a stand-in determination
// here, whose figures are known), then the cells are ordered best first and
// the job's own values are put back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "common/crystal_tables.h"
#include "common/test_support.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/indexing/kalvor.h"
#include "pattern/pattern_job.h"
#include "pattern/space_group_determination.h"
#include "store/data_modules.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

/// What the stand-in determination returns for a cell with a given a.
struct cell_outcome {
    float a;
    int status;
    float rp_prime;                  // per cent
    std::vector<float> independence;
    int multiplicity_total;          // of the extraction
    const char* extinction;
};

std::vector<cell_outcome> outcomes;
std::vector<int> carbon_seen;  // the assumed content each call saw

int carbon_atoms(const element_list& species) {
    for (int p = species.lower; p <= species.upper(); ++p)
        if (species(p).symbol_text() == "C") return static_cast<int>(std::lround(species(p).cell_count));
    return 0;
}

void stand_in_determination(int data_kind, int& stop, int& status) {
    EXPECT_EQ(data_kind, 4);
    EXPECT_EQ(space_group_determination_module().sg_quiet_level, 1);
    stop = 0;
    status = -1;
    carbon_seen.push_back(carbon_atoms(current_crystal().job_species));
    // The determination changes the pattern; the scoring puts it back.
    data_modules().pattern_count_table.assign(3, 0.0f);
    for (const auto& o : outcomes) {
        if (std::fabs(current_crystal().current_cell[0] - o.a) > 1e-3f) continue;
        status = o.status;
        if (status != 0) return;
        auto& ex = extraction_module();
        ex.extraction_rp_prime = o.rp_prime;
        ex.reflection_independence = o.independence;
        ex.extraction_multiplicity_total = o.multiplicity_total;
        auto& r = riflessi_module();
        r.refl_count = static_cast<int>(o.independence.size());
        auto& sg = space_group_determination_module();
        sg.ranked_extinction_groups = {{o.extinction, 1.0f, 1, 1}};
        sg.ranked_group_count = 1;
    }
}

/// The cell's own list: two reflections of multiplicity 4.
void stand_in_generation(int& status) {
    status = 0;
    auto& r = riflessi_module();
    r.refl_count = 2;
    alloc_riflessi_arrays(1);
    r.refl_multiplicity(1) = 4;
    r.refl_multiplicity(2) = 4;
    // As the generator does: the list's ρ limits.
    r.list_rho_min = 0.01f;
    r.list_rho_max = 0.2f;
}

found_cell_entry found_cell(float a, int m20, int observed, int nix, float volume) {
    found_cell_entry e;
    e.cell = abc_to_kcell({a, 5.0f, 6.0f, 90.0f, 90.0f, 90.0f});
    e.sigma = {};
    e.m20 = m20;
    e.observed = observed;
    e.nix = nix;
    e.volume = volume;
    e.system = 3;
    return e;
}

class KalvorScoring : public ::testing::Test {
protected:
    void SetUp() override {
        testing::load_support_tables();
        dir = testing::fresh_temp_dir("kalvor_scoring");
        kept_determination = space_group_hooks().determine_space_group;
        kept_generation = pattern_job_hooks().generate_reflection_list;
        space_group_hooks().determine_space_group = stand_in_determination;
        pattern_job_hooks().generate_reflection_list = stand_in_generation;
        kept_cell_given = pattern_job_hooks().cell_given;
        kept_rho_limit = pattern_job_hooks().generation_rho_limit;
        cell_given = 0;
        rho_limit = 0.5f;  // a "rhom" the data directives gave
        pattern_job_hooks().cell_given = &cell_given;
        pattern_job_hooks().generation_rho_limit = &rho_limit;
        carbon_seen.clear();
        int st = 0;
        cell_content_from_formula("Pb4 S4 O16", st, &current_crystal().job_species);
        data_modules().pattern_point_count = 2;
        data_modules().pattern_count_table = std::vector<float>(14, 7.0f);
        fio::open_unit(engine_listing().listing_unit, dir / "job.out", fio::open_mode::replace);
    }
    void TearDown() override {
        fio::close_unit(engine_listing().listing_unit);
        space_group_hooks().determine_space_group = kept_determination;
        pattern_job_hooks().generate_reflection_list = kept_generation;
        pattern_job_hooks().cell_given = kept_cell_given;
        pattern_job_hooks().generation_rho_limit = kept_rho_limit;
        riflessi_release();
        kalvor_module().found.clear();
        current_crystal_release();
        extraction_release();
        space_group_determination_release();
        data_modules().pattern_point_count = 0;
        data_modules().pattern_count_table.clear();
        std::filesystem::remove_all(dir);
    }
    std::string listing() {
        fio::close_unit(engine_listing().listing_unit);
        std::ifstream in(dir / "job.out");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path dir;
    decltype(space_group_hooks().determine_space_group) kept_determination = nullptr;
    decltype(pattern_job_hooks().generate_reflection_list) kept_generation = nullptr;
    int* kept_cell_given = nullptr;
    float* kept_rho_limit = nullptr;
    int cell_given = 0;
    float rho_limit = 0.0f;
};

TEST_F(KalvorScoring, CellsAreOrderedByTheirNewFigureAndFailuresGoLast) {
    // Cell 7 Å: Rp' 20 %, independence 0.75, the extraction's multiplicity
    // 16 against 8 generated: (0.8)² × 0.75 × √61 × 1 / 0.5.
    // Cell 8 Å: Rp' 50 %, independence 1, 15 of 20 lines indexed, the
    // generated multiplicity covers the extraction's: 0.25 × √100 × 0.75.
    // Cell 9 Å: its determination fails; listed last despite the best M20.
    outcomes = {{7.0f, 0, 20.0f, {1.0f, 0.5f}, 16, "P n _ a"},
                {8.0f, 0, 50.0f, {1.0f, 1.0f}, 8, "P 21 21 21"},
                {9.0f, -1, 0.0f, {}, 0, ""}};
    kalvor_module().found = {found_cell(9.0f, 200, 20, 0, 270.0f), found_cell(8.0f, 100, 20, 5, 240.0f),
                             found_cell(7.0f, 61, 20, 0, 319.2f)};
    ERROR_TYPE error;
    final_merit_pass(error);
    EXPECT_FALSE(error.error);
    const auto& f = kalvor_module().found;
    ASSERT_EQ(f.size(), 3u);
    EXPECT_NEAR(kcell_to_abc(f[0].cell)[0], 7.0f, 1e-4f);
    EXPECT_NEAR(f[0].fom_new, 0.64f * 0.75f * std::sqrt(61.0f) / 0.5f, 1e-4f);
    EXPECT_EQ(f[0].extinction, "P n _ a             ");
    EXPECT_NEAR(kcell_to_abc(f[1].cell)[0], 8.0f, 1e-4f);
    EXPECT_NEAR(f[1].fom_new, 0.25f * 10.0f * 0.75f, 1e-4f);
    EXPECT_NEAR(kcell_to_abc(f[2].cell)[0], 9.0f, 1e-4f);
    EXPECT_FLOAT_EQ(f[2].fom_new, -1.0f);
    EXPECT_EQ(f[2].extinction, std::string(20, ' '));
    // One atom per 19 Å³ (halves up): 270/19 = 14.2, 240/19 = 12.6, 319.2/19 = 16.8.
    EXPECT_EQ(carbon_seen, (std::vector<int>{14, 13, 17}));
    // The job's content and pattern are its own again.
    EXPECT_EQ(carbon_atoms(current_crystal().job_species), 0);
    EXPECT_EQ(data_modules().pattern_count_table, std::vector<float>(14, 7.0f));
    // A scored cell leaves the cell given and the generation values at the
    // data command's start: no ρ limits, "rhom" 2.
    EXPECT_EQ(cell_given, 1);
    EXPECT_FLOAT_EQ(rho_limit, GENERATION_RHO_LIMIT_START);
    EXPECT_FLOAT_EQ(riflessi_module().list_rho_min, 0.0f);
    EXPECT_FLOAT_EQ(riflessi_module().list_rho_max, 0.0f);
    const std::string out = listing();
    EXPECT_NE(out.find("   Cells sorted according to FOMNEW "), std::string::npos);
    EXPECT_EQ(out.find("not available in this build"), std::string::npos);
}

TEST_F(KalvorScoring, WhenEveryDeterminationFailsTheCellsKeepTheirM20Order) {
    outcomes = {{7.0f, -1, 0.0f, {}, 0, ""}, {8.0f, -1, 0.0f, {}, 0, ""}};
    kalvor_module().found = {found_cell(7.0f, 40, 20, 0, 210.0f), found_cell(8.0f, 90, 20, 0, 240.0f)};
    ERROR_TYPE error;
    final_merit_pass(error);
    const auto& f = kalvor_module().found;
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].m20, 90);
    EXPECT_EQ(f[1].m20, 40);
    EXPECT_FLOAT_EQ(f[0].fom_new, -1.0f);
    // No cell was scored: the data command's values are untouched.
    EXPECT_EQ(cell_given, 0);
    EXPECT_FLOAT_EQ(rho_limit, 0.5f);
    EXPECT_NE(listing().find("   Cells sorted according to M20 "), std::string::npos);
}

}  // namespace
}  // namespace zarn
