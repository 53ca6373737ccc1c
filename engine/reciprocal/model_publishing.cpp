#include "reciprocal/model_publishing.h"

#include "base/frontend_bridge.h"
#include "crystal/connect_mod.h"
#include "crystal/current_crystal.h"
#include "crystal/unit_cell.h"
#include "reciprocal/fourier_stages.h"
#include "structure/bond_search.h"

namespace zarn {

namespace {

/// The current structure shown again (front end only).
void publishing_show(const atom_list& atoms, const bond_list& bonds) {
    const frontend_bridge& fe = frontend();
    if (!fe.showCurrentStructureInViewer) return;
    atoms_to_current_structure(atoms, bonds);
    fe.showCurrentStructureInViewer();
}

/// Bonds from packed pairs with the current cell's metric.
bond_list publishing_bonds_from_pairs(std::span<const std::int32_t> pairs, const atom_list& atoms) {
    bond_list bonds;
    const CELL_TYPE cell = cell_from_parameters(current_crystal().current_cell);
    unpack_bond_pairs(pairs, bonds, atoms, cell.cell_metric_tensor());
    return bonds;
}

}  // namespace

void publish_current_structure(const atom_list& atoms, const MODEL_TYPE& model, std::span<const std::int32_t> bond_pairs) {
    if (!bond_pairs.empty()) {
        publishing_show(atoms, publishing_bonds_from_pairs(bond_pairs, atoms));
        return;
    }
    publishing_show(atoms, model.bonds);
}

void publish_working_atoms(bool connectivity, std::span<const std::int32_t> bond_pairs) {
    if (!frontend().showCurrentStructureInViewer) return;
    atom_list atoms;
    work_list_to_atoms(atoms);
    bond_list bonds;
    if (!bond_pairs.empty()) {
        bonds = publishing_bonds_from_pairs(bond_pairs, atoms);
    } else if (connectivity) {
        search_bonds(atoms, bonds, cell_from_parameters(current_crystal().current_cell), current_crystal().current_space_group);
    }
    publishing_show(atoms, bonds);
}

void run_fragment_directive(const std::string& text, atom_list& atoms, MODEL_TYPE& model, int& status, bool import) {
    status = 0;
    const cell6& p = current_crystal().current_cell;
    const CELL_TYPE cell = cell_from_parameters(p);
    const frontend_bridge& fe = frontend();
    const bool viewer = fe.showCurrentStructureInViewer != nullptr;
    const bool cell_positive = p[0] > 0 && p[1] > 0 && p[2] > 0 && p[3] > 0 && p[4] > 0 && p[5] > 0;
    const bool use_cell = import ? atoms.size() > 0 : cell_positive;
    const auto build = fourier_stage_hooks().build_fragment_shape;
    bool error = true;
    if (!build)
        stage_not_available("The fragment shapes");
    else
        error = !build(text, atoms, model, cell, current_crystal().current_space_group, viewer, use_cell);
    if (fe.resetViewerForFile) fe.resetViewerForFile("");
    if (error) {
        status = -1;
        return;
    }
    phase_from_atoms(atoms, model.bonds, 1);
    if (viewer) publishing_show(atoms, model.bonds);
}

}  // namespace zarn
