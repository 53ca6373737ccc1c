// Restraints as text and their values from the coordinates: one restraint
// line, a restraint file (read and written), and the current value of a
// distance, angle or plane restraint.
//
// A restraint line holds two or more atom labels (2 a distance, 3 an angle
// at the second atom, 4 or more a plane, at most 100), then numbers: for a
// distance or an angle the target, or target and sigma, or target, sigma and
// weight (with four or more numbers only the target is used); for a plane
// the sigma. A trailing word "inter" (any case) is dropped and reported.
// A restraint file holds such lines and the group-weight lines WEID, WEIA,
// WEIP (first word, first four characters, any case) followed by a number.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/errormod.h"
#include "crystal/rrestr.h"

namespace zarn {

struct CELL_TYPE;

/// Longest restraint-file line read; the rest is cut.
inline constexpr std::size_t RESTRAINT_LINE_LENGTH = 500;
/// Most atom labels on one restraint line; more are refused with "Error".
inline constexpr int RESTRAINT_LINE_ATOMS = 100;

/// The mean distance (Å) of the atoms from their least-squares plane; 0
/// with fewer than three atoms or an index outside the list.
float plane_deviation(const atom_list& atoms, const CELL_TYPE& cell, std::span<const std::int32_t> indices);

/// Sets the value of a distance (Å), angle (degrees) or plane restraint from
/// the atoms' positions in the cell; other kinds, and restraints naming an
/// atom outside the list, are left unchanged.
void restraint_observed_value(RESTRAINT_TYPE& r, const atom_list& atoms, const CELL_TYPE& cell);

/// Fills the record from the line. Missing numbers: a distance takes the
/// expected bond length of its two elements, sigma default_sigma (0.01) and
/// weight default_weight (1.0); an angle 110°, 2.0, 1.0; a plane 0, 0.1,
/// 1.0. Errors: "Error" for a line without labels, with fewer than two, or
/// with a label no atom carries; "Error reading <word>" for a sigma or
/// weight that is not a number. The record is valid only when no error is set.
void parse_restraint_line(std::string_view line, const atom_list& atoms, RESTRAINT_TYPE& record, ERROR_TYPE& error,
                          std::optional<float> default_sigma = std::nullopt,
                          std::optional<float> default_weight = std::nullopt, bool* inter = nullptr);

/// Replaces the list by the restraints of the file (each with its value from
/// the coordinates, the list ordered by kind) and the weights by 1000 or the
/// file's WEID/WEIA/WEIP values. A file that cannot be opened leaves both
/// unchanged and sets "Open error for file <name>"; otherwise the error
/// holds the outcome of the last restraint line.
void read_restraint_directives(const atom_list& atoms, const CELL_TYPE& cell, std::string_view file_name,
                               restraint_list& list, std::array<float, 3>& weights, ERROR_TYPE& error);

/// Writes one line per distance, angle and plane restraint in list order
/// (atom labels, target and sigma F12.3; a plane its labels and sigma), then
/// with weights the "weid ", "weia ", "weip " line (F20.5) of each kind the
/// list holds. An empty list gives one empty line. A file that cannot be
/// created sets "Open error for file <name>".
void write_restraint_file(std::string_view file_name, const restraint_list& list, const atom_list& atoms,
                          const std::array<float, 3>* weights, ERROR_TYPE& error);

}  // namespace zarn
