// The direct-methods commands in the driver: their links are registered by
// the start of every job, the job's reset releases their state, and the
// commands run from an instruction file end in error, never crash, when the
// job has no reflections to phase.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/run_files.h"
#include "driver_test_support.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/patterson_driver.h"
#include "reciprocal/phasing.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

TEST(DirectMethodsLinks, RegisteredByTheJobStartAndStateReleased) {
    dm_link_hooks() = dm_link_hooks_type{};
    phasing_module().rerun_offered = -1;
    phasing_module().marks_kept = 1;
    dm_job_words().patterson_mode = 1;
    dm_job_words().known_phases.push_back({1, 90, 1.0f});
    initialize_directive(1);
    const dm_link_hooks_type& h = dm_link_hooks();
    EXPECT_TRUE(h.command_lines && h.print_routine_banner && h.clear_info_rows && h.set_info_row_count &&
                h.put_info_row && h.show_progress && h.set_progress && h.hide_progress && h.put_trial_info_rows &&
                h.known_structure && h.radiation_type && h.synchrotron && h.queue_phase_command &&
                h.keep_rerun_directives);
    // The Patterson driver: without a phasing table pemvo's Patterson half
    // ends its step in error.
    int patterson_status = 0;
    patterson_driver(patterson_status);
    EXPECT_EQ(patterson_status, -1);
    EXPECT_EQ(phasing_module().rerun_offered, 0);
    EXPECT_EQ(phasing_module().marks_kept, 0);
    EXPECT_EQ(dm_job_words().patterson_mode, 0);
    EXPECT_TRUE(dm_job_words().known_phases.empty());
}

TEST(DirectMethodsLinks, CommandsWithoutReflectionsEndInError) {
    using namespace zarn::testing;
    ASSERT_TRUE(fs::exists(zarn_program())) << "build the zarn target first: " << zarn_program();
    const fs::path dir = fresh_temp_dir("dm_commands");
    const fs::path xdg = dir / "xdg";
    fs::create_directories(xdg);
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"inv", "%initialize\n%invariants\n%end\n"},
        {"pha", "%initialize\n%phase\nsymb 5\n%end\n"},
        {"pem", "%initialize\n%pemvo\n%end\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / (std::string(c.name) + ".zar"), c.text);
        const program_result r = run_in(dir, std::string("--nogui ") + c.name + ".zar", xdg);
        EXPECT_EQ(r.exit_code, 1) << r.output;
        const std::string out = read_file(dir / (std::string(c.name) + ".out"));
        EXPECT_NE(out.find("No reflections stored in direct access file. (list  6)"), std::string::npos) << out;
        EXPECT_NE(out.find("ends in error"), std::string::npos);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zarn
