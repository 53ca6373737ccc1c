#include "driver/menu_command.h"
#include "driver/export_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/text_fields.h"
#include "crystal/atom_basic.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/symmetry_area.h"
#include "driver/commandsmod.h"
#include "driver/engine_driver.h"
#include "driver/instruction_stack.h"
#include "driver/run_files.h"
#include "pattern/extraction/extraction_state.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/decomposition_storage.h"
#include "reciprocal/fourier_procedure.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_reports.h"
#include "reciprocal/peak_model_sf.h"
#include "reciprocal/recycling_state.h"
#include "store/list_store.h"
#include "store/model_lists.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

void menu_directive(const COMMAND_TYPE& command, int& status) {
    // The model of the run back into the working atoms and the peaks list.
    if (list_address(15) < 1 && model_block_module().block.count <= 0) {
        show_message("ERROR", "No coordinates in direct access file", MSG_ERROR);
        status = -1;
        return;
    }
    int count = 0, flag = 0;
    if (!restore_current_atoms(count, 0, flag) || !store_peak_list(1) || !open_reflection_list()) {
        status = -1;
        return;
    }
    // A pass of the overlap decomposition ends here.
    const decomposition_storage_state& ds = decomposition_storage();
    if (ds.decomposition_index >= 0 && ds.decomposition_index < ds.decomposition_count) {
        end_decomposition_pass(ds.decomposition_index, status);
        return;
    }
    apply_export_commands();
    // Directives.
    std::vector<std::string> lines(command.lines.begin(),
                                   command.lines.begin() + std::min<std::size_t>(command.lines.size(),
                                                                                 static_cast<std::size_t>(command.line_count)));
    int difference = 0, st = 0;
    read_menu_options(lines, difference, st);
    if (st < 0) {
        status = -1;
        return;
    }
    // The final R of the recycling of the phase sets.
    const fourier_procedure_state& f = fourier_procedure_module();
    const float r = 100.0f * f.minimum_r;
    int cycles = -1;
    if (f.cycle_counter == 0) cycles = f.minimum_cycle;
    else if (f.cycle_counter > 0) cycles = f.cycle_counter;
    const completion_state& c = completion_module();
    if (!c.best_label.empty() && c.model_rf > 0.0f) {
        // The completion's recycling made the final model: its own RF on
        // the observed amplitudes, with its own atoms.
        write_listing("");
        write_listing("");
        write_listing("   Final R value using" + fio::fmt_i(atom_count(c.work_atoms), 4) + " atoms is " +
                      fio::fmt_f(100.0f * c.model_rf, 7, 2) + "%  (RF(obs-calc) of the final model).");
        write_listing("");
    } else if (r > 0.0f && cycles >= 0) {
        write_listing("");
        write_listing("");
        write_listing("   Final R value using" + fio::fmt_i(atomi_module().work_atom_count, 4) + " atoms is " +
                      fio::fmt_f(r, 7, 2) + "%" + "  after " + fio::fmt_i(cycles, 2) + "  cycles.");
        write_listing("   ( R(f) of the recycled peak model: the |Fo| of each overlap group shared out as its |Fc| )");
        write_listing("");
    }
    // Difference information for the extraction.
    const bool pattern = list_address(37) >= 1;
    if (list_address(REFLECTIONS_LIST_TYPE) > 0 && !open_reflection_list()) {
        status = -1;
        return;
    }
    if (extraction_module().recycle_count >= 2) difference = 0;
    if (difference != 1 || driver_module().window_flag == 0 || !pattern) return;
    std::string difference_name, fragment_name;
    int written = 0;
    write_difference_files(difference_name, fragment_name, written);
    if (written < 0) {
        status = -1;
        return;
    }
    int rerun = 0;
    offer_difference_rerun(rerun, difference_name, status);
    if (status < 0) return;
    if (rerun == 1 && status == 0) {
        write_listing("");
        write_listing(std::string(15, ' ') + "***   Difference information will be used as   ***");
        write_listing(std::string(15, ' ') + "***         prior information in Varno        ***");
    }
    extraction_module().prior_info_counters.fill(1);
}

namespace {

/// Species of the difference files' model counts.
constexpr int MENU_MODEL_SPECIES = 8;
/// Reflections whose calculated group intensity the difference path keeps.
constexpr int MENU_SAVED_REFLECTIONS = 3000;

/// The open error of a difference file, shown.
void menu_open_error(const std::string& name, int& status) {
    show_message("ERROR", "Open error, code =" + fio::fmt_i(1, 5) + " file is " + name, MSG_ERROR);
    status = -1;
}

}  // namespace

void write_difference_files(std::string& difference_name, std::string& fragment_name, int& status) {
    difference_file_names(difference_name, fragment_name);
    // The model's atoms of each species in the cell.
    const symmetry_area_type& sym = symmetry_area();
    const float lattice = sym.lattice_points > 0.0f ? sym.lattice_points : 1.0f;
    const int g = static_cast<int>((1 + (sym.centrosymmetric != 0 ? 1 : 0)) * std::max(sym.op_count, 1) * lattice);
    const element_list& species = current_crystal().job_species;
    const int nspecies = species.size();
    if (nspecies > MENU_MODEL_SPECIES) {
        show_message("ERROR", "The difference files take at most " + std::to_string(MENU_MODEL_SPECIES) +
                                  " species; the content has " + std::to_string(nspecies), MSG_ERROR);
        status = -1;
        return;
    }
    std::array<float, MENU_MODEL_SPECIES> model_count{};
    int count = 0, flag = 0;
    if (!restore_current_atoms(count, 0, flag)) {
        status = -1;
        return;
    }
    atomi_state& at = atomi_module();
    const int natoms = std::clamp(at.work_atom_count, 0, static_cast<int>(at.work_coords.size()));
    for (int i = 0; i < natoms; ++i) {
        const int s = std::abs(at.work_element_code[static_cast<std::size_t>(i)] / 100);
        at.work_element_code[static_cast<std::size_t>(i)] = s;
        at.work_coords[static_cast<std::size_t>(i)][3] = std::fabs(at.work_coords[static_cast<std::size_t>(i)][3]);
        if (s > nspecies) {
            show_message("ERROR", "Atom " + std::to_string(i + 1) + " has species " + std::to_string(s) +
                                      " beyond the " + std::to_string(nspecies) + " of the content", MSG_ERROR);
            status = -1;
            return;
        }
        if (s > 0)
            model_count[static_cast<std::size_t>(s - 1)] = std::trunc(
                model_count[static_cast<std::size_t>(s - 1)] + static_cast<float>(g) * at.work_coords[static_cast<std::size_t>(i)][4]);
    }
    // The reflections, every one with unit weight.
    if (!reflection_list_to_arrays()) {
        status = -1;
        return;
    }
    riflessi_state& rf = riflessi_module();
    const int n = rf.refl_count;
    if (n > MENU_SAVED_REFLECTIONS) {
        show_message("ERROR", "The difference files take at most " + std::to_string(MENU_SAVED_REFLECTIONS) +
                                  " reflections; the list has " + std::to_string(n), MSG_ERROR);
        status = -1;
        return;
    }
    recycling_state& rs = recycling_module();
    size_recycling_arrays(n, static_cast<int>(rs.signed_peak_height.size()));
    rs.refl_packed.assign(static_cast<std::size_t>(n), 0);
    std::vector<float> saved(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        const auto u = static_cast<std::size_t>(i - 1);
        rs.refl_packed[u] = rf.refl_hkl_codes(i, 1) * 262144 + (rf.refl_hkl_codes(i, 2) + 256) * 512 +
                            (rf.refl_hkl_codes(i, 3) + 256);
        rs.coef_weight[u] = 1.0f;
        saved[u] = rf.refl_intensities(i, 3);
    }
    // Structure factors of the model.
    int mode = 0;
    float ratio = 0.0f;
    sftryy(mode, 0, 1, n, ratio, 100);
    if (mode < 0) {
        show_message("ERROR", "The structure factors of the model could not be computed", MSG_ERROR);
        status = -1;
        return;
    }
    // The difference file.
    {
        std::ofstream out(difference_name);
        if (!out) {
            menu_open_error(difference_name, status);
            return;
        }
        out << " Differenza\n Differenza\n";
        const int radiation = job_radiation_type();
        std::vector<float> f(static_cast<std::size_t>(std::max(nspecies, 1)));
        for (int i = 1; i <= n; ++i) {
            scattering_factors(std::span<float>(f), species, rf.refl_intensities(i, 5), radiation);
            double total = 0.0, model = 0.0;
            for (int s = 0; s < nspecies; ++s) {
                const double f2 = static_cast<double>(f[static_cast<std::size_t>(s)]) * f[static_cast<std::size_t>(s)];
                total += species(species.lower + s).cell_count * f2;
                model += model_count[static_cast<std::size_t>(s)] * f2;
            }
            const double fc = rs.fc_amp[static_cast<std::size_t>(i - 1)];
            out << fio::fmt_i(rf.refl_hkl_codes(i, 1), 4) << fio::fmt_i(rf.refl_hkl_codes(i, 2), 4)
                << fio::fmt_i(rf.refl_hkl_codes(i, 3), 4) << std::string(18, ' ') << fio::fmt_f(total, 15, 4)
                << fio::fmt_f(total > 0.0 ? model / total : 0.0, 15, 4) << fio::fmt_f(fc * fc, 15, 4) << "\n";
        }
        if (!out.flush()) {
            menu_open_error(difference_name, status);
            return;
        }
    }
    extraction_module().recycle_count = 2;
    // The model fragment file.
    {
        std::ofstream out(fragment_name);
        if (!out) {
            menu_open_error(fragment_name, status);
            return;
        }
        if (!restore_current_atoms(count, 0, flag)) {
            status = -1;
            return;
        }
        const int m = std::clamp(at.work_atom_count, 0, static_cast<int>(at.work_coords.size()));
        for (int i = 0; i < m; ++i) {
            const int s = std::abs(at.work_element_code[static_cast<std::size_t>(i)] / 100);
            if (s < 1 || s > nspecies) continue;
            std::string symbol = species(species.lower + s - 1).symbol_text();
            symbol.resize(2, ' ');
            const auto& c = at.work_coords[static_cast<std::size_t>(i)];
            out << symbol << fio::fmt_f(c[0], 7, 3) << fio::fmt_f(c[1], 7, 3) << fio::fmt_f(c[2], 7, 3)
                << fio::fmt_f(at.work_b[static_cast<std::size_t>(i)], 7, 3) << "\n";
        }
        if (!out.flush()) {
            menu_open_error(fragment_name, status);
            return;
        }
    }
    // The calculated group intensities back, and the list rewritten.
    for (int i = 1; i <= n; ++i) rf.refl_intensities(i, 3) = saved[static_cast<std::size_t>(i - 1)];
    if (!create_reflection_list()) {
        show_message("ERROR", "The reflections list could not be written", MSG_ERROR);
        status = -1;
    }
}

void offer_difference_rerun(int& rerun, const std::string& difference_name, int& status) {
    rerun = 0;
    const std::string dif1 = "dif1" + fio::fmt_f(1.0, 7, 3);
    const std::string fstart = "fstart " + trimmed_text(difference_name);
    // The directive lines of the first command of each solution step run so far.
    instruction_stack_state& st = instruction_stack();
    constexpr std::array<int, 6> steps{CMD_EXTRACTION, CMD_NORMAL, CMD_INVARIANTS, CMD_PHASE, CMD_FOURIER, CMD_MENU};
    std::array<std::vector<std::string>, 6> lines;
    const int started = std::clamp(st.entry_pos, 0, STACK_ENTRIES);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        int pos = 0;
        for (int e = 0; e < started; ++e) {
            const int count = st.entry_line_counts[static_cast<std::size_t>(e)];
            if (st.entry_codes[static_cast<std::size_t>(e)] == steps[k]) {
                for (int j = 0; j < count && pos + j < static_cast<int>(st.line_store.size()); ++j)
                    lines[k].push_back(trimmed_text(st.line_store[static_cast<std::size_t>(pos + j)]));
                break;
            }
            pos += count;
        }
    }
    // The question.
    if (show_message(" Difference plot ", "Do you want to use it in Varno?", MSG_YES_NO) != ANSWER_OK_YES) return;
    // The six commands ahead of the rest of the run.
    const int saved_line_pos = st.line_pos;
    int pushed = 0;
    save_generated_commands(pushed, status);
    if (status < 0) return;
    constexpr std::array<const char*, 6> heads{"%extract", "%normal", "%invar", "%phase", "%four", "%menu"};
    for (std::size_t k = 0; k < heads.size() && status >= 0; ++k) {
        push_generated_line(pushed, heads[k], 14, status);
        for (const std::string& line : lines[k]) {
            if (status < 0) break;
            push_generated_line(pushed, line, static_cast<int>(line.size()), status);
        }
        if (k == 0 && status >= 0) {
            push_generated_line(pushed, dif1, static_cast<int>(dif1.size()), status);
            if (status >= 0) push_generated_line(pushed, fstart, static_cast<int>(fstart.size()), status);
        }
    }
    if (load_generated_commands(pushed, saved_line_pos) < 0) status = -1;
    command_list_from_stack();
    if (status >= 0) rerun = 1;
}

void end_decomposition_pass(int pass, int& status) {
    riflessi_state& rf = riflessi_module();
    if (!reflection_list_to_arrays()) {
        status = -1;
        return;
    }
    for (int i = 1; i <= rf.refl_count; ++i) rf.refl_intensities(i, 3) = 0.0f;
    rf.overlap_width_factor = 0.1f;
    mark_overlap_runs();
    amplitudes_from_intensities();
    rf.remote_wavelength_flag = 0;
    if (!update_reflection_list(67543) || (pass == 0 && !create_reflection_list())) {
        show_message("ERROR", "The reflections list could not be written at the end of the decomposition pass",
                     MSG_ERROR);
        status = -1;
    }
}

}  // namespace zarn
