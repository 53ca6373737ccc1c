#include "driver/menu_command.h"

#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/atomi.h"
#include "driver/commandsmod.h"
#include "driver/engine_driver.h"
#include "reciprocal/decomposition_storage.h"
#include "reciprocal/fourier_procedure.h"
#include "reciprocal/fourier_reports.h"
#include "store/list_store.h"
#include "store/model_lists.h"
#include "store/reflections_list.h"

namespace zarn {

void menu_directive(const COMMAND_TYPE& command, int& status) {
    // 1-2. The model of the run back into the working atoms and the peaks list.
    if (list_address(15) < 1 && model_block_module().block.count <= 0) {
        show_message("ERROR", "No coordinates in direct access file", MSG_ERROR);
        status = -1;
        return;
    }
    int count = 0, flag = 0;
    if (!restore_current_atoms(count, 0, flag) || !store_peak_list(1) || !open_reflection_list()) {
        status = -1;
        return;
    }
    // 3. A pass of the overlap decomposition ends here.
    const decomposition_storage_state& ds = decomposition_storage();
    if (ds.decomposition_index >= 0 && ds.decomposition_index < ds.decomposition_count) {
        show_message("ERROR", "The end of a decomposition pass is not available in this build", MSG_ERROR);
        status = -1;
        return;
    }
    // 5. Directives.
    std::vector<std::string> lines(command.lines.begin(),
                                   command.lines.begin() + std::min<std::size_t>(command.lines.size(),
                                                                                 static_cast<std::size_t>(command.line_count)));
    int difference = 0, st = 0;
    read_menu_options(lines, difference, st);
    if (st < 0) {
        status = -1;
        return;
    }
    // 6. The final R of the recycling of the phase sets.
    const fourier_procedure_state& f = fourier_procedure_module();
    const float r = 100.0f * f.minimum_r;
    int cycles = -1;
    if (f.cycle_counter == 0) cycles = f.minimum_cycle;
    else if (f.cycle_counter > 0) cycles = f.cycle_counter;
    if (r > 0.0f && cycles >= 0) {
        write_listing("");
        write_listing("");
        write_listing("   Final R value using" + fio::fmt_i(atomi_module().work_atom_count, 4) + " atoms is " +
                      fio::fmt_f(r, 7, 2) + "%" + "  after " + fio::fmt_i(cycles, 2) + "  cycles.");
        write_listing("");
    }
    // 7-11. Difference information for the extraction.
    (void)open_reflection_list();
    if (difference == 1 && driver_module().window_flag != 0 && list_address(37) >= 1) {
        show_message("ERROR", "The difference information for the extraction is not available in this build",
                     MSG_ERROR);
        status = -1;
    }
}

}  // namespace zarn
