#include "driver/run_info.h"
#include "base/text_fields.h"
#include "base/user_request.h"

#include <algorithm>
#include <string>

#include "base/engine_channel.h"
#include "base/fortran_io.h"

#include "base/number_text.h"
#include "driver/engine_driver.h"
#include "base/frontend_bridge.h"

namespace zarn {
namespace {

bool gui() {
    return user_request_module().gui_present == 1;
}

}  // namespace

run_info_state& run_info_module() {
    static run_info_state s;
    return s;
}

void put_info_row(std::string_view text, std::optional<int> ivalue, std::optional<float> rvalue, int row,
                  std::optional<int> decimals, std::optional<int> pump) {
    if (!gui()) return;
    if (row < 0) return;
    auto& s = run_info_module();
    if (row == 0) row = s.last_row + 1;
    std::string line(text);
    if (ivalue)
        line += int_to_text(*ivalue);
    else if (rvalue)
        line += real_to_text(*rvalue, decimals.value_or(3));
    if (frontend().setInfoTableText) frontend().setInfoTableText(trimmed_text(line), row, pump.value_or(1));
    s.last_row = row;
}

void clear_info_rows(std::optional<int> row, std::optional<int> first, std::optional<int> last,
                     std::optional<int> pump) {
    if (!gui()) return;
    auto& s = run_info_module();
    int p = pump.value_or(1);
    auto remove = [p](int r) {
        if (frontend().removeInfoTableRow) frontend().removeInfoTableRow(r, p);
    };
    if (row) {
        remove(*row);
        return;
    }
    if (!first) {
        if (frontend().clearInfoTable) frontend().clearInfoTable(p);
        s.last_row = 0;
        return;
    }
    if (last) {
        for (int r = *last; r >= *first; --r) remove(r);
        s.last_row = *first - 1;
        return;
    }
    for (int r = 12; r >= *first; --r) remove(r);
}

void set_info_row_count(int rows, int pump) {
    if (!gui()) return;
    if (frontend().setInfoTableRowCount) frontend().setInfoTableRowCount(rows, pump);
}

void reset_info_rows(std::optional<int> rows, std::optional<int> pump) {
    run_info_module().r_cycle_row.clear();
    if (!gui()) return;
    if (rows && frontend().setInfoTableRowCount) frontend().setInfoTableRowCount(*rows, pump.value_or(1));
    run_info_module().last_row = 1;
}

int last_info_row() {
    return run_info_module().last_row;
}

void show_progress(std::optional<std::string_view> format, std::optional<int> maximum,
                   std::optional<int> pump) {
    if (!gui()) return;
    int p = pump.value_or(1);
    if (frontend().setProgressVisible) frontend().setProgressVisible(1, p);
    if (format && frontend().setProgressFormat) frontend().setProgressFormat(trimmed_text(*format), p);
    run_info_module().progress_value = 0;
    run_info_module().progress_maximum = maximum.value_or(100);
}

void set_progress(std::optional<std::string_view> format, std::optional<int> value,
                  std::optional<int> maximum, std::optional<int> pump) {
    if (!gui()) return;
    auto& s = run_info_module();
    s.progress_value = value.value_or(s.progress_value + 1);
    if (maximum) s.progress_maximum = *maximum;
    int p = pump.value_or(1);
    if (frontend().setProgress) frontend().setProgress(s.progress_value, s.progress_maximum, p);
    if (format && frontend().setProgressFormat) frontend().setProgressFormat(trimmed_text(*format), p);
}

void add_to_progress_maximum(int count) {
    run_info_module().progress_maximum += count;
}

void hide_progress(int pump) {
    if (!gui()) return;
    if (frontend().setProgressVisible) frontend().setProgressVisible(0, pump);
    run_info_module().progress_value = 0;
    run_info_module().progress_maximum = 0;
}

void clear_status_line() {
    if (driver_module().window_flag == 0) return;
    if (frontend().setStatusText) frontend().setStatusText("");
}

void set_status_line(std::string_view text) {
    if (driver_module().window_flag == 0) return;
    if (frontend().setStatusText) frontend().setStatusText(trimmed_text(text));
}

void put_step_summary(int step, int column, std::string_view text) {
    if (step < 1 || column < 1 || column > 80) return;
    auto& all = run_info_module().step_summaries;
    if (static_cast<int>(all.size()) < step) all.resize(static_cast<std::size_t>(step), std::string(80, ' '));
    std::string& line = all[static_cast<std::size_t>(step - 1)];
    const std::size_t from = static_cast<std::size_t>(column - 1);
    line.replace(from, std::min(text.size(), line.size() - from), text.substr(0, line.size() - from));
}

std::string step_summary(int step) {
    const auto& all = run_info_module().step_summaries;
    if (step < 1 || step > static_cast<int>(all.size())) return std::string(80, ' ');
    return all[static_cast<std::size_t>(step - 1)];
}

void write_step_summaries() {
    const auto& all = run_info_module().step_summaries;
    bool header = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (trimmed_text(all[i]).empty()) continue;
        if (!header) {
            write_listing("");
            write_listing(" Summary of the steps");
            header = true;
        }
        write_listing(fio::fmt_i(static_cast<int>(i + 1), 4) + "  " + all[i].substr(0, all[i].find_last_not_of(' ') + 1));
    }
}

void step_summaries_release() {
    std::vector<std::string>().swap(run_info_module().step_summaries);
}

}  // namespace zarn
