// Structure completion by resolution-bias minimisation (RBM): the entries of
// the `refine` command, the driver with its Fourier/least-squares cycles and
// best model, the map corrections in direct and dual space, the single-atom
// density profile, the ripple removal and Gaussian sharpening around atoms,
// and the resolution-bias correction of the scattering factors.
//
//   completion_rbm_driver.cpp   modes, `refine`, run_rbm_procedure, the final
//                               refinement and the write-up
//   completion_rbm_maps.cpp     correct_maps_direct_space / _dual_space,
//                               optimise_b_values, report_r_factors
//   completion_rbm_density.cpp  single_atom_density_profile,
//                               correct_density_around_atoms, sort_table_rows
//   completion_rbm_bias.cpp     correct_resolution_bias, correct_species_image
//
// Everything works on completion_module() (reciprocal/completion_state.h),
// the working atom arrays (crystal/atomi.h) and the engine's map grid
// (map_density_module(), x fastest, planes 0 .. nz - 1 hold the density).
// RF values are fractions. The mode is 1 direct space, 2 dual space, -10
// COVMAP + RBM, below -10 RAMM; every test on it is an ordering test.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zarn {

// ------------------------------------------------------------------ entries

/// The mode of a `refine` command from its first directive line (upper
/// case, trailing blanks dropped, compared whole): "RBM" 1, "RBM-REC" 2,
/// "RBM-COV" -10; no line or any other text 1.
int rbm_mode_from_directive(const std::vector<std::string>& lines);

/// The `refine` command: "Refinement procedure" in row 1 of the run table
/// and the RBM procedure in the mode (the caller then runs the export
/// commands). status: 0 ends ok, 1 a Stop, 2 a Skip, negative an error
/// (already shown).
void refine_directive(int mode, int& status);

/// Completes the working model (see the file comment for the modes).
/// status on return: 0 normal, 1 stop, 2 skip, negative an error that was
/// shown (a mode this build does not have, no reflections, no atoms).
void run_rbm_procedure(int mode, int& status);

/// The peaks the maps of cycle `cycle` (of `cycles`) are to yield for N
/// expected atoms: truncate((1.2 - 0.05 (cycle - 1)) N), at least N + 1
/// (N + 2 for N < 10 before the last two cycles).
int rbm_peak_count(int expected, int cycle, int cycles);

// ------------------------------------------------------------------ map corrections

/// Dual space: three passes of a 2Fo - Fc map with coefficients corrected
/// by the resolution-bias polynomial, its direct-space correction and
/// sharpening and, in passes 1 and 2, the residual-map search for missing
/// atoms with the removal of duplicates. status: 0, or 1 / 2 (Stop / Skip).
void correct_maps_dual_space(int peak_count, int reflection_count, int cycle, int mode, int detail, int& status);
/// Direct space: one 2Fo - Fc map and its direct-space correction.
void correct_maps_direct_space(int peak_count, int reflection_count, int cycle, int mode, int detail, int& status);

/// Gives every atom B = b sqrt(Zmean / Z) (x 1.2 with fewer than two
/// bonds), b scanned from 1.0 in steps of 0.5, keeping the lowest RF.
/// Atoms without an element (code below 100) keep their B.
void optimise_b_values();

/// The R factors of the model against the observed, replacement and
/// reference amplitudes, to the listing; sets model_rf, model_r_true_calc
/// and model_r_true_obs. Sums that vanish give 0.
void report_r_factors();

/// The power that sharpens a corrected map (by the heaviest atomic number
/// of the content; 0 for an empty content): 2, 1.7, 1.5 or 1.2.
float sharpening_power(int z_max);
/// The power that sharpens the residual map of a model of m atoms.
float residual_sharpening_power(int m);
/// Marks (1) every entry j > i of the working arrays lying within the
/// duplicate threshold (0.6 A when z_max > 17, else 0.5 A) of a symmetry
/// image of atom i of work_atoms; distance 0 is not counted.
void mark_duplicate_peaks(int z_max, std::vector<std::int32_t>& flags);

// ------------------------------------------------------------------ single-atom profile

/// The shape of one atom's density at the data's resolution: fills
/// ripple_profile (profile_rows shells), the radius of the nearest density
/// minimum (at most 7 A) and the half-height width. Mode 2 and above
/// multiplies the amplitudes by p(s). The map grid holds the atom's
/// density on return; the working atoms are restored.
void single_atom_density_profile(int reflection_count, float& profile_radius, int& profile_rows, float& peak_width,
                                 int mode, int detail);

/// Reorders the rows of a table of n rows and m columns (row-major: row r
/// at [r m .. r m + m - 1]) so that column k (1-based) ascends.
void sort_table_rows(std::span<float> table, int n, int m, int k);

/// Ripple removal around every atom of the model (two passes, each
/// rebuilding the model from the peaks of the corrected map), then the
/// Gaussian sharpening of each atom peak (in mode 2 and above also taken
/// from residual_map). user_request: the last Stop (1) / Skip (2) /
/// Cycle (3) request taken.
void correct_density_around_atoms(std::span<float> map, float profile_radius, int profile_rows, float& peak_width,
                                  int mode, int& user_request);

/// Adds 0.5 h times the ripple profile around every atom of `atoms` in
/// the map (h: the atom's peak height on the grid); the distance of a grid
/// point is its shortest to any symmetry image. Points beyond the last
/// shell that corrects anything are untouched, so only a box around each
/// image is visited. Returns the user request that ended it early (1, 2),
/// else 0.
int remove_ripples_around_atoms(std::span<float> map, int profile_rows);

// ------------------------------------------------------------------ resolution bias

/// The polynomial p(s) of the amplitude correction: per non-hydrogen
/// species the relative change of the scattering factor that removes the
/// ripples of a single atom's image in P1 at the data's resolution,
/// weighted by the cell content. Leaves the space group, reflections and
/// model as found. p(s) = 1 when no species can be treated or P1 cannot
/// be set up.
void correct_resolution_bias(int detail);

/// p(s) at s = sin(theta)/lambda from resolution_bias_coefficients.
float resolution_bias_factor(float s);

}  // namespace zarn
