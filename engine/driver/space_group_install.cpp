#include "driver/space_group_install.h"

#include <array>
#include <cmath>
#include <string>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/text_case.h"
#include "base/text_fields.h"
#include "crystal/current_crystal.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "driver/data_command.h"
#include "reciprocal/map_symmetry.h"
#include "store/cell_list.h"
#include "store/list_store.h"
#include "store/symmetry_list.h"

namespace zarn {

namespace {

std::string trimmed_symbol(std::string_view s) {
    const std::size_t end = s.find_last_not_of(" \t\0", std::string_view::npos, 3);
    return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

// The derived tables of the installed group: the symbol interpreter's
// store when the space-group data file does not know the symbol, the
// direct-methods summary and the symmetry list of the store.
void refresh_derived_tables(const SPACEG_TYPE& group) {
    std::string key = to_lower(group.hm_symbol);
    key.resize(16, ' ');
    int length = 0, number = 0;
    lookup_spg_symbol(key, length, &number);
    // The symbol goes with the operators into the symmetry list: the map
    // limits look the group up by it.
    std::string symbol = to_lower(group.hm_symbol);
    symbol.resize(16, ' ');
    set_symmetry_symbol(symbol);
    if (number <= 0) {
        int st = 0;
        interpret_space_group_symbol(0, {0, 0, 0}, st);
    }
    refresh_space_group_common();
    if (list_store_open()) store_symmetry_list();
}

}  // namespace

bool spg_same_operators(const SPACEG_TYPE& a, const SPACEG_TYPE& b) {
    if (a.n_operators != b.n_operators) return false;
    for (int i = 0; i < a.n_operators; ++i) {
        const SYMOP_TYPE& p = a.operators[static_cast<std::size_t>(i)];
        bool found = false;
        for (int j = 0; j < b.n_operators && !found; ++j) {
            const SYMOP_TYPE& q = b.operators[static_cast<std::size_t>(j)];
            if (p.rotation != q.rotation) continue;
            found = true;
            for (std::size_t k = 0; k < 3; ++k)
                if (std::fabs(p.translation[k] - q.translation[k]) > 2e-4f) found = false;
        }
        if (!found) return false;
    }
    return true;
}

void install_chosen_space_group(const SPACEG_TYPE& chosen, int output_level) {
    SPACEG_TYPE group = chosen;
    const int unit = engine_listing().listing_unit;
    const bool full = output_level == SG_INSTALL_FULL;
    if (full) {
        for (const auto& line : fio::format_lines("(/,' The following spacegroup has been selected: ',A,/)",
                                                  {trimmed_symbol(group.hm_symbol)}))
            fio::write_line(unit, line);
        if (spg_is_nonstandard_setting(group)) {
            const SPACEG_TYPE standard = make_space_group_by_number(group.number);
            const int answer = show_message(
                "Warning", "Do you want to transform to standard setting " + trimmed_symbol(standard.hm_symbol),
                MSG_YES_NO_DEFAULT_NO);
            if (answer == ANSWER_OK_YES) {
                SPACEG_TYPE moved = group;
                CELL_TYPE cell = cell_from_parameters(job_cell());
                int unchanged = 1;
                transform_to_standard_setting(moved, cell, unit, unchanged);
                if (unchanged == 0) {
                    group = moved;
                    const cell6 p = cell.cell_parameters();
                    install_job_cell(p);
                    if (list_store_open())
                        store_cell_list(std::array<float, 13>{p[0], p[1], p[2], p[3], p[4], p[5], 0, 0, 0, 0, 0, 0, 0});
                }
            }
        }
    }
    install_job_space_group(group);
    refresh_derived_tables(group);
    if (full) write_seminvariant_condition(group, unit);
}

bool install_space_group_by_symbol(std::string_view symbol, ERROR_TYPE& error) {
    clear_error(error);
    const SPACEG_TYPE group = make_space_group_by_symbol(symbol);
    if (spg_is_undefined(group)) {
        set_error(error, "Unknown space group name: " + trimmed_symbol(symbol));
        return false;
    }
    install_chosen_space_group(group, SG_INSTALL_QUIET);
    return true;
}

void set_space_group_by_name(std::string_view name, int& changed, ERROR_TYPE& status) {
    status = ERROR_TYPE{};
    changed = 0;
    const SPACEG_TYPE group = make_space_group_by_symbol(name);
    if (spg_is_undefined(group)) {
        set_error(status, "Unknown space group name: " + trimmed_symbol(name));
        return;
    }
    const SPACEG_TYPE& current = current_crystal().current_space_group;
    if (!spg_is_undefined(current) && spg_same_operators(group, current)) return;
    install_job_space_group(group);
    refresh_derived_tables(group);
    changed = -1;
}

}  // namespace zarn
