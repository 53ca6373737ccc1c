// Bond records and bond lists, the standard bond-distance table and the
// bond-kind look-ups.
#include "crystal/connect_mod.h"

#include <algorithm>
#include <cmath>

#include "crystal/elements.h"
#include "crystal/molecular_geometry.h"

namespace zarn {

// ---------------------------------------------------------------------------
// Bond lists
// ---------------------------------------------------------------------------

void reset_bond_list(bond_list& bonds, std::int32_t m) {
    resize_array_discard(bonds, m);
}

void resize_bond_list_keep(bond_list& bonds, std::int32_t m) {
    resize_array_keep(bonds, m, true);
}

void resize_bond_list(bond_list& bonds, std::int32_t m, bool keep) {
    if (keep) {
        resize_bond_list_keep(bonds, m);
        return;
    }
    if (m == 0) {
        bonds.release();
        return;
    }
    if (bonds.allocated() && m == bonds.size()) return;
    bonds.release();
    bonds.allocate(std::max(m, 0));
}

void assign_bond_list(bond_list& destination, const bond_list& source) {
    reset_bond_list(destination, source.size());
    for (std::int32_t k = 1; k <= source.size(); ++k) destination(k) = source(k);
}

std::int32_t find_bond(const bond_list& bonds, std::int32_t i, std::int32_t j) {
    for (std::int32_t k = 1; k <= bonds.size(); ++k) {
        const BOND_TYPE& b = bonds(k);
        if ((b.atom1 == i && b.atom2 == j) || (b.atom1 == j && b.atom2 == i)) return k;
    }
    return 0;
}

std::int32_t count_bonds_of_atom(const bond_list& bonds, std::int32_t i) {
    std::int32_t c = 0;
    for (const BOND_TYPE& b : bonds)
        if (b.atom1 == i || b.atom2 == i) ++c;
    return c;
}

void bonded_neighbours(const bond_list& bonds, std::int32_t i, int_array& out, std::int32_t& c) {
    c = count_bonds_of_atom(bonds, i);
    resize_int_array(out, c);
    std::int32_t k = 0;
    for (const BOND_TYPE& b : bonds)
        if (b.atom1 == i || b.atom2 == i) out(++k) = b.atom1 == i ? b.atom2 : b.atom1;
}

void bonded_neighbours_with_value(const bond_list& bonds, std::int32_t i,
                                  std::span<const std::int32_t> values, std::int32_t v, int_array& out,
                                  std::int32_t& c) {
    const std::int32_t all = count_bonds_of_atom(bonds, i);
    resize_int_array(out, all);
    c = 0;
    for (const BOND_TYPE& b : bonds) {
        if (b.atom1 != i && b.atom2 != i) continue;
        const std::int32_t m = b.atom1 == i ? b.atom2 : b.atom1;
        if (m >= 1 && static_cast<std::size_t>(m) <= values.size() &&
            values[static_cast<std::size_t>(m - 1)] == v)
            out(++c) = m;
    }
    resize_int_array_keep(out, c);
}

void bonds_of_atom(const bond_list& bonds, std::int32_t i, int_array& out, std::int32_t& c) {
    c = count_bonds_of_atom(bonds, i);
    if (c < 1) return;
    resize_int_array(out, c);
    std::int32_t n = 0;
    for (std::int32_t k = 1; k <= bonds.size(); ++k)
        if (bonds(k).atom1 == i || bonds(k).atom2 == i) out(++n) = k;
}

std::int32_t bond_lists_differ(const bond_list& a, const bond_list& b) {
    if (a.size() != b.size()) return std::abs(a.size() - b.size());
    for (const BOND_TYPE& x : a)
        if (find_bond(b, x.atom1, x.atom2) == 0) return 1;
    return 0;
}

float atom_pair_distance(const atom_list& atoms, std::int32_t i, std::int32_t j, const mat3f& metric) {
    // Bond lists arrive from files and other modules: an index outside the
    // atom list gives no length rather than a read past the list.
    if (i < 1 || j < 1 || i > atoms.size() || j > atoms.size()) return 0.0f;
    return metric_distance(atom_position(atoms(i)), atom_position(atoms(j)), metric);
}

BOND_TYPE offset_bond(const BOND_TYPE& bond, std::int32_t k) {
    BOND_TYPE r = bond;
    r.atom1 += k;
    r.atom2 += k;
    return r;
}

void append_bonds(bond_list& destination, const bond_list& source, std::int32_t offset,
                  std::optional<std::int32_t> limit) {
    std::int32_t s = source.size();
    if (limit) s = std::min(s, *limit);
    if (s <= 0) return;
    const std::int32_t n = destination.size();
    resize_bond_list_keep(destination, n + s);
    for (std::int32_t k = 1; k <= s; ++k)
        destination(n + k) = offset > 0 ? offset_bond(source(k), offset) : source(k);
}

void add_bonds(bond_list& bonds, const atom_list& atoms, std::span<const std::int32_t> firsts,
               std::span<const std::int32_t> seconds, const mat3f& metric) {
    const std::size_t m = std::min(firsts.size(), seconds.size());
    const std::int32_t n = bonds.size();
    std::vector<std::size_t> fresh;
    for (std::size_t k = 0; k < m; ++k) {
        bool present = false;
        for (std::int32_t b = 1; b <= n && !present; ++b) {
            const BOND_TYPE& x = bonds(b);
            present = (x.atom1 == firsts[k] && x.atom2 == seconds[k]) ||
                      (x.atom1 == seconds[k] && x.atom2 == firsts[k]);
        }
        if (!present) fresh.push_back(k);
    }
    if (fresh.empty()) return;
    resize_bond_list_keep(bonds, n + static_cast<std::int32_t>(fresh.size()));
    std::int32_t next = n;
    for (std::size_t k : fresh) {
        BOND_TYPE& b = bonds(++next);
        b.atom1 = firsts[k];
        b.atom2 = seconds[k];
        b.length = atom_pair_distance(atoms, b.atom1, b.atom2, metric);
        b.aux = 0.3f;
    }
}

void unpack_bond_pairs(std::span<const std::int32_t> packed, bond_list& bonds, const atom_list& atoms,
                       const mat3f& metric) {
    if (packed.empty()) {
        bonds.release();
        return;
    }
    // The count is checked against the array: a count larger than the pairs
    // it holds would read past its end.
    const std::int32_t n =
        std::min<std::int32_t>(std::max(packed[0], 0), static_cast<std::int32_t>((packed.size() - 1) / 3));
    reset_bond_list(bonds, n);
    std::int32_t c = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int32_t a = packed[static_cast<std::size_t>(3 * k - 2)];
        const std::int32_t b = packed[static_cast<std::size_t>(3 * k - 1)];
        if (packed[static_cast<std::size_t>(3 * k)] < 0) continue;
        BOND_TYPE& r = bonds(++c);
        r = BOND_TYPE{a, b, atom_pair_distance(atoms, a, b, metric), 0.3f, 0};
    }
    resize_bond_list_keep(bonds, c);
}

void pack_bond_pairs(const bond_list& bonds, std::span<std::int32_t> packed) {
    if (packed.empty()) return;
    const std::int32_t k =
        std::min<std::int32_t>(bonds.size(), static_cast<std::int32_t>((packed.size() - 1) / 3));
    packed[0] = k;
    for (std::int32_t j = 1; j <= k; ++j) {
        packed[static_cast<std::size_t>(3 * j - 2)] = bonds(j).atom1;
        packed[static_cast<std::size_t>(3 * j - 1)] = bonds(j).atom2;
        packed[static_cast<std::size_t>(3 * j)] = 0;
    }
}

void bonds_within_selection(const bond_list& source, std::span<const std::int32_t> selection,
                            bond_list& result, std::int32_t& c) {
    result.release();
    c = 0;
    if (source.size() == 0 || selection.empty()) return;
    std::vector<BOND_TYPE> found;
    const std::size_t s = selection.size();
    for (std::size_t u = 0; u + 1 < s; ++u)
        for (std::size_t v = u + 1; v < s; ++v)
            if (find_bond(source, selection[u], selection[v]) > 0) {
                BOND_TYPE b;
                b.atom1 = static_cast<std::int32_t>(u + 1);
                b.atom2 = static_cast<std::int32_t>(v + 1);
                found.push_back(b);
            }
    c = static_cast<std::int32_t>(found.size());
    if (c > 0) result = bond_list(std::move(found));
}

void remove_marked_bonds(bond_list& bonds, std::span<const std::int32_t> marks, std::int32_t value) {
    const std::int32_t n = bonds.size();
    if (n == 0) return;
    std::vector<BOND_TYPE> kept;
    for (std::int32_t i = 1; i <= n; ++i)
        if (static_cast<std::size_t>(i) > marks.size() || marks[static_cast<std::size_t>(i - 1)] != value)
            kept.push_back(bonds(i));
    if (static_cast<std::int32_t>(kept.size()) == n) return;
    if (kept.empty())
        bonds.release();
    else
        bonds = bond_list(std::move(kept));
}

void delete_bonds_by_index(bond_list& bonds, std::span<const std::int32_t> indices) {
    const std::int32_t n = bonds.size();
    if (n == 0) return;
    std::vector<std::int32_t> marks(static_cast<std::size_t>(n));
    for (std::int32_t k = 1; k <= n; ++k) marks[static_cast<std::size_t>(k - 1)] = bonds(k).atom1;
    for (std::int32_t j : indices)
        if (j >= 1 && j <= n) marks[static_cast<std::size_t>(j - 1)] = 0;
    remove_marked_bonds(bonds, marks, 0);
}

namespace {
void purge_by_first_atom(bond_list& bonds, std::int32_t value) {
    std::vector<std::int32_t> marks;
    for (const BOND_TYPE& b : bonds) marks.push_back(b.atom1);
    remove_marked_bonds(bonds, marks, value);
}
}  // namespace

void purge_cleared_bonds(bond_list& bonds) {
    purge_by_first_atom(bonds, 0);
}
void purge_unset_bonds(bond_list& bonds) {
    purge_by_first_atom(bonds, -999);
}

void delete_bond_at(bond_list& bonds, std::int32_t k) {
    const std::int32_t n = bonds.size();
    if (k < 1 || k > n) return;
    bonds.values().erase(bonds.values().begin() + (k - 1));
    if (bonds.size() == 0) bonds.release();
}

void delete_bond_between(bond_list& bonds, std::int32_t i, std::int32_t j) {
    delete_bond_at(bonds, find_bond(bonds, i, j));
}

void delete_bonds_of_atoms(bond_list& bonds, std::span<const std::int32_t> deleted, bool renumber) {
    if (bonds.size() == 0) return;
    auto listed = [&](std::int32_t p) {
        return std::find(deleted.begin(), deleted.end(), p) != deleted.end();
    };
    auto below = [&](std::int32_t p) {
        return static_cast<std::int32_t>(
            std::count_if(deleted.begin(), deleted.end(), [p](std::int32_t d) { return d < p; }));
    };
    std::vector<BOND_TYPE> kept;
    for (const BOND_TYPE& b : bonds) {
        if (listed(b.atom1) || listed(b.atom2)) continue;
        BOND_TYPE r = b;
        if (renumber) {
            r.atom1 -= below(b.atom1);
            r.atom2 -= below(b.atom2);
        }
        kept.push_back(r);
    }
    if (kept.empty())
        bonds.release();
    else
        bonds = bond_list(std::move(kept));
}

void renumber_bonds(bond_list& bonds, std::span<const std::int32_t> map) {
    std::int32_t removed = 0;
    auto mapped = [&](std::int32_t p) {
        return p >= 1 && static_cast<std::size_t>(p) <= map.size() ? map[static_cast<std::size_t>(p - 1)] : 0;
    };
    for (BOND_TYPE& b : bonds) {
        const std::int32_t p = mapped(b.atom1), q = mapped(b.atom2);
        if (p != 0 && q != 0) {
            b.atom1 = p;
            b.atom2 = q;
        } else {
            b.atom1 = -100;
            ++removed;
        }
    }
    if (removed > 0) purge_by_first_atom(bonds, -100);
}

void cut_bonds_at_selection(const atom_list& atoms, bond_list& bonds,
                            std::span<const std::int32_t> selected) {
    if (bonds.size() == 0) return;
    const std::int32_t n = atoms.size();
    auto is_selected = [&](std::int32_t p) {
        return std::find(selected.begin(), selected.end(), p) != selected.end();
    };
    for (BOND_TYPE& b : bonds) {
        if (b.atom1 < 1 || b.atom1 > n || b.atom2 < 1 || b.atom2 > n) continue;
        if (is_selected(b.atom1) != is_selected(b.atom2)) b.atom1 = 0;
    }
    purge_cleared_bonds(bonds);
}

void delete_equivalent_bonds(bond_list& shown, bond_list& base, const atom_list& atoms,
                             std::span<const std::int32_t> indices) {
    auto source = [&](std::int32_t p) {
        p = std::abs(p);
        return p >= 1 && p <= atoms.size() ? atoms(p).source_atom : 0;
    };
    bool negated = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    for (std::int32_t j : indices) {
        if (j < 1 || j > shown.size()) continue;
        const std::int32_t s1 = source(shown(j).atom1), s2 = source(shown(j).atom2);
        pairs.emplace_back(s1, s2);
        for (BOND_TYPE& b : shown) {
            if (b.atom1 < 0) continue;
            const std::int32_t t1 = source(b.atom1), t2 = source(b.atom2);
            if ((t1 == s1 && t2 == s2) || (t1 == s2 && t2 == s1)) {
                b.atom1 = -b.atom1;
                negated = true;
            }
        }
    }
    if (base.size() > 0) {
        bool any = false;
        for (const auto& [s1, s2] : pairs) {
            const std::int32_t k = find_bond(base, s1, s2);
            if (k > 0) {
                base(k).atom1 = 0;
                any = true;
            }
        }
        if (any) purge_cleared_bonds(base);
    }
    if (negated) {
        for (BOND_TYPE& b : shown)
            if (b.atom1 < 0) b.atom1 = 0;
        purge_cleared_bonds(shown);
    }
}

// ---------------------------------------------------------------------------
// Standard bond-distance table
// ---------------------------------------------------------------------------

connect_mod_state& connect_mod_module() {
    static connect_mod_state state;
    return state;
}

namespace {
constexpr std::size_t TABLE_SIZE = 3u * BOND_TABLE_MAX_Z * BOND_TABLE_MAX_Z;

bool valid_entry(std::int32_t k, std::int32_t a, std::int32_t b) {
    return k >= 1 && k <= 3 && a >= 1 && a <= BOND_TABLE_MAX_Z && b >= 1 && b <= BOND_TABLE_MAX_Z;
}
std::size_t entry(std::int32_t k, std::int32_t a, std::int32_t b) {
    return static_cast<std::size_t>((k - 1) + 3 * ((a - 1) + BOND_TABLE_MAX_Z * (b - 1)));
}
void set_window(std::int32_t k, std::int32_t a, std::int32_t b, float lo, float hi) {
    if (!valid_entry(k, a, b)) return;
    connect_mod_state& s = connect_mod_module();
    s.bond_dist_min[entry(k, a, b)] = s.bond_dist_min[entry(k, b, a)] = lo;
    s.bond_dist_max[entry(k, a, b)] = s.bond_dist_max[entry(k, b, a)] = hi;
}
void ensure_table() {
    if (connect_mod_module().bond_dist_min.empty()) init_bond_distance_table();
}
}  // namespace

void init_bond_distance_table() {
    connect_mod_state& s = connect_mod_module();
    s.bond_dist_min.assign(TABLE_SIZE, 0.0f);
    s.bond_dist_max.assign(TABLE_SIZE, 0.0f);
    for (const bond_tab_type& r : standard_bond_rows) set_window(r.kind, r.first, r.second, r.min, r.max);
}

void free_bond_distance_table() {
    connect_mod_state& s = connect_mod_module();
    std::vector<float>().swap(s.bond_dist_min);
    std::vector<float>().swap(s.bond_dist_max);
}

float bond_dist_min(std::int32_t k, std::int32_t a, std::int32_t b) {
    if (!valid_entry(k, a, b)) return 0.0f;
    ensure_table();
    return connect_mod_module().bond_dist_min[entry(k, a, b)];
}

float bond_dist_max(std::int32_t k, std::int32_t a, std::int32_t b) {
    if (!valid_entry(k, a, b)) return 0.0f;
    ensure_table();
    return connect_mod_module().bond_dist_max[entry(k, a, b)];
}

void list_bond_settings(std::span<const std::int32_t> elements, growable_array<bond_setting_row>& rows,
                        std::int32_t& count) {
    rows.release();
    connect_mod_state& s = connect_mod_module();
    s.listing_tally.assign(103, 0);
    for (std::int32_t z : elements)
        if (z >= 1 && z <= 102) ++s.listing_tally[static_cast<std::size_t>(z)];
    s.listing_elements.clear();
    for (std::int32_t z = 102; z >= 1; --z)
        if (s.listing_tally[static_cast<std::size_t>(z)] > 0) s.listing_elements.push_back(z);
    std::vector<bond_setting_row> out;
    const auto& list = s.listing_elements;
    for (std::size_t i = 0; i < list.size(); ++i)
        for (std::size_t j = i; j < list.size(); ++j) {
            const std::int32_t a = list[i], b = list[j];
            out.push_back({a, b, bond_dist_min(1, a, b), bond_dist_max(1, a, b), 1, 1});
            if (bond_dist_min(2, a, b) != 0.0f) {
                out.push_back({a, b, bond_dist_min(2, a, b), bond_dist_max(2, a, b), 2, 2});
                if (bond_dist_min(3, a, b) != 0.0f)
                    out.push_back({a, b, bond_dist_min(3, a, b), bond_dist_max(3, a, b), 3, 3});
            }
        }
    count = static_cast<std::int32_t>(out.size());
    if (count > 0) rows = growable_array<bond_setting_row>(std::move(out));
}

void apply_bond_settings(std::span<const bond_setting_row> rows) {
    ensure_table();
    for (const bond_setting_row& r : rows) set_window(r.kind, r.first, r.second, r.min, r.max);
}

// ---------------------------------------------------------------------------
// Look-ups
// ---------------------------------------------------------------------------

float standard_bond_distance(std::int32_t k, std::int32_t a, std::int32_t b) {
    return (bond_dist_min(k, a, b) + bond_dist_max(k, a, b)) * 0.5f;
}

void lookup_bond_distance(std::int32_t a, std::int32_t b, std::int32_t k, float& distance,
                          std::int32_t& status) {
    if (k < 1) {
        status = 1;
        return;
    }
    float m = 0.0f;
    for (; k >= 1; --k) {
        m = standard_bond_distance(k, a, b);
        if (std::fabs(m) >= 1.1920929e-7f) {
            distance = m;
            status = 0;
            return;
        }
    }
    distance = m;
    status = 1;
}

void match_bond_kind(std::int32_t a, std::int32_t b, float d, std::int32_t& kind, float& standard,
                     float* deviation) {
    kind = 0;
    standard = 0.0f;
    float best = 100.0f;
    if (a != 0 && b != 0 && bond_dist_max(1, a, b) > 0.0f) {
        for (std::int32_t k = 1; k <= 3; ++k) {
            if (bond_dist_min(k, a, b) <= d && d <= bond_dist_max(k, a, b)) {
                const float m = standard_bond_distance(k, a, b);
                const float e = std::fabs(m - d);
                if (e < best) {
                    kind = k;
                    standard = m;
                    best = e;
                }
            }
            if (k == 3 || !(bond_dist_max(k + 1, a, b) > 0.0f)) break;
        }
    }
    if (deviation) *deviation = kind > 0 ? best : 0.0f;
}

std::int32_t bond_kind_of_bond(const BOND_TYPE& bond, std::int32_t a, std::int32_t b) {
    std::int32_t kind = 0;
    float standard = 0.0f;
    match_bond_kind(a, b, bond.length, kind, standard);
    return kind == 0 ? 1 : kind;
}

bool bond_length_matches_kind(const BOND_TYPE& bond, std::int32_t k, std::int32_t a, std::int32_t b,
                              float tolerance) {
    if (k > 3) return false;
    const float m = standard_bond_distance(k, a, b);
    if (!(m > 0.0f)) return false;
    return std::fabs(bond.length - m) <= tolerance;
}

bool same_bond_renumbered(const BOND_TYPE& bond, const BOND_TYPE& other, std::span<const std::int32_t> map) {
    const std::int32_t p = map[static_cast<std::size_t>(bond.atom1 - 1)];
    const std::int32_t q = map[static_cast<std::size_t>(bond.atom2 - 1)];
    return ((p == other.atom1 && q == other.atom2) || (q == other.atom1 && p == other.atom2)) &&
           bond.kind == other.kind;
}

bool bond_atoms_in_list(const BOND_TYPE& bond, std::span<const std::int32_t> list,
                        std::span<const std::int32_t> map) {
    const std::int32_t p = map[static_cast<std::size_t>(bond.atom1 - 1)];
    const std::int32_t q = map[static_cast<std::size_t>(bond.atom2 - 1)];
    bool seen_p = false, seen_q = false;
    for (std::int32_t v : list) {
        seen_p = seen_p || v == p;
        seen_q = seen_q || v == q;
        if (seen_p && seen_q) return true;
    }
    return false;
}

bool bond_matches_pattern(const BOND_TYPE& bond, const BOND_TYPE& pattern, std::span<const std::int32_t> z) {
    const std::int32_t za = z[static_cast<std::size_t>(bond.atom1 - 1)];
    const std::int32_t zb = z[static_cast<std::size_t>(bond.atom2 - 1)];
    const bool same =
        (za == pattern.atom1 && zb == pattern.atom2) || (za == pattern.atom2 && zb == pattern.atom1);
    return same && bond.kind == pattern.kind;
}

float expected_bond_distance(std::int32_t a, std::int32_t b) {
    const elements_state& e = elements_module();
    const int entries = element_count(e.element_table);
    if (a <= 0 || b <= 0 || a > entries || b > entries) return 0.0f;
    const float m = standard_bond_distance(1, a, b);
    if (m != 0.0f) return m;
    // The table is indexed by atomic number here: entry Z holds element Z.
    const element_list& t = e.element_table;
    auto radius = [&](std::int32_t z) {
        return z >= t.lower && z <= t.upper() ? t(z).covalent_radius : 0.0f;
    };
    return radius(a) + radius(b);
}

}  // namespace zarn
