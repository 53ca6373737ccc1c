// The engine entries of the front end's cell, space-group and cell-content
// widgets. Cells cross as six doubles a, b, c (Å), α, β, γ (degrees); texts
// as bytes with a length; results go into caller-owned buffers.
#pragma once

namespace zarn {

/// Cell volume √(det G) in Å³ (computed in single precision).
extern "C" double compute_cell_volume(const double* cell);
/// The six constraint codes of the cell under the named group (0 free, -1
/// equal to a or α, -90 / -120 fixed angle); all 0 for an unknown symbol.
extern "C" void get_cell_constraint_codes(const char* symbol, int length, const double* cell, int* codes);
/// Number of element species of the formula; 0 when it cannot be read.
extern "C" int check_formula(const char* formula, int length);
/// As check_formula; values: estimated content volume (Å³), volume per
/// non-hydrogen atom in `volume` (Å³), density with Z = 1 (g/cm³), formula
/// weight (g/mol); all 0 when the formula cannot be read.
extern "C" int evaluate_cell_content(const char* formula, int length, double volume, double* values);
/// Phase n's table index, Hermann-Mauguin symbol (NUL-terminated, at most 40
/// characters; empty for a negative index) and cell (-1 six times without a
/// cell). A phase that does not exist answers like a phase without data.
extern "C" void get_phase_symmetry_and_cell(int n, int* index, char* symbol, double* cell);
/// Gives phase n the cell and sets its codes from its crystal system; with
/// `refine` nonzero the free parameters are marked for refinement.
extern "C" void set_phase_cell(int n, const double* cell, int refine);

/// Installs the named space group (when it differs) as the job's and phase
/// 1's, then the cell (when it differs beyond the cell tolerance); when
/// either changed the reflections are generated again, and phase 1's atoms
/// keep their Cartesian positions under a new cell. status 0, or 1 when the
/// symbol is unknown or there is no phase 1 (the error is shown).
extern "C" void set_symmetry_and_cell(const char* symbol, int length, const double* cell, int* status);

}  // namespace zarn
