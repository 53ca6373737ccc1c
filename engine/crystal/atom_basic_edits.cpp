// Bond length, bond angle and torsion edits of a structure: the smaller part
// of the molecule moves, ring bonds are protected. Positions are fractional
// and used as stored (each molecule is expected to be whole).
#include <algorithm>
#include <cmath>
#include <vector>

#include "crystal/atom_basic_ops.h"
#include "crystal/atom_lists.h"
#include "crystal/molecular_geometry_extra.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {

struct bond_sides {
    std::vector<std::int32_t> first, second;  // atoms of the side of the bond's first / second stored atom
    bool in_ring = false;
};

bond_sides sides_of_bond(std::int32_t k, const bond_list& bonds, const container_array& lists) {
    bond_sides s;
    std::int32_t n1 = 0, n2 = 0;
    split_at_bond(k, bonds, lists, s.first, n1, s.second, n2, s.in_ring);
    s.first.resize(static_cast<std::size_t>(n1));
    s.second.resize(static_cast<std::size_t>(n2));
    return s;
}

bool contains(const std::vector<std::int32_t>& v, std::int32_t a) {
    return std::find(v.begin(), v.end(), a) != v.end();
}

// Ring-safe end group of atom a of the ring bond a-b: its ring-free branches, then a.
std::vector<std::int32_t> end_group(std::int32_t a, std::int32_t b, const bond_list& bonds,
                                    const container_array& lists) {
    std::vector<std::int32_t> group;
    acyclic_branches_of_atom(a, b, bonds, lists, group);
    group.push_back(a);
    return group;
}

// Turns the listed atoms of `atoms` about the line (Cartesian point and unit direction).
void rotate_selected(atom_list& atoms, const std::vector<std::int32_t>& selected, const vec3& point,
                     const vec3& direction, float angle, const CELL_TYPE& cell) {
    atom_list part;
    part.allocate(0);
    for (std::int32_t a : selected) part.values().push_back(atoms(a));
    rotate_atoms_about_line(part, point, direction, angle, cell);
    for (std::size_t i = 0; i < selected.size(); ++i) {
        ATOM_TYPE& target = atoms(selected[i]);
        target.x = part[i].x;
        target.y = part[i].y;
        target.z = part[i].z;
    }
}

vec3 cartesian_of(const ATOM_TYPE& a, const CELL_TYPE& cell) {
    return matrix_times_point(cell.cell_orthogonalisation_matrix(), atom_position(a));
}

}  // namespace

void acyclic_branches_of_atom(std::int32_t a, std::int32_t b, const bond_list& bonds,
                              const container_array& lists, std::vector<std::int32_t>& result) {
    result.clear();
    if (a < 1 || a > lists.size()) return;
    for (std::int32_t q = 1; q <= lists(a).count; ++q) {
        const std::int32_t w = lists(a).list(q);
        if (w == b) continue;
        const std::int32_t k = find_bond(bonds, a, w);
        if (k == 0) continue;
        const bond_sides s = sides_of_bond(k, bonds, lists);
        if (s.in_ring) continue;
        const std::vector<std::int32_t>& side = (bonds(k).atom1 == w) ? s.first : s.second;
        for (std::int32_t x : side)
            if (!contains(result, x)) result.push_back(x);
    }
    std::sort(result.begin(), result.end());
}

void adjust_bond_length(atom_list& atoms, bond_list& bonds, std::int32_t k, float length,
                        const mat3f& metric) {
    if (k < 1 || k > bond_count(bonds)) return;
    container_array lists;
    build_neighbour_lists(atom_count(atoms), bonds, lists);
    const std::int32_t a1 = bonds(k).atom1, a2 = bonds(k).atom2;
    bond_sides s = sides_of_bond(k, bonds, lists);
    const float stored = bonds(k).length;
    if (stored == 0.0f) return;  // no length to scale from
    const float f = (length - stored) / stored;
    const vec3 d{f * (atoms(a1).x - atoms(a2).x), f * (atoms(a1).y - atoms(a2).y),
                 f * (atoms(a1).z - atoms(a2).z)};
    if (s.in_ring) {
        s.first = end_group(a1, a2, bonds, lists);
        s.second = end_group(a2, a1, bonds, lists);
    }
    const bool move_second = s.first.size() >= s.second.size();
    const float sign = move_second ? -1.0f : 1.0f;
    for (std::int32_t a : move_second ? s.second : s.first) {
        atoms(a).x += sign * d[0];
        atoms(a).y += sign * d[1];
        atoms(a).z += sign * d[2];
    }
    const std::int32_t moved = move_second ? a2 : a1;
    update_bond_lengths_at_atom(moved, atoms, bonds, lists(moved), metric);
}

void adjust_bond_angle(std::int32_t k, angle_list& angles, atom_list& atoms, const bond_list& bonds,
                       float angle, const CELL_TYPE& cell) {
    if (k < 1 || k > angle_count(angles)) return;
    BOND_ANGLE_TYPE& record = angles(k);
    const std::int32_t a1 = record.atom1, a2 = record.vertex, a3 = record.atom3;
    const std::int32_t b12 = find_bond(bonds, a1, a2), b23 = find_bond(bonds, a2, a3);
    if (b12 == 0 || b23 == 0) return;
    const float delta = record.angle - angle;
    container_array lists;
    build_neighbour_lists(atom_count(atoms), bonds, lists);
    const bond_sides s12 = sides_of_bond(b12, bonds, lists);
    const bond_sides s23 = sides_of_bond(b23, bonds, lists);
    const std::vector<std::int32_t>& side1 = bonds(b12).atom1 == a1 ? s12.first : s12.second;
    const std::vector<std::int32_t>& side3 = bonds(b23).atom1 == a3 ? s23.first : s23.second;
    const vec3 p1 = cartesian_of(atoms(a1), cell), p2 = cartesian_of(atoms(a2), cell),
               p3 = cartesian_of(atoms(a3), cell);
    const auto normal4 = plane_normal(p1, p2, p3, true);
    const vec3 n{normal4[0], normal4[1], normal4[2]};
    const float turn = delta * DEG_TO_RAD;
    const mat3f& g = cell.cell_metric_tensor();
    if (s12.in_ring && s23.in_ring) {
        rotate_selected(atoms, {a1}, p2, n, turn / 2.0f, cell);
        rotate_selected(atoms, {a3}, p2, n, -turn / 2.0f, cell);
        record.angle = angle;
        update_angles_at_atom(a1, atoms, angles, g);
        update_angles_at_atom(a3, atoms, angles, g);
        return;
    }
    if (s12.in_ring)
        rotate_selected(atoms, side3, p2, n, -turn, cell);
    else if (s23.in_ring)
        rotate_selected(atoms, side1, p2, n, turn, cell);
    else if (side1.size() <= side3.size())
        rotate_selected(atoms, side1, p2, n, turn, cell);
    else
        rotate_selected(atoms, side3, p2, n, -turn, cell);
    update_angles_at_atom(a2, atoms, angles, g);
}

void adjust_torsion_angle(TORSION_TYPE& torsion, atom_list& atoms, const bond_list& bonds, float angle,
                          const CELL_TYPE& cell, bool& success) {
    success = false;
    const std::int32_t a2 = torsion.atoms[1], a3 = torsion.atoms[2];
    const std::int32_t k = find_bond(bonds, a2, a3);
    if (k == 0) return;
    container_array lists;
    build_neighbour_lists(atom_count(atoms), bonds, lists);
    const bond_sides s = sides_of_bond(k, bonds, lists);
    if (s.in_ring) return;
    const std::vector<std::int32_t>& side2 = bonds(k).atom1 == a2 ? s.first : s.second;
    const std::vector<std::int32_t>& side3 = bonds(k).atom1 == a2 ? s.second : s.first;
    const float delta = angle - torsion.angle;
    const vec3 p2 = cartesian_of(atoms(a2), cell), p3 = cartesian_of(atoms(a3), cell);
    const vec3 u = unit_vector(p2, p3);
    if (side3.size() < side2.size())
        rotate_selected(atoms, side3, p2, u, -delta * DEG_TO_RAD, cell);
    else
        rotate_selected(atoms, side2, p2, u, delta * DEG_TO_RAD, cell);
    torsion.angle = wrap_angle_to_180(angle);
    success = true;
}

void rotate_atoms_about_line(atom_list& atoms, const vec3& point, const vec3& direction, float angle,
                             const CELL_TYPE& cell) {
    // The axis rotation of the atom-list library turns clockwise as seen from
    // the tip of the direction, which is the sense wanted here.
    rotate_atoms_about_axis(atoms, point, direction, angle, cell, false);
}

float wrap_angle_to_180(float x) {
    const float r = std::fmod(x, 360.0f);
    if (r > 180.0f) return r - 360.0f;
    if (r < -180.0f) return r + 360.0f;
    return r;
}

}  // namespace zarn
