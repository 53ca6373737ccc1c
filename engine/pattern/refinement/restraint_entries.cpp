#include "pattern/refinement/restraint_entries.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/fortran_io.h"
#include "crystal/atom_lists.h"
#include "crystal/crystal_phase.h"
#include "crystal/restraint_files.h"
#include "crystal/restraint_generation.h"

namespace zarn {

restraint_entry_hooks_type& restraint_entry_hooks() {
    static restraint_entry_hooks_type hooks;
    return hooks;
}

namespace {

constexpr std::int32_t REMOVAL_MARK = -9999;

CRYSTAL_PHASE_T* first_phase() {
    auto& phases = crystal_phase_module().phases;
    return phases.size() > 0 ? &phases(1) : nullptr;
}

RESTRAINT_TYPE described(int kind, float observed, float expected, float sigma, int count, const int* atoms) {
    RESTRAINT_TYPE r;
    r.kind = kind;
    r.atoms = int_array(std::vector<std::int32_t>(atoms, atoms + std::max(count, 0)));
    r.value = observed;
    r.target = expected;
    r.sigma = sigma;
    r.weight = 1.0f;
    return r;
}

// The hand-over of the candidates: only their number is passed on.
void c_deallocate_res() {
    fio::write_line(0, "FIX c_deallocate_res()");
}
void passa_nres(std::int32_t) {
    fio::write_line(0, "FIX passa_nres(ival)");
}

}  // namespace

void gui_set_restraint_record(int operation, const RESTRAINT_TYPE& record) {
    CRYSTAL_PHASE_T* phase = first_phase();
    if (!phase) return;
    restraint_list& list = phase->restraints;
    const std::int32_t i = find_restraint(list, record);
    if (operation == 1) {
        if (i == 0) return insert_restraint(list, record);
        list(i).sigma = record.sigma;
        if (record.kind == 1 || record.kind == 2) list(i).target = record.target;
    } else if (i > 0) {
        remove_restraint(list, i);
    }
}

extern "C" {

void generate_restraint_candidates(const int* kind_in) {
    CRYSTAL_PHASE_T* phase = first_phase();
    if (!phase) return;
    const std::int32_t kind = *kind_in;
    atom_list work;
    copy_atom_list(work, phase->atoms);
    std::int32_t target_type = phase->restraint_target_type;
    if (target_type == 3) {
        ERROR_TYPE status;
        if (auto optimise = restraint_entry_hooks().forcefield_optimize_structure)
            optimise(work, phase->bonds, phase->cell, status);
        else
            set_error(status, "The force-field optimisation is not available in this build");
        if (status.error) {
            print_error(status);
            target_type = 1;
        }
    }
    restraint_list candidates;
    build_restraints_from_structure(phase->bonds, work, phase->cell, kind, candidates, target_type);
    if (target_type == 3)
        for (RESTRAINT_TYPE& c : candidates) restraint_observed_value(c, phase->atoms, phase->cell);

    std::vector<std::int32_t> flags;
    restraint_list& list = phase->restraints;
    if (restraint_count(candidates) > 0) {
        flags.assign(static_cast<std::size_t>(candidates.size()), 0);
        for (RESTRAINT_TYPE& r : list) {
            if (r.kind != kind) continue;
            const std::int32_t i = find_restraint(candidates, r);
            if (i > 0) {
                flags[static_cast<std::size_t>(i - 1)] = 1;
                candidates(i) = r;
            } else if (kind != 3 || std::any_of(r.atoms.begin(), r.atoms.end(),
                                                [&](std::int32_t a) { return a > work.size(); })) {
                r.kind = REMOVAL_MARK;
            }
        }
        remove_marked_restraints(list);
    }
    const std::int32_t before = restraint_count(candidates);
    for (const RESTRAINT_TYPE& r : list)
        if (r.kind == 3) insert_restraint(candidates, r);
    if (restraint_count(candidates) > before) flags.resize(static_cast<std::size_t>(candidates.size()), 1);
    c_deallocate_res();
    passa_nres(restraint_count(candidates));
}

void gui_set_restraint(const int* operation, const int* kind, const float* observed, const float* expected,
                       const float* sigma, const int* atom_count, const int* atoms) {
    gui_set_restraint_record(*operation, described(*kind, *observed, *expected, *sigma, *atom_count, atoms));
}

void gui_add_restraint_from_geometry(const int* kind, const float* observed, const float* expected,
                                     const float* sigma, const int* atom_count, const int* atoms) {
    CRYSTAL_PHASE_T* phase = first_phase();
    if (!phase) return;
    RESTRAINT_TYPE r = described(*kind, *observed, *expected, *sigma, *atom_count, atoms);
    if (find_restraint(phase->restraints, r) != 0) return;
    restraint_observed_value(r, phase->atoms, phase->cell);
    insert_restraint(phase->restraints, r);
}

void gui_delete_restraint(const int* kind, const float* observed, const float* expected, const float* sigma,
                          const int* atom_count, const int* atoms) {
    CRYSTAL_PHASE_T* phase = first_phase();
    if (!phase) return;
    const RESTRAINT_TYPE r = described(*kind, *observed, *expected, *sigma, *atom_count, atoms);
    remove_restraint(phase->restraints, find_restraint(phase->restraints, r));
}

void gui_read_restraint_file(const char* name, int length) {
    CRYSTAL_PHASE_T* phase = first_phase();
    if (!phase) return;
    ERROR_TYPE status;
    read_restraint_directives(phase->atoms, phase->cell, std::string_view(name, static_cast<std::size_t>(std::max(length, 0))),
                              phase->restraints, phase->restraint_weights, status);
    if (status.error) print_error(status);
}

void gui_write_restraint_file(const char* name, int length, const float* weights) {
    CRYSTAL_PHASE_T* phase = first_phase();
    if (!phase) return;
    std::array<float, 3> w{};
    if (weights) std::copy(weights, weights + 3, w.begin());
    ERROR_TYPE status;
    write_restraint_file(std::string_view(name, static_cast<std::size_t>(std::max(length, 0))), phase->restraints,
                         phase->atoms, weights ? &w : nullptr, status);
    if (status.error) print_error(status);
}

int gui_restraint_count_of_kind(const int* kind) {
    const CRYSTAL_PHASE_T* phase = first_phase();
    return phase ? count_restraints_of_kind(phase->restraints, *kind) : 0;
}

}  // extern "C"

}  // namespace zarn
