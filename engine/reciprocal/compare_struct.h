// Comparison of two structure models of one phase: the current structure with
// the phase's reference model (matched atoms, mean distance, RMSD, phase
// error), two models of the structure editor, and the superposition of one
// model on another. The origin shift and the enantiomorph come from the
// phase comparison over the permissible origins (reciprocal/phase_error.h),
// which works in the engine's current space group.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"
#include "crystal/reflection_type_util.h"

namespace zarn {

struct CELL_TYPE;
struct SPACEG_TYPE;
struct element_list;

/// The distance limit (A) of a matching when the caller gives none.
inline constexpr float COMPARE_DEFAULT_LIMIT = 0.6f;

/// Result of a two-model comparison. Copies own their arrays (the pair arrays
/// and the two atom lists are plain containers); the default value has every
/// scalar 0 and every array empty. Atom numbers are 1-based.
struct COMPARE_INFO_TYPE {
    std::int32_t n_matches = 0;
    float distance_limit = 0.0f;
    float mean_distance = 0.0f;
    float rmsd = 0.0f;
    /// RMSD over the non-hydrogen atoms; -rmsd when model 1 has no hydrogen.
    float rmsd_no_h = 0.0f;
    std::vector<std::int32_t> pair_atom1;  // one entry per atom of model 1 when filled
    std::vector<std::int32_t> pair_atom2;
    std::vector<float> pair_distance;
    float phase_error = 0.0f;
    std::int32_t n_reflections = 0;
    std::array<float, 3> shift{};
    float sign = 0.0f;
    atom_list atoms1;  // model 1 after the shift (and inversion), matched atoms next to their partners
    atom_list atoms2;  // model 2 as given
    std::int32_t n_pairs = 0;
};

/// Module state: the per-atom matches of the last reference comparison and
/// the comparison results the rest of the engine reads. The counts are kept
/// as reals; readers truncate them.
struct compare_struct_state {
    /// Per compared atom: the matched reference atom (1-based), 0 when none.
    std::vector<std::int32_t> matched_model_atom;
    /// Per compared atom: distance to its reference atom (meaningful where matched).
    std::vector<float> matched_distance;
    float cmp_model_atoms = 0.0f;
    float cmp_own_atoms = 0.0f;
    float cmp_matches = 0.0f;
    float cmp_mean_distance = 0.0f;
    float cmp_distance_limit = COMPARE_DEFAULT_LIMIT;
    float cmp_rmsd = 0.0f;
};
compare_struct_state& compare_struct_module();
/// Back to a fresh job: no matches, every result 0, the limit 0.6 A.
void compare_struct_release();

/// The phase comparison's result as one block: origin shift (3), enantiomorph
/// sign, best shift for the other sign (3).
std::array<float, 7> origin_search_result();

/// Compares the current phases of two lists of the same reflections over the
/// permissible origins and both enantiomorphs (list1 the first phase set).
void compare_phase_sets(reflection_list& list1, reflection_list& list2);

/// Matches every atom of `model_atoms` (the reference) with the nearest
/// unmatched compared atom (`atoms`, after the origin shift and sign found
/// from the reference and current phases of the reflections) over all
/// symmetry equivalents and lattice images, and leaves the matches, mean
/// distance and RMSD in the module. report_mode: 99 no phase comparison,
/// below 0 no report, 0 the summary, above 0 also the pair table (2: the
/// peak form). An empty compared structure changes nothing.
void compare_with_reference_structure(int report_mode, const atom_list& atoms,
                                      const reflection_list& reflections, std::int32_t n_reflections,
                                      const CELL_TYPE& cell, const SPACEG_TYPE& group, int unit,
                                      const atom_list& model_atoms);

/// Compares model 1 with model 2: structure factors of both on the
/// reflections (or on reflections generated to d = 1.7 A when the list is
/// empty), the phase comparison, then greedy pairing of the atoms of model 1
/// (moved onto model 2) with free atoms of model 2 within the limit. A report
/// goes to `unit` when it is above 0.
void compare_two_models(const atom_list& atoms1, const atom_list& atoms2, const reflection_list& reflections,
                        const SPACEG_TYPE& group, const CELL_TYPE& cell, const element_list& species,
                        float wavelength, int radiation, bool sf_switch,
                        std::optional<float> distance_limit = std::nullopt, int unit = -1,
                        COMPARE_INFO_TYPE* result = nullptr);

/// Moves model 2 onto model 1: the origin shift and sign of `search_result`
/// (none: no shift), the centroid into the cell, then each bonded fragment of
/// model 2 (multi-atom inorganic fragments dissolved into single atoms when
/// `split_inorganic`, and the bonds found again) onto its symmetry image
/// closest to a fragment of model 1. Model 1 is only read.
void superpose_model(const atom_list& atoms1, const bond_list& bonds1, atom_list& atoms2, bond_list& bonds2,
                     const CELL_TYPE& cell, const SPACEG_TYPE& group,
                     const std::optional<std::array<float, 7>>& search_result = std::nullopt,
                     bool clear_dof = false, bool allow_inversion = true, bool split_inorganic = true);

/// The editor's overlay: phase comparison of the two models' structure
/// factors, then superpose_model of model 2 on model 1.
void overlay_structures(const atom_list& atoms1, const bond_list& bonds1, atom_list& atoms2,
                        bond_list& bonds2, const reflection_list& reflections, const CELL_TYPE& cell,
                        const SPACEG_TYPE& group, const element_list& species, float wavelength,
                        int radiation, bool sf_switch);

}  // namespace zarn
