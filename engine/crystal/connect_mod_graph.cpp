// Neighbour lists, reachability, bond-angle and torsion lists, ring search
// and the connectivity listing.
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "base/fortran_io.h"
#include "base/text_fields.h"
#include "crystal/connect_mod.h"
#include "crystal/molecular_geometry.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {

std::int32_t& entry_at(CONTAINER_TYPE& c, std::int32_t k) {
    return c.list(k);
}

/// Negates, in the list of atom `owner`, every used entry equal to v; returns their positions.
std::vector<std::int32_t> negate_entries(container_array& lists, std::int32_t owner, std::int32_t v) {
    std::vector<std::int32_t> where;
    if (owner < 1 || owner > lists.size()) return where;
    CONTAINER_TYPE& c = lists(owner);
    for (std::int32_t k = 1; k <= c.count; ++k)
        if (entry_at(c, k) == v) {
            entry_at(c, k) = -v;
            where.push_back(k);
        }
    return where;
}
void restore_entries(container_array& lists, std::int32_t owner, const std::vector<std::int32_t>& where) {
    for (std::int32_t k : where) {
        std::int32_t& e = entry_at(lists(owner), k);
        e = std::abs(e);
    }
}
}  // namespace

// ---------------------------------------------------------------------------
// Neighbour lists
// ---------------------------------------------------------------------------

void build_neighbour_lists(std::int32_t n, const bond_list& bonds, container_array& lists) {
    for (CONTAINER_TYPE& c : lists) c.list.release();
    resize_container_array(lists, n);
    for (std::int32_t i = 1; i <= lists.size(); ++i) {
        std::vector<std::int32_t> partners;
        for (const BOND_TYPE& b : bonds) {
            if (b.atom1 == i)
                partners.push_back(b.atom2);
            else if (b.atom2 == i)
                partners.push_back(b.atom1);
        }
        CONTAINER_TYPE& c = lists(i);
        c.count = static_cast<std::int32_t>(partners.size());
        if (c.count > 0)
            c.list = int_array(std::move(partners));
        else
            c.list.release();
    }
}

void bonds_from_neighbour_lists(const container_array& lists, const atom_list& atoms, const mat3f& metric,
                                bond_list& bonds, std::int32_t& nb, std::optional<std::int32_t> capacity) {
    std::int32_t total = 0;
    for (const CONTAINER_TYPE& c : lists) total += std::max(c.count, 0);
    const std::int32_t size = capacity ? *capacity : total / 2;
    reset_bond_list(bonds, size);
    // Pairs already made, as a set of (lower, upper) keys instead of an m x m table.
    std::set<std::pair<std::int32_t, std::int32_t>> made;
    nb = 0;
    for (std::int32_t i = 1; i <= lists.size(); ++i) {
        const CONTAINER_TYPE& c = lists(i);
        for (std::int32_t k = 1; k <= c.count; ++k) {
            const std::int32_t l = c.list(k);
            if (!made.insert({std::min(i, l), std::max(i, l)}).second) continue;
            if (nb >= bonds.size()) resize_bond_list_keep(bonds, nb + 1);
            BOND_TYPE& b = bonds(++nb);
            b = BOND_TYPE{};
            b.atom1 = i;
            b.atom2 = l;
            b.aux = 0.03f;
            b.length = atom_pair_distance(atoms, i, l, metric);
        }
    }
    if (capacity) resize_bond_list_keep(bonds, nb);
}

void update_bond_lengths(const atom_list& atoms, bond_list& bonds, const mat3f& metric) {
    for (BOND_TYPE& b : bonds) b.length = atom_pair_distance(atoms, b.atom1, b.atom2, metric);
}

void sort_bonds_by_atoms(const atom_list& atoms, bond_list& bonds) {
    const std::int32_t n = atoms.size();
    if (n == 0 || bonds.size() == 0) return;
    const bool by_source = atoms(1).source_atom >= 1;
    auto key = [&](const BOND_TYPE& b) -> std::int64_t {
        if (by_source) return std::int64_t{n} * atoms(b.atom1).source_atom + atoms(b.atom2).source_atom;
        return std::int64_t{n} * b.atom1 + b.atom2;
    };
    std::stable_sort(bonds.begin(), bonds.end(),
                     [&](const BOND_TYPE& x, const BOND_TYPE& y) { return key(x) < key(y); });
}

bool is_bonded_chain(std::span<const std::int32_t> a, const bond_list& bonds) {
    if (bonds.size() == 0 || a.size() < 4) return false;
    return find_bond(bonds, a[0], a[1]) > 0 && find_bond(bonds, a[1], a[2]) > 0 &&
           find_bond(bonds, a[2], a[3]) > 0;
}

void neighbour_lists_from_pairs(std::int32_t n, std::span<const std::int32_t> packed,
                                container_array& lists) {
    lists.release();
    lists.allocate(std::max(n, 0));
    if (packed.empty()) return;
    const std::int32_t p =
        std::min<std::int32_t>(std::max(packed[0], 0), static_cast<std::int32_t>((packed.size() - 1) / 3));
    auto pair = [&](std::int32_t k, int w) { return packed[static_cast<std::size_t>(3 * k - 2 + w)]; };
    auto valid = [&](std::int32_t a) { return a >= 1 && a <= n; };
    for (std::int32_t k = 1; k <= p; ++k) {
        if (pair(k, 2) < 0 || !valid(pair(k, 0)) || !valid(pair(k, 1))) continue;
        container_append(lists(pair(k, 0)), pair(k, 1));
        container_append(lists(pair(k, 1)), pair(k, 0));
    }
    // Each list exactly full, as the pair count sizes it.
    for (CONTAINER_TYPE& c : lists) {
        if (c.count > 0)
            resize_int_array_keep(c.list, c.count);
        else
            c.list.release();
    }
}

void add_bonds_to_adjacency(container_array& lists, const bond_list& bonds) {
    std::int32_t m = 0;
    for (const BOND_TYPE& b : bonds) m = std::max({m, b.atom1, b.atom2});
    if (lists.size() < m) resize_container_array_keep(lists, m);
    for (const BOND_TYPE& b : bonds) {
        if (b.atom1 < 1 || b.atom2 < 1) continue;
        CONTAINER_TYPE& c1 = lists(b.atom1);
        resize_int_array_keep(c1.list, c1.count + 1);
        c1.list(++c1.count) = b.atom2;
        CONTAINER_TYPE& c2 = lists(b.atom2);
        resize_int_array_keep(c2.list, c2.count + 1);
        c2.list(++c2.count) = b.atom1;
    }
}

void bond_index_matrix(const bond_list& bonds, int_array_2d& table) {
    std::fill(table.values().begin(), table.values().end(), 0);
    for (std::int32_t k = 1; k <= bonds.size(); ++k) {
        const BOND_TYPE& b = bonds(k);
        if (b.atom1 < table.lbound(1) || b.atom1 > table.ubound(1) || b.atom2 < table.lbound(2) ||
            b.atom2 > table.ubound(2) || b.atom2 > table.ubound(1) || b.atom1 > table.ubound(2))
            continue;
        table(b.atom1, b.atom2) = k;
        table(b.atom2, b.atom1) = k;
    }
}

void path_exists(std::int32_t target, std::int32_t start, container_array& lists, bool& found) {
    found = false;
    // Marks the connection a-d as used: the entry of d in a's list at position
    // k, and the first entry of a in d's list.
    auto use = [&](std::int32_t a, std::int32_t k, std::int32_t d) {
        entry_at(lists(a), k) = -d;
        if (d < 1 || d > lists.size()) return;
        CONTAINER_TYPE& c = lists(d);
        for (std::int32_t j = 1; j <= c.count; ++j)
            if (entry_at(c, j) == a) {
                entry_at(c, j) = -a;
                break;
            }
    };
    std::function<void(std::int32_t)> search = [&](std::int32_t a) {
        if (found || a < 1 || a > lists.size()) return;
        for (std::int32_t k = 1; k <= lists(a).count; ++k) {
            const std::int32_t d = entry_at(lists(a), k);
            if (d <= 0) continue;
            if (d == target) {
                found = true;
                return;
            }
            use(a, k, d);
            search(d);
            if (found) return;
        }
    };
    if (start >= 1 && start <= lists.size()) {
        for (std::int32_t k = 1; k <= lists(start).count; ++k) {
            const std::int32_t d = entry_at(lists(start), k);
            if (d <= 0) continue;
            if (d == target) {
                found = true;
                break;
            }
            use(start, k, d);
            search(d);
            if (found) break;
        }
    }
    for (CONTAINER_TYPE& c : lists)
        if (c.count > 0)
            for (std::int32_t& e : c.list) e = std::abs(e);
}

// ---------------------------------------------------------------------------
// Angle and torsion lists
// ---------------------------------------------------------------------------

void resize_angle_list(angle_list& angles, std::int32_t m, bool keep) {
    if (m == 0) {
        angles.release();
        return;
    }
    if (angles.allocated() && m == angles.size()) return;
    if (keep && angles.allocated()) {
        angles.values().resize(static_cast<std::size_t>(std::max(m, 0)));
        return;
    }
    angles.release();
    angles.allocate(std::max(m, 0));
}

void reset_torsion_list(torsion_list& torsions, std::int32_t m) {
    resize_array_discard(torsions, m);
}

void resize_torsion_list(torsion_list& torsions, std::int32_t m, bool keep) {
    resize_array_keep(torsions, m, keep);
}

void angles_of_bond(const angle_list& angles, std::int32_t i, std::int32_t j, int_array& out,
                    std::int32_t& c) {
    c = 0;
    if (angles.size() == 0) return;
    resize_int_array(out, angles.size());
    auto arm = [&](std::int32_t p, std::int32_t q) { return (p == i && q == j) || (p == j && q == i); };
    for (std::int32_t k = 1; k <= angles.size(); ++k) {
        const BOND_ANGLE_TYPE& a = angles(k);
        if (arm(a.atom1, a.vertex) || arm(a.vertex, a.atom3)) out(++c) = k;
    }
}

void build_angle_list(const bond_list& bonds, const atom_list& atoms, const mat3f& metric, angle_list& angles,
                      angle_window window, bool cartesian) {
    const std::int32_t b = bonds.size();
    if (b == 0) return;
    std::vector<BOND_ANGLE_TYPE> found;
    found.reserve(static_cast<std::size_t>(b));
    for (std::int32_t i = 1; i < b; ++i) {
        const BOND_TYPE& bi = bonds(i);
        for (std::int32_t j = i + 1; j <= b; ++j) {
            const BOND_TYPE& bj = bonds(j);
            std::int32_t v = 0, e1 = 0, e2 = 0;
            if (bi.atom1 == bj.atom1) {
                v = bi.atom1, e1 = bi.atom2, e2 = bj.atom2;
            } else if (bi.atom1 == bj.atom2) {
                v = bi.atom1, e1 = bi.atom2, e2 = bj.atom1;
            } else if (bj.atom1 == bi.atom2) {
                v = bj.atom1, e1 = bi.atom1, e2 = bj.atom2;
            } else if (bj.atom2 == bi.atom2) {
                v = bj.atom2, e1 = bi.atom1, e2 = bj.atom1;
            } else {
                continue;
            }
            const std::int32_t na = atoms.size();
            if (e1 < 1 || e1 > na || v < 1 || v > na || e2 < 1 || e2 > na) continue;
            const vec3 p1 = atom_position(atoms(e1)), pv = atom_position(atoms(v)),
                       p3 = atom_position(atoms(e2));
            const float angle =
                RAD_TO_DEG * (cartesian ? cartesian_angle(p1, pv, p3) : metric_angle(p1, pv, p3, metric));
            if (window.lower < angle && angle < window.upper) found.push_back({e1, v, e2, angle, 3.0f});
        }
    }
    if (found.empty())
        angles.release();
    else
        angles = angle_list(std::move(found));
}

// ---------------------------------------------------------------------------
// Connectivity listing
// ---------------------------------------------------------------------------

namespace {
std::string cell10(const std::string& s) {
    std::string t = s.substr(0, std::min<std::size_t>(s.size(), 10));
    t.resize(10, ' ');
    return t;
}
std::string fixed(float v, int decimals) {
    std::string t = fio::fmt_f(v, 20, decimals);
    return t.substr(t.find_first_not_of(' '));
}
}  // namespace

void print_connectivity_table(std::span<const std::string> labels, const bond_list* bonds,
                              const container_array* lists, const angle_list* angles, int unit) {
    const std::int32_t n = static_cast<std::int32_t>(labels.size());
    auto label = [&](std::int32_t p) {
        return p >= 1 && p <= n ? labels[static_cast<std::size_t>(p - 1)] : std::string();
    };
    if (lists) {
        fio::write_line(unit, "");
        fio::write_line(unit, "  " + std::string(50, '-'));
        fio::write_line(unit, std::string(15, ' ') + "Table of connectivity");
        fio::write_line(unit, "");
        fio::write_line(unit, "    atom          bonds           with atom(s)");
        fio::write_line(unit, "  " + std::string(50, '-'));
        for (std::int32_t m = 1; m <= lists->size(); ++m) {
            const CONTAINER_TYPE& c = (*lists)(m);
            std::string line = "    " + label_with_index(label(m), m);
            if (line.size() < 21) line.resize(21, ' ');
            line += std::to_string(c.count) + std::string(10, ' ');
            for (std::int32_t k = 1; k <= c.count; ++k) {
                if (k > 1) line += ",";
                line += label_with_index(label(c.list(k)), c.list(k));
            }
            fio::write_line(unit, line);
        }
    }
    if (bonds && bonds->size() >= 1) {
        fio::write_line(unit,
                        trimmed_text(cell10("Number") + cell10("Atom 1") + cell10("Atom 2") + cell10("Distance")));
        for (std::int32_t k = 1; k <= bonds->size(); ++k) {
            const BOND_TYPE& b = (*bonds)(k);
            if (b.atom1 > n || b.atom2 > n) {
                fio::write_line(unit, "Wrong bond between atom " + std::to_string(b.atom1) + " and " +
                                          std::to_string(b.atom2) + "  N. of atoms: " + std::to_string(n));
                continue;
            }
            fio::write_line(unit, trimmed_text(cell10(std::to_string(k)) + cell10(label(b.atom1)) +
                                          cell10(label(b.atom2)) + cell10(fixed(b.length, 3))));
        }
    }
    if (angles) {
        fio::write_line(unit, trimmed_text(cell10("Number") + cell10("Atom 1") + cell10("Atom 2") +
                                      cell10("Atom 3") + cell10("Angle")));
        for (std::int32_t k = 1; k <= angles->size(); ++k) {
            const BOND_ANGLE_TYPE& a = (*angles)(k);
            fio::write_line(
                unit, trimmed_text(cell10(std::to_string(k)) + cell10(label(std::abs(a.atom1))) +
                              cell10(label(a.vertex)) + cell10(label(a.atom3)) + cell10(fixed(a.angle, 2))));
        }
    }
}

// ---------------------------------------------------------------------------
// Ring search and the sides of a bond
// ---------------------------------------------------------------------------

namespace {
constexpr std::int32_t MAX_RING_PATH = 11;

void ring_search_step(std::int32_t x, std::int32_t a, container_array& lists, std::vector<std::int32_t>& path,
                      std::int32_t length, std::vector<std::int32_t>& best, std::int32_t& best_size) {
    if (x < 1 || x > lists.size()) return;
    for (std::int32_t k = 1; k <= lists(x).count; ++k) {
        const std::int32_t y = entry_at(lists(x), k);
        if (y <= 0) continue;
        if (y == a) {
            if (best_size == 0 || length < best_size) {
                best_size = length;
                std::copy(path.begin(), path.begin() + length, best.begin());
            }
            return;
        }
        if (length > MAX_RING_PATH - 1 || (best_size > 0 && length > best_size) ||
            std::find(path.begin(), path.begin() + length, y) != path.begin() + length)
            return;
        path[static_cast<std::size_t>(length)] = y;
        const auto where = negate_entries(lists, y, x);
        ring_search_step(y, a, lists, path, length + 1, best, best_size);
        restore_entries(lists, y, where);
    }
}
}  // namespace

void find_smallest_ring(std::int32_t a, container_array& lists, std::vector<std::int32_t>& ring,
                        std::int32_t& size) {
    std::vector<std::int32_t> best(MAX_RING_PATH + 2, 0), path(MAX_RING_PATH + 2, 0);
    size = 0;
    if (a >= 1 && a <= lists.size()) {
        for (std::int32_t k = 1; k <= lists(a).count; ++k) {
            const std::int32_t x = entry_at(lists(a), k);
            if (x <= 0) continue;
            if (x == a) {
                size = 0;
                break;
            }
            const auto where = negate_entries(lists, x, a);
            path[0] = x;
            ring_search_step(x, a, lists, path, 1, best, size);
            restore_entries(lists, x, where);
        }
    }
    ring.assign(static_cast<std::size_t>(size) + 1, 0);
    ring[0] = a;
    std::copy(best.begin(), best.begin() + size, ring.begin() + 1);
    size += 1;
}

void collect_side_atoms(const container_array& lists, std::int32_t x, std::int32_t e, std::int32_t& size,
                        std::vector<std::int32_t>& side) {
    if (x < 1 || x > lists.size()) return;
    const CONTAINER_TYPE& c = lists(x);
    for (std::int32_t k = 1; k <= c.count; ++k) {
        const std::int32_t g = c.list(k);
        if (g == e || std::find(side.begin(), side.begin() + size, g) != side.begin() + size) continue;
        if (static_cast<std::size_t>(size) >= side.size()) side.resize(side.size() * 2 + 1, 0);
        side[static_cast<std::size_t>(size++)] = g;
        collect_side_atoms(lists, g, e, size, side);
    }
}

void split_at_bond(std::int32_t k, const bond_list& bonds, const container_array& lists,
                   std::vector<std::int32_t>& side1, std::int32_t& size1, std::vector<std::int32_t>& side2,
                   std::int32_t& size2, bool& in_ring) {
    const std::int32_t f = bonds(k).atom1, s = bonds(k).atom2;
    const std::size_t room = static_cast<std::size_t>(std::max(lists.size(), 1)) + 1;
    side1.assign(room, 0);
    side1[0] = f;
    size1 = 1;
    collect_side_atoms(lists, f, s, size1, side1);
    side2.assign(room, 0);
    side2[0] = s;
    size2 = 1;
    collect_side_atoms(lists, s, f, size2, side2);
    in_ring = false;
    for (std::int32_t i = 0; i < size1 && !in_ring; ++i)
        in_ring = std::find(side2.begin(), side2.begin() + size2, side1[static_cast<std::size_t>(i)]) !=
                  side2.begin() + size2;
}

// ---------------------------------------------------------------------------
// Angles from neighbour lists, updates after moves
// ---------------------------------------------------------------------------

void angles_from_neighbour_lists(const container_array& lists, const atom_list& atoms, const mat3f& metric,
                                 angle_list& angles, std::int32_t& na, bool order) {
    angles.release();
    std::vector<BOND_ANGLE_TYPE> found;
    for (std::int32_t v = 1; v <= lists.size(); ++v) {
        const CONTAINER_TYPE& c = lists(v);
        for (std::int32_t i = 1; i < c.count; ++i)
            for (std::int32_t j = i + 1; j <= c.count; ++j) {
                const std::int32_t a = c.list(i), b = c.list(j);
                found.push_back({a, v, b,
                                 RAD_TO_DEG * metric_angle(atom_position(atoms(a)), atom_position(atoms(v)),
                                                           atom_position(atoms(b)), metric),
                                 3.0f});
            }
    }
    na = static_cast<std::int32_t>(found.size());
    if (order && na >= 1) {
        auto padded = [&](std::int32_t p) {
            std::string l = atoms(p).label;
            l.resize(ATOM_LABEL_LENGTH, ' ');
            return l;
        };
        for (BOND_ANGLE_TYPE& e : found)
            if (padded(e.atom1) > padded(e.atom3)) std::swap(e.atom1, e.atom3);
        auto key = [&](const BOND_ANGLE_TYPE& e) {
            return atom_label_text(atoms(e.atom1)) + atom_label_text(atoms(e.vertex)) +
                   atom_label_text(atoms(e.atom3));
        };
        std::stable_sort(found.begin(), found.end(),
                         [&](const BOND_ANGLE_TYPE& x, const BOND_ANGLE_TYPE& y) { return key(x) < key(y); });
    }
    angles = angle_list(std::move(found));
}

void update_angles_at_atom(std::int32_t v, const atom_list& atoms, angle_list& angles, const mat3f& metric) {
    for (BOND_ANGLE_TYPE& e : angles)
        if (e.vertex == v)
            e.angle = RAD_TO_DEG * metric_angle(atom_position(atoms(e.atom1)), atom_position(atoms(v)),
                                                atom_position(atoms(e.atom3)), metric);
}

void update_bond_lengths_at_atom(std::int32_t a, const atom_list& atoms, bond_list& bonds,
                                 const CONTAINER_TYPE& record, const mat3f& metric) {
    for (std::int32_t k = 1; k <= record.count; ++k) {
        const std::int32_t q = record.list(k);
        const std::int32_t b = find_bond(bonds, a, q);
        if (b > 0) bonds(b).length = atom_pair_distance(atoms, a, q, metric);
    }
}

void build_distinct_neighbour_lists(std::int32_t n, const bond_list& bonds, container_array& lists,
                                    const atom_list& atoms) {
    for (CONTAINER_TYPE& c : lists) c.list.release();
    resize_container_array(lists, n);
    for (std::int32_t i = 1; i <= lists.size(); ++i) {
        std::vector<std::int32_t> partners;
        for (const BOND_TYPE& b : bonds) {
            if (b.atom1 == i)
                partners.push_back(b.atom2);
            else if (b.atom2 == i)
                partners.push_back(b.atom1);
        }
        CONTAINER_TYPE& c = lists(i);
        c.count = 0;
        std::vector<bool> duplicate(partners.size(), false);
        for (std::size_t k = 0; k < partners.size(); ++k) {
            if (duplicate[k]) continue;
            container_append(c, partners[k]);
            if (partners.size() < 2 || !(atoms(partners[k]).occupancy < 1.0f)) continue;
            for (std::size_t l = k + 1; l < partners.size(); ++l)
                if (!duplicate[l] && cartesian_distance(atom_position(atoms(partners[k])),
                                                        atom_position(atoms(partners[l]))) < 0.01f)
                    duplicate[l] = true;
        }
    }
}

}  // namespace zarn
