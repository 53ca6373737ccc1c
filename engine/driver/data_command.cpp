// The data command's directive lines and their consistency checks.
#include "driver/data_command.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/getnum.h"
#include "base/text_case.h"
#include "base/text_fields.h"
#include "base/text_trim.h"
#include "crystal/crystal_phase.h"
#include "crystal/elements.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "driver/commandsmod.h"
#include "store/data_modules.h"
#include "driver/engine_driver.h"
#include "driver/instruction_stack.h"
#include "driver/listing.h"
#include "driver/mad_links.h"
#include "driver/reflection_generation.h"
#include "pattern/background_bridge.h"
#include "pattern/datasetmod.h"
#include "pattern/extraction_state.h"
#include "pattern/fileutil.h"
#include "pattern/pattern_readers.h"
#include "pattern/peaks/peak_search.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

std::string cut(std::string_view s, std::size_t n) {
    return std::string(s.substr(0, std::min(n, s.size())));
}

/// Messages that join a fixed text and the line hold at most 256 characters.
void data_error(std::string_view text) {
    show_message("ERROR", cut(std::string(text) + trimmed_whitespace(data_settings().work.message_line), 256), MSG_ERROR);
}

void directive_error() {
    data_error("Error in DATA directive : ");
}

/// Numbers of the rest of a line: count, or -1 when GETNUM failed.
struct numbers {
    std::array<float, 40> v{};
    std::array<int, 40> iv{};
    int n = 0;
    bool failed = false;
};

numbers read_numbers(std::string_view text) {
    numbers r;
    GETNUM(text, std::span<float>(r.v), std::span<int>(r.iv), r.n);
    r.failed = getnum_module().getnum_status != 0;
    return r;
}

/// The shift component n (1/n of an edge) in units of 1/24.
int shift_in_24ths(int n) {
    return n == 0 ? 0 : 24 / n;
}

}  // namespace

data_settings_state& data_settings() {
    static data_settings_state state;
    return state;
}

float& counts_at(int i, int c) {
    auto& m = data_modules();
    return m.pattern_count_table[static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(m.pattern_point_count) +
                                 static_cast<std::size_t>(i - 1)];
}

void allocate_counts_table(int n) {
    // The "Conteggi" module frees and allocates the table with its companion arrays.
    alloc_conteggi_arrays(2);
    data_modules().pattern_point_count = std::max(n, 0);
    alloc_conteggi_arrays(1);
}

void use_run_spacegroup_file() {
    const std::string& run_file = driver_module().spacegroup_file;
    if (spg_data_file_path().empty() && !run_file.empty()) spg_data_file_path() = run_file;
}

void reset_data_command_settings() {
    auto& d = data_settings();
    d.pattern_format = 14;
    d.range_given = false;
    d.rhombohedral_axes = false;
    d.peak_position_kind = 1;
    d.peak_profile_kind = 1;
    d.thcorr_value = 0.0f;
    d.zero_shift = -1.0e-9f;
    d.cell_given = 0;
    d.space_group_mode = -1;
    d.space_group_determination_flag = 0;
    d.space_group_determination_progress = {1, 0};
    d.peak_search_request = 0;
    d.external_peak_file_flag = 0;
    d.external_peak_file.clear();
    d.synchrotron_flag = 0;
    d.alpha2_stripping_request = 0;
    d.nogh_flag = 0;
    extraction_module().remove_ghost_peaks = 0;
    d.histogram_bars = 3;
}

namespace {

/// Every data setting except the pattern step back to its initial value.
void initialise_data_settings() {
    auto& d = data_settings();
    const float step = d.pattern_step;
    const int stage = d.space_group_search_stage;
    const int saved = d.alpha2_request_saved;
    d = data_settings_state{};
    d.pattern_step = step;
    d.space_group_search_stage = stage;
    d.alpha2_request_saved = saved;
    clear_anomalous_scatterers();
}

/// The line store of the data command: its directive lines in order.
std::vector<std::string> data_command_lines(int position) {
    auto& list = command_list();
    if (position < 1 || position > static_cast<int>(list.size())) return {};
    const COMMAND_TYPE& c = list[static_cast<std::size_t>(position - 1)];
    std::vector<std::string> lines;
    for (int i = 0; i < c.line_count && i < static_cast<int>(c.lines.size()); ++i)
        lines.push_back(c.lines[i]);
    return lines;
}

/// One directive line; status -1 ends the call.
void read_one_directive(std::string line, int data_kind, int position, int& status) {
    auto& d = data_settings();
    auto& w = d.work;
    if (line.size() > DATA_TEXT_LENGTH) line.resize(DATA_TEXT_LENGTH);
    w.message_line = cut(line, 80);
    int rest_length = 0, word_length = 0;
    std::string word(80, ' ');
    cut_first_field(line, rest_length, word, word_length);
    word = trimmed_whitespace(word);
    lowercase_in_place(word);
    std::string rest = trimmed_whitespace(line);
    const int remaining = static_cast<int>(rest.size());
    // A keyword of fewer than four characters never matches.
    const std::string key = word.size() >= 4 ? word.substr(0, 4) : std::string("    ");

    // With a reflection file the pattern directives change nothing.
    static const char* const pattern_keys[] = {"file", "patt", "broo", "alph", "nogh", "sync", "peak",
                                               "exte", "pear", "gaus", "2-th", "nore", "find", "sear",
                                               "rang", "step", "hist", "smoo", "zero", "thco"};
    if (data_kind == 2) {
        for (const char* k : pattern_keys)
            if (key == k) return;
        if (key == "refl" || key == "ref2") {
            d.pattern_file_name = cut(rest, DATA_TEXT_LENGTH);
            return;
        }
    }

    auto number_error = [&] {
        directive_error();
        status = -1;
    };

    if (key == "cont") {
        int st = 0;
        cell_content_from_formula(rest, st);
        if (st != 0 || rest.empty()) return number_error();
        w.content_text = cut(rest, DATA_TEXT_LENGTH);
        w.content_given = true;
    } else if (key == "isot") {
        std::string symbol(80, ' ');
        int sl = 0, rl = 0;
        cut_first_field(rest, rl, symbol, sl);
        symbol = trimmed_whitespace(symbol);
        lowercase_in_place(symbol);
        symbol = cut(symbol, 4);
        const numbers n = read_numbers(trimmed_whitespace(rest));
        if (n.failed || n.n != 1 || symbol.empty()) return number_error();
        if (static_cast<int>(w.isotopes.size()) >= MAX_ISOTOPES) return number_error();
        w.isotopes.emplace_back(symbol, n.v[0]);
    } else if (key == "equi") {
        d.equipartition_flag = 1;
    } else if (key == "know") {
        d.known_structure_flag = 1;
        if (!rest.empty()) set_run_file_name(3, cut(rest, RUN_NAME_LENGTH));
    } else if (key == "neut") {
        d.radiation_type = 1;
        w.radiation_given = true;
    } else if (key == "elec") {
        d.radiation_type = 2;
        w.radiation_given = true;
    } else if (key == "anom") {
        const auto& list = command_list();
        bool other = false;
        if (position >= 1 && position <= static_cast<int>(list.size())) {
            const COMMAND_TYPE& c = list[static_cast<std::size_t>(position - 1)];
            other = command_find_directive(c, "electrons") != 0 || command_find_directive(c, "neutron") != 0;
        }
        if (!rest.empty() && !add_anomalous_scatterer(rest)) return number_error();
        if (!other) d.anomalous_flag = true;
    } else if (key == "spac") {
        if (remaining < 2) return number_error();
        const SPACEG_TYPE group = make_space_group_by_symbol(rest);
        d.data_space_group = group;
        if (!spg_is_undefined(group)) install_job_space_group(group);
        std::string symbol = rest;
        lowercase_in_place(symbol);
        int length = 0, number = 0;
        lookup_spg_symbol(symbol, length, &number);
        w.spg_lookup_found = number != 0;
        if (!w.spg_lookup_found && spg_is_undefined(group)) return number_error();
        w.space_group_symbol = trimmed_whitespace(symbol);
        w.space_group_given = true;
        d.space_group_mode = 0;
    } else if (key == "form" || key == "fobs" || key == "refl" || key == "ref2") {
        // Accepted; nothing to do in a powder-pattern job.
    } else if (key == "file") {
        const int code = format_keyword_type(to_upper(rest));
        d.pattern_format = code != 0 ? code : 14;
    } else if (key == "patt") {
        if (remaining == 0) return number_error();
        d.pattern_file_name = cut(rest, DATA_TEXT_LENGTH);
        const int code = data_file_type(d.pattern_file_name);
        d.pattern_format = code != 0 ? code : 14;
    } else if (key == "broo" || key == "sync") {
        d.synchrotron_flag = 1;
    } else if (key == "alph") {
        d.alpha2_stripping_request = 1;
    } else if (key == "nogh") {
        d.nogh_flag = 1;
        extraction_module().remove_ghost_peaks = 1;
    } else if (key == "peak") {
        d.peak_search_request = 1;
    } else if (key == "exte") {
        if (remaining == 0) return number_error();
        d.external_peak_file = cut(rest, DATA_TEXT_LENGTH);
        d.external_peak_file_flag = 1;
        d.peak_search_request = 0;
    } else if (key == "pear") {
        d.peak_profile_kind = 1;
    } else if (key == "gaus") {
        d.peak_profile_kind = 2;
    } else if (key == "2-th") {
        d.peak_position_kind = 2;
    } else if (key == "nore") {
        w.norefine_requested = true;
    } else if (key == "find") {
        if (!w.indexing_follows) {
            d.space_group_mode = 1;
            d.space_group_determination_flag = 1;
        }
    } else if (key == "sear") {
        const numbers n = read_numbers(rest);
        if (n.failed || n.n < 1) return number_error();
        d.peak_search_request = 1;
        w.search_given = true;
        // Interval, number of peaks and threshold of the job's peak search.
        PEAK_SEARCH_TYPE& s = peak_search_module().peak_search_settings;
        if (n.v[0] > 0.0f) s.tth_min = n.v[0];
        if (n.n >= 2 && n.v[1] > 0.0f) s.tth_max = n.v[1];
        const int third = n.n >= 3 ? n.iv[2] : 0;
        const float fourth = n.n >= 4 ? n.v[3] : 0.0f;
        if (third > 0) s.max_peaks = third;
        if (fourth > 0.0f) s.threshold = fourth;
        if (n.n >= 3 && third < 0 && fourth > 0.0f) s.max_peaks = -1;
    } else if (key == "rang") {
        const numbers n = read_numbers(rest);
        if (n.failed || n.n < 2 || n.n > 3) return number_error();
        d.pattern_2theta_min = n.v[0];
        d.pattern_2theta_max = n.v[1];
        d.project_2theta_min = n.v[0];
        d.project_2theta_max = n.v[1];
        d.range_given = true;
    } else if (key == "step") {
        const numbers n = read_numbers(rest);
        if (n.failed || n.n != 1) return number_error();
        if (!(n.v[0] > 0.0f)) return number_error();
        d.pattern_step = n.v[0];
    } else if (key == "stan") {
        w.standard_requested = true;
    } else if (key == "hist") {
        const numbers n = read_numbers(rest);
        if (n.failed) return number_error();
        w.histogram_given = true;
        if (n.n != 1) return number_error();
        d.histogram_bars = n.iv[0];
        if (d.histogram_bars != 3 && d.histogram_bars != 5 && d.histogram_bars != 7) {
            data_error("Error in DATA directive: (histogram bar number can be 3 or 5 or 7)");
            status = -1;
            return;
        }
    } else if (key == "smoo") {
        const numbers n = read_numbers(rest);
        if (n.failed) return number_error();
        w.smoothing_given = true;
        if (n.n == 1) {
            w.smoothing_half_width = n.iv[0];
        } else if (n.n == 2) {
            w.smoothing_half_width = n.iv[0];
            w.smoothing_degree = n.iv[1];
        }
        if (static_cast<long long>(w.smoothing_degree) > 2LL * w.smoothing_half_width) {
            show_message("ERROR",
                         cut("Error in DATA directive " + trimmed_whitespace(w.message_line) + ": " +
                                 "poly. degree must be <- 2*inter. smoothing",
                             256),
                         MSG_ERROR);
            status = -1;
            return;
        }
    } else if (key == "zero") {
        const numbers n = read_numbers(rest);
        if (n.failed || n.n != 1) return number_error();
        d.zero_shift = n.v[0];
    } else if (key == "thco") {
        const numbers n = read_numbers(rest);
        if (n.failed || n.n != 1) return number_error();
        d.thcorr_value = n.v[0];
    } else if (key == "fwhm") {
        const numbers n = read_numbers(rest);
        if (n.failed || n.n != 1) return number_error();
        riflessi_module().overlap_width_factor = n.v[0];
        if (riflessi_module().overlap_width_factor < 0.0f || riflessi_module().overlap_width_factor > 1.0f) return number_error();
    } else if (key == "rhom") {
        const numbers n = read_numbers(rest);
        if (n.failed || n.n != 1) return number_error();
        d.rho_max = n.v[0];
        if (d.rho_max < 0.0f || d.rho_max > 1.0f) return number_error();
    } else if (key == "wave") {
        const numbers n = read_numbers(rest);
        if (n.n < 1) return number_error();
        // More than five numbers: the surplus is refused like a bad line.
        if (n.n > 5) return number_error();
        w.wavelengths[0] = n.v[0];
        w.wavelength_count = n.n / 2 + 1;
        for (int k = 1; k < w.wavelength_count; ++k) {
            w.wavelengths[k] = n.v[2 * k - 1];
            if (2 * k < n.n) d.wavelength_ratios[k] = n.v[2 * k];
        }
    } else if (key == "cell") {
        const numbers n = read_numbers(rest);
        if (n.failed || n.n != 6) return number_error();
        cell6 p{};
        for (int k = 0; k < 6; ++k) p[k] = n.v[k];
        if (!cell_parameters_make_a_cell(p)) return number_error();
        d.cell_given = 1;
        install_job_cell(p);
        cell_changed_mark() = true;
    } else if (key == "prin") {
        const numbers n = read_numbers(rest);
        if (n.failed || n.n != 1) return number_error();
        d.print_level = n.iv[0];
    } else if (key == "shif") {
        const numbers n = read_numbers(rest);
        if (n.failed || n.n != 3) return number_error();
        w.origin_shift_given = true;
        for (int k = 0; k < 3; ++k) {
            const int v = n.iv[k];
            if (v != 0 && (24 % v) != 0) {
                write_listing("");
                write_listing("");
                write_listing("");
                write_listing(" origin shift components must be integral multiples of 1/24 ");
                return number_error();
            }
        }
        for (int k = 0; k < 3; ++k) d.origin_shift[k] = n.iv[k];
    } else if (key == "scal") {
        const numbers n = read_numbers(rest);
        if (n.failed) return number_error();
        if (n.n >= 1) w.scale_value = n.v[0];
        w.scale_given = true;
    } else if (key == "back") {
        BKG_SETTINGS_TYPE b;
        b.kind = w.background[0];
        b.n_coefficients = w.background[2];
        int st = 0;
        parse_background_directive(b, rest, st);
        if (st != 0) return number_error();
        w.background[0] = b.kind;
        if (!b.automatic) {
            w.background[2] = b.n_coefficients;
            w.background[1] = 0;
        } else {
            w.background[1] = -1;
        }
    } else {
        data_error("Wrong directive in DATA modulus: ");
        status = -1;
    }
}

}  // namespace

void read_data_directives(int data_kind, int& status, int position) {
    auto& d = data_settings();
    status = 0;
    if (position == 0) position = find_command_by_code(CMD_DATA);
    print_routine_banner("data");
    use_run_spacegroup_file();
    initialise_data_settings();
    auto& w = d.work;
    // A later indexing command asks for a peak search.
    for (int code : {CMD_KALVOR, CMD_DICVOL, CMD_MCMAILLE}) {
        if (position >= 1 && find_next_command_before_end(code, position) != 0) {
            d.peak_search_request = 1;
            w.indexing_follows = true;
        }
    }
    d.pattern_file_name = cut(trimmed_whitespace(driver_module().structure_name) + ".pow", DATA_TEXT_LENGTH);
    // The figures of the last generated reflection list start again.
    auto& refl = riflessi_module();
    refl.refl_count = 0;
    refl.list_rho_min = 0.0f;
    refl.list_rho_max = 0.0f;

    const std::vector<std::string> lines = data_command_lines(position);
    for (const std::string& line : lines) {
        ++instruction_stack().line_pos;
        read_one_directive(line, data_kind, position, status);
        if (status != 0) return;
    }

    // Checks after the last line.
    if (d.radiation_type != 0 && d.synchrotron_flag == 1) {
        show_message("ERROR", "Ambiguous radiation (neutron/syncrothron)", MSG_ERROR);
        status = -1;
        return;
    }
    if (data_kind == 4 && w.histogram_given && d.alpha2_stripping_request == 0) {
        show_message(
            "ERROR",
            "Alpha2 stripping request is not in input while the number of bars of the histogram for the "
            "alpha2 correction is given",
            MSG_ERROR);
        status = -1;
        return;
    }
    w.structure_work_pending = normal_or_rietveld_first() && dataset_count(engine_datasets()) == 0;
    const bool no_peaks = d.peak_search_request == 0 && d.external_peak_file_flag == 0;
    if (d.cell_given == 1) {
        if (w.standard_requested) {
            SPACEG_TYPE group = d.data_space_group;
            CELL_TYPE cell = cell_from_parameters(job_cell());
            int unchanged = 0;
            transform_to_standard_setting(group, cell, engine_listing().listing_unit, unchanged);
            if (unchanged == 0 && !spg_is_undefined(group)) {
                d.data_space_group = group;
                install_job_space_group(group);
                install_job_cell(cell.cell_parameters());
                std::string symbol = trimmed_whitespace(cut(group.hm_symbol, 40));
                int length = 0, number = 0;
                lookup_spg_symbol(symbol, length, &number);
                w.spg_lookup_found = number != 0;
                if (w.spg_lookup_found) w.space_group_symbol = trimmed_whitespace(symbol);
            }
        }
        d.rhombohedral_axes = is_rhombohedral_setting(d.data_space_group.hm_symbol, job_cell());
    } else if (no_peaks && w.structure_work_pending) {
        show_message("ERROR", "No cell parameters supplied", MSG_ERROR);
        status = -1;
        return;
    }
    if (w.space_group_given && d.space_group_mode > 0) {
        const int answer = show_message("WARNING",
                                        "Directives regarding space group are in clash\nDo you want to "
                                        "perform the space group determination?",
                                        MSG_YES_NO);
        if (answer == ANSWER_CANCEL_NO) {
            d.space_group_mode = 0;
            d.space_group_determination_flag = 0;
        }
    }
    if (w.space_group_given) {
        if (w.spg_lookup_found) {
            install_job_space_group(d.data_space_group);
            set_symmetry_symbol(w.space_group_symbol);
            std::array<int, 3> shift{};
            for (int k = 0; k < 3; ++k) shift[k] = shift_in_24ths(d.origin_shift[k]);
            int st = 0;
            interpret_space_group_symbol(w.origin_shift_given ? 1 : 0, shift, st);
            if (st < 0) {
                status = st;
                return;
            }
        } else {
            install_job_space_group(d.data_space_group);
        }
    } else if (w.structure_work_pending && no_peaks && d.space_group_mode == -1) {
        show_message("WARNING",
                     "No space group symbol supplied.\nSpace group determination will be performed.",
                     MSG_WARNING);
        d.space_group_mode = 1;
        d.space_group_determination_flag = 1;
    }
    if (!w.content_given && no_peaks && !command_has_code(position, CMD_CRYSTAL) &&
        list_has_solution_commands()) {
        show_message("ERROR", "No cell content supplied", MSG_ERROR);
        status = -1;
        return;
    }
    if (d.radiation_type != 1 && !w.isotopes.empty()) {
        show_message("ERROR", "The ISOTOPE directive must be used with the NEUTRON directive", MSG_ERROR);
        status = -1;
        return;
    }
    load_data_pattern(data_kind, status);
}

}  // namespace zarn
