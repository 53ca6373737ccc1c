#include "driver/fourier_links.h"
#include "driver/run_status.h"

#include <vector>

#include "crystal/current_crystal.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/known_structure_factors.h"
#include "driver/known_structure_match.h"
#include "driver/listing.h"
#include "driver/map_grid.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/map_symmetry.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

void choose_grid(const std::array<float, 3>& edges, const std::array<int, 3>& max_index, float spacing,
                 std::array<int, 3>& sizes) {
    auto& m = map_grid_module();
    if (spacing > 0.0f) m.grid_spacing = spacing;
    fourier_grid_sizes(edges, max_index);
    sizes = m.sizes;
}

}  // namespace

void register_map_code_links() {
    register_map_symmetry_hooks();
    auto& j = fourier_job_hooks();
    j.radiation_type = [] { return data_settings().radiation_type; };
    j.anomalous_data = [] { return data_settings().anomalous_flag; };
    j.clear_anomalous_data = [] { data_settings().anomalous_flag = false; };
    j.known_structure = [] { return data_settings().known_structure_flag; };
    j.print_level = []() -> int& { return data_settings().print_level; };
    j.choose_map_grid = choose_grid;
    auto& h = fourier_stage_hooks();
    h.write_model_files = [](int option) { match_known_structure(option); };
    h.put_r_cycle_rows = put_r_cycle_rows;
    h.reference_model_stored = [] { return data_settings().known_structure_flag == 1; };
    h.reference_match = [](float& matched, float& reference, float& mean) {
        const auto& r = known_match_result();
        matched = r.found_count;
        reference = r.reference_count;
        mean = r.mean_distance;
    };
    h.attach_known_structure = [](reflection_list& list, int count, int& status) {
        attach_job_known_structure(list, count, current_crystal().current_space_group,
                                   riflessi_module().working_wavelength, status);
    };
    h.print_routine_banner = [](const std::string& name) { print_routine_banner(name); };
}

}  // namespace zarn
