// The map code's links are registered by the start of every job, and the
// job's reset releases the map code's state.
#include <gtest/gtest.h>

#include "crystal/symmetry_area.h"
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "driver/data_command.h"
#include "driver/map_grid.h"
#include "driver/run_files.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal/phase_error.h"

namespace zarn {
namespace {

TEST(FourierLinks, RegisteredByTheJobStartAndStateReleased) {
    fourier_job_hooks() = fourier_job_hooks_type{};
    symmetry_area_hooks().set_lattice_centring_vectors = nullptr;
    phase_error_module().lowest_phase_error = 1.0f;
    initialize_directive(1);
    EXPECT_EQ(symmetry_area_hooks().set_lattice_centring_vectors, &set_lattice_centring_vectors);
    const fourier_job_hooks_type& j = fourier_job_hooks();
    EXPECT_TRUE(j.radiation_type && j.anomalous_data && j.clear_anomalous_data && j.known_structure &&
                j.print_level && j.choose_map_grid);
    EXPECT_TRUE(fourier_stage_hooks().write_model_files && fourier_stage_hooks().print_routine_banner);
    data_settings().radiation_type = 1;
    EXPECT_EQ(job_radiation_type(), 1);
    job_print_level() = 3;
    EXPECT_EQ(data_settings().print_level, 3);
    // A grid from the driver's rule: at least 2 h + 1 points, factors 2, 3, 5, the last even.
    const auto g = job_choose_map_grid({10.0f, 10.0f, 10.0f}, {20, 3, 3}, 0.5f);
    EXPECT_GE(g[0], 41);
    EXPECT_EQ(g[2] % 2, 0);
    // The reset of the job released the map code (lowest phase error back to 9999).
    EXPECT_EQ(phase_error_module().lowest_phase_error, 9999.0f);
    data_settings().radiation_type = 0;
    job_print_level() = 0;
}

TEST(FourierLinks, AGridTooFineForTheCellIsRefused) {
    initialize_directive(1);
    std::vector<std::string> messages;
    static std::vector<std::string>* seen = nullptr;
    seen = &messages;
    set_show_message_handler([](std::string_view title, std::string_view text, int) {
        seen->push_back(std::string(title) + "|" + std::string(text));
        return 1;
    });
    // 1e-9 A would be ten thousand million points along a 10 A edge.
    EXPECT_EQ(grid_sizes_for({10.0f, 10.0f, 10.0f}, {3, 3, 3}, 1.0e-9f, false), (std::array<int, 3>{0, 0, 0}));
    const auto g = job_choose_map_grid({10.0f, 10.0f, 10.0f}, {3, 3, 3}, 1.0e-9f);
    EXPECT_EQ(g, (std::array<int, 3>{0, 0, 0}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("ERROR|The map grid spacing of", 0), 0u) << messages[0];
    // The finest grid the limit allows still works.
    EXPECT_GT(grid_sizes_for({10.0f, 10.0f, 10.0f}, {3, 3, 3}, 0.001f, false)[0], 0);
    set_show_message_handler(nullptr);
    initialize_directive(1);
}

}  // namespace
}  // namespace zarn
