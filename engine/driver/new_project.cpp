#include "driver/new_project.h"

#include <cctype>
#include <cstdio>

#include "base/fortran_io.h"
#include "base/text_fields.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "pattern/fileutil.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

std::string cut(std::string_view s, std::size_t n) {
    return trimmed_text(s.substr(0, std::min(s.size(), n)));
}

// A number with exactly `decimals` decimals, no blanks around it.
std::string fixed(float v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(v));
    return buf;
}

}  // namespace

std::string instruction_cell_line(const std::array<float, 6>& cell, std::string_view word) {
    std::string line(word);
    for (int i = 0; i < 6; ++i) line += "  " + fixed(cell[static_cast<std::size_t>(i)], i < 3 ? 6 : 5);
    return line;
}

NEW_PROJECT_TYPE fill_project_record(std::string_view name) {
    NEW_PROJECT_TYPE r;
    const auto& d = driver_module();
    const auto& s = data_settings();
    r.instruction_file = cut(name, NEW_PROJECT_NAME_LENGTH);
    r.structure_name = cut(d.structure_name, NEW_PROJECT_STRUCTURE_LENGTH);
    r.pattern_file = cut(s.pattern_file_name, NEW_PROJECT_NAME_LENGTH);
    r.pattern_file_type = s.pattern_format;
    r.range_given = s.range_given;
    r.range_min = s.project_2theta_min;
    r.range_max = s.project_2theta_max;
    r.alpha = s.alpha2_stripping_request;
    r.wavelength = riflessi_module().working_wavelength;
    r.radiation = s.radiation_type;
    r.synchrotron = s.synchrotron_flag;

    // The current cell and space group; the content of crystal phase 1, else
    // the formula of the job's species.
    const current_crystal_state& cur = current_crystal();
    r.cell = cur.current_cell;
    const auto& phases = crystal_phase_module().phases;
    if (phases.size() > 0) r.cell_content = cut(phases(1).phase_get_label(), NEW_PROJECT_CONTENT_LENGTH);
    if (r.cell_content.empty()) {
        std::string formula;
        formula_of_element_list(cur.job_species, formula);
        r.cell_content = cut(formula, NEW_PROJECT_CONTENT_LENGTH);
    }
    std::string symbol = trimmed_text(current_space_group_symbol());
    const auto first = symbol.find_first_not_of(' ');
    symbol = first == std::string::npos ? std::string() : symbol.substr(first);
    if (!symbol.empty()) symbol[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(symbol[0])));
    r.space_group = symbol;
    return r;
}

bool write_new_instruction_file(const NEW_PROJECT_TYPE& r, std::optional<std::string_view> layout,
                                const plausible_cell_list* cells) {
    FILE_HANDLE h;
    open_file_handle(h, trimmed_text(r.instruction_file), "w");
    if (!file_handle_ok(h)) return false;
    const int u = file_handle_unit(h);
    auto line = [u](const std::string& text) { fio::write_line(u, trimmed_text(text)); };

    line("%structure " + trimmed_text(r.structure_name));
    line("%job " + trimmed_text(r.structure_name));
    line("%data");
    line("pattern " + trimmed_text(r.pattern_file));
    if (r.pattern_file_type == 15) line("filetype double");
    if (r.range_given) line("range " + fixed(r.range_min, 3) + "  " + fixed(r.range_max, 3));
    line("wave " + fixed(r.wavelength, 6));
    if (r.alpha > 0) line("alpha");
    if (r.radiation == 1) line("neutro");
    if (r.synchrotron == 1) line("synchrotron");

    const bool space_layout = layout.has_value() && trimmed_text(*layout) == "space";
    if (!space_layout) {
        line("space " + trimmed_text(r.space_group));
        line(instruction_cell_line(r.cell));
        line("cont " + trimmed_text(r.cell_content));
    } else if (cells != nullptr && cells->size() > 0) {
        // The first cell is the active one; the others stay in the file as
        // comments that the user can activate by removing the ">".
        line(instruction_cell_line((*cells)(1).cell()));
        for (std::int32_t i = 2; i <= cells->size(); ++i)
            line(instruction_cell_line((*cells)(i).cell(), ">cell"));
    } else {
        line(instruction_cell_line(r.cell));
    }
    line("%continue");
    // A file cut short (a full disk) is not a written file.
    fio::flush_unit(u);
    const bool written = !fio::unit_write_failed(u);
    close_file_handle(h);
    return written;
}

}  // namespace zarn
