// The atom record ATOM_TYPE, its symmetry key and the atom list.
//
// An atom, a density peak or a dummy site is one ATOM_TYPE. Nearly every
// structure routine works on atom lists: growable arrays of it with positions
// from 1 (an absent list and an empty one both hold no atom). The record's
// 156-byte image is what the project file stores, so the field order and
// widths of atom_record_image() are a file format.
//
// Element references: `element_code` is 100 x the 1-based position of the
// atom's species in the phase's species list (0 none, -9999 undefined);
// `element_index` is the index of its entry in the global element table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/arrayutil.h"

namespace zarn {

namespace fio {
class record_writer;
class record_reader;
}  // namespace fio

struct element_list;

/// Length of an atom label and of a residue tag (checked limits).
inline constexpr std::size_t ATOM_LABEL_LENGTH = 16;
inline constexpr std::size_t ATOM_RESIDUE_LENGTH = 14;
/// Bytes of one atom in the project file.
inline constexpr std::size_t ATOM_RECORD_BYTES = 156;
/// The element code of an atom whose element is undefined.
inline constexpr std::int32_t ELEMENT_CODE_UNDEFINED = -9999;

/// Which symmetry copy of its source atom an atom is: the operation number
/// (1 = identity) and the lattice translation added after it.
struct SYMMETRY_KEY_TYPE {
    std::int32_t operation = 1;
    std::int32_t ta = 0;
    std::int32_t tb = 0;
    std::int32_t tc = 0;
    bool operator==(const SYMMETRY_KEY_TYPE&) const = default;
};

/// 3x3 real matrix stored by columns: element (i, j) at position 3(j-1)+i (1-based).
using mat3f = std::array<float, 9>;
/// Element (i, j), 1-based, of a matrix stored by columns.
inline float& m3(mat3f& m, int i, int j) {
    return m[static_cast<std::size_t>(3 * (j - 1) + i - 1)];
}
inline float m3(const mat3f& m, int i, int j) {
    return m[static_cast<std::size_t>(3 * (j - 1) + i - 1)];
}

struct ATOM_TYPE {
    float x = 0.0f, y = 0.0f, z = 0.0f;  // fractional unless a caller converted the list
    float b_iso = 0.0f;                  // B in A^2
    std::array<float, 6> aniso{};        // beta 11, 22, 33, 12, 13, 23
    float occupancy = 1.0f;
    float site_factor = 1.0f;
    float height = 0.0f;
    std::int32_t element_code = 0;
    std::string label;                          // at most 16 characters, no padding kept
    std::array<std::int32_t, 5> param_codes{};  // x, y, z, B, occupancy
    std::int32_t element_index = 0;
    std::array<float, 5> su{};  // x, y, z, B, occupancy
    std::int32_t source_atom = 0;
    SYMMETRY_KEY_TYPE symmetry_key;
    bool occupancy_correction = false;
    std::string residue_tag;  // at most 14 characters
    /// Deletion mark of the compaction routines. It is kept apart from the
    /// undefined element code so that an atom whose element is merely unknown
    /// is never removed by an unrelated deletion; it is not part of the image.
    bool marked_for_deletion = false;

    /// Sets the label, cut to 16 characters and without trailing blanks.
    void set_label(std::string_view text);
};

using atom_list = growable_array<ATOM_TYPE>;

// ---------------------------------------------------------------------------
// Bound operations (slots 1-19)
// ---------------------------------------------------------------------------

std::int32_t atom_element_code(const ATOM_TYPE& atom);
/// The label without trailing blanks; with n, followed by "(n)".
std::string atom_label_text(const ATOM_TYPE& atom, std::optional<std::int32_t> n = std::nullopt);
/// |element_code / 100| with the quotient truncated toward zero: the species position.
std::int32_t atom_species_index(const ATOM_TYPE& atom);
/// Covalent radius (A) of the atom's element-table entry.
float atom_element_radius(const ATOM_TYPE& atom);
/// Van der Waals radius (A) of the atom's element-table entry.
float atom_element_property5(const ATOM_TYPE& atom);
/// Atomic number of the atom's element-table entry.
std::int32_t atom_atomic_number(const ATOM_TYPE& atom);
/// Ionic charge of the atom's element-table entry.
float atom_element_charge(const ATOM_TYPE& atom);
/// The 8-character symbol of the atom's element-table entry.
std::string atom_element_symbol(const ATOM_TYPE& atom);
/// The symbol of the element-table entry whose index is the atom's Z.
std::string atom_symbol_by_z(const ATOM_TYPE& atom);
/// First 1-based position of the list whose table_index is the atom's element_index; 0 when none.
std::int32_t atom_element_list_index(const ATOM_TYPE& atom, const element_list& list);
/// "." for an original atom, else e.g. "2_565" (or the operation alone past 9).
std::string atom_symmetry_code_text(const ATOM_TYPE& atom);
/// The symmetric matrix of the beta terms.
mat3f atom_aniso_matrix(const ATOM_TYPE& atom);
void atom_set_element_code(ATOM_TYPE& atom, std::int32_t code, const element_list& list);
void atom_set_element_by_z(ATOM_TYPE& atom, std::int32_t z, const element_list& list);
void atom_set_element_by_index(ATOM_TYPE& atom, const element_list& list,
                               std::optional<std::int32_t> table_index = std::nullopt);
void atom_set_species_index(ATOM_TYPE& atom, std::int32_t position, const element_list& list);
/// element_code = -9999 (element_index unchanged).
void atom_set_undefined(ATOM_TYPE& atom);
/// Stores the upper triangle of m as the six beta terms.
void atom_set_aniso_matrix(ATOM_TYPE& atom, const mat3f& m);
/// One listing line (A,2I4,4F10.3,5I3) to the unit.
void atom_write_line(const ATOM_TYPE& atom, int unit);

// ---------------------------------------------------------------------------
// Module operations
// ---------------------------------------------------------------------------

/// Number of atoms; 0 for an absent list.
inline std::int32_t atom_count(const atom_list& atoms) {
    return atoms.size();
}
/// height = 100 x the atomic number of the atom's element.
void set_height_from_z(ATOM_TYPE& atom);
inline bool equal_atom_keys(const SYMMETRY_KEY_TYPE& k1, const SYMMETRY_KEY_TYPE& k2) {
    return k1 == k2;
}
inline bool atom_keys_differ(const SYMMETRY_KEY_TYPE& k1, const SYMMETRY_KEY_TYPE& k2) {
    return !(k1 == k2);
}
void resize_symmetry_keys(growable_array<SYMMETRY_KEY_TYPE>& keys, std::int32_t n, bool keep = true);

/// The 156-byte image of one atom; and the atom read back from one (the
/// deletion mark is not part of the image and comes back false).
std::string atom_record_image(const ATOM_TYPE& atom);
ATOM_TYPE atom_from_record_image(std::string_view bytes);
/// Writes the whole list as one record of count x 156 bytes.
void write_atom_array_record(const atom_list& atoms, fio::record_writer& out);
/// Reads one record into an already sized list (every atom first reset to
/// the default); iostat 0 on success, 1 when the record is missing or its
/// length is not exactly count x 156 bytes.
void read_atom_array_record(atom_list& atoms, fio::record_reader& in, std::int32_t& iostat);

/// "C1,C2,C3" from the labels at the 1-based indices; numbered gives "C1(1)";
/// max_length stops the list with " ..." (see the routine).
std::string atom_label_list_text(std::span<const std::int32_t> indices, std::span<const std::string> labels,
                                 bool numbered = false,
                                 std::optional<std::int32_t> max_length = std::nullopt);
/// The text without trailing blanks, then "(i)".
std::string label_with_index(std::string_view text, std::int32_t i);
/// Splits prefix + integer + at most one trailing character; status 0 on success, 1 otherwise.
void split_label(std::string_view label, std::string* prefix, std::int32_t& number, std::int32_t& status,
                 std::string* suffix = nullptr);

}  // namespace zarn
