// The engine's side of the main window's run-information table, progress bar
// and status line. Every operation does nothing in a batch run (no window
// attached), except last_info_row and add_to_progress_maximum.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

struct run_info_state {
    int last_row = 1;
    int progress_value = 0;
    int progress_maximum = 0;
    // The summary text of each command step (index: step number - 1), 80
    // characters, blank when the step wrote none.
    std::vector<std::string> step_summaries;
    // The R row of the recycling cycles, kept for the calls of a procedure
    // mode that leaves it as it was.
    std::string r_cycle_row;
};
run_info_state& run_info_module();

/// One table row: the text followed by the integer (or the real with
/// `decimals`, 3 when absent); row 0 means the row after the last written.
void put_info_row(std::string_view text, std::optional<int> ivalue, std::optional<float> rvalue, int row,
                  std::optional<int> decimals = std::nullopt, std::optional<int> pump = std::nullopt);
inline void put_info_row(std::string_view text, int row) {
    put_info_row(text, std::nullopt, std::nullopt, row);
}
void clear_info_rows(std::optional<int> row = std::nullopt, std::optional<int> first = std::nullopt,
                     std::optional<int> last = std::nullopt, std::optional<int> pump = std::nullopt);
void set_info_row_count(int rows, int pump);
void reset_info_rows(std::optional<int> rows = std::nullopt, std::optional<int> pump = std::nullopt);
int last_info_row();
void show_progress(std::optional<std::string_view> format = std::nullopt,
                   std::optional<int> maximum = std::nullopt, std::optional<int> pump = std::nullopt);
void set_progress(std::optional<std::string_view> format = std::nullopt,
                  std::optional<int> value = std::nullopt, std::optional<int> maximum = std::nullopt,
                  std::optional<int> pump = std::nullopt);
void add_to_progress_maximum(int count);
void hide_progress(int pump);
void clear_status_line();

/// Writes `text` into the step's summary text (80 characters) from column
/// `column` (1-based) on, over what is there. Steps count from 1.
void put_step_summary(int step, int column, std::string_view text);
/// The step's summary text (80 blanks when none was written).
std::string step_summary(int step);
/// The steps' summary texts that are not blank, to the listing (the end of a run).
void write_step_summaries();
/// Forgets every summary text (a new job).
void step_summaries_release();
void set_status_line(std::string_view text);

}  // namespace zarn
