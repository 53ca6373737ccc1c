// The restraint editor's engine entries: they work on the first restraint
// list of the job's first crystal phase (the list the refinement's
// restraint rows use). With no phase they do nothing (the count is 0).
//
// The candidates generated from the structure are handed on through two
// fixed hand-over lines on the standard error stream; what an editor does
// with them is its own affair. The force-field optimisation of target type
// 3 belongs to the front end, which installs it in restraint_entry_hooks();
// without it the generation reports that it is not available and uses
// idealised targets for that call.
#pragma once

#include <cstdint>

#include "base/errormod.h"
#include "crystal/connect_mod.h"
#include "crystal/rrestr.h"

namespace zarn {

struct CELL_TYPE;

struct restraint_entry_hooks_type {
    /// Replaces the atoms' coordinates by a force-field optimised geometry;
    /// a failure sets the status record.
    void (*forcefield_optimize_structure)(atom_list& atoms, const bond_list& bonds, const CELL_TYPE& cell,
                                          ERROR_TYPE& status) = nullptr;
};
restraint_entry_hooks_type& restraint_entry_hooks();

/// gui_set_restraint with the record given whole.
void gui_set_restraint_record(int operation, const RESTRAINT_TYPE& record);

extern "C" {
/// Reconciles the phase's restraints of the kind with those the structure
/// yields: restraints of the kind it no longer yields are removed (planes
/// only when they name an atom beyond the structure), then the candidates
/// are handed on.
void generate_restraint_candidates(const int* kind);
/// Operation 1: an equal restraint gets the sigma (and, for distances and
/// angles, the expected value); otherwise the new one is inserted. Another
/// operation deletes an equal restraint.
void gui_set_restraint(const int* operation, const int* kind, const float* observed, const float* expected,
                       const float* sigma, const int* atom_count, const int* atoms);
/// Inserts the restraint with its value from the phase's geometry unless an
/// equal one exists.
void gui_add_restraint_from_geometry(const int* kind, const float* observed, const float* expected,
                                     const float* sigma, const int* atom_count, const int* atoms);
/// Deletes the restraint of that kind on those atoms.
void gui_delete_restraint(const int* kind, const float* observed, const float* expected, const float* sigma,
                          const int* atom_count, const int* atoms);
/// Reads a restraint file into the phase's list and its three weights; a
/// failure is shown.
void gui_read_restraint_file(const char* name, int length);
/// Writes the phase's list, with the weight lines of the three given
/// weights (distance, angle, plane) when weights is not null.
void gui_write_restraint_file(const char* name, int length, const float* weights);
int gui_restraint_count_of_kind(const int* kind);
}

}  // namespace zarn
