// Ring perception, conjugated bond alternation and bond-order assignment.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "crystal/atom_lists.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {

std::int32_t degree(const container_array& lists, std::int32_t a) {
    return a >= 1 && a <= lists.size() ? lists(a).count : 0;
}

bool on_cycle(container_array& lists, std::int32_t a) {
    bool found = false;
    path_exists(a, a, lists, found);
    return found;
}
}  // namespace

// ---------------------------------------------------------------------------
// Ring perception
// ---------------------------------------------------------------------------

bool is_ring_planar(const atom_list& atoms, std::span<const std::int32_t> ring) {
    const std::size_t k = ring.size();
    if (k == 0) return false;
    auto at = [&](std::size_t j) { return atom_position(atoms(ring[j % k])); };
    float sum = 0.0f;
    for (std::size_t j = 0; j < k; ++j)
        sum += std::fabs(cartesian_torsion(at(j + k - 1), at(j), at(j + 1), at(j + 2)));
    const float mean = sum / static_cast<float>(k);
    return mean <= (k >= 6 ? 15.0f : 10.0f);
}

void find_rings(const atom_list& atoms, const bond_list& bonds, container_array& rings,
                std::int32_t& ring_count) {
    rings.release();
    ring_count = 0;
    const std::int32_t n = atoms.size();
    if (n == 0 || bonds.size() == 0) return;
    // Bonds naming atoms outside the list cannot be walked.
    for (const BOND_TYPE& b : bonds)
        if (b.atom1 < 1 || b.atom2 < 1 || b.atom1 > n || b.atom2 > n) return;

    bond_list w;
    assign_bond_list(w, bonds);
    container_array lists;
    build_neighbour_lists(n, w, lists);

    // Atoms on no cycle go, with their bonds.
    std::vector<std::int32_t> acyclic;
    for (std::int32_t i = 1; i <= n; ++i)
        if (!on_cycle(lists, i)) acyclic.push_back(i);
    if (static_cast<std::int32_t>(acyclic.size()) == n) return;
    delete_bonds_of_atoms(w, acyclic);
    build_neighbour_lists(n, w, lists);

    // Bridges: bonds whose removal disconnects their two atoms.
    std::vector<std::int32_t> bridge(static_cast<std::size_t>(w.size()), 0);
    for (std::int32_t k = 1; k <= w.size(); ++k) {
        const std::int32_t a = w(k).atom1, b = w(k).atom2;
        auto entry_of = [&](std::int32_t owner, std::int32_t v) -> std::int32_t* {
            CONTAINER_TYPE& c = lists(owner);
            for (std::int32_t j = 1; j <= c.count; ++j)
                if (c.list(j) == v) return &c.list(j);
            return nullptr;
        };
        std::int32_t* ea = entry_of(a, b);
        std::int32_t* eb = entry_of(b, a);
        if (!ea || !eb) continue;
        *ea = -b;
        *eb = -a;
        bool found = false;
        path_exists(a, b, lists, found);  // restores every entry
        if (!found) {
            *entry_of(a, b) = 0;
            *entry_of(b, a) = 0;
            bridge[static_cast<std::size_t>(k - 1)] = 1;
        }
    }
    remove_marked_bonds(w, bridge, 1);
    build_neighbour_lists(n, w, lists);

    // Components of the ring systems and the estimate of the ring count.
    std::vector<std::int32_t> label(static_cast<std::size_t>(n) + 1, 0);
    std::int32_t d = 0;
    for (std::int32_t j = 1; j <= n; ++j) {
        if (label[static_cast<std::size_t>(j)] != 0 || degree(lists, j) == 0) continue;
        bool any = false;
        for (std::int32_t k = 1; k <= n; ++k) {
            if (label[static_cast<std::size_t>(k)] != 0 || degree(lists, k) == 0) continue;
            bool found = k == j;
            if (!found) path_exists(j, k, lists, found);
            if (found) {
                label[static_cast<std::size_t>(k)] = d + 1;
                any = true;
            }
        }
        if (any) ++d;
    }
    std::int32_t n3 = 0, n4 = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        n3 += degree(lists, i) == 3;
        n4 += degree(lists, i) == 4;
    }
    const std::int32_t estimate = d + n3 / 2 + n4;
    resize_container_array(rings, estimate);
    std::int32_t stored = 0;

    for (std::int32_t c = 1; c <= d; ++c) {
        std::vector<std::int32_t> outside;
        std::int32_t u = 0;
        for (std::int32_t i = 1; i <= n; ++i) {
            if (label[static_cast<std::size_t>(i)] == c)
                ++u;
            else
                outside.push_back(i);
        }
        bond_list v;
        assign_bond_list(v, w);
        delete_bonds_of_atoms(v, outside);
        container_array lv;
        build_neighbour_lists(n, v, lv);
        if (u > 100 && v.size() > 6 * u) continue;

        std::int32_t branch = 0;
        std::vector<BOND_TYPE> saved;
        // Each pass removes at least one atom, so the loop ends; the guard
        // only protects against an inconsistent graph.
        for (std::int32_t guard = 0; guard <= 4 * n + 8; ++guard) {
            std::int32_t s = 0;
            for (std::int32_t i = 1; i <= n; ++i) {
                const std::int32_t g = degree(lv, i);
                if (g >= 2 && (s == 0 || g < degree(lv, s))) s = i;
            }
            if (s == 0 || degree(lv, s) > 4) break;
            std::vector<std::int32_t> cycle;
            std::int32_t m = 0;
            find_smallest_ring(s, lv, cycle, m);
            if (stored >= estimate) {
                ring_count = stored;
                return;
            }
            if (m > 2) {
                CONTAINER_TYPE& r = rings(++stored);
                r.list = int_array(std::vector<std::int32_t>(cycle.begin(), cycle.begin() + m));
                r.count = m;
            }
            if (branch != 0) {
                for (const BOND_TYPE& b : saved) {
                    const std::int32_t other = b.atom1 == branch ? b.atom2 : b.atom1;
                    if (degree(lv, other) == 0 || other == s) continue;
                    append_bonds(v, bond_list({b}));
                }
                build_neighbour_lists(n, v, lv);
                ++u;
                branch = 0;
                saved.clear();
            }
            std::vector<std::int32_t> removal;
            bool set_aside = false;
            const std::int32_t ds = degree(lv, s);
            if (ds == 3 || ds == 4) {
                for (const BOND_TYPE& b : v)
                    if (b.atom1 == s || b.atom2 == s) saved.push_back(b);
                branch = s;
                set_aside = true;
                removal.push_back(s);
            } else {
                // The longest run of two-connected atoms along the cycle.
                std::int32_t best_start = -1, best_len = 0;
                for (std::int32_t i = 0; i < m; ++i) {
                    std::int32_t len = 0;
                    while (len < m - 1 && degree(lv, cycle[static_cast<std::size_t>((i + len) % m)]) == 2)
                        ++len;
                    if (len > best_len) best_len = len, best_start = i;
                }
                if (best_len == 0) break;
                for (std::int32_t k = 0; k < best_len; ++k)
                    removal.push_back(cycle[static_cast<std::size_t>((best_start + k) % m)]);
            }
            if (static_cast<std::int32_t>(removal.size()) >= u) break;
            remove_from_containers(lv, removal);
            bool any_low = false;
            for (std::int32_t k = 0; k < m; ++k) {
                const std::int32_t x = cycle[static_cast<std::size_t>(k)];
                if (std::find(removal.begin(), removal.end(), x) != removal.end()) continue;
                if (degree(lv, x) <= 2) {
                    any_low = true;
                    if (!on_cycle(lv, x)) {
                        removal.push_back(x);
                        lv(x).count = 0;
                    }
                }
            }
            if ((set_aside && !any_low) || static_cast<std::int32_t>(removal.size()) >= u) break;
            delete_bonds_of_atoms(v, removal);
            build_neighbour_lists(n, v, lv);
            u -= static_cast<std::int32_t>(removal.size());
        }
    }
    ring_count = stored;
}

// ---------------------------------------------------------------------------
// Conjugated bond alternation
// ---------------------------------------------------------------------------

void resolve_conjugated_bonds(bond_list& bonds, std::span<const std::int32_t> z, std::int32_t atom_count,
                              std::int32_t bond_count) {
    std::vector<BOND_TYPE> cand;
    for (std::int32_t k = 1; k <= std::min(bond_count, bonds.size()); ++k)
        if (bonds(k).kind == -20) cand.push_back(bonds(k));
    if (cand.empty()) return;
    bond_list kl(cand);
    const std::int32_t nk = kl.size();
    container_array lists;
    build_neighbour_lists(atom_count, kl, lists);
    auto deg = [&](std::int32_t a) { return degree(lists, a); };
    std::vector<bool> branch(static_cast<std::size_t>(nk) + 1, false);
    for (std::int32_t k = 1; k <= nk; ++k)
        branch[static_cast<std::size_t>(k)] = deg(kl(k).atom1) == 3 || deg(kl(k).atom2) == 3;
    std::vector<std::int32_t> mark(static_cast<std::size_t>(atom_count) + 1, 1);
    std::vector<std::int32_t> visited(static_cast<std::size_t>(nk) + 1, 0);
    auto zat = [&](std::int32_t a) {
        return a >= 1 && static_cast<std::size_t>(a) <= z.size() ? z[static_cast<std::size_t>(a - 1)] : 0;
    };
    auto mark_of = [&](std::int32_t a) -> std::int32_t& {
        return mark[static_cast<std::size_t>(std::clamp(a, 0, atom_count))];
    };
    auto shares = [&](std::int32_t i, std::int32_t g) {
        const BOND_TYPE &x = kl(i), &y = kl(g);
        return x.atom1 == y.atom1 || x.atom1 == y.atom2 || x.atom2 == y.atom1 || x.atom2 == y.atom2;
    };
    std::function<void(std::int32_t, bool)> walk = [&](std::int32_t g, bool backward) {
        for (std::int32_t s = 1; s <= nk; ++s) {
            const std::int32_t i = backward ? nk + 1 - s : s;
            if (i == g || kl(i).kind != -20 || !shares(i, g)) continue;
            if (mark_of(kl(i).atom1) == 2 || mark_of(kl(i).atom2) == 2) {
                kl(i).kind = 10;
            } else {
                kl(i).kind = 20;
                mark_of(kl(i).atom1) = 2;
                mark_of(kl(i).atom2) = 2;
            }
            visited[static_cast<std::size_t>(i)] = 1;
            walk(i, backward);
        }
    };
    auto start_from = [&](std::int32_t g, bool backward) {
        kl(g).kind = 10;
        std::fill(mark.begin(), mark.end(), 1);
        std::fill(visited.begin(), visited.end(), 0);
        visited[static_cast<std::size_t>(g)] = 1;
        walk(g, backward);
    };
    auto score = [&](const std::vector<std::int32_t>& group) {
        std::int32_t s = 0;
        for (std::int32_t k : group) {
            const BOND_TYPE& b = kl(k);
            if (b.kind != 20) continue;
            const std::int32_t za = zat(b.atom1), zb = zat(b.atom2);
            if (za == 6 && zb == 6)
                s += 8;
            else if ((za == 6 && zb == 7) || (za == 7 && zb == 6))
                s += 6;
        }
        return s;
    };
    for (std::int32_t h = 1; h <= nk; ++h) {
        if (kl(h).kind != -20) continue;
        start_from(h, false);
        std::vector<std::int32_t> group;
        for (std::int32_t k = 1; k <= nk; ++k)
            if (visited[static_cast<std::size_t>(k)]) group.push_back(k);
        if (group.size() == 1) {
            kl(h).kind = 2;
            continue;
        }
        bool has_n = false, has_branch = false;
        for (std::int32_t k : group) {
            has_n = has_n || zat(kl(k).atom1) == 7 || zat(kl(k).atom2) == 7;
            has_branch = has_branch || branch[static_cast<std::size_t>(k)];
        }
        auto kinds = [&] {
            std::vector<std::int32_t> t;
            for (std::int32_t k : group) t.push_back(kl(k).kind);
            return t;
        };
        std::int32_t best = score(group);
        std::vector<std::int32_t> best_kinds = kinds();
        bool stop = false;
        for (int pass = 1; pass <= 2 && !stop; ++pass) {
            for (std::size_t gi = 0; gi < group.size() && !stop; ++gi) {
                const std::int32_t g = group[gi];
                if (pass == 1 && g == h) continue;
                for (std::int32_t k : group) kl(k).kind = -20;
                start_from(g, pass == 2);
                const std::int32_t s = score(group);
                if (s > best) {
                    best = s;
                    best_kinds = kinds();
                }
                if (!has_n && !has_branch && pass == 1 && gi == 1) stop = true;
            }
        }
        for (std::size_t gi = 0; gi < group.size(); ++gi) kl(group[gi]).kind = best_kinds[gi];
    }
    std::int32_t e = 0;
    for (std::int32_t k = 1; k <= std::min(bond_count, bonds.size()); ++k)
        if (bonds(k).kind == -20) bonds(k).kind = kl(++e).kind;
}

// ---------------------------------------------------------------------------
// Bond-order assignment
// ---------------------------------------------------------------------------

namespace {

struct group_template {
    std::int32_t n;
    std::int32_t centre;
    std::int32_t element[4];
    std::int32_t order[4];
    std::int32_t max_nb[4];
};
constexpr group_template group_template_table[12] = {
    {3, 6, {8, 7, 6, 0}, {2, 1, 1, 0}, {1, 3, 4, 0}},
    {3, 6, {6, 8, 6, 0}, {1, 2, 1, 0}, {4, 1, 4, 0}},
    {3, 6, {8, 8, 6, 0}, {2, 1, 1, 0}, {1, 2, 4, 0}},
    {3, 6, {7, 7, 6, 0}, {20, 20, 1, 0}, {2, 3, 4, 0}},
    {3, 6, {7, 7, 7, 0}, {2, 1, 1, 0}, {2, 3, 3, 0}},
    {3, 6, {8, 7, 7, 0}, {2, 1, 1, 0}, {1, 3, 3, 0}},
    {3, 6, {7, 6, 6, 0}, {2, 1, 1, 0}, {2, 3, 3, 0}},
    {3, 6, {8, 7, 8, 0}, {2, 1, 1, 0}, {1, 3, 2, 0}},
    {3, 7, {6, 8, 8, 0}, {1, 2, 2, 0}, {4, 1, 1, 0}},
    {4, 15, {8, 8, 8, 8}, {20, 20, 20, 1}, {1, 1, 1, 2}},
    {4, 15, {8, 8, 8, 6}, {20, 20, 20, 1}, {1, 1, 1, 4}},
    {4, 16, {8, 8, 7, 6}, {2, 2, 1, 1}, {1, 1, 3, 4}},
};

/// Working data of one bond-order assignment. The bond between two atoms is
/// found through a map keyed by the atom pair, whose size grows with the
/// number of bonds rather than with the square of the number of atoms.
struct order_work {
    const atom_list& cart;
    bond_list& bonds;
    std::vector<std::int32_t> z;
    container_array lists;
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> index;

    std::int32_t nb(std::int32_t a) const { return degree(lists, a); }
    std::int32_t neighbour(std::int32_t a, std::int32_t k) const { return lists(a).list(k); }
    std::int32_t zat(std::int32_t a) const { return z[static_cast<std::size_t>(a)]; }
    vec3 pos(std::int32_t a) const { return atom_position(cart(a)); }
    std::int32_t bond_index(std::int32_t a, std::int32_t b) const {
        const auto it = index.find({std::min(a, b), std::max(a, b)});
        return it == index.end() ? 0 : it->second;
    }
    void set(std::int32_t a, std::int32_t b, std::int32_t kind) {
        const std::int32_t k = bond_index(a, b);
        if (k > 0) bonds(k).kind = kind;
    }
    std::int32_t other_neighbour(std::int32_t a, std::int32_t not_this) const {
        return neighbour(a, 1) == not_this ? neighbour(a, 2) : neighbour(a, 1);
    }
    float angle_deg(std::int32_t a, std::int32_t b, std::int32_t c) const {
        return cartesian_angle(pos(a), pos(b), pos(c)) * RAD_TO_DEG;
    }
    bool is_linear_angle(std::int32_t a, std::int32_t b, std::int32_t c) const {
        return angle_deg(a, b, c) >= 155.0f;
    }
    bool is_planar_centre(std::int32_t c, std::int32_t q1, std::int32_t q2, std::int32_t q3) const {
        const vec3 pc = pos(c), p1 = pos(q1), p2 = pos(q2), p3 = pos(q3);
        const vec3 u{p2[0] - pc[0], p2[1] - pc[1], p2[2] - pc[2]};
        const vec3 v{p3[0] - pc[0], p3[1] - pc[1], p3[2] - pc[2]};
        const vec3 w{p1[0] - pc[0], p1[1] - pc[1], p1[2] - pc[2]};
        const vec3 x = cross_product(u, v);
        return std::fabs(w[0] * x[0] + w[1] * x[1] + w[2] * x[2]) <= 0.9f;
    }
    bool planar_three(std::int32_t c) const {
        return nb(c) == 3 && is_planar_centre(c, neighbour(c, 1), neighbour(c, 2), neighbour(c, 3));
    }
    float torsion(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) const {
        return cartesian_torsion(pos(a), pos(b), pos(c), pos(d));
    }

    bool match_group_template(std::int32_t c, const group_template& row) {
        if (zat(c) != row.centre || nb(c) < row.n) return false;
        std::int32_t slot_atom[4] = {0, 0, 0, 0};
        for (std::int32_t s = 0; s < row.n; ++s) {
            for (std::int32_t k = 1; k <= row.n && slot_atom[s] == 0; ++k) {
                const std::int32_t x = neighbour(c, k);
                if (std::find(slot_atom, slot_atom + s, x) != slot_atom + s) continue;
                if (zat(x) == row.element[s] && nb(x) <= row.max_nb[s]) slot_atom[s] = x;
            }
            if (slot_atom[s] == 0) return false;
        }
        std::vector<std::int32_t> saved;
        for (const BOND_TYPE& b : bonds) saved.push_back(b.kind);
        bool handled[4] = {false, false, false, false};
        for (std::int32_t s = 0; s < row.n; ++s) {
            if (handled[s]) continue;
            const std::int32_t code = row.order[s];
            if (code == 20) {
                std::vector<std::int32_t> cands;
                for (std::int32_t t = 0; t < row.n; ++t)
                    if (row.order[t] == 20) {
                        handled[t] = true;
                        cands.push_back(slot_atom[t]);
                    }
                std::size_t nearest = 0;
                for (std::size_t t = 1; t < cands.size(); ++t)
                    if (cartesian_distance(pos(c), pos(cands[t])) <
                        cartesian_distance(pos(c), pos(cands[nearest])))
                        nearest = t;
                for (std::size_t t = 0; t < cands.size(); ++t)
                    set(c, cands[t], cands.size() > 1 && t == nearest ? 2 : 1);
                continue;
            }
            handled[s] = true;
            const std::int32_t x = slot_atom[s];
            if (code == 2) {
                const std::int32_t k = bond_index(c, x);
                if (k == 0 || !bond_length_matches_kind(bonds(k), 2, zat(c), zat(x), 0.15f)) {
                    for (std::int32_t b = 1; b <= bonds.size(); ++b)
                        bonds(b).kind = saved[static_cast<std::size_t>(b - 1)];
                    return false;
                }
            }
            set(c, x, code);
        }
        return true;
    }
};

bool in_set(std::int32_t z, std::initializer_list<std::int32_t> set) {
    return std::find(set.begin(), set.end(), z) != set.end();
}

}  // namespace

void assign_bond_orders(const atom_list& atoms, bond_list& bonds, const CELL_TYPE& cell,
                        container_array* rings_out, std::int32_t* ring_count_out) {
    if (ring_count_out) *ring_count_out = 0;
    if (rings_out) rings_out->release();
    const std::int32_t n = atoms.size(), m = bonds.size();
    if (n == 0 || m == 0) return;
    // Bonds must refer to atoms of the list.
    for (const BOND_TYPE& b : bonds)
        if (b.atom1 < 1 || b.atom2 < 1 || b.atom1 > n || b.atom2 > n) return;

    atom_list cart;
    copy_atoms_transformed(atoms, cart, cell.cell_orthogonalisation_matrix());
    order_work w{cart, bonds, std::vector<std::int32_t>(static_cast<std::size_t>(n) + 1, 0), {}, {}};
    for (std::int32_t i = 1; i <= n; ++i) w.z[static_cast<std::size_t>(i)] = atom_atomic_number(atoms(i));
    for (BOND_TYPE& b : bonds) b.kind = 0;

    if (!atom_list_has_element(atoms, 6) && !atom_list_has_element(atoms, 7) &&
        !atom_list_has_element(atoms, 15) && !atom_list_has_element(atoms, 16)) {
        for (BOND_TYPE& b : bonds) b.kind = 1;
        return;
    }
    build_neighbour_lists(n, bonds, w.lists);
    for (std::int32_t k = 1; k <= m; ++k)
        w.index[{std::min(bonds(k).atom1, bonds(k).atom2), std::max(bonds(k).atom1, bonds(k).atom2)}] = k;

    const std::initializer_list<std::int32_t> typing = {1, 9, 17, 35, 53, 6, 7, 8, 15, 16};
    const std::initializer_list<std::int32_t> single = {1, 9, 17, 35, 53};
    // Stages 5 to 7: bonds that can only be single.
    for (BOND_TYPE& b : bonds)
        if (!in_set(w.zat(b.atom1), typing) || !in_set(w.zat(b.atom2), typing)) b.kind = 1;
    for (BOND_TYPE& b : bonds)
        if (in_set(w.zat(b.atom1), single) || in_set(w.zat(b.atom2), single)) b.kind = 1;
    for (BOND_TYPE& b : bonds)
        for (std::int32_t a : {b.atom1, b.atom2})
            if ((w.zat(a) == 8 || w.zat(a) == 16) && w.nb(a) == 2) b.kind = 1;

    // Stage 8: linear groups.
    for (std::int32_t k = 1; k <= m; ++k) {
        if (bonds(k).kind != 0) continue;
        const std::int32_t a = bonds(k).atom1, b = bonds(k).atom2;
        if (w.nb(a) == 2 && w.nb(b) == 2) {
            const std::int32_t p = w.other_neighbour(a, b), q = w.other_neighbour(b, a);
            if (!(w.is_linear_angle(p, a, b) && w.is_linear_angle(a, b, q))) continue;
            const std::int32_t za = w.zat(a), zb = w.zat(b);
            auto three = [&](std::int32_t x, std::int32_t y, std::int32_t zz) {
                w.set(p, a, x);
                w.set(a, b, y);
                w.set(b, q, zz);
            };
            if (za == 6 && zb == 6) {
                three(1, 3, 1);
            } else if ((za == 6 && zb == 7) || (za == 7 && zb == 6)) {
                if (w.zat(p) == 16)
                    three(2, 2, 1);
                else if (w.zat(q) == 16)
                    three(1, 2, 2);
            } else if (za == 7 && zb == 7) {
                if (w.zat(q) == 7 && w.nb(q) == 1)
                    three(1, 2, 2);
                else if (w.zat(p) == 7 && w.nb(p) == 1)
                    three(2, 2, 1);
            }
        } else if ((w.nb(a) == 2 && w.nb(b) == 1) || (w.nb(a) == 1 && w.nb(b) == 2)) {
            const std::int32_t mid = w.nb(a) == 2 ? a : b, t = mid == a ? b : a;
            const std::int32_t r = w.other_neighbour(mid, t);
            if (!w.is_linear_angle(r, mid, t)) continue;
            if (w.zat(mid) == 7 && w.zat(t) == 7 && w.zat(r) == 6 && w.nb(r) == 3) {
                w.set(r, mid, 2);
                w.set(mid, t, 2);
            } else {
                w.set(r, mid, 1);
                w.set(mid, t, 3);
            }
        }
    }

    // Stage 9: four-coordinated P and S.
    for (std::int32_t i = 1; i <= n; ++i) {
        if (w.nb(i) != 4) continue;
        if (w.zat(i) == 15) {
            if (!w.match_group_template(i, group_template_table[9]))
                w.match_group_template(i, group_template_table[10]);
        } else if (w.zat(i) == 16) {
            w.match_group_template(i, group_template_table[11]);
        }
    }

    // Stages 10 and 11: rings and planar rings.
    container_array rings;
    std::int32_t ring_count = 0;
    find_rings(atoms, bonds, rings, ring_count);
    if (rings_out && ring_count_out) {
        assign_container_array(*rings_out, rings);
        *ring_count_out = ring_count;
    }
    std::vector<std::int32_t> planar(static_cast<std::size_t>(n) + 1, 0);
    for (std::int32_t r = 1; r <= ring_count; ++r) {
        const CONTAINER_TYPE& ring = rings(r);
        const std::span<const std::int32_t> atoms_of(ring.list.values().data(),
                                                     static_cast<std::size_t>(ring.count));
        bool qualifies =
            std::all_of(atoms_of.begin(), atoms_of.end(), [&](std::int32_t a) { return w.nb(a) < 4; });
        qualifies = qualifies && is_ring_planar(cart, atoms_of);
        if (!qualifies) continue;
        const std::size_t k = atoms_of.size();
        for (std::size_t j = 0; j < k; ++j) {
            const std::int32_t x = atoms_of[j], y = atoms_of[(j + 1) % k];
            const std::int32_t bi = w.bond_index(x, y);
            if (bi > 0 && bonds(bi).kind == 0) bonds(bi).kind = -20;
            planar[static_cast<std::size_t>(x)] = 1;
        }
        for (std::int32_t x : atoms_of)
            if (w.nb(x) == 3 && !w.planar_three(x)) {
                planar[static_cast<std::size_t>(x)] = 0;
                for (std::int32_t t = 1; t <= 3; ++t) w.set(x, w.neighbour(x, t), 1);
            }
    }
    if (ring_count > 0) {
        for (std::int32_t i = 1; i <= n; ++i)
            if (w.zat(i) == 7 && planar[static_cast<std::size_t>(i)] == 1 && w.nb(i) == 3)
                for (std::int32_t t = 1; t <= 3; ++t) w.set(i, w.neighbour(i, t), 10);
        for (std::int32_t i = 1; i <= n; ++i)
            if (w.zat(i) == 16 && planar[static_cast<std::size_t>(i)] == 1)
                for (std::int32_t t = 1; t <= w.nb(i); ++t) w.set(i, w.neighbour(i, t), 10);
    }

    // Stage 12: planar three-coordinated centres.
    for (std::int32_t i = 1; i <= n; ++i) {
        if (!w.planar_three(i)) continue;
        if (w.zat(i) == 6) {
            bool matched = false;
            for (int row = 0; row < 3 && !matched; ++row)
                matched = w.match_group_template(i, group_template_table[row]);
            if (!matched && planar[static_cast<std::size_t>(i)] != 1)
                for (int row = 3; row < 8 && !matched; ++row)
                    matched = w.match_group_template(i, group_template_table[row]);
        } else if (w.zat(i) == 7 && planar[static_cast<std::size_t>(i)] != 1) {
            w.match_group_template(i, group_template_table[8]);
        }
    }

    // Stage 13: two carbonyl carbons in a six-membered ring.
    for (std::int32_t r = 1; r <= ring_count; ++r) {
        const CONTAINER_TYPE& ring = rings(r);
        if (ring.count != 6) continue;
        std::vector<std::int32_t> carbons;
        for (std::int32_t j = 1; j <= 6; ++j) {
            const std::int32_t x = ring.list(j);
            if (w.zat(x) != 6 || w.nb(x) != 3 || planar[static_cast<std::size_t>(x)] != 0) continue;
            for (std::int32_t t = 1; t <= 3; ++t) {
                const std::int32_t o = w.neighbour(x, t);
                if (w.zat(o) == 8 && w.nb(o) == 1) {
                    carbons.push_back(x);
                    break;
                }
            }
        }
        if (carbons.size() != 2) continue;
        for (std::int32_t x : carbons)
            for (std::int32_t t = 1; t <= w.nb(x); ++t) {
                const std::int32_t y = w.neighbour(x, t);
                w.set(x, y, planar[static_cast<std::size_t>(y)] == 1 ? 1 : 2);
            }
    }

    // Stage 14: the remaining bonds by their length and surroundings.
    for (std::int32_t k = 1; k <= m; ++k) {
        if (bonds(k).kind != 0) continue;
        const std::int32_t a = bonds(k).atom1, b = bonds(k).atom2;
        const std::int32_t kind = bond_kind_of_bond(bonds(k), w.zat(a), w.zat(b));
        std::int32_t result = kind;
        if (kind >= 2) {
            if (w.nb(a) > 3 || w.nb(b) > 3) {
                result = 1;
            } else if (w.nb(a) == 1 && w.nb(b) == 1) {
                result = kind;
            } else if (w.nb(a) == 1 || w.nb(b) == 1) {
                const std::int32_t c = w.nb(a) == 1 ? b : a;
                if (w.nb(c) == 3)
                    result = w.planar_three(c) ? 2 : 1;
                else if (w.nb(c) == 2)
                    result = std::fabs(w.angle_deg(w.neighbour(c, 1), c, w.neighbour(c, 2)) - 120.0f) <= 3.0f
                                 ? 2
                                 : 1;
                else
                    result = 1;
            } else {
                float smallest = 1000.0f;
                for (std::int32_t s = 1; s <= w.nb(a); ++s) {
                    const std::int32_t p = w.neighbour(a, s);
                    if (p == b) continue;
                    for (std::int32_t t = 1; t <= w.nb(b); ++t) {
                        const std::int32_t q = w.neighbour(b, t);
                        if (q == a) continue;
                        const float tor = w.torsion(p, a, b, q);
                        smallest = std::min(
                            {smallest, std::fabs(tor), std::fabs(180.0f - tor), std::fabs(-tor - 180.0f)});
                    }
                }
                result = smallest <= 15.0f ? 2 : 1;
            }
        }
        bonds(k).kind = result == 2 ? -20 : (result == 3 ? 3 : 1);
    }

    // Stages 15 and 16.
    resolve_conjugated_bonds(
        bonds, std::span<const std::int32_t>(w.z.data() + 1, static_cast<std::size_t>(n)), n, m);
    for (BOND_TYPE& b : bonds) {
        if (b.kind == 10) b.kind = 1;
        if (b.kind == 20) b.kind = 2;
        if (b.kind == 0) b.kind = 1;
    }
}

}  // namespace zarn
