// Further transforms and queries, contents and formula units from atoms,
// atom lists from arrays, labelling, and bonded symmetry neighbours.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/numeric_routines.h"
#include "base/text_case.h"
#include "crystal/atom_lists.h"
#include "crystal/elements.h"
#include "crystal/fractionm.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

// ---------------------------------------------------------------------------
// Transforms
// ---------------------------------------------------------------------------

ATOM_TYPE transformed_atom_copy(const ATOM_TYPE& atom, const mat3f& m) {
    return atom_transformed(atom, m);
}

vec3 point_to_cartesian(const vec3& point, const CELL_TYPE& cell) {
    return matrix_times_point(cell.cell_orthogonalisation_matrix(), point);
}

void translate_point(vec3& point, const vec3& v) {
    for (std::size_t k = 0; k < 3; ++k) point[k] += v[k];
}

void apply_symmetry_operator_in_place(vec3& point, const SYMOP_TYPE& op) {
    point = apply_symmetry_operator(point, op);
}

void change_cell_of_atoms(atom_list& atoms, const CELL_TYPE& from_cell, const CELL_TYPE& to_cell) {
    atoms_to_cartesian(atoms, from_cell);
    atoms_to_fractional(atoms, to_cell);
}

void rotate_atoms_about_point(atom_list& atoms, std::span<const float> numbers, const CELL_TYPE& cell,
                              std::optional<vec3> point) {
    if (atoms.size() == 0 || numbers.size() < 3) return;
    atoms_to_cartesian(atoms, cell);
    const vec3 c = point ? point_to_cartesian(*point, cell) : centroid(atoms);
    const mat3f r = random_rotation_matrix({numbers[0], numbers[1], numbers[2]});
    for (ATOM_TYPE& a : atoms) {
        const vec3 x = matrix_times_point(r, {a.x - c[0], a.y - c[1], a.z - c[2]});
        a.x = x[0] + c[0], a.y = x[1] + c[1], a.z = x[2] + c[2];
    }
    atoms_to_fractional(atoms, cell);
}

mat3f axis_rotation_matrix(const vec3& u, float angle) {
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    mat3f r{};
    m3(r, 1, 1) = c + t * u[0] * u[0];
    m3(r, 2, 2) = c + t * u[1] * u[1];
    m3(r, 3, 3) = c + t * u[2] * u[2];
    m3(r, 1, 2) = u[0] * u[1] * t + s * u[2];
    m3(r, 1, 3) = u[0] * u[2] * t - s * u[1];
    m3(r, 2, 1) = u[0] * u[1] * t - s * u[2];
    m3(r, 2, 3) = u[1] * u[2] * t + s * u[0];
    m3(r, 3, 1) = u[0] * u[2] * t + s * u[1];
    m3(r, 3, 2) = u[1] * u[2] * t - s * u[0];
    return r;
}

void rotate_atoms_about_axis(atom_list& atoms, const vec3& point, const vec3& direction, float angle,
                             const CELL_TYPE& cell, bool cartesian) {
    const mat3f r = axis_rotation_matrix(direction, angle);
    if (!cartesian) atoms_to_cartesian(atoms, cell);
    for (ATOM_TYPE& a : atoms) {
        const vec3 d{a.x - point[0], a.y - point[1], a.z - point[2]};
        const vec3 x = matrix_times_point(r, d);
        a.x = x[0] + point[0], a.y = x[1] + point[1], a.z = x[2] + point[2];
    }
    if (!cartesian) atoms_to_fractional(atoms, cell);
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

float count_atoms_in_content(const element_list& species, bool no_hydrogen) {
    float s = 0.0f;
    for (const ELEMENT_TYPE& e : species.entries)
        if (!(no_hydrogen && e.atomic_number == 1)) s += e.cell_count;
    return s;
}

void atoms_of_element_index(std::int32_t k, const atom_list& atoms, int_array& positions,
                            std::int32_t& count) {
    count = 0;
    for (const ATOM_TYPE& a : atoms) count += a.element_index == k;
    if (count < 1) return;
    resize_int_array(positions, count);
    std::int32_t j = 0;
    for (std::int32_t i = 1; i <= atoms.size(); ++i)
        if (atoms(i).element_index == k) positions(++j) = i;
}

bool atom_symbol_in_list(const ATOM_TYPE& atom, std::span<const std::string> symbols) {
    const std::string s = atom_element_symbol(atom);
    return std::any_of(symbols.begin(), symbols.end(),
                       [&](const std::string& t) { return equal_nocase_noblanks(s, t); });
}

bool any_atom_with_z_in(const atom_list& atoms, std::span<const std::int32_t> z) {
    return std::any_of(atoms.begin(), atoms.end(), [&](const ATOM_TYPE& a) {
        return std::find(z.begin(), z.end(), atom_atomic_number(a)) != z.end();
    });
}

bool content_has_hydrogen(const element_list& species) {
    return find_element_by_z(species, 1) > 0;
}

std::int32_t count_hydrogen_atoms(const atom_list& atoms) {
    return count_atoms_of_element(atoms, 1);
}

void elements_of_atom_list(const atom_list& atoms, element_list& species) {
    std::vector<int> types;
    for (const ATOM_TYPE& a : atoms) types.push_back(a.element_index);
    elements_from_atom_list(species, types);
}

bool atom_has_coordinate_su(const ATOM_TYPE& atom) {
    return std::fabs(atom.su[0]) > 0.0f || std::fabs(atom.su[1]) > 0.0f || std::fabs(atom.su[2]) > 0.0f;
}

// ---------------------------------------------------------------------------
// Contents and formula units
// ---------------------------------------------------------------------------

void content_counts_from_atoms(const atom_list& atoms, element_list& species, const SPACEG_TYPE& group) {
    for (ELEMENT_TYPE& e : species.entries) e.cell_count = 0.0f;
    const float n = static_cast<float>(group.n_operators);
    for (const ATOM_TYPE& a : atoms) {
        const std::int32_t p = atom_species_index(a);
        // A code beyond the species list is skipped rather than written past it.
        if (p == 0 || p > species.size()) continue;
        species(p).cell_count += n * a.occupancy * a.site_factor;
    }
}

std::int32_t formula_and_z_from_atoms(const atom_list& atoms, std::int32_t n_operations,
                                      element_list* formula) {
    if (formula) formula->release();
    const std::int32_t n = atoms.size();
    if (n == 0) return 1;
    element_list s;
    elements_of_atom_list(atoms, s);
    if (s.empty()) return 1;
    // Atoms that share a partly occupied site form one group.
    std::vector<std::vector<std::int32_t>> groups;
    std::vector<bool> taken(static_cast<std::size_t>(n) + 1, false);
    for (std::int32_t i = 1; i <= n; ++i) {
        if (taken[static_cast<std::size_t>(i)]) continue;
        taken[static_cast<std::size_t>(i)] = true;
        groups.push_back({i});
        if (atoms(i).occupancy >= 1.0f) continue;
        for (std::int32_t j = i + 1; j <= n; ++j)
            if (!taken[static_cast<std::size_t>(j)] &&
                cartesian_distance(atom_position(atoms(i)), atom_position(atoms(j))) < 0.01f) {
                taken[static_cast<std::size_t>(j)] = true;
                groups.back().push_back(j);
            }
    }
    const float nops = static_cast<float>(n_operations);
    std::vector<int> counts;
    for (const ELEMENT_TYPE& e : s.entries) {
        float c = 0.0f;
        for (const auto& g : groups) {
            const ATOM_TYPE& first = atoms(g.front());
            if (first.element_index != e.table_index) continue;
            float occ = 0.0f;
            for (std::int32_t k : g) occ += atoms(k).occupancy;
            c += occ * first.site_factor;
        }
        c *= nops;
        if (near_integer(c, 0.1f)) {
            const int r = static_cast<int>(std::lround(c));
            if (r > 0) counts.push_back(r);
        }
    }
    std::int32_t z = counts.empty() ? 1 : gcd_of_vector(counts);
    if (z < 1) z = 1;
    if (formula) {
        assign_element_list(*formula, s);
        for (ELEMENT_TYPE& e : formula->entries) {
            float c = 0.0f;
            for (const ATOM_TYPE& a : atoms)
                if (a.element_index == e.table_index) c += a.occupancy * a.site_factor;
            e.cell_count = c * nops / static_cast<float>(z);
        }
    }
    return z;
}

// ---------------------------------------------------------------------------
// Atom lists from arrays
// ---------------------------------------------------------------------------

void set_atoms_from_arrays(atom_list& atoms, std::span<const float> positions, const atom_arrays& f) {
    const std::int32_t n = static_cast<std::int32_t>(positions.size() / 3);
    if (n == 0) {
        atoms.release();
        return;
    }
    if (atoms.size() != n) resize_atoms_keeping(atoms, n);
    auto has = [n](std::size_t size, std::size_t per) { return size >= static_cast<std::size_t>(n) * per; };
    for (std::int32_t i = 1; i <= n; ++i) {
        ATOM_TYPE& a = atoms(i);
        const std::size_t k = static_cast<std::size_t>(i - 1);
        a.x = positions[3 * k], a.y = positions[3 * k + 1], a.z = positions[3 * k + 2];
        if (has(f.b.size(), 1)) a.b_iso = f.b[k];
        if (has(f.aniso.size(), 6))
            for (std::size_t c = 0; c < 6; ++c) a.aniso[c] = f.aniso[6 * k + c];
        if (has(f.site.size(), 1)) a.site_factor = f.site[k];
        if (has(f.occupancy.size(), 1)) a.occupancy = f.occupancy[k];
        if (has(f.codes.size(), 1) && f.species) atom_set_element_code(a, f.codes[k], *f.species);
        if (has(f.labels.size(), 1)) a.set_label(f.labels[k]);
        if (has(f.heights.size(), 1)) a.height = f.heights[k];
    }
}

// ---------------------------------------------------------------------------
// Labelling
// ---------------------------------------------------------------------------

void assign_atom_labels(atom_list& atoms, const element_list& species,
                        std::optional<std::span<const std::int32_t>> indices) {
    auto species_of = [&](const ATOM_TYPE& a) {
        const std::int32_t t = atom_species_index(a);
        return t <= species.size() ? t : 0;  // a code beyond the list counts as no species
    };
    auto text_of = [&](std::int32_t t) { return t == 0 ? std::string("Q") : species(t).symbol_text(); };
    if (!indices) {
        std::vector<std::int32_t> counter(static_cast<std::size_t>(species.size()) + 1, 0);
        for (ATOM_TYPE& a : atoms) {
            const std::int32_t t = species_of(a);
            a.set_label(text_of(t) + std::to_string(++counter[static_cast<std::size_t>(t)]));
        }
        return;
    }
    const auto& list = *indices;
    if (list.empty()) return;
    std::int32_t top = 0;
    for (std::int32_t i : list)
        if (i >= 1 && i <= atoms.size()) top = std::max(top, species_of(atoms(i)));
    std::vector<std::int32_t> counter(static_cast<std::size_t>(top) + 1, 0);
    for (std::int32_t i = 1; i <= atoms.size(); ++i) {
        if (std::find(list.begin(), list.end(), i) != list.end()) continue;
        std::string prefix;
        std::int32_t number = 0, status = 0;
        split_label(atoms(i).label, &prefix, number, status);
        if (status != 0) continue;
        if (equal_nocase(prefix, "Q")) {
            counter[0] = std::max(counter[0], number);
            continue;
        }
        for (std::int32_t s = 1; s <= top; ++s)
            if (equal_nocase(prefix, species(s).symbol_text())) {
                counter[static_cast<std::size_t>(s)] = std::max(counter[static_cast<std::size_t>(s)], number);
                break;
            }
    }
    for (std::int32_t i : list) {
        if (i < 1 || i > atoms.size()) continue;
        const std::int32_t t = species_of(atoms(i));
        atoms(i).set_label(text_of(t) + std::to_string(++counter[static_cast<std::size_t>(t)]));
    }
}

void renumber_atom_labels(atom_list& atoms, std::span<const std::int32_t> indices, std::string_view prefix,
                          std::int32_t start, int_array* clashes, std::int32_t* clash_count) {
    std::string p(prefix);
    while (!p.empty() && p.back() == ' ') p.pop_back();
    const bool has_prefix = p.find_first_not_of(' ') != std::string::npos;
    std::vector<std::int32_t> relabelled;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::int32_t o = indices[i];
        if (o < 1 || o > atoms.size() || atom_atomic_number(atoms(o)) < 1) continue;
        std::string head = has_prefix ? p : atom_element_symbol(atoms(o));
        while (!head.empty() && head.back() == ' ') head.pop_back();
        atoms(o).set_label(head + std::to_string(start + static_cast<std::int32_t>(i)));
        relabelled.push_back(o);
    }
    std::vector<std::int32_t> clash;
    for (std::int32_t o : relabelled)
        for (std::int32_t j = 1; j <= atoms.size(); ++j) {
            if (std::find(indices.begin(), indices.end(), j) != indices.end()) continue;
            if (equal_nocase(atoms(j).label, atoms(o).label)) {
                clash.push_back(o);
                break;
            }
        }
    if (clashes && clash_count) {
        *clash_count = static_cast<std::int32_t>(clash.size());
        resize_int_array(*clashes, *clash_count);
        for (std::int32_t k = 1; k <= *clash_count; ++k)
            (*clashes)(k) = clash[static_cast<std::size_t>(k - 1)];
    }
}

// ---------------------------------------------------------------------------
// Bonded symmetry neighbours
// ---------------------------------------------------------------------------

void test_bond_distance(std::int32_t first, std::int32_t second, const vec3& p1, const vec3& p2,
                        std::int32_t z1, std::int32_t z2, float lower_margin, float upper_margin,
                        BOND_TYPE& result, bool fallback) {
    result = BOND_TYPE{};
    result.atom1 = 0;
    float d = -1.0f;
    if (bond_dist_max(1, z1, z2) > 0.0f) {
        d = cartesian_distance(p1, p2);
        for (std::int32_t k = 1; k <= 3; ++k) {
            if (!(bond_dist_max(k, z1, z2) > 0.0f)) break;
            if (bond_dist_min(k, z1, z2) + lower_margin <= d && d <= bond_dist_max(k, z1, z2) + upper_margin)
                result = BOND_TYPE{first, second, d, 0.3f, 1};
        }
    }
    if (fallback && result.atom1 == 0) {
        if (d < 0.0f) d = cartesian_distance(p1, p2);
        const element_list& t = elements_module().element_table;
        auto radius = [&](std::int32_t z) {
            return !t.empty() && z >= t.lower && z <= t.upper() ? t(z).covalent_radius : 0.0f;
        };
        const float r = radius(z1) + radius(z2);
        if (0.82f * r < d && d < 1.18f * r) result = BOND_TYPE{first, second, d, 0.3f, 1};
    }
}

void merge_atoms_under_symmetry(const atom_list& structure, const CELL_TYPE& cell, const SPACEG_TYPE& group,
                                atom_list& tagged, bond_list& tagged_bonds, bool fallback) {
    const std::int32_t ns = structure.size(), nt = tagged.size();
    if (nt == 0 || ns == 0) return;
    const std::int32_t capacity = 8 * nt;
    std::vector<ATOM_TYPE> fresh;
    bond_list new_bonds;
    new_bonds.allocate(0);
    const mat3f& o = cell.cell_orthogonalisation_matrix();
    const mat3f& g = cell.cell_metric_tensor();
    atom_list tagged_cart;
    copy_atoms_transformed(tagged, tagged_cart, o);
    std::vector<std::int32_t> zs(static_cast<std::size_t>(ns) + 1), zt(static_cast<std::size_t>(nt) + 1);
    for (std::int32_t k = 1; k <= ns; ++k) zs[static_cast<std::size_t>(k)] = atom_atomic_number(structure(k));
    for (std::int32_t m = 1; m <= nt; ++m) zt[static_cast<std::size_t>(m)] = atom_atomic_number(tagged(m));
    auto sq = [](const vec3& a, const vec3& b) {
        const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
        return dx * dx + dy * dy + dz * dz;
    };
    for (std::int32_t k = 1; k <= ns; ++k) {
        if (zs[static_cast<std::size_t>(k)] == 0) continue;
        for (int l = 1; l <= group.n_operators; ++l) {
            const vec3 q = apply_symmetry_operator(atom_position(structure(k)),
                                                   group.operators[static_cast<std::size_t>(l - 1)]);
            for (std::int32_t m = 1; m <= nt; ++m) {
                if (zt[static_cast<std::size_t>(m)] == 0) continue;
                const vec3 pm = atom_position(tagged(m));
                std::int32_t s0[3];
                for (int c = 0; c < 3; ++c)
                    s0[c] = static_cast<std::int32_t>(
                        std::lround(pm[static_cast<std::size_t>(c)] - q[static_cast<std::size_t>(c)]));
                for (std::int32_t sa = s0[0] - 1; sa <= s0[0] + 1; ++sa)
                    for (std::int32_t sb = s0[1] - 1; sb <= s0[1] + 1; ++sb)
                        for (std::int32_t sc = s0[2] - 1; sc <= s0[2] + 1; ++sc) {
                            const SYMMETRY_KEY_TYPE key{l, sa, sb, sc};
                            if (find_symmetry_copy(tagged, k, key) > 0) continue;
                            const vec3 cand{q[0] + static_cast<float>(sa), q[1] + static_cast<float>(sb),
                                            q[2] + static_cast<float>(sc)};
                            const vec3 cart = matrix_times_point(o, cand);
                            bool coincident = false;
                            for (std::int32_t t = 1; t <= nt && !coincident; ++t)
                                coincident = tagged(t).source_atom == k &&
                                             sq(atom_position(tagged_cart(t)), cart) < 0.36f;
                            if (coincident) continue;
                            std::int32_t target = 0;
                            bool add = false;
                            for (std::size_t f = 0; f < fresh.size() && target == 0; ++f) {
                                const float d = metric_distance(atom_position(fresh[f]), cand, g);
                                if (fresh[f].source_atom == k && d * d < 0.36f)
                                    target = nt + static_cast<std::int32_t>(f) + 1;
                            }
                            if (target != 0) {
                                if (find_bond(new_bonds, m, target) > 0) continue;
                            } else {
                                target = nt + static_cast<std::int32_t>(fresh.size()) + 1;
                                add = true;
                            }
                            BOND_TYPE bond;
                            test_bond_distance(m, target, atom_position(tagged_cart(m)), cart,
                                               zt[static_cast<std::size_t>(m)],
                                               zs[static_cast<std::size_t>(k)], 0.0f, 0.0f, bond, fallback);
                            if (bond.atom1 == 0) continue;
                            new_bonds.values().push_back(bond);
                            if (add) {
                                ATOM_TYPE a = structure(k);
                                a.x = cand[0], a.y = cand[1], a.z = cand[2];
                                a.source_atom = k;
                                a.symmetry_key = key;
                                fresh.push_back(a);
                            }
                            if (new_bonds.size() >= capacity) goto done;
                        }
            }
        }
    }
done:
    if (new_bonds.size() > 0) {
        std::int32_t count = 0;
        append_atoms(tagged, atom_list(std::move(fresh)), count);
        append_bonds(tagged_bonds, new_bonds);
    }
}

}  // namespace zarn
