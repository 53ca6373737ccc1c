// Space groups: the space-group record SPACEG_TYPE, the symmetry library read
// from "syminfo.lib", the 530-setting table, look-up by symbol, number and
// operators, operator texts, permissible origins, classification of groups and
// cells, the space-group report and the SHELX / CIF symmetry lines.
//
// Conventions of this module:
// - Rotations are exact integer matrices; R(i, j) (1-based row i, column j) is
//   stored as rotation[i - 1][j - 1].  The project-file image writes them
//   column by column (R(1,1), R(2,1), R(3,1), R(1,2), ...).
// - Translations are fractions of the cell edges, single precision, reduced
//   to [0, 1) in every record built here.
// - Texts are std::string without trailing blanks; a "blank" text is empty.
//   Their fixed widths (40-character symbols, ...) are checked limits: longer
//   texts are cut, and padding happens only in the project-file image.
// - Positions that are values of the interface (library positions, table
//   entries) keep their 1-based meaning unless the comment says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

struct ERROR_TYPE;  // base/errormod.h

namespace fio {
class record_writer;
class record_reader;
}  // namespace fio

/// Capacities of the record.
inline constexpr int SPG_MAX_OPERATORS = 192;
inline constexpr int SPG_MAX_CENTRING = 4;
inline constexpr int SPG_MAX_ORIGINS = 16;
inline constexpr int SPG_MAX_DISTINCT_ORIGINS = 8;
/// Number of slots of the symmetry library.
inline constexpr int SPG_LIBRARY_SLOTS = 551;
/// Byte length of the record's project-file image.
inline constexpr std::size_t SPACEG_RECORD_BYTES = 17760;

/// One symmetry operator x' = R x + t (fractional coordinates).
struct SYMOP_TYPE {
    std::array<std::array<std::int32_t, 3>, 3> rotation{};  // rotation[i-1][j-1] = R(i, j)
    std::array<float, 3> translation{};                     // cell fractions
};

using vec3f = std::array<float, 3>;

/// One space group in one setting.
struct SPACEG_TYPE {
    int number = 0;                          // International Tables number 1..230, 0 = unknown
    std::string hall_symbol;                 // 40: e.g. "-P 2ybc"
    std::string hm_symbol;                   // 40: extended Hermann-Mauguin symbol "P 1 21/c 1"
    std::array<std::string, 2> alt_symbols;  // 40 each; the first is filled first
    std::string schoenflies_symbol;          // 6: "C2h^5"
    std::string patterson_symbol;            // 8: "P-1", "C2/m"
    std::string setting_code;                // 8: code of the 530-setting table ("b", "c1", "1", "cab")
    int n_operators = 0;                     // n_primitive * n_centring, at most 192
    int n_primitive = 0;                     // primitive operators, the identity first
    int n_reduced = 0;                       // n_primitive/2 when centric_code is 1, else n_primitive
    std::array<SYMOP_TYPE, SPG_MAX_OPERATORS> operators{};
    std::array<std::string, SPG_MAX_OPERATORS> operator_texts;  // 40 each: "x, y, z"
    int n_centring = 0;                                         // centring vectors incl. (0,0,0), at most 4
    std::array<vec3f, SPG_MAX_CENTRING> centring_vectors{};
    char lattice_letter = '\0';   // P A B C I R F; 'Z' for more than four centring vectors
    int laue_index = 0;           // 1..13 into laue_table, 0 = not recognised
    int point_group_index = 0;    // 1..40 into point_group_table
    int centric_code = 0;         // 0 acentric, 1 -1 at origin, 2 -1 elsewhere
    int crystal_system_code = 0;  // 1 triclinic .. 7 cubic
    int n_origins = 0;
    std::array<vec3f, SPG_MAX_ORIGINS> origins{};
    int n_distinct_origins = 0;
    std::array<vec3f, SPG_MAX_DISTINCT_ORIGINS> distinct_origins{};
    std::array<bool, 3> polar{};  // origin floats along a, b, c
    vec3f asu_limits{};           // upper limits of the asymmetric unit
    std::array<int, 3> asu_limit_inclusive{};
    std::string asu_text;  // 80
    vec3f cheshire_limits{};
    std::string cheshire_text;  // 80
    bool defined = false;
    int csd_count = 0;
    float csd_percent = 0.0f;
    int csd_rank = 0;
    bool standard_setting = false;
    std::string to_standard_text;  // 46: setting -> standard, e.g. "c,a,b"
    std::string setting_text;      // 17: standard -> setting, e.g. "b,c,a"
    int library_index = -1;        // 0-based slot in the library, -1 when not from it
};

// ---------------------------------------------------------------------------
// Fixed tables
// ---------------------------------------------------------------------------

/// Laue classes (index = laue_index, 1-based; entry 0 unused).
extern const std::array<std::string_view, 14> laue_table;
/// Point groups (index = point_group_index, 1-based; entry 0 unused).
extern const std::array<std::string_view, 41> point_group_table;
/// Crystal-system names by crystal_system_code (1-based; entry 0 unused).
extern const std::array<std::string_view, 8> crystal_system_names;
/// Centrosymmetry texts by centric_code 0..2.
extern const std::array<std::string_view, 3> centric_texts;

/// One entry of the 530-setting table.
struct setting_table_entry {
    int number = 0;
    std::string_view setting_code;    // 5
    std::string_view compact_symbol;  // 20: "P2:b = P121", "Pn-3m:2"
    std::string_view hm_symbol;       // 11: "P 2", "P n -3 m"
    std::string_view hall_symbol;     // 17: " P 2y" (leading blank kept)
};
/// Change of basis of a setting: to its standard setting and back.
struct setting_transform_entry {
    std::string_view to_standard_text;  // 46
    std::string_view setting_text;      // 17
};
inline constexpr int SETTING_TABLE_SIZE = 530;
/// The 530 settings, entry i at setting_table[i - 1].
extern const std::array<setting_table_entry, SETTING_TABLE_SIZE> setting_table;
extern const std::array<setting_transform_entry, SETTING_TABLE_SIZE> setting_transform_table;

/// Per-number tables (index = International Tables number; entry 0 unused).
extern const std::array<std::string_view, 231> schoenflies_table;
extern const std::array<int, 231> general_multiplicity_table;
extern const std::array<int, 231> csd_count_table;
extern const std::array<int, 231> csd_rank_table;

/// The last setting-table entry whose comparison key (label_after_equals of
/// its compact symbol, unit_cell.h) equals `symbol` (case and blanks ignored). Returns its 1-based position
/// and copies it to `entry`; 0 and a blank entry when none matches.
int find_setting_entry(std::string_view symbol, setting_table_entry& entry);

// ---------------------------------------------------------------------------
// Record operations
// ---------------------------------------------------------------------------

/// Sets the group to the "Unknown" state (operators, texts, database fields,
/// standard flag, transformation texts and library_index are kept).
void spg_reset(SPACEG_TYPE& group);
/// Sets the group to P1 in place (library_index 0).
void set_space_group_p1(SPACEG_TYPE& group);
/// True for the 65 Sohncke groups.
bool spg_is_chiral(const SPACEG_TYPE& group);
/// Extinction symbol of the group's setting ("P - 1 1"); a single blank when unknown.
std::string spg_extinction_symbol(const SPACEG_TYPE& group);
/// Fills csd_count, csd_percent and csd_rank from the frequency tables.
void set_csd_frequency(SPACEG_TYPE& group);
/// Change of basis to the standard setting, from to_standard_text: column i of
/// `matrix` (matrix[row][col]) and shift[i] from word i. Untouched for a blank text.
void spg_transform_text_matrix(const SPACEG_TYPE& group, std::array<std::array<float, 3>, 3>& matrix,
                               vec3f& shift);
/// The same from setting_text (standard to this setting).
void spg_setting_matrix(const SPACEG_TYPE& group, std::array<std::array<float, 3>, 3>& matrix, vec3f& shift);
/// Reads a transformation text ("a-1/4,b-1/4,c-1/4") into matrix columns and shift.
void transform_text_to_matrix(std::string_view text, std::array<std::array<float, 3>, 3>& matrix,
                              vec3f& shift);
/// 0-based library slot of the record, -1 when it did not come from the library.
int spg_library_index(const SPACEG_TYPE& group);
bool spg_is_nonstandard_setting(const SPACEG_TYPE& group);
/// General-position multiplicity of an International Tables number; 0 outside 1..230.
int general_position_multiplicity(int number);

/// The 17,760-byte little-endian image of the record.
std::string space_group_to_bytes(const SPACEG_TYPE& group);
/// Record from its image; false (group at the initial value) when the image is short.
bool space_group_from_bytes(std::string_view bytes, SPACEG_TYPE& group);
/// Writes the project-file section: one record of 17,760 bytes.
void write_space_group_binary(fio::record_writer& out, const SPACEG_TYPE& group);
/// Reads it; on any failure `error` holds "Error on reading space group".
void read_space_group_binary(fio::record_reader& in, SPACEG_TYPE& group, ERROR_TYPE& error);

// ---------------------------------------------------------------------------
// Operator texts, origins
// ---------------------------------------------------------------------------

/// 4x4 operator matrix m[row][col] (0-based): columns 0..2 rotation, 3 translation.
using symop_matrix = std::array<std::array<float, 4>, 4>;

/// Reads operator texts ("x,y,z*-x,y+1/2,-z") from 1-based character `start`
/// into matrices[index - 1], [index], ...  `index` in: the 1-based matrix to
/// fill first; out: the last complete one. `errors`: 0 for a clean text, else
/// skipped characters + 1. Matrices beyond the vector's size are not stored.
void parse_symop_text(std::string_view text, int start, int& index, std::vector<symop_matrix>& matrices,
                      int& errors);
/// One operator from its text (rotation rounded, translation reduced to [0,1)).
void symop_from_text(std::string_view text, SYMOP_TYPE& op);
/// Text of one operator ("-x, y+1/2, -z+1/2"), at most `width` characters.
std::string symop_to_text(const SYMOP_TYPE& op, std::size_t width = 40);
/// Lower / upper values and inclusive flags of a limit word such as "0<=x<1;".
void parse_limit_word(std::string_view word, std::array<float, 2>& values, std::array<int, 2>& inclusive);

/// Fills polar, origins and n_origins from the primitive operators and centring vectors.
void find_origins_and_polar_axes(SPACEG_TYPE& group);
/// Fills distinct_origins / n_distinct_origins.
void reduce_origins(SPACEG_TYPE& group);

// ---------------------------------------------------------------------------
// Symmetry library
// ---------------------------------------------------------------------------

struct spginfom_state {
    /// Slots 1..551 at symmetry_library[k - 1].
    std::vector<SPACEG_TYPE> symmetry_library = std::vector<SPACEG_TYPE>(SPG_LIBRARY_SLOTS);
    /// library_by_number[n]: 1-based library positions of number n, standard first; [0] unused slots.
    std::array<std::vector<int>, 231> library_by_number;
    std::string library_file_name = "syminfo.lib";
    bool loaded = false;
};
spginfom_state& spginfom_module();
/// Empties the library (every slot back to the initial value).
void spginfom_release();

/// Checks that the library file exists and remembers its path.
void check_syminfo_exists(const std::filesystem::path& path, ERROR_TYPE& error);
/// Loads the library named by library_file_name.
void read_syminfo(ERROR_TYPE& error);
/// Reads one block (after its "begin_spacegroup" line) up to "end_spacegroup"
/// and completes the record. `status`: 0 after "end_spacegroup", -1 when the
/// stream ended inside the block.
void read_spacegroup_block(std::istream& in, SPACEG_TYPE& group, bool store_hall, int* status = nullptr);

// ---------------------------------------------------------------------------
// Look-up
// ---------------------------------------------------------------------------

/// Optional arguments of the look-up; a null pointer means "not given".
SPACEG_TYPE make_space_group(const std::string* symbol = nullptr, const int* number = nullptr,
                             const int* choice = nullptr, const std::string* setting = nullptr);
/// Convenience forms of make_space_group.
SPACEG_TYPE make_space_group_by_symbol(std::string_view symbol);
SPACEG_TYPE make_space_group_by_number(int number, int choice = 1);

/// Search of the library: exactly one of number / symbol / operators is used,
/// tested in that order.
void find_space_group_in_library(SPACEG_TYPE& group, const int* number, const std::string* symbol,
                                 const std::vector<SYMOP_TYPE>* operators, const std::string* setting,
                                 bool& found, const int* choice = nullptr);
/// Cleans a symbol in place (blanks, "_", "~", "(1)", origin texts, S/Z suffixes).
void normalise_space_group_symbol(std::string& text);
/// Standard setting of a number (first library record), or the "Unknown" record.
SPACEG_TYPE spg_unknown(int number);

// ---------------------------------------------------------------------------
// Classification
// ---------------------------------------------------------------------------

std::string spg_laue_symbol(const SPACEG_TYPE& group);         // 7 characters
std::string spg_point_group_symbol(const SPACEG_TYPE& group);  // 7 characters
/// Codes of the polar axes become `value` (0 when not given).
void set_polar_axis_codes(const SPACEG_TYPE& group, std::array<int, 3>& codes, const int* value = nullptr);
bool spg_is_undefined(const SPACEG_TYPE& group);
/// 'a', 'b', 'c' or ' ' from the diagonal of the second operator.
char spg_unique_axis(const SPACEG_TYPE& group);
bool spg_is_polar(const SPACEG_TYPE& group);
bool spg_is_polar_along(const SPACEG_TYPE& group, int axis);

/// Cell: a, b, c (angstrom), alpha, beta, gamma (degrees).
using cell6 = std::array<float, 6>;
int crystal_system_from_cell(const cell6& cell);
/// The holohedry of a primitive lattice that the cell's metric shows, for a
/// job without a space group: "P m -3 m", "P 6/m m m", "P 4/m m m",
/// "P m m m", "P 2/m" (b unique) or "P -1". Lengths and angles are compared
/// with a tolerance of 2^-23 (equality of the stored values); anything that is
/// not plainly one of the first five, a rhombohedral or an a-unique cell
/// among them, gets "P -1".
std::string holohedry_symbol_of_cell(const cell6& cell);
int crystal_system_from_number(const SPACEG_TYPE& group);
int spg_lattice_system(const SPACEG_TYPE& group, const cell6& cell);
bool is_rhombohedral_setting(std::string_view symbol, const cell6& cell);
bool cell_fits_group_axes(const SPACEG_TYPE& group, const cell6& cell);
bool cell_is_rhombohedral(const cell6& cell, float tolerance);
bool cell_is_hexagonal(const cell6& cell, float tolerance);
void complete_cell_from_system(const SPACEG_TYPE& group, cell6& cell);
void spg_cell_constraint_codes(const SPACEG_TYPE& group, const cell6& cell, std::array<int, 6>& codes,
                               int& status);

// ---------------------------------------------------------------------------
// Report, SHELX and CIF lines
// ---------------------------------------------------------------------------

void write_space_group_info(const SPACEG_TYPE& group, int unit = 6, int level = 2);
void spg_list_operators(const SPACEG_TYPE& group, int mode, int unit);
void write_origin_report(const SPACEG_TYPE& group, int unit = 6);
void write_shelx_symmetry(const SPACEG_TYPE& group, int unit);
void write_cif_symmetry(const SPACEG_TYPE& group, int unit);

// ---------------------------------------------------------------------------
// Groups from operator lists
// ---------------------------------------------------------------------------

/// One operator from a text; `status` receives the parser's error count.
/// A text that is not a crystallographic operator (determinant not +-1,
/// rotation of no finite order) also gives a non-zero status.
void parse_operator_text(std::string_view text, SYMOP_TYPE& op, int* status = nullptr);
/// Adds the inversion (centric 1) and the centring translations of the
/// lattice letter. Returns false, leaving the list unchanged, when the result
/// would exceed 192 operators.
bool expand_operators_by_lattice(std::vector<SYMOP_TYPE>& operators, int centric, char lattice_letter);
/// Operation 7: group from an operator list and the symbols the file gave.
/// Returns false, with the group set to undefined P1 and `error` (when given)
/// naming the fault, when more than 192 operators are given or one of them is
/// not a crystallographic operator.
bool make_space_group_from_operators(SPACEG_TYPE& group, const std::vector<SYMOP_TYPE>& operators,
                                     std::string_view hm_symbol, std::string_view hall_symbol, int number,
                                     std::string_view crystal_system_name, ERROR_TYPE* error = nullptr);
/// -number when the Hall symbol identifies a group, +number when only the HM symbol does, 0 otherwise.
int library_number_from_symbols(const std::string* hm_symbol, const std::string* hall_symbol);
ERROR_TYPE check_hall_consistency(const SPACEG_TYPE& group, std::string_view hall_symbol,
                                  std::string_view hm_symbol);
bool operators_equal(const SYMOP_TYPE& a, const SYMOP_TYPE& b);
bool same_operator_set(const SPACEG_TYPE& a, const SPACEG_TYPE& b);
/// True when the operator is crystallographic: integer rotation with
/// determinant +-1 whose powers reach the identity within 6 steps.
bool is_crystallographic_rotation(const SYMOP_TYPE& op);

}  // namespace zarn
