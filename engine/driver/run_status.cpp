#include "driver/run_status.h"

#include <algorithm>

#include "base/date_time.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "driver/engine_driver.h"
#include "driver/run_info.h"
#include "reciprocal/model_publishing.h"
#include "reciprocal/recycling_state.h"

namespace zarn {

void print_end_time(std::string& text) {
    std::size_t n = text.size();
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
    std::string out = "At " + clock_text() + " " + text.substr(0, n);
    text = out.substr(0, 80);
}

void show_warning(std::string_view text) {
    if (driver_module().window_flag == 0) return;
    show_message("Warning", text, MSG_WARNING);
}

void put_r_cycle_rows(int set, int cycle, int kind) {
    if (driver_module().window_flag == 0) return;
    publish_working_atoms(true);
    const recycling_state& rs = recycling_module();
    const float r = 100.0f * rs.recycling_r;
    const float r_min = std::min(r, 100.0f * rs.best_r);
    // The Fourier cycle of the figures: 0 for the E-map.
    const int n = rs.recycling_cycle;
    std::string& row = run_info_module().r_cycle_row;
    if (rs.phase_source == 0) {
        const std::string letter = kind == 1 ? "A" : "B";
        if (cycle == 1)
            row = "Set #" + fio::fmt_i(set, 4) + "     Cycle " + fio::fmt_i(cycle, 2) + "(" + letter + ") R =" +
                  fio::fmt_f(r, 7, 2) + "%" + std::string(23, ' ');
        else
            row = "Set #" + fio::fmt_i(set, 4) + " Cycle " + fio::fmt_i(cycle, 2) + "(" + letter + ") R =" +
                  fio::fmt_f(r, 7, 2) + "%   ( minimum =" + fio::fmt_f(r_min, 7, 2) + "%)";
    } else if (rs.phase_source == 1) {
        row = n != 0 ? " Fourier cycle #" + fio::fmt_i(n, 3) + "   R(F)=" + fio::fmt_f(r, 7, 2) + "%"
                     : " E-map   R(F)=" + fio::fmt_f(r, 7, 2) + "%";
    }
    if (n == 10) row = "  Final R =" + fio::fmt_f(r, 7, 2) + "%   " + " Cycle # " + fio::fmt_i(n, 4);
    put_info_row(row, 2);
}

}  // namespace zarn
