// The unit cell: six parameters with their standard uncertainties and
// refinement codes, and the quantities derived from them (orthogonalisation
// and fractionalisation matrices, direct and reciprocal metric tensors,
// volume). Also the metric functions of six bare parameters, the propagation
// of standard uncertainties into volumes and distances, the cell print, the
// setting transformations, the space-group data-file look-up, the
// displacement-parameter conversions and the small symmetry helpers that sit
// beside the cell.
//
// Conventions: lengths in Å, angles in degrees, volume in Å³, single
// precision throughout. Cell parameters are always ordered a, b, c, alpha,
// beta, gamma. A 3×3 matrix is nine floats stored by columns: element (i, j)
// (1-based) at index 3(j − 1) + (i − 1).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <type_traits>

#include "base/errormod.h"

namespace zarn {

namespace fio {
class record_writer;
class record_reader;
}  // namespace fio

struct SPACEG_TYPE;

/// Nine floats, a 3×3 matrix stored by columns.
using mat3 = std::array<float, 9>;
/// Six cell parameters (a, b, c, alpha, beta, gamma), or six values in that order.
using cell6 = std::array<float, 6>;
using vec3 = std::array<float, 3>;

/// Degrees to radians and back, with the single-precision factors the engine uses.
inline constexpr float DEG_TO_RAD = 0.017453294f;
inline constexpr float RAD_TO_DEG = 57.295776f;

/// The unit-cell record. Its memory image (220 bytes, little-endian, no
/// padding) is the project-file form of a cell, so the member order is fixed.
/// Parameter numbers i of the operations run from 1 (a) to 6 (gamma) and are
/// not range-checked.
struct CELL_TYPE {
    float a = 10.0f, b = 10.0f, c = 10.0f;
    float alpha = 90.0f, beta = 90.0f, gamma = 90.0f;
    float su[6] = {0, 0, 0, 0, 0, 0};
    mat3 orthogonalisation = {10, 0, 0, 0, 10, 0, 0, 0, 10};
    mat3 fractionalisation = {0.1f, 0, 0, 0, 0.1f, 0, 0, 0, 0.1f};
    mat3 metric = {100, 0, 0, 0, 100, 0, 0, 0, 100};
    mat3 reciprocal_metric = {0.01f, 0, 0, 0, 0.01f, 0, 0, 0, 0.01f};
    float volume = 1000.0f;
    std::int32_t codes[6] = {0, 0, 0, 0, 0, 0};

    // Slots 1-18: read access.
    cell6 cell_parameters() const { return {a, b, c, alpha, beta, gamma}; }
    float cell_parameter(int i) const { return cell_parameters()[i - 1]; }
    float cell_a() const { return a; }
    float cell_b() const { return b; }
    float cell_c() const { return c; }
    vec3 cell_lengths() const { return {a, b, c}; }
    float cell_alpha() const { return alpha; }
    float cell_beta() const { return beta; }
    float cell_gamma() const { return gamma; }
    cell6 cell_uncertainties() const { return {su[0], su[1], su[2], su[3], su[4], su[5]}; }
    float cell_uncertainty(int i) const { return su[i - 1]; }
    int cell_constraint_code(int i) const { return codes[i - 1]; }
    std::array<int, 6> cell_constraint_codes() const {
        return {codes[0], codes[1], codes[2], codes[3], codes[4], codes[5]};
    }
    const mat3& cell_orthogonalisation_matrix() const { return orthogonalisation; }
    const mat3& cell_fractionalisation_matrix() const { return fractionalisation; }
    const mat3& cell_metric_tensor() const { return metric; }
    const mat3& cell_reciprocal_metric_tensor() const { return reciprocal_metric; }
    float cell_volume() const { return volume; }

    // Slots 19-27: changes.
    /// Sets the six parameters and recomputes every derived member; su and codes are kept.
    void cell_set_parameters(const cell6& p);
    void cell_set_constraint_code(int i, int code) { codes[i - 1] = code; }
    /// Sets the six codes from the group's crystal system (refine_free: free ones become 1).
    void cell_codes_from_system(const SPACEG_TYPE& group, bool refine_free);
    void cell_set_uncertainty(int i, float value) { su[i - 1] = value; }
    /// Copies refined uncertainties of coded parameters and ties the dependent ones.
    void cell_uncertainties_from_refinement(const cell6& values, const SPACEG_TYPE& group);
    /// Recomputes the two coordinate matrices only.
    void cell_update_matrices();
    /// Imposes the crystal system's equalities on the parameters and rebuilds the cell.
    void cell_symmetry_equalities(const SPACEG_TYPE& group);
    /// The k-point mesh for a reciprocal spacing w (Å⁻¹, without 2π).
    std::array<int, 3> cell_kpoint_mesh(float spacing) const;
    /// Prints the parameters with uncertainties and the volume (full form).
    void cell_write(int unit) const;
};

static_assert(sizeof(CELL_TYPE) == 220, "the cell record image is 220 bytes");
static_assert(std::is_standard_layout_v<CELL_TYPE>);

/// A cell built from six parameters (uncertainties and codes zero).
CELL_TYPE cell_from_parameters(const cell6& p);
/// The default cell: a cube of 10 Å.
CELL_TYPE default_cell();
/// sqrt(det G) of six parameters.
float cell_volume_from_parameters(const cell6& p);
/// True when six parameters describe a cell: finite positive lengths, angles
/// strictly between 0 and 180 degrees that close a parallelepiped, and a
/// volume that is positive and finite in single precision.
bool cell_parameters_make_a_cell(const cell6& p);

/// Writes the cell as one 220-byte project-file record.
void write_cell_binary(fio::record_writer& unit, const CELL_TYPE& cell);
/// Reads the cell record; on failure sets "Error on reading cell parameters".
void read_cell_binary(fio::record_reader& unit, CELL_TYPE& cell, ERROR_TYPE& status);

// ---------------------------------------------------------------------------
// Codes and ties by crystal system.
// ---------------------------------------------------------------------------

/// The six codes of a group's crystal system, never marked as refined.
std::array<int, 6> cell_codes_for_group(const SPACEG_TYPE& group);

// ---------------------------------------------------------------------------
// Metric functions of six parameters.
// ---------------------------------------------------------------------------

mat3 metric_tensor_from_parameters(const cell6& p);
/// (a*, b*, c*, cos alpha*, cos beta*, cos gamma*), reciprocal lengths in Å⁻¹ without 2π.
cell6 reciprocal_parameters_from_parameters(const cell6& p);
mat3 reciprocal_metric_from_parameters(const cell6& p);
mat3 orthogonalisation_from_parameters(const cell6& p);
mat3 fractionalisation_from_parameters(const cell6& p);
/// Six parameters from a direct metric tensor.
cell6 parameters_from_metric(const mat3& g);
/// A right-handed orthonormal frame (columns X, Y, Z in direct fractional
/// components) whose Z lies along the reciprocal vector h. Writes diagnostic
/// lines to the standard error unit; a zero vector leaves the frame unchanged.
void reciprocal_direction_frame(const vec3& h, const CELL_TYPE& cell, mat3& frame);

// ---------------------------------------------------------------------------
// Standard uncertainties of derived geometry.
// ---------------------------------------------------------------------------

/// Derivatives of the orthogonalisation matrix with respect to a, b, c
/// (per Å) and alpha, beta, gamma (per radian): six column-major blocks.
std::array<float, 54> orthogonalisation_derivatives(const cell6& p);
/// Distance (Å) between fractional positions x1, x2 and its s.u.; sigma are
/// the cell s.u. (angles in degrees), sx1, sx2 the fractional s.u.
void distance_with_uncertainty(const cell6& sigma, const mat3& m, const std::array<float, 54>& dm,
                               const vec3& x1, const vec3& x2, const vec3& sx1, const vec3& sx2, float& d,
                               float& sd);
/// s.u. of the volume v of cell p with parameter s.u. sigma.
float volume_uncertainty(float v, const cell6& p, const cell6& sigma);

// ---------------------------------------------------------------------------
// Cell print.
// ---------------------------------------------------------------------------

/// Writes the cell to a unit: plain form without sigma; with sigma the
/// value(s.u.) form, restricted to the independent parameters for the
/// crystal-system codes "CU", "TE", "HE", "OR", "MO".
void write_cell_parameters(const cell6& p, const std::optional<cell6>& sigma, const std::string& code,
                           int unit);

// ---------------------------------------------------------------------------
// Setting transformations.
// ---------------------------------------------------------------------------

/// The cell re-expressed on the axes P (columns: new axes in old ones);
/// uncertainties and codes of the result are zero.
void cell_transform(const CELL_TYPE& cell, const mat3& p, CELL_TYPE& result);
/// Moves the cell from the setting of `from` to that of `to` (same number).
/// unchanged = 1 when nothing was done. q_mat/q_vec receive the atom
/// transformation when both are given.
void transform_to_setting(const SPACEG_TYPE& from, const SPACEG_TYPE& to, CELL_TYPE& cell, int unit,
                          int& unchanged, mat3* q_mat = nullptr, vec3* q_vec = nullptr);
/// Moves cell and group to the group's standard setting.
void transform_to_standard_setting(SPACEG_TYPE& group, CELL_TYPE& cell, int unit, int& unchanged,
                                   mat3* q_mat = nullptr, vec3* q_vec = nullptr);
void write_transformation_matrix(int unit, const mat3& p, const vec3& t);
void write_setting_matrix(int unit, const mat3& p, const vec3& t, const std::string* text = nullptr);

// ---------------------------------------------------------------------------
// Space-group data file and units.
// ---------------------------------------------------------------------------

/// The path of the space-group data file (set at start-up from the support folder).
std::string& spg_data_file_path();
/// The unit number used for the space-group data file (initially 41).
int& spg_data_file_unit();
/// Normalises a space-group symbol or number in place and finds it in the
/// space-group data file; length receives the cleaned symbol's length.
/// number and code receive the matching line's group number and code (0
/// when nothing matched).
void lookup_spg_symbol(std::string& symbol, int& length, int* number = nullptr, int* code = nullptr);
/// Opens a file on an output unit: status 1 scratch, 2 old, else unknown
/// (created or replaced). Returns true when the open failed; iostat is 0 on
/// success and positive on failure. Text units only (form is accepted for
/// its callers and not used: binary files go through record_writer).
bool open_unit(int unit, const std::string& name, int status, int form, int& iostat);

// ---------------------------------------------------------------------------
// Displacement parameters (order 11, 22, 33, 12, 13, 23).
// ---------------------------------------------------------------------------

cell6 u_to_beta(const cell6& u, const mat3& gstar, const vec3& rstar);
cell6 beta_to_u(const cell6& beta, const mat3& gstar, const vec3& rstar);
float b_equivalent_from_beta(const cell6& beta, const mat3& g);
/// True when the B tensor of beta has a positive determinant.
bool beta_to_b_tensor(const cell6& beta, const mat3& gstar, const vec3& rstar);
float u_to_b(float u);
float b_to_u(float b);

// ---------------------------------------------------------------------------
// Extinction symbols and the settings table.
// ---------------------------------------------------------------------------

/// Index 1..217 of the extinction-symbol record that lists the setting
/// (1..530) of the group-settings table; 0 when none does. The last
/// matching record wins.
int extinction_symbol_index(int setting);
/// The 20-character extinction symbol of record k (1..217), blank when out of range.
std::string extinction_symbol_text(int k);
/// The settings (1-based positions in the 530-setting table) listed under
/// extinction-symbol record k (1..217), in the table's order; empty out of range.
std::vector<int> extinction_symbol_settings(int k);
/// What follows "= " in a 20-character settings label, else the label, blank-padded to 20.
std::string label_after_equals(const std::string& label);
/// Writes the group's report and, when set, the seminvariant condition of
/// the symmetry area.
void write_seminvariant_condition(const SPACEG_TYPE& group, int unit);
/// Completes the operator list of the symmetry area with the inversion
/// (when centrosymmetric) and the lattice-centring translations; d is the
/// number of lattice points per cell. The stored operator count is not changed.
void expand_symmetry_operators(int d);

}  // namespace zarn
