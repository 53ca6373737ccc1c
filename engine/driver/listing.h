// The run's listing: opening it at the start of a batch run, the pre-scan of
// the instruction file for its window and job lines, the switch into GUI
// mode, the run header, the procedure banners, and the rows that several
// stages write into the run-information table.
#pragma once

#include <string>
#include <string_view>

namespace zarn {

/// Checks the instruction file, derives the listing name and opens the
/// listing; sets run-file slots 4 and 5. Status 0, -2 when the input cannot
/// be opened (0 in an interactive window run), -1 when the listing cannot be
/// opened or would be the input file itself. A data, structure or project
/// file whose default listing exists gets the first free name base_N.out.
/// `base_name` receives the input's name without folder and extension.
void open_listing(int& status, std::string& input_name, std::string& output_name, std::string& base_name);

/// Reads the window, nowindow and job lines of an instruction file (up to the
/// first end, continue or menu command). `job_text` receives the job title,
/// or the trimmed file name when there is none.
void prescan_instruction_file(std::string_view name, std::string& job_text, int& status);

/// Sets the GUI-present flag (and tells the front end) when the window flag is set.
void start_gui_mode();

/// The run header: job-title box, run line, commands used and files table.
void print_run_header(int data_kind, int initialised);

/// The boxed banner that opens a procedure's listing section.
void print_routine_banner(std::string_view procedure);

/// The progress bar in one call (nothing while the window flag is 0).
void update_progress(std::string_view format, int value, int maximum, int pump);

/// "Found:" n "/" m " RMSD: " d row.
void put_rmsd_info_row(int row, int found, int total, float rmsd);
/// Trial rows of the direct-methods trials (every tenth trial).
void put_trial_info_rows(int trial, int total, float cfom, float best);
/// The data rows after a pattern has been loaded (data file, 2-theta range,
/// number of counts, resolution, reflections, wavelength).
void put_data_info_rows(std::string_view data_file);
/// The "Number of peaks:" row (an existing one is rewritten).
void put_peak_count_row();
/// The error title row of a failed instruction run.
void put_input_error_row();

}  // namespace zarn
