#include "driver/engine_driver.h"

#include "base/text_case.h"
#include "base/text_fields.h"
#include "base/user_request.h"
#include "crystal/unit_cell.h"

#include <cstdlib>
#include <filesystem>

#include "base/date_time.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/timer.h"
#include "store/data_modules.h"
#include "driver/engine_messages.h"
#include "driver/file_dispatcher.h"
#include "base/frontend_bridge.h"
#include "driver/engine_reset.h"
#include "driver/engine_setup.h"
#include "driver/gui_actions.h"
#include "driver/gui_folders.h"
#include "driver/listing.h"
#include "driver/run_files.h"
#include "driver/run_startup.h"
#include "driver/run_status.h"
#include "pattern/datasetmod.h"
#include "pattern/plot/pattern_plot.h"

namespace zarn {
namespace {

std::string before_nul(std::string_view s) {
    auto p = s.find('\0');
    return std::string(p == std::string_view::npos ? s : s.substr(0, p));
}

void console(std::string_view line) {
    fio::write_line(0, line);
}

int listing_unit() {
    return engine_listing().listing_unit;
}

void no_graphics_notice() {
    const auto& d = driver_module();
    console("");
    console(" " + d.program_title + " will go on without graphics.");
    console(" Results will be written in the file");
    console(std::string(9, ' ') + trimmed_text(run_file_name(5)));
    console("");
}

}  // namespace

driver_state& driver_module() {
    static driver_state s;
    return s;
}

const std::string& run_file_name(int slot) {
    static const std::string none;
    if (slot < 1 || slot > RUN_FILE_SLOTS) return none;
    return driver_module().run_files[slot - 1];
}

void set_run_file_name(int slot, std::string_view name) {
    if (slot < 1 || slot > RUN_FILE_SLOTS) return;
    driver_module().run_files[slot - 1] = trimmed_text(name).substr(0, RUN_NAME_LENGTH);
}

bool names_run_input(std::string_view output) {
    const std::string input = trimmed_text(run_file_name(4));
    const std::string out = trimmed_text(output);
    if (input.empty() || out.empty()) return false;
    std::error_code ec;
    return std::filesystem::exists(input, ec) && std::filesystem::exists(out, ec) &&
           std::filesystem::equivalent(input, out, ec);
}

int graphics_kind() {
    return 1;
}

int gui_home_folder(std::string& folder, std::string* tried) {
    folder.clear();
    if (tried) tried->clear();
    std::filesystem::path base;
    // The XDG rules: a relative XDG_DATA_HOME is invalid and ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return 1;
    }
    std::filesystem::path dir = base / to_lower(driver_module().program_name);
    if (tried) *tried = dir.string();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) return 1;
    folder = dir.string();
    return 0;
}

int writable_data_folder(std::string& folder, std::string* tried) {
    return gui_home_folder(folder, tried);
}

int open_log_file() {
    auto& d = driver_module();
    std::string folder;
    int status = gui_home_folder(folder, nullptr);
    if (status != 0) return status;
    d.log_file = folder + "/" + to_lower(d.program_name) + ".log";
    fio::close_unit(LOG_UNIT);
    std::string message;
    if (!fio::open_unit(listing_unit(), d.log_file, fio::open_mode::replace, &message)) return -1;
    return 0;
}

bool listing_is_log() {
    const auto& d = driver_module();
    return !d.log_file.empty() && fio::unit_path(listing_unit()) == std::filesystem::path(d.log_file);
}

bool listing_write_failed() {
    static std::filesystem::path reported;
    const int unit = listing_unit();
    fio::flush_unit(unit);
    std::string reason;
    if (!fio::unit_write_failed(unit, &reason)) return false;
    if (reported != fio::unit_path(unit)) {
        reported = fio::unit_path(unit);
        console(" " + reason);
        console(" The listing is incomplete: the run ends in error.");
        write_log(" ERROR: " + reason);
    }
    return true;
}

void write_log(std::string_view line) {
    const auto& d = driver_module();
    if (d.log_file.empty()) return;
    if (listing_is_log()) {
        fio::write_line(listing_unit(), line);
        return;
    }
    if (fio::unit_path(LOG_UNIT) != std::filesystem::path(d.log_file) &&
        !fio::open_unit(LOG_UNIT, d.log_file, fio::open_mode::append))
        return;
    fio::write_line(LOG_UNIT, line);
    fio::flush_unit(LOG_UNIT);
}

void notify_no_graphics() {
    c_manage_console("", 0);
    no_graphics_notice();
}

void on_main_window_close() {
    auto& d = driver_module();
    d.stop_reason = 1;
    user_request_module().user_request = 1;
}

int engine_batch_entry(const run_options& options, std::string_view input_in, std::string_view listing_in,
                       std::string_view support_in) {
    auto& d = driver_module();
    // The texts handed in.
    std::string input_name = trimmed_text(before_nul(input_in));
    std::string listing_name = trimmed_text(before_nul(listing_in));
    // Start-up: program texts, the message routine, a fresh CPU-time stack.
    engine_startup_texts();
    install_message_routine();
    register_engine_hooks();
    cputime_reset();
    // The log file.
    if (open_log_file() != 0) {
        std::string tried;
        writable_data_folder(tried, &tried);
        console(" Program cannot start: the log file " + to_lower(d.program_name) + ".log cannot be written in " +
                (tried.empty() ? std::string("any folder (neither XDG_DATA_HOME nor HOME is set)") : tried));
        fio::flush_unit(0);
        std::exit(1);
    }
    // The start-of-run reset.
    initialize_directive(0);
    // Run-mode flags.
    d.automatic_flag = options.automatic_mode;
    if (options.no_graphics == 1) d.window_flag = 0;
    // The run timer.
    d.run_timer = TIMER_TYPE{};
    d.run_timer.timer_set_name(d.program_title);
    d.run_timer.timer_set_elapsed_flag(true);
    d.run_timer.timer_start();
    // The support folder (with its trailing separator).
    d.support_folder = trimmed_text(before_nul(support_in));
    if (!d.support_folder.empty() && d.support_folder.back() != '/') d.support_folder += '/';

    int status = 0;
    bool error_end = false;
    auto run = [&]() {
        // Listing and run-file names.
        if (!input_name.empty()) {
            std::string base;
            open_listing(status, input_name, listing_name, base);
            if (status != 0) {
                error_end = true;
                return;
            }
            if (!trimmed_text(base).empty()) {
                std::string stem;
                for (char c : base)
                    if (c != ' ') stem += c;
                for (int k = 1; k <= RUN_FILE_SLOTS; ++k)
                    set_run_file_name(k, stem + RUN_FILE_EXTENSIONS[k - 1]);
                d.structure_name = stem;
                // open_listing has just set slots 4 and 5 to the input and the listing.
                set_run_file_name(4, input_name);
                set_run_file_name(5, listing_name);
                int s = 0;
                set_run_file_names(input_name, s);
            }
        }
        status = 0;
        // The space-group file.
        d.spacegroup_file = d.support_folder + to_lower(d.program_name) + ".spg";
        std::error_code ec;
        if (!std::filesystem::exists(d.spacegroup_file, ec)) {
            console("");
            console("");
            console(" ***** ERROR *****");
            console(" Missing files:");
            console(d.spacegroup_file);
            if (d.window_flag == 1) {
                show_message("ERROR", " File " + d.spacegroup_file + " does not exist.", MSG_ERROR);
            } else {
                write_listing("");
                write_listing("");
                write_listing("  *** WARNING ***  File " + d.spacegroup_file + " does not exist.");
            }
            status = -2;
            error_end = true;
            return;
        }
        // the cell module reads map limits from the same file
        spg_data_file_path() = d.spacegroup_file;
        // The support files.
        if (!load_run_support_files()) {
            status = 1;
            error_end = true;
            return;
        }
        // A space-group data file that exists but is empty or damaged would
        // only show much later: its first and last groups must be found.
        for (const char* number : {"1", "230"}) {
            std::string symbol = number;
            int length = 0, found = 0;
            lookup_spg_symbol(symbol, length, &found);
            if (found == 0) {
                show_message("ERROR",
                             "The space-group data file " + d.spacegroup_file + " is damaged: group " + number +
                                 " is missing",
                             MSG_ERROR);
                status = 1;
                error_end = true;
                return;
            }
        }
        // Window and job lines of the instruction file.
        if (!input_name.empty() && options.no_graphics == 0) {
            std::string job_text;
            prescan_instruction_file(input_name, job_text, status);
            if (status < 0) {
                error_end = true;
                return;
            }
        }
        // GUI mode or the no-graphics notice.
        if (d.window_flag != 0) {
            start_gui_mode();
        } else {
            user_request_module().gui_present = 0;
            no_graphics_notice();
        }
        console(" " + d.program_title + " starts on: " + trimmed_text(date_time_text()));
        if (!listing_is_log()) {
            write_log(" " + d.program_title + " starts on: " + trimmed_text(date_time_text()));
            write_log("   input file: " + input_name + "   listing: " + trimmed_text(run_file_name(5)));
        }
        // The input file.
        if (!input_name.empty()) {
            open_input_file(true, input_name, status, options);
            if (status < 0) {
                error_end = true;
                return;
            }
        }
        if (status > 0) error_end = true;
    };
    if (!run_guarded(run)) {
        if (status == 0) status = -1;
        error_end = true;
    }
    if (!error_end && user_request_module().gui_present == 1) return status;

    // End of run. A listing that could not be written whole fails the run.
    if (listing_write_failed()) {
        error_end = true;
        if (status == 0) status = -1;
    }
    d.final_message = " " + d.program_title + (error_end ? " ends in error" : " ends ok");
    d.final_message = d.final_message.substr(0, 80);
    if (status != -2) print_end_time(d.final_message);
    close_structure_file(false);
    d.run_timer.timer_stop();
    d.run_timer.timer_print(listing_unit());
    write_listing("");
    write_listing(" " + trimmed_text(d.final_message));
    const bool separate_log = !listing_is_log();
    // The last lines may fail too: then the run has not ended ok after all.
    if (!error_end && listing_write_failed()) {
        error_end = true;
        if (status == 0) status = -1;
        d.final_message.replace(d.final_message.rfind(" ends ok"), std::string::npos, " ends in error");
    }
    fio::close_unit(listing_unit());
    if (separate_log) write_log(" " + trimmed_text(d.final_message));
    fio::close_unit(LOG_UNIT);
    if (user_request_module().gui_present == 0 || d.automatic_flag == 1)
        console("   " + trimmed_text(d.final_message) +
                (status < 0 ? ": check output file or " + to_lower(d.program_name) + ".log !!!" : ""));
    print_farewell(1);
    fio::flush_unit(0);
    return status;
}

int run_from_gui(std::string_view file_in, std::string_view listing_in) {
    auto& d = driver_module();
    std::string file_name = trimmed_text(before_nul(file_in)).substr(0, RUN_NAME_LENGTH);
    std::string listing_name = trimmed_text(before_nul(listing_in)).substr(0, RUN_NAME_LENGTH);
    int status = 0;
    install_message_routine();
    register_engine_hooks();
    cputime_reset();
    close_structure_file(false);
    d.store_reset_mark = 0;
    user_request_module().gui_present = 1;
    free_pattern_modules();
    // The plot's view mode and ranges last for a run, across its jobs.
    pattern_plot_release();
    initialize_directive(1);
    std::string stem = run_stem(file_name);
    std::string squeezed;
    for (char c : stem)
        if (c != ' ') squeezed += c;
    for (int k = 1; k <= 3; ++k) set_run_file_name(k, squeezed + RUN_FILE_EXTENSIONS[k - 1]);
    set_run_file_name(4, file_name);
    set_run_file_name(5, listing_name);
    d.structure_name = stem;
    fio::close_unit(listing_unit());
    if (!listing_name.empty()) fio::open_unit(listing_unit(), listing_name, fio::open_mode::replace);
    std::string job_text;
    prescan_instruction_file(file_name, job_text, status);
    set_run_file_names(file_name, status);
    status = 0;
    run_options zero;
    if (!run_guarded([&] { open_input_file(false, file_name, status, zero); })) status = -1;
    return status;
}

void release_run_data(int mode) {
    auto& d = driver_module();
    close_structure_file(mode == 1);
    d.store_reset_mark = 0;
    user_request_module().gui_present = 1;
    free_pattern_modules();
    pattern_plot_release();
    initialize_directive(1);
}

}  // namespace zarn
