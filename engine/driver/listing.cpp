#include "driver/listing.h"
#include "base/user_request.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/bragg.h"
#include "base/date_time.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/listing_box.h"
#include "base/number_text.h"
#include "base/text_case.h"
#include "base/text_fields.h"
#include "crystal/elements.h"
#include "driver/commandsmod.h"
#include "driver/engine_driver.h"
#include "driver/file_dispatcher.h"
#include "base/frontend_bridge.h"
#include "driver/reflection_generation.h"
#include "driver/run_info.h"
#include "pattern/datasetmod.h"
#include "pattern/fileutil.h"
#include "pattern/peak_util.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

int unit() {
    return engine_listing().listing_unit;
}

void put(std::string_view line) {
    fio::write_line(unit(), line);
}

void put_format(std::string_view format, const fio::values& values) {
    for (const auto& l : fio::format_lines(format, values)) put(l);
}

}  // namespace

void open_listing(int& status, std::string& input_name, std::string& output_name, std::string& base_name) {
    auto& d = driver_module();
    status = 0;
    input_name = trimmed_text(input_name);
    output_name = trimmed_text(output_name);
    if (!input_name.empty()) {
        base_name = file_base_name(input_name);
        if (input_name.find('.') == std::string::npos) input_name += ".zar";
        FILE_HANDLE h;
        open_file_handle(h, input_name);
        if (file_handle_ok(h)) {
            close_file_handle(h);
        } else {
            std::string msg = trimmed_text(file_handle_message(h)).substr(0, 200);
            show_message("ERROR", " Cannot open: " + input_name + "\n Message: " + msg, MSG_ERROR);
            input_name.clear();
            status = -2;
        }
        if (output_name.empty()) {
            output_name =
                base_name +
                (equal_nocase(trimmed_text(file_extension(input_name.empty() ? base_name : input_name)),
                              "out")
                     ? "_1.out"
                     : ".out");
            // A data, structure or project file may come from an earlier run
            // whose listing is beside it: this run names its own listing.
            std::error_code ec;
            if (!input_name.empty() && input_file_kind(input_name) != 4 &&
                std::filesystem::exists(output_name, ec)) {
                for (int k = 1; std::filesystem::exists(output_name, ec); ++k)
                    output_name = base_name + "_" + std::to_string(k) + ".out";
            }
        }
    }
    if (status < 0) {
        if (d.window_flag == 1 && d.automatic_flag == 0) status = 0;
        return;
    }
    if (!output_name.empty() && !input_name.empty()) {
        set_run_file_name(4, input_name);
        if (names_run_input(output_name)) {
            show_message("ERROR",
                         "The listing file " + output_name + " is the input file: give the listing another name",
                         MSG_ERROR);
            status = -1;
            return;
        }
    }
    if (!output_name.empty()) {
        std::string message;
        if (!fio::open_unit(unit(), output_name, fio::open_mode::replace, &message)) {
            status = -1;
            put_format("(' *** error ***  open error, code =',I5,' file is ',A)", {-1, output_name});
        }
    }
    set_run_file_name(4, input_name);
    set_run_file_name(5, output_name);
}

void prescan_instruction_file(std::string_view name, std::string& job_text, int& status) {
    auto& d = driver_module();
    status = 0;
    bool titled = false;
    std::ifstream in{std::filesystem::path(trimmed_text(name))};
    if (in) {
        std::string raw;
        while (std::getline(in, raw)) {
            std::string line = raw.substr(0, std::min<std::size_t>(raw.size(), 80));
            auto bang = line.find('!');
            if (bang != std::string::npos) line.resize(bang);
            int len = 0;
            clean_and_left_adjust(line, len);
            if (len <= 0 || line[0] == '>' || line[0] != command_prefix) continue;
            std::string three = line.substr(1, 3);
            lowercase_in_place(three);
            if (three == "end" || three == "con" || three == "men") break;
            if (three == "win") d.window_flag = 1;
            if (three == "now") d.window_flag = 0;
            if (three == "job") {
                std::string field;
                int rest = 0, flen = 0;
                cut_first_field(line, rest, field, flen);
                std::string title = trimmed_text(line);
                if (!title.empty()) {
                    d.job_title = title.substr(0, JOB_TITLE_LENGTH);
                    job_text = title.substr(0, 80);
                    titled = true;
                }
            }
        }
    }
    if (!titled) job_text = trimmed_text(name);
}

void start_gui_mode() {
    auto& d = driver_module();
    if (d.window_flag == 0) return;
    user_request_module().gui_present = 1;
    if (frontend().setGuiPresent) frontend().setGuiPresent();
}

void print_run_header(int data_kind, int initialised) {
    const auto& d = driver_module();
    print_boxed_title(unit(), {trimmed_text(d.job_title)});
    put("");
    put("");
    put(" " + trimmed_text(date_time_text()) + " " + d.program_title +
        " runs on: " + strip_file_extension(run_file_name(1)));
    put("");
    put("");
    print_command_list(unit());
    put_format("(/,/,' Files used in  zarn :',/,/,'  Channel                                  name',/)", {});
    put_format("(I6,'    card reader')", {5});
    put_format("(I6,'    line printer')", {unit()});
    put_format("(I6,'    direct access structure file     ',A)", {30, trimmed_text(run_file_name(1))});
    put_format("(I6,'    direct access scratch file')", {31});
    put_format("(I6,'    sequential scratch file ')", {32});
    if (data_kind == 2)
        put_format("(I6,'    reflection input file            ',A)", {34, trimmed_text(run_file_name(2))});
    if (command_has_directive("data", "content"))
        put_format("(I6,'    scattering factors file          ',A,/)",
                   {41, trimmed_text(d.support_folder) +
                            "AtomProperties.xen (Release:" + atom_properties_release() + ")"});
    put("");
    put("");
    if (initialised == 1) {
        put("      Direct access structure file has been initialized");
        put("");
    }
}

void print_routine_banner(std::string_view procedure) {
    const auto& d = driver_module();
    put("");
    put("");
    put("");
    std::string a = d.program_title + ": " + trimmed_text(procedure) + " routine";
    a.resize(80, ' ');
    std::string release = trimmed_text("Release: " + d.program_version);
    int r = static_cast<int>(release.size());
    int from = std::max(1, 79 - r);
    a.replace(static_cast<std::size_t>(from - 1), std::min<std::size_t>(release.size(), 80 - (from - 1)),
              release);
    std::string c = trimmed_text(d.job_title).substr(0, 80);
    std::vector<std::string> align = {"l", "l", "c"};
    print_boxed_title(unit(), {trimmed_text(a), " ", c}, &align);
    put("");
    put("");
}

void update_progress(std::string_view format, int value, int maximum, int pump) {
    if (driver_module().window_flag == 0) return;
    const auto& f = frontend();
    std::string fmt = trimmed_text(format);
    if (value != 0) {
        if (!fmt.empty() && f.setProgressFormat) f.setProgressFormat(fmt, pump);
        if (f.setProgress) f.setProgress(value, maximum, pump);
        return;
    }
    if (f.setProgressVisible) f.setProgressVisible(0, pump);
    if (!fmt.empty() && f.setProgressFormat) f.setProgressFormat(fmt, pump);
    if (maximum == 0 && f.setProgressVisible) f.setProgressVisible(0, pump);
}

void put_rmsd_info_row(int row, int found, int total, float rmsd) {
    put_info_row("Found:" + int_to_text(found) + "/" + int_to_text(total) + " RMSD: " + real_to_text(rmsd, 3),
                 row);
}

void put_trial_info_rows(int trial, int total, float cfom, float best) {
    if (driver_module().window_flag == 0 || trial % 10 != 0) return;
    set_info_row_count(3, 0);
    put_info_row("Trial:" + int_to_text(trial) + "/" + int_to_text(total), std::nullopt, std::nullopt, 2,
                 std::nullopt, 0);
    put_info_row("CFom:" + real_to_text(cfom, 3) + " (max =" + real_to_text(std::max(0.0f, best), 3) + ")",
                 std::nullopt, std::nullopt, 3, std::nullopt, 1);
}

void put_data_info_rows(std::string_view data_file) {
    if (user_request_module().gui_present != 1) return;
    const auto& sets = engine_datasets();
    const int reflections = riflessi_module().refl_count;
    set_info_row_count(reflections > 0 ? 8 : 7, 1);
    float tmin = 0.0f, tmax = 0.0f;
    int points = 0;
    if (!sets.empty() && !sets.back().two_theta.empty()) {
        const auto& t = sets.back().two_theta;
        tmin = *std::min_element(t.begin(), t.end());
        tmax = *std::max_element(t.begin(), t.end());
        points = static_cast<int>(t.size());
    }
    put_info_row("Data file:" + trimmed_text(data_file), std::nullopt, std::nullopt, 2, std::nullopt, 0);
    put_info_row("2-theta min.:", std::nullopt, tmin, 3, std::nullopt, 0);
    put_info_row("2-theta max.:", std::nullopt, tmax, 4, std::nullopt, 0);
    put_info_row("Ncounts:", points, std::nullopt, 5, std::nullopt, 0);
    const float lambda = riflessi_module().working_wavelength;
    put_info_row("Resolution:", std::nullopt, tmax > 0.0f ? d_from_two_theta(tmax, lambda) : 0.0f, 6, std::nullopt,
                 0);
    int row = 7;
    if (reflections > 0) put_info_row("Reflections nr.:", reflections, std::nullopt, row++, std::nullopt, 0);
    put_info_row("Wavelength:", std::nullopt, riflessi_module().working_wavelength, row, 5, 1);
}

void put_peak_count_row() {
    const auto& f = frontend();
    int row = f.findInfoTableRow ? f.findInfoTableRow("Number of peaks:") : 0;
    if (row == 0) row = (f.infoTableRowCount ? f.infoTableRowCount() : last_info_row()) + 1;
    put_info_row("Number of peaks:", peak_list_size(peak_util_module().peak_list), std::nullopt, row);
}

void put_input_error_row() {
    put_info_row("ERROR !!! Check output and edit .zar file", 1);
}

}  // namespace zarn
