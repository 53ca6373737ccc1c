// The engine-wide reset for a new job brings the modules of every folder
// back to their initial state and keeps what lives for the whole run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/engine_stop.h"
#include "base/frontend_bridge.h"
#include "base/getnum.h"
#include "base/lsq.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "directspace/sa_conditions.h"
#include "driver/data_command.h"
#include "driver/engine_reset.h"
#include "driver/known_structure_match.h"
#include "driver/list_choice.h"
#include "driver/map_grid.h"
#include "pattern/peaks/peak_search.h"
#include "reciprocal/map_peaks.h"
#include "pattern/refinement/profile_refinement.h"
#include "reciprocal/phase_error.h"
#include "store/data_modules.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

struct module_case {
    const char* name;
    std::function<void()> change;
    std::function<bool()> initial;
};

TEST(EngineReset, ReleasesTheModulesOfEveryFolder) {
    const std::vector<module_case> cases = {
        {"base: least squares", [] { lsq_module().lsq_cost = 5.0; }, [] { return lsq_module().lsq_cost == 0.0; }},
        {"base: number reader", [] { getnum_module().getnum_status = -1; },
         [] { return getnum_module().getnum_status == 0; }},
        {"crystal: working atoms", [] { atomi_module().work_atom_count = 12; },
         [] { return atomi_module().work_atom_count == 0 && !atomi_module().allocated; }},
        {"crystal: current crystal", [] { current_crystal().current_cell = {5, 6, 7, 90, 100, 90}; },
         [] { return current_crystal().current_cell == cell6{0, 0, 0, 0, 0, 0}; }},
        {"directspace: annealing conditions",
         [] { sa_conditions_module().sa_conditions.bytes[0] ^= 0x5a; },
         [] { return sa_conditions_module().sa_conditions == SA_CONDITIONS_TYPE{}; }},
        {"store: reflection count", [] { riflessi_module().refl_count = 40; },
         [] { return riflessi_module().refl_count == 0; }},
        {"store: pattern", [] { data_modules().pattern_point_count = 300; },
         [] { return data_modules().pattern_point_count == 0; }},
        {"pattern: peak search", [] { peak_search_module().peak_search_settings.threshold = 9.0f; },
         [] { return peak_search_module().peak_search_settings.threshold == 1.5f; }},
        {"reciprocal: front-end map peaks", [] { map_peaks_module().front_end_peaks_to_keep = 12; },
         [] { return map_peaks_module().front_end_peaks_to_keep == 0; }},
        {"reciprocal: phase error", [] { phase_error_module().lowest_phase_error = 1.0f; },
         [] { return phase_error_module().lowest_phase_error == 9999.0f; }},
        {"driver: data command", [] { data_settings().histogram_bars = 7; },
         [] { return data_settings().histogram_bars == 3; }},
        {"driver: known-structure match", [] { known_match_result().found_count = 3.0f; },
         [] { return known_match_result().found_count == 0.0f; }},
        {"driver: map grid", [] { map_grid_module().grid_spacing = 0.1f; },
         [] { return map_grid_module().grid_spacing == 1.0f / 3.0f; }},
    };
    for (const module_case& c : cases) c.change();
    for (const module_case& c : cases) EXPECT_FALSE(c.initial()) << c.name << ": the change did not take";
    reset_engine_for_new_job();
    for (const module_case& c : cases) EXPECT_TRUE(c.initial()) << c.name << " was not reset";
}

TEST(EngineReset, ClearsTheTablesAJobFillsOnTheWay) {
    tabulate_absorption_polynomial();
    ASSERT_NE(absorption_polynomial()[0], 0.0f);
    reset_engine_for_new_job();
    for (float c : absorption_polynomial()) EXPECT_EQ(c, 0.0f);
}

// A job stopped while the window shows a choice leaves no row of it for the
// next job's list dialog.
TEST(EngineReset, AChoiceStoppedByTheWindowLeavesNothingBehind) {
    static std::string seen;
    frontend_bridge bridge;
    bridge.chooseFromStringList = [](std::string_view, std::string_view, int, int, int, int&) {
        char cell[LIST_TEXT_LENGTH];
        get_list_cell(1, 1, cell);
        seen = cell;
        throw EngineStop("stopped by the user");
    };
    install_frontend(bridge);
    int choice = 1;
    EXPECT_THROW(choose_from_list("Cells", "Pick one", 1, 1, 0, {"a"}, {{"5.1 6.2 7.3"}}, choice), EngineStop);
    install_frontend(frontend_bridge{});
    EXPECT_EQ(seen, "5.1 6.2 7.3");
    reset_engine_for_new_job();
    char text[LIST_TEXT_LENGTH];
    get_list_item(1, text);
    EXPECT_STREQ(text, "");
    get_list_cell(1, 1, text);
    EXPECT_STREQ(text, "");
}

TEST(EngineReset, KeepsTheStructureFileWorkArea) {
    auto& dm = data_modules();
    dm.workspace_words = 64;
    std::int32_t mode = 1;
    allocate_workspace(mode);
    ASSERT_TRUE(dm.workspace.allocated());
    dm.workspace(3) = 17;
    reset_engine_for_new_job();
    ASSERT_TRUE(dm.workspace.allocated());
    EXPECT_EQ(dm.workspace_words, 64);
    EXPECT_EQ(dm.workspace(3), 17);
    mode = 2;
    allocate_workspace(mode);
}

}  // namespace
}  // namespace zarn
