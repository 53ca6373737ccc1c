// The run entries inside the process: a run from the window, the release
// before a new job and the start-of-run resets.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "base/engine_channel.h"
#include "base/user_request.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "base/timer.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/model_util_extra.h"
#include "crystal/spginfom.h"
#include "crystal/symmetry_area.h"
#include "driver/commandsmod.h"
#include "driver/engine_driver.h"
#include "driver/engine_messages.h"
#include "driver/known_structure_match.h"
#include "driver/run_files.h"
#include "driver_test_support.h"
#include "store/riflessi.h"

namespace fs = std::filesystem;
using namespace zarn;
using namespace zarn::testing;

namespace {

class RunEntries : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fresh_temp_dir("entries");
        old = fs::current_path();
        fs::current_path(dir);
        install_message_routine();
        run_settings.emplace();
    }
    void TearDown() override {
        fio::close_unit(engine_listing().listing_unit);
        run_settings.reset();
        fs::current_path(old);
        fs::remove_all(dir);
    }
    fs::path dir, old;
    std::optional<scoped_run_settings> run_settings;
};

TEST_F(RunEntries, RunFromWindowResetsTheCpuTimeStackAndRunsTheFile) {
    // Marks left open by an earlier, failed run must not fill the stack.
    cputime_reset();
    for (int i = 0; i < cputime_state::capacity; ++i) CPUTIME0("left open");
    EXPECT_THROW(CPUTIME0("one too many"), EngineStop);
    write_file(dir / "job.zar", "%job From the window\n%structure win\n%cflip\n%end\n");
    driver_module().automatic_flag = 1;
    EXPECT_EQ(run_from_gui("job.zar", "job.out"), 0);
    EXPECT_NO_THROW(CPUTIME0("fresh"));
    EXPECT_EQ(run_file_name(4), "job.zar");
    EXPECT_EQ(run_file_name(5), "job.out");
    EXPECT_EQ(driver_module().structure_name, "win");
    EXPECT_EQ(run_file_name(1), "win.bin");
    fio::flush_unit(engine_listing().listing_unit);
    const std::string out = read_file(dir / "job.out");
    EXPECT_NE(out.find("From the window"), std::string::npos) << out;
    EXPECT_NE(out.find("%cflip"), std::string::npos);
    cputime_reset();
}

TEST_F(RunEntries, ReleaseBeforeANewJob) {
    set_run_file_name(1, "work.bin");
    initialise_structure_file();
    EXPECT_TRUE(fs::exists(dir / "work.bin"));
    release_run_data(2);
    EXPECT_TRUE(fs::exists(dir / "work.bin"));
    initialise_structure_file();
    release_run_data(1);
    EXPECT_FALSE(fs::exists(dir / "work.bin"));
}

TEST_F(RunEntries, InitializeResetsTheJob) {
    driver_module().structure_name = "kept";
    riflessi_module().working_wavelength = 0.7f;
    if (!spginfom_module().loaded) {
        ERROR_TYPE error;
        spginfom_module().library_file_name = (support_dir() / "syminfo.lib").string();
        read_syminfo(error);
        ASSERT_FALSE(error.error) << error.message;
    }
    // The crystal of an earlier job: cell, group, species, atoms, a match.
    current_crystal().current_cell = {8.48f, 5.40f, 6.96f, 90.0f, 90.0f, 90.0f};
    set_current_space_group(make_space_group_by_symbol("P n m a"));
    ASSERT_FALSE(spg_is_undefined(current_crystal().current_space_group));
    current_crystal().job_species.entries.resize(3);
    current_crystal().current_atoms.allocate(5);
    atomi_module().work_atom_count = 5;
    store_match_result(0.2f, 7, 8);
    engine_structure_models().allocate(2);
    initialize_directive(1);
    EXPECT_EQ(current_crystal().current_cell, (cell6{10.0f, 10.0f, 10.0f, 90.0f, 90.0f, 90.0f}));
    EXPECT_TRUE(spg_is_undefined(current_crystal().current_space_group));
    EXPECT_EQ(symmetry_area().op_count, 1);
    EXPECT_TRUE(current_crystal().job_species.empty());
    EXPECT_EQ(current_crystal().current_atoms.size(), 0);
    EXPECT_EQ(atomi_module().work_atom_count, 0);
    EXPECT_EQ(known_match_result().found_count, 0.0f);
    EXPECT_EQ(known_match_result().mean_distance, 0.0f);
    EXPECT_EQ(engine_structure_models().size(), 0);
    EXPECT_EQ(driver_module().structure_name, "kept");
    EXPECT_FLOAT_EQ(riflessi_module().working_wavelength, 1.54056f);
    EXPECT_EQ(driver_module().job_title, driver_module().program_title);
    initialize_directive(0);
    EXPECT_EQ(driver_module().structure_name, "");
    const auto& sine = sine_table();
    ASSERT_EQ(sine.size(), 45000u);
    EXPECT_FLOAT_EQ(sine[0], 0.0f);
    EXPECT_NEAR(sine[9000], 1.0f, 1e-6f);
    EXPECT_NEAR(sine[18000], 0.0f, 1e-5f);
}

}  // namespace
