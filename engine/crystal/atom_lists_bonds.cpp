// Bonds from distance windows, their clean-up by bond angles, symmetry
// copies and site factors from symmetry-equivalent positions.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fortran_io.h"
#include "crystal/atom_lists.h"
#include "crystal/elements.h"
#include "crystal/site_symmetry.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {

/// Covalent radius of element Z: the element table's entry at position Z.
float radius_of_z(std::int32_t z) {
    const element_list& t = elements_module().element_table;
    return !t.empty() && z >= t.lower && z <= t.upper() ? t(z).covalent_radius : 0.0f;
}

/// The pair test of the bond searches: the standard windows (widened by the
/// tolerances), then optionally the covalent-radius sum. d < 0 on return when
/// the pair is not bonded.
float bonded_distance(const ATOM_TYPE& ai, const ATOM_TYPE& aj, std::int32_t zi, std::int32_t zj, float lo,
                      float hi, bool use_radii) {
    float d = -1.0f;
    if (bond_dist_max(1, zi, zj) > 0.0f) {
        d = cartesian_distance(atom_position(ai), atom_position(aj));
        for (std::int32_t k = 1; k <= 3; ++k) {
            if (!(bond_dist_max(k, zi, zj) > 0.0f)) break;
            if (bond_dist_min(k, zi, zj) + lo <= d && d <= bond_dist_max(k, zi, zj) + hi) return d;
        }
    }
    if (use_radii) {
        if (d < 0.0f) d = cartesian_distance(atom_position(ai), atom_position(aj));
        const float s = radius_of_z(zi) + radius_of_z(zj);
        if (0.82f * s < d && d < 1.18f * s) return d;
    }
    return -1.0f;
}

BOND_TYPE new_bond(std::int32_t i, std::int32_t j, float d) {
    return BOND_TYPE{i, j, d, 0.3f, 1};
}
}  // namespace

// ---------------------------------------------------------------------------
// Bond detection
// ---------------------------------------------------------------------------

void find_bonds_by_distance(const atom_list& atoms, const CELL_TYPE& cell, bond_list& bonds,
                            const bond_search_options& o) {
    const std::int32_t n = atoms.size();
    if (n < 2) return;
    std::vector<std::int32_t> z(static_cast<std::size_t>(n) + 1, 0);
    for (std::int32_t i = 1; i <= n; ++i) z[static_cast<std::size_t>(i)] = atom_atomic_number(atoms(i));
    std::vector<BOND_TYPE> found;
    auto test = [&](std::int32_t i, std::int32_t j) {
        if (z[static_cast<std::size_t>(i)] == 0 || z[static_cast<std::size_t>(j)] == 0) return;
        const float d = bonded_distance(atoms(i), atoms(j), z[static_cast<std::size_t>(i)],
                                        z[static_cast<std::size_t>(j)], o.lower_tolerance, o.upper_tolerance,
                                        o.use_radii);
        if (d >= 0.0f) found.push_back(new_bond(i, j, d));
    };
    const auto& sel = o.selection;
    auto in_selection = [&](std::int32_t m, std::size_t upto) {
        return std::find(sel.begin(), sel.begin() + static_cast<std::ptrdiff_t>(upto), m) !=
               sel.begin() + static_cast<std::ptrdiff_t>(upto);
    };
    if (!o.has_selection) {
        for (std::int32_t i = 1; i < n; ++i)
            for (std::int32_t j = i + 1; j <= n; ++j) test(i, j);
    } else if (o.mode == 1 || o.mode == 2) {
        for (std::size_t p = 0; p < sel.size(); ++p) {
            const std::int32_t a = sel[p];
            if (a < 1 || a > n || z[static_cast<std::size_t>(a)] == 0) continue;
            for (std::int32_t m = 1; m <= n; ++m) {
                if (o.mode == 1 ? in_selection(m, p + 1) : in_selection(m, sel.size())) continue;
                test(a, m);
            }
        }
    } else if (o.mode == 3) {
        auto group = [&](std::int32_t i) {
            return static_cast<std::size_t>(i) <= sel.size() ? sel[static_cast<std::size_t>(i - 1)] : 0;
        };
        for (std::int32_t i = 1; i < n; ++i)
            for (std::int32_t j = i + 1; j <= n; ++j)
                if (group(i) < 1 || group(j) < 1 || group(i) == group(j)) test(i, j);
    }
    if (found.empty())
        bonds.release();
    else
        bonds = bond_list(std::move(found));
    if (bonds.size() > 0 && o.check_angles) prune_bonds_by_angle(atoms, cell, bonds, o.angle_limit, o.unit);
}

void find_bonds_between_lists(const atom_list& first, const atom_list& second, bond_list& bonds,
                              bool use_radii) {
    if (first.size() == 0 || second.size() == 0) return;
    std::vector<BOND_TYPE> found;
    for (std::int32_t i = 1; i <= first.size(); ++i) {
        const std::int32_t zi = atom_atomic_number(first(i));
        if (zi == 0) continue;
        for (std::int32_t j = 1; j <= second.size(); ++j) {
            const std::int32_t zj = atom_atomic_number(second(j));
            if (zj == 0) continue;
            const float d = bonded_distance(first(i), second(j), zi, zj, 0.0f, 0.0f, use_radii);
            if (d >= 0.0f) found.push_back(new_bond(i, j, d));
        }
    }
    if (found.empty())
        bonds.release();
    else
        bonds = bond_list(std::move(found));
}

void bond_kind_of_atom_pair(const ATOM_TYPE& atom1, const ATOM_TYPE& atom2, std::int32_t* kind,
                            float* standard_length, float* deviation) {
    const std::int32_t z1 = atom_atomic_number(atom1), z2 = atom_atomic_number(atom2);
    const float d = cartesian_distance(atom_position(atom1), atom_position(atom2));
    std::int32_t k = 0;
    float standard = 0.0f, dev = 0.0f;
    match_bond_kind(z1, z2, d, k, standard, &dev);
    if (kind) *kind = k;
    if (deviation) *deviation = dev;
    if (standard_length) *standard_length = k >= 1 ? standard : radius_of_z(z1) + radius_of_z(z2);
}

float expected_bond_distance_of_atoms(const ATOM_TYPE& atom1, const ATOM_TYPE& atom2) {
    return expected_bond_distance(atom_atomic_number(atom1), atom_atomic_number(atom2));
}

// ---------------------------------------------------------------------------
// Clean-up by bond angles
// ---------------------------------------------------------------------------

void report_deleted_bond(std::int32_t first_atom, std::int32_t second_atom, const BOND_ANGLE_TYPE& entry,
                         int unit, const atom_list& atoms) {
    auto label = [&](std::int32_t p) {
        return p >= 1 && p <= atoms.size() ? atom_label_text(atoms(p)) : std::string();
    };
    const std::string text = "Bond " + label(first_atom) + "-" + label(second_atom) +
                             " was deleted because the angle " + label(std::abs(entry.atom1)) + "-" +
                             label(entry.vertex) + "-" + label(entry.atom3) + " is ";
    fio::write_line(unit, fio::format("(2X,A,F0.2)", {text, entry.angle}));
}

void prune_bonds_by_angle(const atom_list& atoms, const CELL_TYPE& cell, bond_list& bonds, float angle_limit,
                          int unit) {
    angle_list angles;
    build_angle_list(bonds, atoms, cell.cell_metric_tensor(), angles, {-1.0f, angle_limit}, true);
    if (unit >= 1) {
        std::vector<std::string> labels;
        for (const ATOM_TYPE& a : atoms) labels.push_back(a.label);
        print_connectivity_table(labels, nullptr, nullptr, &angles, unit);
    }
    static constexpr std::int32_t non_metals[] = {1, 2, 6, 7, 8, 9, 10, 15, 16, 17, 18, 35, 36, 53, 54, 86};
    auto is_non_metal = [](std::int32_t z) {
        return std::find(std::begin(non_metals), std::end(non_metals), z) != std::end(non_metals);
    };
    auto z_of = [&](std::int32_t p) { return atom_atomic_number(atoms(std::abs(p))); };
    // An entry is disabled by negating its first atom, so that its atoms stay known for the report.
    auto live = [](const BOND_ANGLE_TYPE& e) { return e.atom1 > 0; };
    auto disable = [](BOND_ANGLE_TYPE& e) { e.atom1 = -std::abs(e.atom1); };
    if (angle_limit > 30.0f) {
        for (BOND_ANGLE_TYPE& e : angles)
            for (std::int32_t p : {e.atom1, e.vertex, e.atom3})
                if (!is_non_metal(z_of(p))) {
                    if (e.angle > 30.0f) disable(e);
                    break;
                }
    }
    if (angle_count(angles) == 0) return;
    if (unit >= 1) fio::write_line(6, "");
    auto remove = [&](std::int32_t p, std::int32_t q, const BOND_ANGLE_TYPE& e) {
        if (find_bond(bonds, p, q) == 0) return;
        delete_bond_between(bonds, p, q);
        if (unit >= 1) report_deleted_bond(p, q, e, unit, atoms);
    };
    // Pass 1: two partly occupied sites superposed on one neighbour.
    const bool partial =
        std::any_of(atoms.begin(), atoms.end(), [](const ATOM_TYPE& a) { return a.occupancy != 1.0f; });
    if (partial) {
        for (BOND_ANGLE_TYPE& e : angles) {
            if (!live(e) || e.angle > 0.05f) continue;
            const std::int32_t a = e.atom1, b = e.vertex, c = e.atom3;
            const float oa = atoms(a).occupancy, ob = atoms(b).occupancy, oc = atoms(c).occupancy;
            if (!(ob != 1.0f || oc != 1.0f)) continue;
            std::int32_t p = b, q = c;
            if (oa > oc)
                p = b, q = c;
            else if (oa < oc)
                p = a, q = b;
            else if (a < c)
                p = b, q = c;
            else
                p = a, q = b;
            int_array legs;
            std::int32_t nl = 0;
            angles_of_bond(angles, p, q, legs, nl);
            const BOND_ANGLE_TYPE report = e;
            remove(p, q, report);
            for (std::int32_t k = 1; k <= nl; ++k) disable(angles(legs(k)));
        }
    }
    // Pass 2: a bond that is a leg of two small angles.
    for (std::int32_t i = 1; i < angles.size(); ++i) {
        BOND_ANGLE_TYPE& e = angles(i);
        if (!live(e)) continue;
        bool first_leg = false, second_leg = false;
        auto same = [](std::int32_t p, std::int32_t q, std::int32_t r, std::int32_t s) {
            return (p == r && q == s) || (p == s && q == r);
        };
        for (std::int32_t j = i + 1; j <= angles.size(); ++j) {
            BOND_ANGLE_TYPE& f = angles(j);
            if (!live(f)) continue;
            if (same(f.atom1, f.vertex, e.atom1, e.vertex)) {
                first_leg = true;
                disable(f);
            } else if (same(f.vertex, f.atom3, e.vertex, e.atom3)) {
                second_leg = true;
                disable(f);
            }
        }
        if (first_leg) remove(e.atom1, e.vertex, e);
        if (second_leg) remove(e.vertex, e.atom3, e);
        if (first_leg || second_leg) disable(e);
    }
    // Pass 3: the remaining small angles lose the bond to the less bonded end.
    for (const BOND_ANGLE_TYPE& e : angles) {
        if (!live(e)) continue;
        const std::int32_t a = e.atom1, b = e.vertex, c = e.atom3;
        const std::int32_t na = count_bonds_of_atom(bonds, a), nc = count_bonds_of_atom(bonds, c);
        if (nc < na) {
            remove(b, c, e);
        } else if (na < nc) {
            remove(b, a, e);
        } else {
            std::int32_t kind = 0;
            float standard = 0.0f, dev_ab = 0.0f, dev_cb = 0.0f;
            match_bond_kind(z_of(a), z_of(b),
                            cartesian_distance(atom_position(atoms(a)), atom_position(atoms(b))), kind,
                            standard, &dev_ab);
            match_bond_kind(z_of(c), z_of(b),
                            cartesian_distance(atom_position(atoms(c)), atom_position(atoms(b))), kind,
                            standard, &dev_cb);
            if (dev_ab > dev_cb)
                remove(b, a, e);
            else
                remove(b, c, e);
        }
    }
}

void count_bad_coordination_angles(std::int32_t central_atom, std::span<const std::int32_t> neighbours,
                                   const atom_list& atoms, const CELL_TYPE& cell, std::int32_t& count) {
    count = 0;
    const std::size_t n = neighbours.size();
    if (n < 2) return;
    bond_list temp;
    temp.allocate(static_cast<std::int32_t>(n));
    for (std::size_t i = 0; i < n; ++i) temp[i] = BOND_TYPE{central_atom, neighbours[i], 0.0f, 0.3f, 1};
    angle_list angles;
    build_angle_list(temp, atoms, cell.cell_metric_tensor(), angles, {}, true);
    for (const BOND_ANGLE_TYPE& e : angles) {
        const float a = e.angle;
        bool bad = false;
        if (n == 2)
            bad = a < 55.0f;
        else if (n == 3)
            bad = a < 100.0f || a > 140.0f;
        else if (n == 4)
            bad = a < 60.0f || a > 150.0f;
        else
            bad = a < 50.0f;
        if (bad) ++count;
    }
}

// ---------------------------------------------------------------------------
// Symmetry copies
// ---------------------------------------------------------------------------

void transform_aniso_by_symmetry(atom_list& atoms, const SPACEG_TYPE& group) {
    for (ATOM_TYPE& a : atoms) {
        if (!(a.aniso[0] > 0.0f)) continue;
        const std::int32_t k = a.symmetry_key.operation;
        if (k < 1 || k > group.n_operators) continue;
        const auto& r = group.operators[static_cast<std::size_t>(k - 1)].rotation;
        const mat3f b = atom_aniso_matrix(a);
        mat3f out{};
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) {
                float s = 0.0f;
                for (int p = 1; p <= 3; ++p)
                    for (int q = 1; q <= 3; ++q)
                        s += static_cast<float>(
                                 r[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(p - 1)]) *
                             m3(b, p, q) *
                             static_cast<float>(
                                 r[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(q - 1)]);
                m3(out, i, j) = s;
            }
        atom_set_aniso_matrix(a, out);
    }
}

std::int32_t find_symmetry_copy(const atom_list& atoms, std::int32_t source, const SYMMETRY_KEY_TYPE& key) {
    for (std::int32_t i = 1; i <= atoms.size(); ++i)
        if (atoms(i).source_atom == source && equal_atom_keys(atoms(i).symmetry_key, key)) return i;
    return 0;
}

std::int32_t find_symmetry_copy_near(const atom_list& atoms, const vec3& point, std::int32_t source,
                                     const SYMMETRY_KEY_TYPE& key, const mat3f& g) {
    for (std::int32_t i = 1; i <= atoms.size(); ++i) {
        const ATOM_TYPE& a = atoms(i);
        if (a.source_atom != source) continue;
        if (equal_atom_keys(a.symmetry_key, key)) return i;
        if (a.site_factor < 1.0f) {
            const float d = metric_distance(atom_position(a), point, g);
            if (d * d < 0.36f) return i;
        }
    }
    return 0;
}

bool any_symmetry_copy_present(const atom_list& atoms, const SYMMETRY_KEY_TYPE& key,
                               std::span<const std::int32_t> sources) {
    for (std::int32_t s : sources)
        for (const ATOM_TYPE& a : atoms)
            if (a.source_atom == s && equal_atom_keys(a.symmetry_key, key)) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Site factors from symmetry-equivalent positions
// ---------------------------------------------------------------------------

namespace {
std::vector<vec3> images_of(const vec3& p, const SPACEG_TYPE& group) {
    std::vector<vec3> e;
    for (int k = 0; k < group.n_operators; ++k)
        e.push_back(apply_symmetry_operator(p, group.operators[static_cast<std::size_t>(k)]));
    return e;
}
}  // namespace

void set_site_multiplicities(atom_list& atoms, const SPACEG_TYPE& group, const CELL_TYPE& cell, bool move,
                             float tolerance) {
    const int family = crystal_family_of_lattice_system(spg_lattice_system(group, cell.cell_parameters()));
    for (ATOM_TYPE& a : atoms) {
        ATOM_TYPE out = a;
        site_codes_type codes{};
        find_site_symmetry(a, out, codes, group, family, cell.cell_metric_tensor(), 1, nullptr, nullptr,
                           nullptr, &tolerance);
        a.site_factor = out.site_factor;
        if (move) a.x = out.x, a.y = out.y, a.z = out.z;
    }
}

void set_site_factors_from_equivalents(atom_list& atoms, const SPACEG_TYPE& group, const mat3f& g,
                                       float tolerance) {
    const int nops = group.n_operators;
    if (nops < 1) return;  // no operators: the site factors are left as they are
    for (ATOM_TYPE& a : atoms) {
        const std::vector<vec3> e = images_of(atom_position(a), group);
        std::vector<bool> kept(e.size(), true);
        for (std::size_t j = 0; j < e.size(); ++j) {
            if (!kept[j]) continue;
            for (std::size_t k = j + 1; k < e.size(); ++k)
                if (kept[k] && min_image_distance(e[j], e[k], g) <= tolerance) kept[k] = false;
        }
        a.site_factor =
            static_cast<float>(std::count(kept.begin(), kept.end(), true)) / static_cast<float>(nops);
    }
}

void set_overlap_site_factors(atom_list& atoms, const SPACEG_TYPE& group, const mat3f& g, float tolerance) {
    for (ATOM_TYPE& a : atoms) a.site_factor = 1.0f;
    const std::int32_t n = atoms.size();
    for (std::int32_t r = 1; r <= n; ++r) {
        const std::vector<vec3> e = images_of(atom_position(atoms(r)), group);
        for (std::int32_t d = r; d <= n; ++d) {
            if (atoms(d).element_code != atoms(r).element_code) continue;
            for (std::size_t k = (d == r ? 1 : 0); k < e.size(); ++k) {
                const float delta = min_image_distance(atom_position(atoms(d)), e[k], g);
                if (delta < tolerance) {
                    atoms(r).site_factor += tolerance - delta;
                    if (d != r) atoms(d).site_factor += tolerance - delta;
                }
            }
        }
    }
    for (ATOM_TYPE& a : atoms) a.site_factor = 1.0f / a.site_factor;
}

void symmetry_equivalents_of_atoms(const atom_list& atoms, const SPACEG_TYPE& group,
                                   real_array_3d& equivalents, std::span<const std::int32_t> selection) {
    const std::int32_t n = atoms.size(), nops = group.n_operators;
    if (!equivalents.has_bounds({1, 1, 1}, {n, 3, nops}))
        resize_real_array_3d(equivalents, {1, 1, 1}, {n, 3, nops});
    auto fill = [&](std::int32_t i) {
        if (i < 1 || i > n) return;
        const std::vector<vec3> e = images_of(atom_position(atoms(i)), group);
        for (std::int32_t k = 1; k <= nops; ++k)
            for (std::int32_t c = 1; c <= 3; ++c)
                equivalents(i, c, k) = e[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(c - 1)];
    };
    if (selection.empty())
        for (std::int32_t i = 1; i <= n; ++i) fill(i);
    else
        for (std::int32_t i : selection) fill(i);
}

}  // namespace zarn
