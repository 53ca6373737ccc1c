#include "driver/file_dispatcher.h"
#include "base/text_fields.h"
#include "base/user_request.h"

#include <string>

#include "base/engine_channel.h"
#include "base/text_case.h"
#include "driver/command_dispatcher.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/gui_actions.h"
#include "driver/instruction_check.h"
#include "driver/instruction_stack.h"
#include "driver/project_file.h"
#include "driver/run_files.h"
#include "store/riflessi.h"
#include "structure/model_files.h"
#include "structure/structure_formats.h"
#include "crystal/current_crystal.h"
#include "pattern/fileutil.h"
#include "pattern/pattern_readers.h"
#include "store/list_store.h"

namespace zarn {
int input_file_kind(std::string_view file_name) {
    if (format_from_extension(file_name) >= 1) return 1;
    const std::string name = strip_directory(file_name);
    if (data_file_type(name) != 0) return 2;
    if (file_name_has_dot(name) && equal_nocase(trimmed_text(file_extension(name)), "zarn")) return 3;
    return 4;
}

void open_input_file(bool /*show*/, std::string_view file_name_in, int& status, const run_options& options) {
    auto& d = driver_module();
    const std::string file_name = trimmed_text(file_name_in);
    status = 0;
    int data_kind = 4;
    if (d.store_reset_mark == 1 && user_request_module().gui_present == 1) {
        d.store_reset_mark = 0;
        clear_list_loaded_flags();
    }
    switch (input_file_kind(file_name)) {
        case 1:
        {
            d.structure_name = run_stem(file_name);
            current_crystal_state& c = current_crystal();
            structure_import_context job;
            job.wavelength = riflessi_module().working_wavelength;
            job.radiation = data_settings().radiation_type;
            job.job_structure_name = d.structure_name;
            ERROR_TYPE import_status;
            import_structure_into_phase(file_name, 0, c.current_atoms, c.current_bonds, c.job_species, false, false,
                                        job, import_status);
            if (import_status.error) status = 1;
            return;
        }
        case 2:
            open_data_job(file_name, run_file_name(5), 0, status);
            return;
        case 3:
            status = load_project(file_name);
            // A refused structure file has said why; the rest of the project is loaded.
            if (status != PROJECT_LOADED && status != PROJECT_STORE_REFUSED)
                show_message("ERROR", "The project file " + file_name + " could not be loaded", MSG_ERROR);
            return;
        default: {
            int initialised = 0;
            check_instruction_file(data_kind, initialised, options, status, &file_name);
            instruction_stack().line_pos = 0;
            if (status == 0) {
                int end_flag = 0;
                run_directives(data_kind, end_flag, status);
            }
            return;
        }
    }
}

}  // namespace zarn
