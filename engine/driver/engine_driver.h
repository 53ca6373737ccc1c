// The engine's run entries and the run state they share: the run-mode flags,
// the run-file names, the structure name and the job title.
//
// A batch run passes once through engine_batch_entry(); a run started from
// the main window goes through run_from_gui(). Both hand the file to the file
// dispatcher (open_input_file). The run state below lives for the whole
// process and is read by every stage of the driver.
#pragma once

#include "base/user_request.h"  // the GUI-present flag and the request word

#include <cstdint>
#include <string>
#include <string_view>

#include "base/timer.h"

namespace zarn {

/// What the front end passes to the batch entry and the file dispatcher.
struct run_options {
    std::int32_t no_graphics = 0;     // 1: the run has no window
    std::int32_t automatic_mode = 0;  // 1: no questions and no pauses
    std::int32_t reserved = 0;
    float reserved_real = 0.0f;
};

/// Number of run-file slots (.bin .hkl .fc .zar .out).
inline constexpr int RUN_FILE_SLOTS = 5;
/// Length of a run-file name, the structure name and the support folder.
inline constexpr std::size_t RUN_NAME_LENGTH = 256;
/// Length of the job title.
inline constexpr std::size_t JOB_TITLE_LENGTH = 250;
/// The five extensions of the run files, in slot order.
inline constexpr const char* RUN_FILE_EXTENSIONS[RUN_FILE_SLOTS] = {".bin", ".hkl", ".fc", ".zar", ".out"};

/// The driver's run state (one per process).
struct driver_state {
    // Run-mode flags.
    int window_flag = 1;     // the run may use the window
    int automatic_flag = 0;  // no questions, no pauses
    int stop_reason = 0;     // >0: the command loop ends after the current command

    // Program texts kept at start-up.
    std::string program_name = "zarn";   // names the log file
    std::string program_version;         // shown in the routine banners
    std::string program_title = "zarn";  // name + version up to its last "."

    // Run texts (trimmed; their fixed lengths are checked limits).
    std::string run_files[RUN_FILE_SLOTS] = {"struct", "struct", "struct", "struct", "struct"};
    std::string structure_name = "struct";
    std::string support_folder;
    std::string spacegroup_file;
    std::string job_title = "zarn";
    std::string final_message;
    std::string log_file;

    // Instruction-file presence flags and switches noted by the check.
    int fourier_present = 0;
    int polyhedra_present = 0;
    int zmatrix_present = 0;
    bool old_build = false;
    int initialise_request = 1;
    int structure_file_open = 0;
    int fine_grid = 0;
    int store_reset_mark = 0;

    // The working wavelength is riflessi_module().working_wavelength.

    // The run timer of one batch run.
    TIMER_TYPE run_timer;
};

/// The single instance of the driver state.
driver_state& driver_module();

/// Run-file name of a slot (1 to 5).
const std::string& run_file_name(int slot);
void set_run_file_name(int slot, std::string_view name);

/// True when `output` names an existing file that is the run's input file
/// (slot 4): a run never opens its own input for writing.
bool names_run_input(std::string_view output);

/// 1: the shell may build a widget application.
int graphics_kind();

/// The whole batch sequence: start-up, log, reset, listing, support files,
/// dispatch of the input file and the end-of-run report. Returns the status
/// (0 success; negative or positive on failure).
int engine_batch_entry(const run_options& options, std::string_view input_name, std::string_view listing_name,
                       std::string_view support_folder);

/// A run started from the main window: resets the engine, derives the run
/// files and hands the file to the file dispatcher. Returns the status.
int run_from_gui(std::string_view file_name, std::string_view listing_name);

/// Frees the job's pattern data and re-initialises the engine before a new
/// job; mode 1 also removes the workspace file.
void release_run_data(int mode);

/// Opens the log file on the listing unit; 0, nonzero when no writable folder
/// is known, -1 when the open fails.
int open_log_file();

/// Unit on which the log is kept once the listing has its own file.
inline constexpr int LOG_UNIT = 9;

/// Writes one line to the log: through the listing unit while that is still
/// the log, else on LOG_UNIT (the log file reopened for appending).
void write_log(std::string_view line);
/// True while the listing unit writes the log file (before a listing is opened).
bool listing_is_log();

/// Writes the listing's buffer out and tells whether a write to it has failed
/// (a full disk): the first time, the reason goes to the console and the log.
bool listing_write_failed();

/// The user's writable application-data folder ($XDG_DATA_HOME/zarn when that
/// is an absolute path, else ~/.local/share/zarn), created when missing; 0 on
/// success. `tried` (when given) receives the folder that was tried.
int writable_data_folder(std::string& folder, std::string* tried = nullptr);

/// The console notice of a run that goes on without graphics.
void notify_no_graphics();

/// The main window's closing handler: asks the running procedure to stop.
void on_main_window_close();

}  // namespace zarn
