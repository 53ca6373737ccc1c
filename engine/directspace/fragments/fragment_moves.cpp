#include "directspace/fragments/fragment_moves.h"

#include <algorithm>
#include <numbers>
#include <vector>

#include "base/library_random.h"
#include "crystal/atom_lists.h"
#include "crystal/molecular_geometry_extra.h"
#include "crystal/unit_cell.h"
#include "directspace/fragments/fragment_search.h"
#include "directspace/fragments/rotation_axes.h"

namespace zarn {

namespace {

atom_list gather_atoms(const atom_list& atoms, std::span<const std::int32_t> group) {
    atom_list part;
    part.allocate(0);
    for (std::int32_t i : group)
        if (i >= 1 && i <= atoms.size()) part.values().push_back(atoms(i));
    return part;
}

void scatter_atoms(atom_list& atoms, std::span<const std::int32_t> group, const atom_list& part) {
    std::int32_t k = 0;
    for (std::int32_t i : group) {
        if (i < 1 || i > atoms.size()) continue;
        const ATOM_TYPE& a = part(++k);
        atoms(i).x = a.x;
        atoms(i).y = a.y;
        atoms(i).z = a.z;
    }
}

std::span<const std::int32_t> index_span(const int_array& list, std::int32_t count) {
    return {list.values().data(), static_cast<std::size_t>(std::clamp(count, 0, list.size()))};
}

}  // namespace

void randomize_model(atom_list& atoms, const bond_list& bonds, const CELL_TYPE& cell,
                     const fragment_list* fragments, const rotation_list* rotations) {
    container_array neighbours;
    fragment_list work;
    if (fragments) {
        work = *fragments;
        if (!rotations) build_neighbour_lists(atoms.size(), bonds, neighbours);
    } else {
        build_neighbour_lists(atoms.size(), bonds, neighbours);
        std::int32_t count = 0;
        find_fragments_from_neighbours(atoms, cell, &bonds, neighbours, count, work);
    }
    for (FRAGMENT_TYPE& f : work) {
        const std::span<const std::int32_t> group = index_span(f.atom_indices, f.fragment_size);
        const std::int32_t t = f.dof_codes[0] + f.dof_codes[1] + f.dof_codes[2];
        const std::int32_t r = f.dof_codes[3] + f.dof_codes[4] + f.dof_codes[5];
        vec3 shift{};
        if (t > 0) {
            vec3 p{};
            for (std::size_t i = 0; i < 3; ++i) p[i] = random_in_range(f.translation_lower[i], f.translation_upper[i]);
            const atom_list before = gather_atoms(atoms, group);
            if (before.size() > 0) {
                const vec3 c = centroid(before);
                shift = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
            }
        }
        std::array<float, 3> u{};
        if (r > 0) {
            random_numbers(std::span<float>(u.data(), 2));
            random_numbers(std::span<float>(u.data() + 2, 1));
            u[2] = std::clamp(u[2], 0.0f, 1.0f);
        }
        atom_list part = gather_atoms(atoms, group);
        if (part.size() == 0) continue;
        if (r > 0) {
            std::optional<vec3> about;
            if (f.centre_atom >= 1 && f.centre_atom <= atoms.size()) about = atom_position(atoms(f.centre_atom));
            rotate_atoms_about_point(part, u, cell, about);
        }
        if (t > 0) translate_atoms(part, shift);
        scatter_atoms(atoms, group, part);
        if (t > 0) wrap_fragments_into_cell(work, &atoms);
    }

    rotation_list turns;
    if (rotations) {
        turns = *rotations;
    } else {
        // The axes of find_torsion_axes without its nesting order.
        std::int32_t count = 0;
        find_torsion_axes(atoms, neighbours, bonds, cell, count, turns, false);
    }
    const mat3f& to_cartesian = cell.cell_orthogonalisation_matrix();
    for (const ROTATION_TYPE& rot : turns) {
        if (rot.refined <= 0) continue;
        if (rot.axis_atom1 < 1 || rot.axis_atom1 > atoms.size() || rot.axis_atom2 < 1 || rot.axis_atom2 > atoms.size())
            continue;
        const vec3 a = matrix_times_point(to_cartesian, atom_position(atoms(rot.axis_atom1)));
        const vec3 b = matrix_times_point(to_cartesian, atom_position(atoms(rot.axis_atom2)));
        const float angle = 2.0f * std::numbers::pi_v<float> * random_in_range(-0.5f, 0.5f);
        const std::span<const std::int32_t> group = index_span(rot.rotated_atoms, rot.rotated_count);
        atom_list part = gather_atoms(atoms, group);
        rotate_atoms_about_axis(part, a, unit_vector(a, b), angle, cell);
        scatter_atoms(atoms, group, part);
    }
}

void move_fragment(atom_list& atoms, std::span<const std::int32_t> group, const std::array<float, 3>& translation,
                   const std::array<float, 3>& orientation, std::int32_t translate_count,
                   std::int32_t rotate_count, const CELL_TYPE& cell, std::int32_t centre,
                   std::optional<std::array<float, 3>> point) {
    atom_list part = gather_atoms(atoms, group);
    if (part.size() == 0) return;
    if (rotate_count > 0) {
        const std::array<float, 3> u{orientation[0], orientation[1], std::clamp(orientation[2], 0.0f, 1.0f)};
        std::optional<vec3> about;
        if (centre != 0) {
            if (point)
                about = *point;
            else if (centre >= 1 && centre <= atoms.size())
                about = atom_position(atoms(centre));
        }
        rotate_atoms_about_point(part, u, cell, about);
    }
    if (translate_count > 0) translate_atoms(part, translation);
    scatter_atoms(atoms, group, part);
}

void wrap_fragment_into_cell(FRAGMENT_TYPE& f, atom_list* atoms) {
    const std::span<const std::int32_t> group = index_span(f.atom_indices, f.atom_indices.size());
    if (atoms) f.atoms = gather_atoms(*atoms, group);
    if (f.atoms.size() > 0) move_centroid_into_cell(f.atoms);
    if (atoms) scatter_atoms(*atoms, group, f.atoms);
}

void wrap_fragments_into_cell(fragment_list& fragments, atom_list* atoms) {
    for (FRAGMENT_TYPE& f : fragments) wrap_fragment_into_cell(f, atoms);
}

}  // namespace zarn
