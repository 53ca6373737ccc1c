// Writers of structure files for other programs: PDB coordinates, SHELX
// instruction files, Quantum ESPRESSO relaxation inputs and POV-Ray scenes.
// Each writes through a temporary file that replaces the target only when
// complete; false, with the reason in the status, when it cannot be written.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/errormod.h"
#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

/// HEADER, CRYST1, SCALE1-3, one HETATM per atom (Cartesian, residue UNK 1),
/// CONECT lines of the bonds (four partners a line) and END.
bool write_pdb(std::string_view file_name, const atom_list& atoms, const CELL_TYPE& cell, const bond_list& bonds,
               const SPACEG_TYPE& group, ERROR_TYPE& status);

/// A SHELX instruction file: REM header, TITL, CELL, ZERR, LATT/SYMM, SFAC
/// (carbon, then hydrogen, then the others), UNIT, the fixed refinement
/// instructions, the atoms (hydrogens after the atom they are bonded to), END.
bool write_shelx_file(std::string_view file_name, const atom_list& atoms, const bond_list& bonds,
                      const CELL_TYPE& cell, const SPACEG_TYPE& group, float wavelength,
                      const element_list& species, std::string_view title, std::string_view program_text,
                      ERROR_TYPE& status);

/// Pseudopotential record of the built-in efficiency table.
struct qe_pseudopotential {
    const char* symbol;
    float ecutwfc;  // Ry
    float ecutrho;  // Ry
    const char* file;
};
/// Position (1-based) of the element's record, 0 when the table has none.
int qe_pseudopotential_index(int atomic_number);
const qe_pseudopotential& qe_pseudopotential_record(int position);

/// A fixed-cell DFT-D relaxation input of pw.x with the atoms in crystal_sg form.
bool write_qe_input(std::string_view file_name, const atom_list& atoms, const CELL_TYPE& cell,
                    const SPACEG_TYPE& group, std::string_view name, ERROR_TYPE& status);

/// Colours and view of a POV-Ray scene: red, green, blue (0..1) per species
/// entry, the cell colour and the view matrix (stored by columns).
struct povray_style {
    std::vector<std::array<float, 3>> colours;
    std::array<float, 3> cell_colour{0.0f, 0.0f, 0.0f};
    mat3 view{1, 0, 0, 0, 1, 0, 0, 0, 1};
};
/// The style of an export: element colours of the CPK table in the support
/// folder (grey for an element it lacks), a black cell, the view along c.
povray_style default_povray_style(const element_list& species);

bool write_povray_scene(std::string_view file_name, const atom_list& atoms, const bond_list& bonds,
                        const CELL_TYPE& cell, const element_list& species, const povray_style& style,
                        bool draw_cell, ERROR_TYPE& status);

}  // namespace zarn
