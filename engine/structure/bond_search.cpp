#include "structure/bond_search.h"

#include <cmath>
#include <string>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/atom_lists.h"
#include "crystal/unit_cell.h"
#include "directspace/fragment_assembly.h"

namespace zarn {

namespace {

/// Cartesian working copy of the atoms.
atom_list bs_cartesian_copy(const atom_list& atoms, const CELL_TYPE& cell, bool cartesian) {
    atom_list work;
    copy_atom_list(work, atoms);
    if (!cartesian) transform_atom_coordinates(work, cell.cell_orthogonalisation_matrix());
    return work;
}

/// The pair search on a Cartesian copy; angles are measured in a cubic
/// metric, which leaves them those of the Cartesian frame.
bond_list bs_pair_search(const atom_list& work, const search_bonds_options& o, bool with_subset, int unit) {
    bond_search_options k;
    k.check_angles = o.check_angles;
    k.lower_tolerance = o.min_tolerance;
    k.upper_tolerance = o.max_tolerance;
    k.angle_limit = o.min_angle;
    k.unit = unit;
    k.use_radii = o.covalent_fallback;
    if (with_subset && o.subset) {
        k.selection = *o.subset;
        k.has_selection = true;
        k.mode = o.subset_mode;
    }
    bond_list found;
    find_bonds_by_distance(work, default_cell(), found, k);
    return found;
}

std::string bs_tolerance(const char* head, float t) {
    return std::string(head) + (t >= 0.0f ? " + " : " - ") + fio::format("(F0.3)", {std::fabs(t)});
}

/// Regrouping by the connectivity `bonds`; true when the atoms were moved
/// and `bonds` holds the new search. The centroid goes into the cell.
bool bs_regroup(atom_list& atoms, bond_list& bonds, const CELL_TYPE& cell, const SPACEG_TYPE& group,
                const search_bonds_options& o) {
    std::int32_t count = 0;
    fragment_list fragments;
    find_fragments(atoms, cell, bonds, count, fragments);
    bool moved = false;
    if (count >= 2) {
        assemble_fragments(fragments, atoms, cell, group);
        bonds = bs_pair_search(bs_cartesian_copy(atoms, cell, o.cartesian), o, false, 0);
        moved = true;
    }
    move_centroid_into_cell(atoms);
    return moved;
}

}  // namespace

void search_bonds(atom_list& atoms, bond_list* bonds, const CELL_TYPE& cell, const SPACEG_TYPE& group,
                  const search_bonds_options& o) {
    const bool report = o.verbosity >= 1;
    if (report) {
        write_listing(" " + std::string(79, '='));
        write_listing(std::string(30, ' ') + "Creating Connectivity");
        write_listing("  Bond distance range");
        write_listing("    " + bs_tolerance("distance >= mindist", o.min_tolerance));
        write_listing("    " + bs_tolerance("distance <= maxdist", o.max_tolerance));
        write_listing(o.check_angles ? "  Angle checking            : angle < " +
                                           fio::format("(F0.2)", {o.min_angle}) + " will be rejected"
                                     : std::string("  Angle checking            : disabled"));
        write_listing(o.regroup ? "  Regroup                   : enabled"
                                : "  Regroup                   : disabled");
    }
    bond_list found = bs_pair_search(bs_cartesian_copy(atoms, cell, o.cartesian), o, true, report ? 6 : 0);
    if (o.regroup) bs_regroup(atoms, found, cell, group, o);
    if (report) {
        write_listing("");
        write_listing("  " + std::to_string(found.size()) + " bonds were found");
        if (found.size() >= 1) {
            std::vector<std::string> labels;
            for (const ATOM_TYPE& a : atoms) labels.push_back(a.label);
            print_connectivity_table(labels, &found, nullptr, nullptr, 6);
        }
        write_listing("");
        write_listing(" " + std::string(79, '='));
    }
    if (!bonds) return;
    if (o.subset && o.subset_mode != 3)
        append_bonds(*bonds, found);
    else
        assign_bond_list(*bonds, found);
}

void search_bonds(const atom_list& atoms, bond_list& bonds, const CELL_TYPE& cell, const SPACEG_TYPE& group) {
    atom_list copy;
    copy_atom_list(copy, atoms);
    search_bonds(copy, &bonds, cell, group, search_bonds_options{});
}

void regroup_structure(atom_list& atoms, bond_list& bonds, const CELL_TYPE& cell, const SPACEG_TYPE& group,
                       bool check_angles, float min_tolerance, float max_tolerance, float min_angle,
                       bool covalent_fallback) {
    search_bonds_options o;
    o.check_angles = check_angles;
    o.min_tolerance = min_tolerance;
    o.max_tolerance = max_tolerance;
    o.min_angle = min_angle;
    o.covalent_fallback = covalent_fallback;
    bs_regroup(atoms, bonds, cell, group, o);
}

}  // namespace zarn
