#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/errormod.h"
#include "base/text_bridge.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/structure_factors.h"
#include "crystal/symmetry_area.h"
#include "driver/command_dispatcher.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/instruction_stack.h"
#include "driver/map_grid.h"
#include "driver/reflection_generation.h"
#include "driver/trials.h"
#include "pattern/datasetmod.h"
#include "pattern/extraction/extraction_state.h"
#include "reciprocal/fourier_cell.h"
#include "reciprocal/fourier_procedure.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_symmetry.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

std::string phase_one_content() {
    const phase_list& phases = crystal_phase_module().phases;
    if (phase_count(phases) < 1) return {};
    return phases(1).phase_get_label();
}

}  // namespace

int phase_content_text_length() { return static_cast<int>(phase_one_content().size()); }

void copy_phase_content_text(char* buffer) {
    const std::string text = phase_one_content();
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
}

int run_direct_methods_from_dialog(const char* content, int content_length, const char* space_group,
                                   int space_group_length, const double* cell, int explore_all) {
    const std::string symbol = text_from_chars(space_group, std::max(space_group_length, 0));
    const std::string old_symbol = current_space_group_symbol();
    use_run_spacegroup_file();
    int st = 0;
    set_space_group_from_symbol(symbol, &st);
    if (st != 0) {
        ERROR_TYPE e;
        e.error = true;
        e.message = "Unknown space group name: " + symbol;
        print_error(e);
        return -1;
    }
    cell6 p{};
    for (int i = 0; i < 6; ++i) p[static_cast<std::size_t>(i)] = static_cast<float>(cell[i]);
    bool cell_changed = false;
    set_job_cell(p, cell_changed);
    if (cell_changed || current_space_group_symbol() != old_symbol) {
        int g = 0;
        generate_reflection_list(engine_datasets().empty() || engine_datasets().front().wavelengths.empty()
                                     ? std::vector<float>{DATA_DEFAULT_WAVELENGTH}
                                     : engine_datasets().front().wavelengths,
                                 g, false);
        int s = 0;
        print_cell_content_summary(4, s);
    }
    int status = 0;
    set_content_from_formula(text_from_chars(content, std::max(content_length, 0)), status);
    if (status != 0) return -1;
    const int p_data = std::max(find_command_by_name("data"), 0);
    const int waves = engine_datasets().empty() ? 1 : first_dataset_wavelength_count();
    insert_default_commands(p_data, waves == 1 ? 1 : 2);
    if (explore_all == 1) replace_command_code(CMD_FOURIER, CMD_ALLTRIALS, nullptr);
    print_command_list(6);
    instruction_stack().entry_pos = p_data;
    instruction_stack().line_pos = count_directives_before(p_data);
    int end_flag = 0, run_status = 0;
    run_directives(4, end_flag, run_status);
    if (run_status < 0) write_listing(" The direct-methods run ended in error");
    return run_status;
}

int recycle_in_varno() {
    current_crystal_state& c = current_crystal();
    const int nrefl = reflection_list_size(c.current_reflections);
    if (c.current_atoms.size() < 1 || nrefl < 1) return -1;
    // No extraction command: nothing is changed and nothing runs.
    const int e = find_command_by_name("extraction");
    if (e < 1) return -1;
    instruction_stack_state& stack = instruction_stack();
    if (stack.entry_pos == 0) {
        stack.entry_pos = 2;
        if (command_count() >= 2) {
            command_set_code(command_list()[0], CMD_MENU);
            command_set_code(command_list()[1], CMD_END);
        }
    }
    COMMAND_TYPE& x = command_list()[static_cast<std::size_t>(e - 1)];
    // The two lines once, however often the structure is recycled.
    for (const char* key : {"fvek", "fast"})
        if (command_find_directive(x, key) == 0) command_add_line(x, key);
    stack.entry_pos = e - 1;
    stack.line_pos = count_directives_before(e - 1);
    extraction_state& ex = extraction_module();
    ++ex.prior_info_counters[0];
    write_listing("");
    write_listing(std::string(15, ' ') + "***   Fragment information will be used as   ***");
    write_listing(std::string(15, ' ') + "***        prior information in Varno        ***");
    structure_factors_dispatch(c.current_reflections, c.current_atoms, c.current_space_group, c.job_species,
                               data_settings().radiation_type, false);
    ex.calculated_intensities.assign(static_cast<std::size_t>(nrefl), 0.0f);
    for (int i = 1; i <= nrefl; ++i) {
        const float f = c.current_reflections(i).f_calc;
        ex.calculated_intensities[static_cast<std::size_t>(i - 1)] = f * f;
    }
    if (!create_reflection_list()) {
        write_listing(" The reflections list could not be written: the structure is not recycled");
        return -1;
    }
    ex.prior_info_total = 0;
    for (int k : ex.prior_info_counters) ex.prior_info_total += k;
    ex.use_calculated_intensities = 1;
    int end_flag = 0, status = 0;
    run_directives(4, end_flag, status);
    return status;
}

void prepare_fourier_cell_from_phase() {
    current_crystal_state& c = current_crystal();
    encode_symmetry_operators();
    prepare_fourier_cell();
    fourier_cell_state& f = fourier_cell_module();
    const bool fine = driver_module().fine_grid == 1;
    map_grid_state& g = map_grid_module();
    if (fine) g.grid_spacing = 0.16666667f;
    const auto n = grid_sizes_for({c.current_cell[0], c.current_cell[1], c.current_cell[2]},
                                  {f.hmax, f.kmax, f.lmax}, g.grid_spacing, fine);
    g.sizes = n;
    map_density_module().grid_points = n;
    (void)init_emap_limits();
    refresh_space_group_common();
    setup_map_geometry();
}

}  // namespace zarn
