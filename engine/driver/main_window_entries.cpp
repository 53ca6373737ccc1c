#include "driver/main_window_entries.h"
#include "base/user_request.h"

#include <cmath>
#include <string>

#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/pattern_window.h"
#include "pattern/fileutil.h"

namespace zarn {

reflection_table_row reflection_to_table_row(const REFLECTION_TYPE& r, std::int32_t phase_number) {
    reflection_table_row row;
    row.h = r.h;
    row.k = r.k;
    row.l = r.l;
    row.multiplicity = r.multiplicity;
    row.two_theta = r.two_theta[0];
    // The record keeps (sin θ/λ)² = 1/(4d²).
    row.d = r.stol2 > 0.0f ? 1.0f / (2.0f * std::sqrt(r.stol2)) : 0.0f;
    row.f_obs = r.f_obs;
    row.f_calc = r.f_calc;
    row.phase_angle = r.phase_calc;
    row.phase_number = phase_number;
    return row;
}

extern "C" void write_job_summary(const char* path, int length) {
    const std::string name =
        path != nullptr && length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "";
    FILE_HANDLE h;
    open_file_handle(h, name, "w");
    if (!file_handle_ok(h)) return;
    write_structure_summary(file_handle_unit(h));
    close_file_handle(h);
}

extern "C" void set_user_request(int request) {
    user_request_module().user_request = request;
}

extern "C" void set_profile_curves_shown(int on) {
    pattern_window().profile_curves_shown = on;
    // The pattern plot is redrawn by the pattern view once it is part of the build.
}

}  // namespace zarn
