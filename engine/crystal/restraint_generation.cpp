#include "crystal/restraint_generation.h"

#include <cmath>
#include <vector>

#include "crystal/atom_basic.h"
#include "crystal/atom_lists.h"
#include "crystal/molecular_geometry.h"
#include "crystal/restraint_files.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {

constexpr float ANGLE_TOLERANCE = 3.0f;

bool geometry_targets(std::int32_t target_type) {
    return (target_type & ~1) == 2;
}

bool in_list(const atom_list& atoms, std::int32_t a) {
    return a >= 1 && a <= atoms.size();
}

void append(restraint_list& list, std::int32_t kind, std::vector<std::int32_t> atoms, float target, float sigma,
            float value) {
    RESTRAINT_TYPE r;
    r.kind = kind;
    r.atoms = int_array(std::move(atoms));
    r.target = target;
    r.sigma = sigma;
    r.value = value;
    if (!list.allocated()) list.allocate(0);
    list.values().push_back(std::move(r));
}

atom_list cartesian_copy(const atom_list& atoms, const CELL_TYPE& cell) {
    atom_list c;
    copy_atom_list(c, atoms);
    transform_atom_coordinates(c, cell.cell_orthogonalisation_matrix());
    return c;
}

void distances(const bond_list& bonds, const atom_list& atoms, const CELL_TYPE& cell, bool geometry,
               restraint_list& list) {
    const atom_list cart = cartesian_copy(atoms, cell);
    for (const BOND_TYPE& b : bonds) {
        if (!in_list(atoms, b.atom1) || !in_list(atoms, b.atom2)) continue;
        const ATOM_TYPE &a1 = cart(b.atom1), &a2 = cart(b.atom2);
        if (is_hydrogen_atom(a1) || is_hydrogen_atom(a2)) continue;
        float target = b.length;
        if (!geometry) {
            std::int32_t kind = 0;
            float standard = 0.0f;
            const float d = cartesian_distance(atom_position(a1), atom_position(a2));
            match_bond_kind(atom_atomic_number(a1), atom_atomic_number(a2), d, kind, standard);
            target = kind > 0 ? standard : atom_element_radius(a1) + atom_element_radius(a2);
        }
        append(list, 1, {b.atom1, b.atom2}, target, 0.01f, b.length);
    }
}

void angles(const bond_list& bonds, const atom_list& atoms, const CELL_TYPE& cell, bool geometry,
            restraint_list& list) {
    container_array neighbours;
    build_neighbour_lists(atoms.size(), bonds, neighbours);
    const mat3f& g = cell.cell_metric_tensor();
    for (std::int32_t c = 1; c <= neighbours.size(); ++c) {
        const CONTAINER_TYPE& nb = neighbours(c);
        for (std::int32_t p = 1; p <= nb.count; ++p)
            for (std::int32_t q = p + 1; q <= nb.count; ++q) {
                const std::int32_t a = nb.list(p), b = nb.list(q);
                if (!in_list(atoms, a) || !in_list(atoms, b) || a == b) continue;
                if (is_hydrogen_atom(atoms(a)) || is_hydrogen_atom(atoms(b)) || is_hydrogen_atom(atoms(c))) continue;
                const float angle =
                    metric_angle(atom_position(atoms(a)), atom_position(atoms(c)), atom_position(atoms(b)), g) *
                    RAD_TO_DEG;
                float target = angle;
                if (!geometry) target = std::fabs(angle - 110.0f) <= std::fabs(angle - 120.0f) ? 110.0f : 120.0f;
                append(list, 2, {a, c, b}, target, ANGLE_TOLERANCE, angle);
            }
    }
}

void planes(const bond_list& bonds, const atom_list& atoms, const CELL_TYPE& cell, restraint_list& list) {
    const atom_list cart = cartesian_copy(atoms, cell);
    container_array rings;
    std::int32_t count = 0;
    find_rings(cart, bonds, rings, count);
    for (std::int32_t k = 1; k <= count && k <= rings.size(); ++k) {
        const CONTAINER_TYPE& ring = rings(k);
        std::vector<std::int32_t> members(ring.list.values().begin(), ring.list.values().begin() + ring.count);
        if (members.size() < 3 || !is_ring_planar(cart, members)) continue;
        const float value = plane_deviation(atoms, cell, members);
        append(list, 3, std::move(members), 0.1f, 0.01f, value);
    }
}

}  // namespace

void build_restraints_from_structure(const bond_list& bonds, const atom_list& atoms, const CELL_TYPE& cell,
                                     std::int32_t kind, restraint_list& list, std::int32_t target_type) {
    if (bond_count(bonds) == 0) return;
    const bool geometry = geometry_targets(target_type);
    if (kind == 1) distances(bonds, atoms, cell, geometry, list);
    if (kind == 2) angles(bonds, atoms, cell, geometry, list);
    if (kind == 3) planes(bonds, atoms, cell, list);
}

void refresh_restraint_targets(const atom_list& atoms, const bond_list& bonds, const CELL_TYPE& cell,
                               std::int32_t kind, std::int32_t target_type, restraint_list& list) {
    if (restraint_count(list) == 0) return;
    restraint_list scratch;
    build_restraints_from_structure(bonds, atoms, cell, kind, scratch, target_type);
    for (const RESTRAINT_TYPE& s : scratch) {
        const std::int32_t i = find_restraint(list, s);
        if (i > 0) list(i).target = s.target;
    }
}

}  // namespace zarn
