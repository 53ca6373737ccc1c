#include "directspace/fragments/rotation_axes.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "base/fortran_io.h"
#include "crystal/atom_lists.h"
#include "crystal/crystal_phase.h"
#include "crystal/fragmentmod.h"
#include "crystal/molecular_geometry.h"
#include "crystal/unit_cell.h"
#include "directspace/fragments/fragment_search.h"
#include "directspace/fragments/rotation_centres.h"

namespace zarn {

namespace {

/// The side of end a of bond (a, b): a, then every atom reachable from a without passing b.
std::vector<std::int32_t> bond_side(const container_array& neighbours, std::int32_t a, std::int32_t b) {
    std::vector<std::int32_t> side(static_cast<std::size_t>(std::max(neighbours.size(), 1)) + 1, 0);
    side[0] = a;
    std::int32_t size = 1;
    collect_side_atoms(neighbours, a, b, size, side);
    side.resize(static_cast<std::size_t>(size));
    return side;
}

std::int32_t neighbour_count(const container_array& neighbours, std::int32_t a) {
    return a >= 1 && a <= neighbours.size() ? neighbours(a).count : 0;
}

std::span<const std::int32_t> rotated_span(const ROTATION_TYPE& r) {
    const std::size_t n = static_cast<std::size_t>(std::clamp(r.rotated_count, 0, r.rotated_atoms.size()));
    return {r.rotated_atoms.values().data(), n};
}

bool holds(std::span<const std::int32_t> list, std::int32_t v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

/// Every entry of inner is in outer (an empty inner list always is).
bool all_within(std::span<const std::int32_t> outer, std::span<const std::int32_t> inner) {
    if (inner.size() > outer.size()) return false;
    return std::all_of(inner.begin(), inner.end(), [&](std::int32_t v) { return holds(outer, v); });
}

float angle_into_half_turns(float a) {
    float r = std::fmod(a + 180.0f, 360.0f);
    if (r < 0.0f) r += 360.0f;
    return r - 180.0f;
}

/// The smaller side of the bond and whether the bond may turn: 0 skipped, 1 refined, -1 kept but fixed.
int classify_bond(const container_array& neighbours, const atom_list& atoms, const mat3f& g, std::int32_t a,
                  std::int32_t b, std::vector<std::int32_t>& moving) {
    const std::vector<std::int32_t> side_a = bond_side(neighbours, a, b);
    if (side_a.size() == 1) return 0;
    const std::vector<std::int32_t> side_b = bond_side(neighbours, b, a);
    if (side_b.size() == 1) return 0;
    for (std::size_t k = 1; k < side_a.size(); ++k)
        if (std::find(side_b.begin() + 1, side_b.end(), side_a[k]) != side_b.end()) return 0;  // a ring bond
    const bool b_moves = side_a.size() >= side_b.size();
    const std::vector<std::int32_t>& side = b_moves ? side_b : side_a;
    const std::int32_t pivot = b_moves ? b : a, partner = b_moves ? a : b, next = side[1];
    int verdict = 1;
    if (neighbour_count(neighbours, pivot) == 2) {
        const float angle = metric_angle(atom_position(atoms(partner)), atom_position(atoms(pivot)),
                                         atom_position(atoms(next)), g) *
                            static_cast<float>(RAD_TO_DEG);
        const float d = std::fabs(angle - 180.0f);
        if (d <= 2.0f) return 0;
        if (d <= 7.0f) verdict = -1;
    }
    moving.assign(side.begin() + 1, side.end());
    return verdict;
}

}  // namespace

void find_torsion_axes(const atom_list& atoms, const container_array& neighbours, const bond_list& bonds,
                       const CELL_TYPE& cell, std::int32_t& count, rotation_list& rotations, bool order) {
    rotations.release();
    count = 0;
    const mat3f g = cell.cell_metric_tensor();
    const std::int32_t n = atoms.size();
    for (const BOND_TYPE& bond : bonds) {
        if (bond.atom1 < 1 || bond.atom1 > n || bond.atom2 < 1 || bond.atom2 > n) continue;
        std::vector<std::int32_t> moving;
        const int verdict = classify_bond(neighbours, atoms, g, bond.atom1, bond.atom2, moving);
        if (verdict == 0) continue;
        add_rotation(neighbours, count, rotations, bond.atom1, bond.atom2, moving, atoms, cell, verdict > 0 ? 1 : 0);
    }
    if (order) order_rotations(rotations);
}

void add_rotation(const container_array& neighbours, std::int32_t& count, rotation_list& rotations,
                  std::int32_t axis1, std::int32_t axis2, std::span<const std::int32_t> rotated,
                  const atom_list& atoms, const CELL_TYPE& cell, std::int32_t refined,
                  std::optional<float> half_width) {
    if (rotated.empty()) return;
    // The record goes after the list's last one: a count below the list's
    // length must not cut the records beyond it.
    count = rotation_count(rotations) + 1;
    resize_rotations(rotations, count, true);
    ROTATION_TYPE& r = rotations(count);
    r = ROTATION_TYPE{};
    r.axis_atom1 = axis1;
    r.axis_atom2 = axis2;
    r.rotated_count = static_cast<std::int32_t>(rotated.size());
    r.rotated_atoms.allocate(0);
    r.rotated_atoms.values().assign(rotated.begin(), rotated.end());
    r.refined = refined;
    choose_torsion_atoms(neighbours, r);
    r.torsion_angle = torsion_of_atoms(r, atoms, cell);
    if (half_width && *half_width > 0.0f) {
        set_torsion_range(r, *half_width);
    } else {
        r.range_low = -180.0f;
        r.range_high = 180.0f;
    }
}

void choose_torsion_atoms(const container_array& neighbours, ROTATION_TYPE& r) {
    r.torsion_atoms = {0, r.axis_atom1, r.axis_atom2, 0};
    const std::span<const std::int32_t> moved = rotated_span(r);
    auto first_neighbour = [&](std::int32_t atom, std::int32_t other, int want_rotated) {
        if (atom < 1 || atom > neighbours.size()) return 0;
        const CONTAINER_TYPE& c = neighbours(atom);
        for (std::int32_t k = 1; k <= c.count; ++k) {
            const std::int32_t q = c.list(k);
            if (q == other) continue;
            if (want_rotated < 0 || holds(moved, q) == (want_rotated == 1)) return q;
        }
        return 0;
    };
    const std::int32_t l = first_neighbour(r.axis_atom1, r.axis_atom2, -1);
    if (l == 0) {
        const std::int32_t first = moved.empty() ? 0 : moved[0];
        r.torsion_atoms[0] = r.torsion_atoms[3] = first;
        return;
    }
    r.torsion_atoms[0] = l;
    r.torsion_atoms[3] = first_neighbour(r.axis_atom2, r.axis_atom1, holds(moved, l) ? 0 : 1);
}

float torsion_of_atoms(const ROTATION_TYPE& r, const atom_list& atoms, const CELL_TYPE& cell) {
    std::array<vec3, 4> p{};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::int32_t i = r.torsion_atoms[k];
        if (i < 1 || i > atoms.size()) return 0.0f;
        p[k] = matrix_times_point(cell.cell_orthogonalisation_matrix(), atom_position(atoms(i)));
    }
    return cartesian_torsion(p[0], p[1], p[2], p[3]);
}

void set_torsion_from_atoms(const std::array<std::int32_t, 4>& torsion, const atom_list& atoms,
                            const CELL_TYPE& cell, ROTATION_TYPE& r) {
    if (r.axis_atom1 == torsion[1])
        r.torsion_atoms = torsion;
    else if (r.axis_atom1 == torsion[2])
        r.torsion_atoms = {torsion[3], torsion[2], torsion[1], torsion[0]};
    r.range_kind = 1;
    r.range_low = -180.0f;
    r.range_high = 180.0f;
    r.torsion_angle = torsion_of_atoms(r, atoms, cell);
}

void set_torsion_range(ROTATION_TYPE& r, float w) {
    if (w <= 0.0f) {
        r.range_low = -180.0f;
        r.range_high = 180.0f;
        return;
    }
    const float t = r.torsion_angle;
    r.range_low = t - w;
    r.range_high = t + w;
    if (r.range_kind == 2) {
        const float rest = std::fabs(std::fmod(t, 180.0f));
        if (rest <= 30.0f || std::fabs(rest - 180.0f) <= 30.0f) {
            r.range_kind = 4;
            r.range2_low = angle_into_half_turns(r.range_low + 180.0f);
            r.range2_high = angle_into_half_turns(r.range_high + 180.0f);
        } else {
            r.range2_low = -r.range_low;
            r.range2_high = -r.range_high;
        }
    } else if (r.range_kind == 3) {
        r.range2_low = r.range_low + 120.0f;
        r.range2_high = r.range_high + 120.0f;
        r.range3_low = r.range_low - 120.0f;
        r.range3_high = r.range_high - 120.0f;
    }
}

void order_rotations(rotation_list& rotations) {
    const std::int32_t n = rotation_count(rotations);
    if (n == 0) return;
    std::vector<bool> done(static_cast<std::size_t>(n), false);
    std::vector<std::vector<std::int32_t>> groups(static_cast<std::size_t>(n));
    for (std::int32_t f = 1; f <= n; ++f) {
        if (done[static_cast<std::size_t>(f - 1)]) continue;
        const std::span<const std::int32_t> outer = rotated_span(rotations(f));
        std::vector<std::pair<std::int32_t, std::int32_t>> inner;  // score, record
        for (std::int32_t i = 1; i <= n; ++i) {
            if (i == f || !all_within(outer, rotated_span(rotations(i)))) continue;
            auto position = [&](std::int32_t atom) {
                const auto it = std::find(outer.begin(), outer.end(), atom);
                return it == outer.end() ? 0 : static_cast<std::int32_t>(it - outer.begin()) + 1;
            };
            inner.emplace_back(position(rotations(i).axis_atom1) + position(rotations(i).axis_atom2), i);
        }
        std::stable_sort(inner.begin(), inner.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        std::vector<std::int32_t>& group = groups[static_cast<std::size_t>(f - 1)];
        group.push_back(f);
        for (const auto& [score, i] : inner) {
            done[static_cast<std::size_t>(i - 1)] = true;
            group.push_back(i);
        }
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].empty()) continue;
        for (std::size_t j = 0; j < groups.size(); ++j)
            if (j != i && !groups[j].empty() && all_within(groups[j], groups[i])) {
                groups[i].clear();
                break;
            }
    }
    std::vector<std::size_t> by_size(groups.size());
    std::iota(by_size.begin(), by_size.end(), 0);
    std::stable_sort(by_size.begin(), by_size.end(),
                     [&](std::size_t x, std::size_t y) { return groups[x].size() > groups[y].size(); });
    std::vector<ROTATION_TYPE> ordered;
    std::vector<bool> taken(static_cast<std::size_t>(n), false);
    for (std::size_t g : by_size)
        for (std::int32_t i : groups[g])
            if (!taken[static_cast<std::size_t>(i - 1)]) {
                taken[static_cast<std::size_t>(i - 1)] = true;
                ordered.push_back(rotations(i));
            }
    // Sets that are neither disjoint nor nested (hand-made lists) keep every record.
    for (std::int32_t i = 1; i <= n; ++i)
        if (!taken[static_cast<std::size_t>(i - 1)]) ordered.push_back(rotations(i));
    rotations.values() = std::move(ordered);
}

std::int32_t count_nested_rotations(const rotation_list& rotations) {
    std::int32_t total = 0;
    for (std::int32_t j = 1; j <= rotation_count(rotations); ++j) {
        if (rotations(j).refined <= 0) continue;
        for (std::int32_t k = 1; k <= rotation_count(rotations); ++k)
            if (k != j && rotations(k).refined > 0 && all_within(rotated_span(rotations(j)), rotated_span(rotations(k))))
                ++total;
    }
    return total;
}

std::int32_t find_rotation_by_axis(const rotation_list& rotations, std::int32_t a, std::int32_t b) {
    for (std::int32_t i = 1; i <= rotation_count(rotations); ++i) {
        const ROTATION_TYPE& r = rotations(i);
        if ((r.axis_atom1 == a && r.axis_atom2 == b) || (r.axis_atom1 == b && r.axis_atom2 == a)) return i;
    }
    return 0;
}

std::vector<std::int32_t> rotations_inside(const rotation_list& rotations, std::int32_t j) {
    std::vector<std::int32_t> result;
    if (j < 1 || j > rotation_count(rotations)) return result;
    for (std::int32_t i = 1; i <= rotation_count(rotations); ++i)
        if (i != j && all_within(rotated_span(rotations(j)), rotated_span(rotations(i)))) result.push_back(i);
    return result;
}

void fill_rotated_atoms(const container_array& neighbours, rotation_list& rotations, std::int32_t) {
    for (ROTATION_TYPE& r : rotations) {
        if (r.rotated_count != 0) continue;
        const std::vector<std::int32_t> a = bond_side(neighbours, r.axis_atom1, r.axis_atom2);
        const std::vector<std::int32_t> b = bond_side(neighbours, r.axis_atom2, r.axis_atom1);
        const std::vector<std::int32_t>& side = a.size() >= b.size() ? b : a;
        r.rotated_atoms.release();
        r.rotated_atoms.allocate(0);
        r.rotated_atoms.values().assign(side.begin() + 1, side.end());
        r.rotated_count = r.rotated_atoms.size();
    }
}

void sort_rotations_by_size(rotation_list& rotations) {
    std::stable_sort(rotations.values().begin(), rotations.values().end(),
                     [](const ROTATION_TYPE& x, const ROTATION_TYPE& y) { return x.rotated_count < y.rotated_count; });
}

void print_rotations(const atom_list& atoms, const rotation_list& rotations, int unit, std::int32_t header) {
    if (rotation_count(rotations) == 0) return;
    const std::string rule = "  " + std::string(80, '-');
    if (header > 0) {
        fio::write_line(unit, "");
        fio::write_line(unit, rule);
        fio::write_line(unit, std::string(15, ' ') + "List of Internal DOFs");
        fio::write_line(unit, "");
        fio::write_line(unit, "     n.   refined             axis                             rotated atoms");
        fio::write_line(unit, rule);
    }
    auto atom_text = [&](std::int32_t i) {
        const std::string label = i >= 1 && i <= atoms.size() ? atoms(i).label : std::string();
        return label_with_index(label, i);
    };
    for (std::int32_t n = 1; n <= rotation_count(rotations); ++n) {
        const ROTATION_TYPE& r = rotations(n);
        const auto& t = r.torsion_atoms;
        std::string axis = atom_text(t[0]) + ":" + atom_text(t[1]) + "-" + atom_text(t[2]) + ":" + atom_text(t[3]);
        if (axis.size() > 100) axis.resize(100);
        fio::write_line(unit, fio::format("(1X,I5,6X,A,6X,A,T52,A)",
                                          {n, std::string(r.refined >= 1 ? "Y" : "N"), axis,
                                           clipped_label_list(rotated_span(r), atoms)}));
    }
}

void phase_fragment_search(CRYSTAL_PHASE_T& phase) {
    std::int32_t count = 0;
    find_fragments_from_neighbours(phase.atoms, phase.cell, &phase.bonds, phase.neighbours, count, phase.fragments);
    choose_centre_atoms(phase.fragments, phase.neighbours);
}

void phase_torsion_axis_search(CRYSTAL_PHASE_T& phase) {
    std::int32_t count = 0;
    find_torsion_axes(phase.atoms, phase.neighbours, phase.bonds, phase.cell, count, phase.rotations, true);
}

}  // namespace zarn
