#include "driver/cell_entries.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "crystal/atom_lists.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"
#include "driver/data_command.h"
#include "driver/reflection_generation.h"
#include "pattern/datasetmod.h"

namespace zarn {
namespace {

cell6 to_cell(const double* c) {
    cell6 p{};
    for (std::size_t i = 0; i < 6; ++i) p[i] = static_cast<float>(c[i]);
    return p;
}

std::string text_of(const char* chars, int length) {
    return chars != nullptr && length > 0 ? std::string(chars, static_cast<std::size_t>(length))
                                          : std::string();
}

// The content list of a formula; status 0 when it was read.
int read_content(const char* formula, int length, element_list& content) {
    int status = 1;
    const std::string text = text_of(formula, length);
    if (text.find_first_not_of(' ') == std::string::npos) return 1;
    cell_content_from_formula(text, status, &content);
    return status;
}

CRYSTAL_PHASE_T* phase_at(int n) {
    auto& phases = crystal_phase_module().phases;
    return n >= 1 && n <= phases.size() ? &phases(n) : nullptr;
}

}  // namespace

extern "C" double compute_cell_volume(const double* cell) {
    return static_cast<double>(cell_volume_from_parameters(to_cell(cell)));
}

extern "C" void get_cell_constraint_codes(const char* symbol, int length, const double* cell, int* codes) {
    std::array<int, 6> c{0, 0, 0, 0, 0, 0};
    const SPACEG_TYPE group = make_space_group_by_symbol(text_of(symbol, length));
    if (!spg_is_undefined(group)) {
        int flag = 0;
        spg_cell_constraint_codes(group, to_cell(cell), c, flag);
        // A trigonal cell that fits neither setting is given hexagonal axes.
        if (flag != 0 && group.crystal_system_code == 5) c = {0, -1, 0, -90, -90, -120};
    }
    std::copy(c.begin(), c.end(), codes);
}

extern "C" int check_formula(const char* formula, int length) {
    element_list content;
    if (read_content(formula, length, content) != 0) return 0;
    return element_count(content);
}

extern "C" int evaluate_cell_content(const char* formula, int length, double volume, double* values) {
    element_list content;
    std::fill(values, values + 4, 0.0);
    if (read_content(formula, length, content) != 0) return 0;
    float estimated = 0.0f, weight = 0.0f;
    for (const ELEMENT_TYPE& e : content.entries) {
        estimated += e.atomic_number > 0 ? atomic_volume(e.atomic_number) * e.cell_count : 0.0f;
        weight += e.atomic_weight * e.cell_count;
    }
    const auto v = static_cast<float>(volume);
    values[0] = estimated;
    values[1] = volume_per_atom(content, v);
    values[3] = weight;
    values[2] = v > 0.0f ? calculated_density(weight, v, 1) : 0.0f;
    return element_count(content);
}

extern "C" void get_phase_symmetry_and_cell(int n, int* index, char* symbol, double* cell) {
    const CRYSTAL_PHASE_T* p = phase_at(n);
    *index = p != nullptr ? p->space_group.library_index : -1;
    std::string hm;
    if (p != nullptr && *index >= 0) {
        hm = p->space_group.hm_symbol.substr(0, 40);
        while (!hm.empty() && (hm.back() == ' ' || hm.back() == '\0')) hm.pop_back();
    }
    std::memcpy(symbol, hm.c_str(), hm.size() + 1);
    if (p != nullptr && p->phase_has_cell()) {
        const cell6 c = p->phase_cell_parameters();
        for (std::size_t i = 0; i < 6; ++i) cell[i] = c[i];
    } else {
        std::fill(cell, cell + 6, -1.0);
    }
}

extern "C" void set_phase_cell(int n, const double* cell, int refine) {
    CRYSTAL_PHASE_T* p = phase_at(n);
    if (p == nullptr) return;
    p->phase_set_cell_parameters(to_cell(cell));
    p->phase_set_cell_codes(refine != 0 ? 1 : 0);
}

extern "C" void set_symmetry_and_cell(const char* symbol, int length, const double* cell, int* status) {
    *status = 0;
    std::string name = text_of(symbol, length);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    name.erase(0, std::min(name.find_first_not_of(' '), name.size()));
    CRYSTAL_PHASE_T* p = phase_at(1);
    if (!cell_parameters_make_a_cell(to_cell(cell))) {
        ERROR_TYPE e;
        set_error(e, "These cell parameters describe no cell");
        print_error(e);
        *status = 1;
        return;
    }
    const SPACEG_TYPE group = make_space_group_by_symbol(name);
    if (p == nullptr || spg_is_undefined(group)) {
        ERROR_TYPE e;
        set_error(e, p == nullptr ? std::string("No crystal phase to receive the space group ") + name
                                  : "Unknown space group name: " + name);
        print_error(e);
        *status = 1;
        return;
    }
    const SPACEG_TYPE& current = current_crystal().current_space_group;
    const bool group_changed = !p->phase_has_space_group() || spg_is_undefined(current) ||
                               group.library_index != current.library_index ||
                               group.hm_symbol != current.hm_symbol;
    if (group_changed) {
        set_current_space_group(group);
        p->phase_set_space_group(group);
    }

    const CELL_TYPE old_cell = p->cell;
    bool cell_changed = false;
    set_job_cell(to_cell(cell), cell_changed);

    if (group_changed || cell_changed) {
        int gen_status = 0;
        const std::vector<float> waves = first_dataset_wavelengths();
        generate_reflection_list(waves, gen_status, false);
    }
    // Atoms keep their Cartesian positions in the new cell.
    if (cell_changed && p->phase_atom_count() > 0) change_cell_of_atoms(p->atoms, old_cell, p->cell);
}

}  // namespace zarn
