// A job started from a powder-data file alone: the pattern becomes a data
// set and the working pattern, the job and its work files are named after
// the file, and the listing starts afresh.
#include <algorithm>

#include "base/engine_channel.h"
#include "base/user_request.h"
#include "base/fortran_io.h"
#include "base/text_bridge.h"
#include "base/text_clean.h"
#include "crystal/crystal_phase.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/engine_messages.h"
#include "driver/gui_actions.h"
#include "driver/listing.h"
#include "driver/run_files.h"
#include "driver/run_info.h"
#include "driver/stage_hooks.h"
#include "pattern/peak_util.h"
#include "pattern/plot/pattern_plot.h"
#include "store/data_modules.h"
#include "pattern/datasetmod.h"
#include "pattern/fileutil.h"
#include "pattern/indexing/indexing_frontend.h"
#include "pattern/pattern_readers.h"
#include "store/riflessi.h"

namespace zarn {

void install_dataset(const DATASET_TYPE& ds) {
    const int n = dataset_point_count(ds);
    if (n <= 0) return;
    auto& d = data_settings();
    allocate_counts_table(n);
    for (int i = 1; i <= n; ++i) {
        const float t = ds.two_theta[static_cast<std::size_t>(i - 1)];
        counts_at(i, 1) = t;
        counts_at(i, 2) = ds.counts[static_cast<std::size_t>(i - 1)];
        counts_at(i, 7) = t;
    }
    d.pattern_2theta_min = ds.two_theta_min;
    d.pattern_2theta_max = ds.two_theta_max;
    d.pattern_step = ds.step;
    // A data set without a wavelength keeps the working wavelength as it was.
    if (!ds.wavelengths.empty() && ds.wavelengths[0] > 0.0f) {
        riflessi_module().working_wavelength = ds.wavelengths[0];
        set_indexing_defaults(ds.wavelengths[0]);
    }
    std::string name = ds.pattern_name;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    if (name.size() > DATA_TEXT_LENGTH) name.resize(DATA_TEXT_LENGTH);
    d.pattern_file_name = name;
    d.radiation_type = ds.radiation_kind;
    d.synchrotron_flag = ds.synchrotron ? 1 : 0;
}

int job_action_code() {
    const auto& sets = engine_datasets();
    const bool pattern =
        !sets.empty() && dataset_point_count(sets.front()) >= 1 && sets.front().data_kind == 1;
    const auto& phases = crystal_phase_module().phases;
    const bool atoms = phases.size() > 0 && phases[0].phase_atom_count() > 0;
    if (atoms && pattern) return PatternAndStructureAction;
    if (atoms) return StructureAction;
    if (pattern) return PatternAction;
    return 0;
}

void update_job_actions() {
    const int code = job_action_code();
    if (code != 0) enable_gui_actions(code);
}

void open_data_job(std::string_view file_name_in, std::string_view listing_name_in, int append, int& status) {
    auto& drv = driver_module();
    // Own copies: the callers pass views of the run-file names, which are
    // replaced below.
    const std::string file_name(file_name_in);
    const std::string listing_name(listing_name_in);
    status = 0;
    DATASET_TYPE ds;
    status = load_data_file(ds, file_name, user_request_module().gui_present != 0);
    if (status != 0) return;
    if (append == 0) {
        if (drv.structure_file_open != 0) release_run_data(2);
        const std::string name = strip_file_extension(strip_directory(file_name));
        drv.structure_name = name.substr(0, std::min(name.size(), RUN_NAME_LENGTH));
        job_phase().phase_set_name(drv.structure_name);
        for (int slot = 1; slot <= 3; ++slot)
            set_run_file_name(slot, remove_blanks(drv.structure_name + RUN_FILE_EXTENSIONS[slot - 1]));
        set_run_file_name(4, file_name);
        set_run_file_name(5, listing_name);
        // The listing starts afresh with the job.
        const int unit = engine_listing().listing_unit;
        fio::close_unit(unit);
        fio::open_unit(unit, listing_name, fio::open_mode::replace);
        clear_datasets(engine_datasets());
    }
    append_dataset(engine_datasets(), ds);
    if (append == 0) install_dataset(engine_datasets().front());
    if (user_request_module().gui_present != 0) {
        reset_info_rows();
        put_data_info_rows(engine_datasets().front().pattern_name);
        publish_request r;
        r.mode = 8;
        r.plot_first = 1;
        r.plot_last = data_modules().pattern_point_count;
        publish_pattern(r);
        update_job_actions();
        wmenu_set_state(std::string("Range") + '\0', 1);
        toolbar_set_state(std::string("continue") + '\0', 2);
    } else if (append != 0) {
        return;
    }
    if (append == 0) initialise_structure_file();
    if (append == 0 && user_request_module().gui_present == 0) {
        // A batch run on a pattern reports the pattern's automatic peak list.
        search_and_show_peaks(false);
        print_peak_table(peak_util_module().peak_list, engine_listing().listing_unit);
    }
}

extern "C" void open_pattern_from_gui(const char* file_name, int file_length, const char* listing_name,
                                      int listing_length, int append, int* status) {
    int st = 0;
    if (!run_guarded([&] {
            open_data_job(text_from_chars(file_name, file_length), text_from_chars(listing_name, listing_length),
                          append, st);
        }))
        st = -1;
    if (status != nullptr) *status = st;
}

}  // namespace zarn
