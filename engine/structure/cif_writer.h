// CIF output of a crystal structure: one data block with the chemical, cell,
// symmetry and atom-site items, the anisotropic displacements, the bond,
// angle and torsion loops and the diffraction items of a powder data set;
// the powder profile and agreement figures of a refinement; and the Rietveld
// result file built from them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/errormod.h"
#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"
#include "crystal/crystal_phase.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"
#include "pattern/datasetmod.h"

namespace zarn {

/// What one block holds beside atoms, cell, group and species. The export of
/// a structure gives a title and its bonds; the Rietveld result file gives
/// the bonds, the standard uncertainties, the symmetry expansion of the
/// geometry, data set 1 and the block name "data_phase_<k>".
struct cif_block_options {
    std::optional<std::string> title;      // "# <title>" as the first line
    const bond_list* bonds = nullptr;      // geometry loops when given
    bool with_su = false;                  // values as value(s.u.)
    bool symmetry_expansion = false;       // geometry over symmetry images of bonded atoms
    const DATASET_TYPE* dataset = nullptr; // powder and radiation items
    std::string block_name;                // "data_..."; empty: "data_global"
};

/// The value of "_diffrn_radiation_type": "neutron", "electron", the quoted
/// CIF line of a known X-ray anode ('Cu K\a~1~') or "?".
std::string radiation_type_text(int radiation_kind, float wavelength);

/// Writes one block on an open output unit. Bond lengths in `bonds` are
/// replaced by the ones computed for the loop when `bonds_out` is given.
void write_cif_block(int unit, const atom_list& atoms, const CELL_TYPE& cell, const SPACEG_TYPE& group,
                     const element_list& species, std::string_view creation_text,
                     const cif_block_options& options, bond_list* bonds_out = nullptr);

/// Writes the block as a file: through a temporary file that replaces
/// `file_name` once complete. False, with the reason in the status, when
/// the file cannot be written.
bool write_cif(std::string_view file_name, const atom_list& atoms, const CELL_TYPE& cell,
               const SPACEG_TYPE& group, const element_list& species, std::string_view creation_text,
               const cif_block_options& options, ERROR_TYPE& status);

/// The diffraction items of the data set (the last lines of a block).
void write_cif_diffraction(int unit, const DATASET_TYPE& dataset);

/// Agreement figures of the last refinement (R values in percent).
struct cif_refinement_figures {
    float rp = 0, rwp = 0, rexp = 0;
    float reduced_chi2 = 0;
    float restrained_gof = 0;
    float r_i = 0;
    int parameter_count = 0;
    int reflection_count = 0;
    bool hydrogens_constrained = false;
};

void write_cif_refinement_statistics(int unit, const cif_refinement_figures& figures);
/// The measured range, the figures when given, and one row per calculated point.
void write_cif_powder_profile(int unit, const DATASET_TYPE& dataset,
                              const cif_refinement_figures* figures = nullptr);

/// The Rietveld result file: one block "data_phase_<k>" per phase with its
/// bonds, standard uncertainties and symmetry expansion, then the powder
/// profile of the data set with the figures.
bool write_refinement_cif(std::string_view file_name, const phase_list& phases, const DATASET_TYPE& dataset,
                          const cif_refinement_figures& figures, std::string_view creation_text,
                          ERROR_TYPE& status);

/// The program's name and version for "_audit_creation_method" and file headers.
std::string structure_creation_text();

}  // namespace zarn
