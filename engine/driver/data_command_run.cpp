// The data command's loading of the pattern and its run of the stages that
// follow on the pattern; the first crystal phase as the job's crystal.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/number_text.h"
#include "base/text_fields.h"
#include "base/text_trim.h"
#include "base/user_request.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "driver/cell_choice.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/reflection_file_input.h"
#include "driver/space_group_run.h"
#include "driver/stage_hooks.h"
#include "pattern/fileutil.h"
#include "pattern/peak_util.h"
#include "pattern/peaks/pattern_operations.h"
#include "pattern/peaks/peak_entries.h"
#include "pattern/peaks/peak_search.h"
#include "pattern/plot/pattern_plot.h"
#include "driver/engine_driver.h"
#include "driver/engine_messages.h"
#include "driver/gui_actions.h"
#include "driver/listing.h"
#include "driver/reflection_generation.h"
#include "driver/reflection_transfers.h"
#include "driver/run_info.h"
#include "pattern/datasetmod.h"
#include "pattern/indexing/indexing_frontend.h"
#include "pattern/peak_files.h"
#include "pattern/pattern_readers.h"
#include "pattern/pattern_smoothing.h"
#include "store/data_modules.h"
#include "store/cell_list.h"
#include "store/counts_list.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "store/symmetry_list.h"

namespace zarn {
namespace {

}  // namespace

// ---------------------------------------------------------------------------
// The job's crystal: the first crystal phase.
// ---------------------------------------------------------------------------

CRYSTAL_PHASE_T& job_phase() {
    auto& phases = crystal_phase_module().phases;
    if (phases.size() == 0) phase_array_append(phases, CRYSTAL_PHASE_T{});
    return phases[0];
}

cell6 job_cell() {
    const cell6& c = current_crystal().current_cell;
    if (c[0] > 0.0f) return c;
    return job_phase().cell.cell_parameters();
}

void install_job_cell(const cell6& p) {
    current_crystal().current_cell = p;
    job_phase().phase_set_cell(cell_from_parameters(p));
}

void install_job_space_group(const SPACEG_TYPE& group) {
    set_current_space_group(group);
    job_phase().phase_set_space_group(group);
}

namespace {

// The symmetry list is stored only for a group the symbol interpreter has
// just built in full (operators, product table and descriptors).
bool store_job_cell_and_group(bool group_interpreted) {
    const cell6 c = job_cell();
    const std::array<float, 13> record{c[0], c[1], c[2], c[3], c[4], c[5], 0, 0, 0, 0, 0, 0, 0};
    if (!store_cell_list(record)) return false;
    const symmetry_area_type& area = symmetry_area();
    const bool has_symbol = std::any_of(area.sg_symbol_words.begin(), area.sg_symbol_words.end(),
                                        [](char ch) { return ch != ' ' && ch != '\0'; });
    if (!group_interpreted || area.op_count < 1 || !has_symbol) return true;
    return store_symmetry_list();
}

}  // namespace

bool& cell_changed_mark() {
    static bool mark = false;
    return mark;
}

// ---------------------------------------------------------------------------

void copy_dataset_to_counts_table(const DATASET_TYPE& ds) {
    auto& d = data_settings();
    const int n = dataset_point_count(ds);
    allocate_counts_table(n);
    for (int i = 1; i <= n; ++i) {
        counts_at(i, 1) = ds.two_theta[static_cast<std::size_t>(i - 1)];
        counts_at(i, 2) = ds.counts[static_cast<std::size_t>(i - 1)];
        counts_at(i, 7) = ds.two_theta[static_cast<std::size_t>(i - 1)];
    }
    d.pattern_step = ds.step;
    if (n > 0) {
        d.pattern_2theta_min = ds.two_theta.front();
        d.pattern_2theta_max = ds.two_theta[static_cast<std::size_t>(n - 1)];
    }
}

float two_theta_from_q(float q) {
    const float lambda = riflessi_module().working_wavelength;
    const float s = std::min(1.0f, lambda * std::sqrt(std::max(q, 0.0f)));
    return 2.0f * std::asin(s) * RAD_TO_DEG;
}

void apply_cell_content(int& status) {
    auto& d = data_settings();
    auto& w = d.work;
    if (!w.content_given) return;
    CRYSTAL_PHASE_T& phase = job_phase();
    int st = 0;
    phase.phase_set_formula(w.content_text, w.wavelengths[0], d.radiation_type, st);
    if (st != 0) {
        status = -1;
        return;
    }
    element_list& species = current_crystal().job_species;
    phase.phase_copy_species(species);
    if (d.radiation_type == 1 && !w.isotopes.empty()) {
        for (const auto& [symbol, length] : w.isotopes) {
            int found = 0;
            for (int p = species.lower; p <= species.upper(); ++p) {
                std::string s = species(p).symbol_text();
                lowercase_in_place(s);
                if (s == symbol) {
                    found = p;
                    break;
                }
            }
            if (found == 0) {
                status = -1;
                std::string padded = symbol;
                padded.resize(4, ' ');
                show_message("ERROR", "Atom type " + padded + " not expected. Check isotope directive",
                             MSG_ERROR);
                return;
            }
            set_neutron_length(species(found), length);
        }
        sort_element_list(species, d.radiation_type);
        phase.phase_set_elements(species);
    }
    const float r = sigma3_sigma2_ratio(species, d.radiation_type);
    d.content_sigma_ratio = r;
    if (std::fabs(r) < 0.0001f) {
        status = -1;
        show_message("ERROR", "Sigma(3) / sigma(2)**1.5 = " + fio::fmt_f(r, 10, 3), MSG_ERROR);
    }
}

namespace {

void keep_first_failure(int& status, int value) {
    if (status == 0) status = value;
}

/// The reports that end both kinds of loading.
void final_reports() {
    auto& d = data_settings();
    const auto& cur = current_crystal();
    if (d.work.space_group_given)
        write_seminvariant_condition(cur.current_space_group, engine_listing().listing_unit);
    if (!cur.job_species.empty())
        report_cell_content(cur.job_species, engine_listing().listing_unit, d.radiation_type,
                            d.work.wavelengths[0]);
}

}  // namespace

void read_job_reflection_file(int& status) {
    auto& d = data_settings();
    auto& w = d.work;
    load_reflection_list(trimmed_whitespace(d.pattern_file_name), status);
    if (status < 0) return;
    // Overlap groups, shared group intensities and the derived amplitudes;
    // cell, group and reflections go to the list store for the later steps.
    mark_overlap_runs();
    compute_reflection_epsilons();
    amplitudes_from_intensities();
    if (list_store_open() &&
        (!store_job_cell_and_group(w.space_group_given && w.spg_lookup_found) || !create_reflection_list()))
        status = -1;
}

void load_data_pattern(int data_kind, int& status) {
    auto& d = data_settings();
    auto& w = d.work;
    status = 0;
    if (data_kind == 2) {
        if (w.wavelength_count > 0) riflessi_module().working_wavelength = w.wavelengths[0];
        int st = 0;
        apply_cell_content(st);
        if (st != 0) keep_first_failure(status, -1);
        int rst = 0;
        read_job_reflection_file(rst);
        if (rst < 0) keep_first_failure(status, -1);
        final_reports();
        return;
    }
    if (w.norefine_requested) peak_search_module().peak_search_settings.refine_positions = false;
    DATASET_TYPE ds;
    if (w.wavelength_count > 0)
        set_dataset_wavelengths(
            ds, w.wavelength_count,
            std::span<const float>(w.wavelengths.data(), static_cast<std::size_t>(w.wavelength_count)),
            std::span<const float>(d.wavelength_ratios.data(), static_cast<std::size_t>(w.wavelength_count)));
    const int st = load_data_file(ds, trimmed_whitespace(d.pattern_file_name), user_request_module().gui_present != 0,
                                  d.pattern_format);
    if (st != 0) {
        status = st;
        return;
    }
    auto& sets = engine_datasets();
    append_dataset(sets, ds);
    DATASET_TYPE& set = sets.back();
    if (d.range_given) {
        // A range that selects nothing keeps the whole pattern; the user is told.
        const std::string range =
            real_to_text(d.pattern_2theta_min, 2) + " to " + real_to_text(d.pattern_2theta_max, 2);
        if (!(d.pattern_2theta_min < d.pattern_2theta_max))
            show_message("WARNING", "The 2theta range " + range + " is inverted: the whole pattern is used",
                         MSG_WARNING);
        else if (!set.two_theta.empty() && (d.pattern_2theta_min > set.two_theta.back() ||
                                            d.pattern_2theta_max < set.two_theta.front()))
            show_message("WARNING",
                         "The 2theta range " + range + " holds no point of the pattern: the whole pattern is used",
                         MSG_WARNING);
        else
            dataset_cut_to_2theta_window(set, d.pattern_2theta_min, d.pattern_2theta_max);
    }
    if (w.radiation_given) set.radiation_kind = d.radiation_type;
    if (w.scale_given) dataset_scale_counts(set, w.scale_value);
    if (set.wavelength_count < 1 || set.wavelengths.empty() || !(set.wavelengths[0] > 0.0f)) {
        show_message("ERROR", "No wavelength supplied", MSG_ERROR);
        status = -2;
        return;
    }
    riflessi_module().working_wavelength = set.wavelengths[0];
    set_indexing_defaults(set.wavelengths[0]);
    // Two wavelengths (a Kα1/Kα2 doublet) stay with the extraction, which
    // puts the second line of every reflection into its profile.
    {
        BKG_SETTINGS_TYPE b = set.background_settings;
        b.kind = w.background[0];
        b.automatic = w.background[1] != 0;
        b.n_coefficients = w.background[2];
        dataset_set_background_settings(set, b);
    }
    copy_dataset_to_counts_table(set);
    if (w.search_given && data_modules().pattern_point_count > 0)
        clip_search_range(peak_search_module().peak_search_settings, counts_at(1, 1),
                          counts_at(data_modules().pattern_point_count, 1));
    if (w.smoothing_given && data_modules().pattern_point_count > 0) {
        const std::size_t n = static_cast<std::size_t>(data_modules().pattern_point_count);
        std::vector<float> in(data_modules().pattern_count_table.begin() + static_cast<std::ptrdiff_t>(n),
                              data_modules().pattern_count_table.begin() + static_cast<std::ptrdiff_t>(2 * n));
        std::vector<float> out(n, 0.0f);
        savgol_smooth(out, in, w.smoothing_half_width, w.smoothing_half_width, 0, w.smoothing_degree);
        std::copy(out.begin(), out.end(), data_modules().pattern_count_table.begin() + static_cast<std::ptrdiff_t>(n));
    }
    dataset_print_info(set, engine_listing().listing_unit, d.cell_given == 0);
    put_data_info_rows(d.pattern_file_name);
    {
        int cst = 0;
        apply_cell_content(cst);
        if (cst != 0) keep_first_failure(status, -1);
    }
    if (d.cell_given == 1) {
        CRYSTAL_PHASE_T& phase = job_phase();
        if (!phase.space_group_set) {
            // Without a group the reflections are generated in the holohedry
            // of the cell's metric.
            const SPACEG_TYPE group = make_space_group_by_symbol(holohedry_symbol_of_cell(job_cell()));
            if (spg_is_undefined(group))
                keep_first_failure(status, 1);
            else
                install_job_space_group(group);
        }
        int gst = 0;
        generate_reflection_list(set.wavelengths, gst, true);
        // A stage the list asked for is missing; more than 3000 reflections
        // (status 1) is not looked at.
        if (gst < 0) keep_first_failure(status, -1);
        // The cell and the group go to the list store for the later steps.
        if (list_store_open() && !store_job_cell_and_group(w.space_group_given && w.spg_lookup_found))
            keep_first_failure(status, -1);
    }
    // The pattern set-up the counts list carries.
    extraction_setup_state& setup = extraction_setup();
    setup.twotheta_min = d.pattern_2theta_min;
    setup.twotheta_max = d.pattern_2theta_max;
    setup.twotheta_step = d.pattern_step;
    setup.profile_kind = d.peak_profile_kind;
    if (d.external_peak_file_flag == 1) {
        // d-spacings, or 2θ values with the "2-theta" directive; the file's
        // failure has been reported by the reader.
        const std::string peaks = trimmed_whitespace(d.external_peak_file);
        sync_indexing_view();
        int peak_status = 0;
        read_peak_file(peaks, d.peak_position_kind == 2 ? PEAK_FILE_2THETA : PEAK_FILE_D, peak_status);
        if (peak_status != 0) {
            keep_first_failure(status, peak_status);
        } else {
            // The file's positions are the user's lines: they are indexed as
            // given, never refitted to the pattern.
            for (auto& p : peak_util_module().peak_list) p.refine_flag = 0;
        }
    }
    final_reports();
}

void run_data_directive(int data_kind, bool reuse_settings, bool may_pause, int& status,
                        int& directive_status, int position) {
    auto& d = data_settings();
    auto& drv = driver_module();
    status = 0;
    directive_status = 0;
    if (user_request_module().gui_present) {
        clear_info_rows();
        put_info_row("Data command", 1);
    }
    auto finish = [&] {
        if (user_request_module().gui_present) {
            toggle_step_control(0);
            enable_gui_actions(PatternAction);
        }
    };
    if (!reuse_settings) {
        read_data_directives(data_kind, directive_status, position);
        if (directive_status != 0) return finish();
    }
    // A stage the data command asks for and this build lacks ends the step in error.
    auto unavailable = [&](const std::string& stage) {
        show_message("ERROR", stage + " is not available in this build", MSG_ERROR);
        directive_status = -1;
        finish();
    };
    const bool pause = may_pause && d.space_group_search_stage == 0;
    auto wait_next = [&]() {
        enable_gui_actions(PatternAction);
        enable_gui_actions(RunAction, 1);
        wait_for_next_step();
        if (take_user_request() == 1) {
            drv.stop_reason = 1;
            return false;
        }
        return true;
    };
    if (data_kind == 4) {
        if (pause && user_request_module().gui_present) {
            toggle_step_control(1);
            put_info_row("Press \" Pattern \" to work on the pattern or \"Next\" to go on", 1);
            wmenu_set_state(std::string("Range") + '\0', 1);
            const bool go_on = wait_next();
            wmenu_set_state(std::string("Range") + '\0', 0);
            if (!go_on) return finish();
        }
        if (d.alpha2_stripping_request != 0) {
            strip_kalpha2();
            if (pause && user_request_module().gui_present) {
                enable_gui_actions(PatternAction);
                enable_gui_actions(RunAction, 1);
                wait_for_next_step();
                if (take_user_request() == 1) drv.stop_reason = 1;
            }
            if (drv.stop_reason == 1) return finish();
        }
        if (d.peak_search_request != 0 && d.external_peak_file_flag == 0) {
            auto& peaks = peak_util_module().peak_list;
            if (peaks.allocated()) {
                put_info_row("Number of peaks:", peak_list_size(peaks), std::nullopt, 2);
                if (user_request_module().gui_present) {
                    publish_request r;
                    r.mode = 5;
                    r.rescale = 1;
                    publish_pattern(r);
                    clear_info_rows(std::nullopt, 3);
                }
            } else {
                search_and_show_peaks(true);
            }
            print_peak_table(peaks, engine_listing().listing_unit);
        }
    }
    if (d.cell_given == 1 && d.space_group_mode == 1) {
        int stop = 0, sgst = 0;
        determine_space_group(data_kind, stop, sgst);
        if (sgst != 0) {
            directive_status = -1;
            return finish();
        }
        if (stop != 0) {
            drv.stop_reason = 1;
            return finish();
        }
    }
    // Without a cell no list was generated to carry the known structure.
    // An "fc" file waits for the list of a later cell choice.
    if (d.known_structure_flag > 0 && !file_extension_is(run_file_name(3), "fc") && riflessi_module().refl_count <= 0)
        return unavailable("Matching the known structure " + trimmed_text(run_file_name(3)));
    // Summary.
    print_cell_content_summary(data_kind, status);
    finish();
}

}  // namespace zarn
