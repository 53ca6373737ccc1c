// Atom-list storage, transforms, the project-file section, the listing
// table, simple queries, centroids and the deletion machinery.
#include <algorithm>
#include <cmath>

#include "base/fortran_io.h"
#include "crystal/atom_lists.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

// ---------------------------------------------------------------------------
// Storage
// ---------------------------------------------------------------------------

void allocate_atom_list(atom_list& atoms, std::int32_t n) {
    resize_array_discard(atoms, n);
}

void copy_atom_list(atom_list& destination, const atom_list& source) {
    const std::int32_t a = source.size();
    if (a != destination.size()) {
        destination.release();
        if (a >= 1) destination = atom_list(source.values());
        return;
    }
    for (std::int32_t i = 1; i <= a; ++i) destination(i) = source(i);
}

void copy_atoms_transformed(const atom_list& source, atom_list& destination, const mat3f& m) {
    copy_atom_list(destination, source);
    transform_atom_coordinates(destination, m);
}

void append_atoms(atom_list& atoms, const atom_list& more, std::int32_t& new_count, bond_list* bonds,
                  const bond_list* more_bonds) {
    const std::int32_t old = atoms.size(), add = more.size();
    new_count = old + add;
    if (new_count == 0) {
        atoms.release();
        return;
    }
    if (!atoms.allocated()) atoms.allocate(0);
    atoms.values().resize(static_cast<std::size_t>(new_count));
    for (std::int32_t k = 1; k <= add; ++k) atoms(old + k) = more(k);
    if (bonds && more_bonds) append_bonds(*bonds, *more_bonds, old);
}

vec3 apply_symmetry_operator(const vec3& p, const SYMOP_TYPE& op) {
    vec3 r{};
    for (std::size_t i = 0; i < 3; ++i)
        r[i] = static_cast<float>(op.rotation[i][0]) * p[0] + static_cast<float>(op.rotation[i][1]) * p[1] +
               static_cast<float>(op.rotation[i][2]) * p[2] + op.translation[i];
    return r;
}

void apply_operator_to_atoms(atom_list& atoms, const SYMOP_TYPE& op) {
    for (ATOM_TYPE& a : atoms) {
        const vec3 r = apply_symmetry_operator(atom_position(a), op);
        a.x = r[0], a.y = r[1], a.z = r[2];
    }
}

ATOM_TYPE atom_transformed(const ATOM_TYPE& atom, const mat3f& m) {
    ATOM_TYPE r = atom;
    const vec3 p = matrix_times_point(m, atom_position(atom));
    r.x = p[0], r.y = p[1], r.z = p[2];
    return r;
}

ATOM_TYPE operator_image(const vec3& position, const SYMOP_TYPE& op) {
    ATOM_TYPE r;
    const vec3 p = apply_symmetry_operator(position, op);
    r.x = p[0], r.y = p[1], r.z = p[2];
    return r;
}

void transform_atom_coordinates(atom_list& atoms, const mat3f& m) {
    for (ATOM_TYPE& a : atoms) a = atom_transformed(a, m);
}

void atoms_to_cartesian(atom_list& atoms, const CELL_TYPE& cell) {
    transform_atom_coordinates(atoms, cell.cell_orthogonalisation_matrix());
}

void atoms_to_fractional(atom_list& atoms, const CELL_TYPE& cell) {
    transform_atom_coordinates(atoms, cell.cell_fractionalisation_matrix());
}

void translate_atoms(atom_list& atoms, const vec3& v) {
    for (ATOM_TYPE& a : atoms) a.x += v[0], a.y += v[1], a.z += v[2];
}

// ---------------------------------------------------------------------------
// Project-file section
// ---------------------------------------------------------------------------

void write_atoms_binary(fio::record_writer& out, const atom_list& atoms, const bond_list* bonds) {
    out.put(static_cast<std::int32_t>(atoms.size()));
    out.end_record();
    if (atoms.size() > 0) write_atom_array_record(atoms, out);
    const std::int32_t m = bonds ? bonds->size() : 0;
    out.put(m);
    out.end_record();
    if (m > 0) {
        for (const BOND_TYPE& b : *bonds) out.put(b.atom1).put(b.atom2).put(b.length).put(b.aux).put(b.kind);
        out.end_record();
    }
}

namespace {
/// Reads a record holding exactly one 32-bit count.
bool read_count(fio::record_reader& in, std::int32_t& n) {
    return in.next_record() && in.record_length() == 4 && in.get(n);
}
}  // namespace

void read_atoms_binary(fio::record_reader& in, atom_list& atoms, bond_list* bonds, ERROR_TYPE& status) {
    status = ERROR_TYPE{};
    atoms.release();
    if (bonds) bonds->release();
    atom_list fresh_atoms;
    bond_list fresh_bonds;
    auto fail = [&] { set_error(status, "Error on reading structure"); };
    std::int32_t n = 0, m = 0;
    if (!read_count(in, n) || n < 0) return fail();
    if (n > 0) {
        // The count must describe the record that follows: its length is
        // checked before anything is sized from the count, so a damaged count
        // can neither exhaust memory nor shift the reading of later records.
        if (!in.next_record() || in.record_length() != static_cast<std::size_t>(n) * ATOM_RECORD_BYTES)
            return fail();
        std::string bytes(in.record_length(), '\0');
        if (!in.get_bytes(bytes.data(), bytes.size())) return fail();
        fresh_atoms.allocate(n);
        for (std::int32_t i = 1; i <= n; ++i)
            fresh_atoms(i) = atom_from_record_image(std::string_view(bytes).substr(
                static_cast<std::size_t>(i - 1) * ATOM_RECORD_BYTES, ATOM_RECORD_BYTES));
    }
    if (!read_count(in, m) || m < 0) return fail();
    if (bonds && m > 0) {
        if (!in.next_record() || in.record_length() != static_cast<std::size_t>(m) * BOND_RECORD_BYTES)
            return fail();
        fresh_bonds.allocate(m);
        for (BOND_TYPE& b : fresh_bonds)
            if (!(in.get(b.atom1) && in.get(b.atom2) && in.get(b.length) && in.get(b.aux) && in.get(b.kind)))
                return fail();
        // Bonds must refer to atoms of this section.
        for (const BOND_TYPE& b : fresh_bonds)
            if (b.atom1 < 1 || b.atom2 < 1 || b.atom1 > n || b.atom2 > n) return fail();
    }
    atoms = std::move(fresh_atoms);
    if (bonds) *bonds = std::move(fresh_bonds);
}

// ---------------------------------------------------------------------------
// Listing and queries
// ---------------------------------------------------------------------------

void write_atom_list(const atom_list& atoms, bool peaks, std::string_view title, bool with_site, int unit) {
    if (!title.empty()) {
        std::string t(title);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        std::size_t lead = 0;
        while (lead < t.size() && t[lead] == ' ') ++lead;
        t = t.substr(lead);
        if (t.size() > 80) t.resize(80);
        std::string line(80, ' ');
        line.replace((80 - t.size()) / 2, t.size(), t);
        fio::write_line(unit, "");
        fio::write_line(unit, line);
    } else {
        fio::write_line(unit, "");
    }
    if (peaks) {
        fio::write_line(unit,
                        "                  Height         X           Y         Z             B       Site");
        for (std::int32_t i = 1; i <= atoms.size(); ++i) {
            const ATOM_TYPE& a = atoms(i);
            fio::write_line(unit,
                            fio::format("(1X,I4,A1,2X,A5,2X,G10.3,3(2X,F10.4),2X,F10.3,2X,F8.3)",
                                        {i, ")", a.label, a.height, a.x, a.y, a.z, a.b_iso, a.occupancy}));
        }
    } else if (with_site) {
        fio::write_line(unit,
                        "                     X           Y           Z           B       Site     Occ");
        for (std::int32_t i = 1; i <= atoms.size(); ++i) {
            const ATOM_TYPE& a = atoms(i);
            fio::write_line(
                unit, fio::format("(1X,I4,A1,2X,A5,3(2X,F10.4),2X,F10.3,2(2X,F8.3))",
                                  {i, ")", a.label, a.x, a.y, a.z, a.b_iso, a.occupancy, a.site_factor}));
        }
    } else {
        fio::write_line(unit, "                     X           Y           Z           B       Site");
        for (std::int32_t i = 1; i <= atoms.size(); ++i) {
            const ATOM_TYPE& a = atoms(i);
            fio::write_line(unit, fio::format("(1X,I4,A1,2X,A5,3(2X,F10.4),2X,F10.3,2X,F8.3)",
                                              {i, ")", a.label, a.x, a.y, a.z, a.b_iso, a.occupancy}));
        }
    }
    fio::write_line(unit, "");
}

float weighted_atom_count(const atom_list& atoms, std::int32_t factor, bool no_hydrogen) {
    float s = 0.0f;
    for (const ATOM_TYPE& a : atoms)
        if (!(no_hydrogen && atom_atomic_number(a) == 1)) s += a.occupancy * a.site_factor;
    return static_cast<float>(factor) * s;
}

std::int32_t count_atoms_of_element(const atom_list& atoms, std::int32_t z) {
    return static_cast<std::int32_t>(std::count_if(
        atoms.begin(), atoms.end(), [z](const ATOM_TYPE& a) { return atom_atomic_number(a) == z; }));
}

std::int32_t find_atom_by_label(std::string_view text, const atom_list& atoms, std::int32_t* position) {
    auto norm = [](std::string_view s) {
        std::string t(s);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    const std::string want = norm(text);
    std::int32_t found = 0;
    if (want.size() <= ATOM_LABEL_LENGTH)
        for (std::int32_t i = 1; i <= atoms.size() && found == 0; ++i)
            if (norm(atoms(i).label) == want) found = i;
    if (position) *position = found;
    return found;
}

bool atom_list_has_element(const atom_list& atoms, std::int32_t z) {
    return std::any_of(atoms.begin(), atoms.end(),
                       [z](const ATOM_TYPE& a) { return atom_atomic_number(a) == z; });
}

bool has_hydrogen(const atom_list& atoms) {
    return atom_list_has_element(atoms, 1);
}

// ---------------------------------------------------------------------------
// Building lists, default B
// ---------------------------------------------------------------------------

void add_atom(atom_list& atoms, const ATOM_TYPE& atom, bond_list* bonds, const bond_list* new_bonds) {
    if (!atoms.allocated()) atoms.allocate(0);
    atoms.values().push_back(atom);
    if (bonds && new_bonds) {
        const bond_list copy = *new_bonds;
        append_bonds(*bonds, copy, 0);
    }
}

void build_torsion_list(const bond_list& bonds, const atom_list& atoms, const CELL_TYPE& cell,
                        torsion_list& torsions, bool cartesian) {
    atom_list work;
    copy_atom_list(work, atoms);
    if (!cartesian) atoms_to_cartesian(work, cell);
    if (bonds.size() == 0) return;
    container_array lists;
    build_neighbour_lists(work.size(), bonds, lists);
    std::vector<TORSION_TYPE> found;
    auto count = [&](std::int32_t a) { return a >= 1 && a <= lists.size() ? lists(a).count : 0; };
    for (const BOND_TYPE& b : bonds) {
        const std::int32_t j = b.atom1, k = b.atom2;
        if (count(j) == 1 || count(k) == 1 || count(j) == 0 || count(k) == 0) continue;
        for (std::int32_t p = 1; p <= count(j); ++p) {
            const std::int32_t i = lists(j).list(p);
            if (i == k) continue;
            for (std::int32_t q = 1; q <= count(k); ++q) {
                const std::int32_t l = lists(k).list(q);
                if (l == j) continue;
                found.push_back({{i, j, k, l},
                                 cartesian_torsion(atom_position(work(i)), atom_position(work(j)),
                                                   atom_position(work(k)), atom_position(work(l)))});
            }
        }
    }
    if (found.empty())
        torsions.release();
    else
        torsions = torsion_list(std::move(found));
}

void set_default_b(ATOM_TYPE& atom, std::optional<std::int32_t> z) {
    const std::int32_t n = z ? *z : atom_atomic_number(atom);
    if (n == 1)
        atom.b_iso = 6.0f;
    else if ((n >= 5 && n <= 9) || (n >= 15 && n <= 17) || n == 35 || n == 53)
        atom.b_iso = 3.0f;
    else
        atom.b_iso = 1.0f;
}

void set_default_b_two_level(ATOM_TYPE& atom, std::optional<std::int32_t> z) {
    const std::int32_t n = z ? *z : atom_atomic_number(atom);
    atom.b_iso = n == 1 ? 4.0f : 1.0f;
}

// ---------------------------------------------------------------------------
// Centroids and wrapping
// ---------------------------------------------------------------------------

vec3 centroid(const atom_list& atoms) {
    vec3 c{0.0f, 0.0f, 0.0f};
    for (const ATOM_TYPE& a : atoms) c[0] += a.x, c[1] += a.y, c[2] += a.z;
    const float n = static_cast<float>(atoms.size());
    return {c[0] / n, c[1] / n, c[2] / n};
}

void centroid_and_radius(const atom_list& atoms, float& radius, vec3* centre) {
    const vec3 c = centroid(atoms);
    radius = 0.0f;
    for (const ATOM_TYPE& a : atoms) radius = std::max(radius, cartesian_distance(c, atom_position(a)));
    if (centre) *centre = c;
}

namespace {
float wrap_shift(float v) {
    const float w = 10.0f + v;
    return (w - std::trunc(w)) - v;
}
bool outside_cell(const vec3& c) {
    return c[0] < 0.0f || c[0] >= 1.0f || c[1] < 0.0f || c[1] >= 1.0f || c[2] < 0.0f || c[2] >= 1.0f;
}
}  // namespace

void move_centroid_into_cell(atom_list& atoms, vec3* shift) {
    vec3 s{0.0f, 0.0f, 0.0f};
    if (atoms.size() > 0) {
        const vec3 c = centroid(atoms);
        if (outside_cell(c)) {
            s = {wrap_shift(c[0]), wrap_shift(c[1]), wrap_shift(c[2])};
            translate_atoms(atoms, s);
        }
    }
    if (shift) *shift = s;
}

void move_point_into_cell(vec3& point, vec3* shift) {
    vec3 s{0.0f, 0.0f, 0.0f};
    if (outside_cell(point)) {
        s = {wrap_shift(point[0]), wrap_shift(point[1]), wrap_shift(point[2])};
        for (std::size_t k = 0; k < 3; ++k) point[k] += s[k];
    }
    if (shift) *shift = s;
}

bool atoms_outside_box(const atom_list& atoms, const vec3& lo, const vec3& hi, int mode) {
    auto outside = [&](const vec3& p) {
        for (std::size_t k = 0; k < 3; ++k)
            if (p[k] > hi[k] || p[k] < lo[k]) return true;
        return false;
    };
    switch (mode) {
        case 1:
            return atoms.size() > 0 && outside(centroid(atoms));
        case 2:
            return std::all_of(atoms.begin(), atoms.end(),
                               [&](const ATOM_TYPE& a) { return outside(atom_position(a)); });
        case 3:
            return std::any_of(atoms.begin(), atoms.end(),
                               [&](const ATOM_TYPE& a) { return outside(atom_position(a)); });
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// Deleting and compacting
// ---------------------------------------------------------------------------

namespace {
/// The one compaction: atoms for which `gone` holds are removed (or moved to
/// the end with keep), their bonds deleted, the other bonds renumbered.
template <typename Pred>
void compact_atoms(atom_list& atoms, bond_list* bonds, int_array* map, bool keep, Pred gone) {
    const std::int32_t n = atoms.size();
    std::vector<std::int32_t> removed;
    for (std::int32_t i = 1; i <= n; ++i)
        if (gone(i)) removed.push_back(i);
    const std::int32_t u = static_cast<std::int32_t>(removed.size());
    if (u == 0) {
        if (map)
            for (std::int32_t i = 1; i <= map->size(); ++i) (*map)(i) = i;
        return;
    }
    std::vector<std::int32_t> new_map(static_cast<std::size_t>(n), 0);
    std::vector<ATOM_TYPE> kept, tail;
    kept.reserve(static_cast<std::size_t>(n - u));
    for (std::int32_t i = 1; i <= n; ++i) {
        if (gone(i)) {
            tail.push_back(atoms(i));
        } else {
            kept.push_back(atoms(i));
            new_map[static_cast<std::size_t>(i - 1)] = static_cast<std::int32_t>(kept.size());
        }
    }
    if (keep) {
        for (ATOM_TYPE& a : tail) a.marked_for_deletion = false;
        kept.insert(kept.end(), tail.begin(), tail.end());
    }
    if (kept.empty())
        atoms.release();
    else
        atoms = atom_list(std::move(kept));
    if (bonds) delete_bonds_of_atoms(*bonds, removed, true);
    if (map)
        for (std::int32_t i = 1; i <= std::min(n, map->size()); ++i)
            (*map)(i) = new_map[static_cast<std::size_t>(i - 1)];
}
}  // namespace

void purge_or_sort_undefined_atoms(atom_list& atoms, bond_list* bonds, int_array* map, bool keep) {
    compact_atoms(atoms, bonds, map, keep, [&](std::int32_t i) { return atoms(i).marked_for_deletion; });
}

void purge_undefined_atoms(atom_list& atoms, bond_list* bonds, int_array* map) {
    purge_or_sort_undefined_atoms(atoms, bonds, map, false);
}

void purge_undefined_atoms_unmapped(atom_list& atoms, bond_list* bonds) {
    purge_or_sort_undefined_atoms(atoms, bonds, nullptr, false);
}

void delete_marked_atoms(atom_list& atoms, std::span<const std::int32_t> marks, std::int32_t value,
                         bond_list* bonds, int_array* map) {
    const std::vector<std::int32_t> copy(marks.begin(), marks.end());  // marks may be a column of the atoms
    compact_atoms(atoms, bonds, map, false, [&](std::int32_t i) {
        return static_cast<std::size_t>(i) <= copy.size() && copy[static_cast<std::size_t>(i - 1)] == value;
    });
}

void delete_atoms(atom_list& atoms, bond_list* bonds, std::span<const std::int32_t> indices, int_array* map,
                  bool invert) {
    if (map) map->release();
    const std::int32_t n = atoms.size();
    auto listed = [&](std::int32_t i) {
        return std::find(indices.begin(), indices.end(), i) != indices.end();
    };
    for (std::int32_t i = 1; i <= n; ++i)
        if (listed(i) != invert) atom_mark_deleted(atoms(i));
    if (map) {
        map->allocate(n);
        purge_undefined_atoms(atoms, bonds, map);
    } else {
        purge_undefined_atoms_unmapped(atoms, bonds);
    }
}

void delete_atoms_without_element(atom_list& atoms, bond_list* bonds) {
    if (atoms.size() == 0) return;
    std::vector<std::int32_t> marks;
    for (const ATOM_TYPE& a : atoms) marks.push_back(a.element_index);
    delete_marked_atoms(atoms, marks, 0, bonds, nullptr);
}

void delete_atoms_with_images(atom_list& asym_atoms, atom_list& shown_atoms, bond_list& asym_bonds,
                              bond_list& shown_bonds, std::span<const std::int32_t> selected,
                              int_array& map) {
    map.release();
    std::vector<std::int32_t> gone;
    for (std::int32_t s : selected) {
        if (s < 1 || s > shown_atoms.size()) continue;
        const std::int32_t a = shown_atoms(s).source_atom;
        if (a < 1 || a > asym_atoms.size()) continue;
        atom_mark_deleted(asym_atoms(a));
        gone.push_back(a);
    }
    for (ATOM_TYPE& x : shown_atoms)
        if (std::find(gone.begin(), gone.end(), x.source_atom) != gone.end()) atom_mark_deleted(x);
    // The map serves the asymmetric list first, so it must be long enough for it.
    map.allocate(std::max(shown_atoms.size(), asym_atoms.size()));
    purge_undefined_atoms(asym_atoms, &asym_bonds, &map);
    for (ATOM_TYPE& x : shown_atoms)
        if (x.source_atom >= 1 && x.source_atom <= map.size()) x.source_atom = map(x.source_atom);
    map.release();
    map.allocate(shown_atoms.size());
    purge_undefined_atoms(shown_atoms, &shown_bonds, &map);
}

void resize_atoms_keeping(atom_list& atoms, std::int32_t n) {
    resize_array_keep(atoms, n, true);
}

}  // namespace zarn
