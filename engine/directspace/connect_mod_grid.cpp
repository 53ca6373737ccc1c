// Box grid over symmetry images and the neighbour searches on it.
#include "directspace/connect_mod_grid.h"

#include <algorithm>
#include <cmath>

#include "base/fortran_io.h"
#include "crystal/atom_lists.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {

std::int32_t box_index(float x, std::int32_t n) {
    std::int32_t i = static_cast<std::int32_t>(std::trunc(1.0f + static_cast<float>(n) * x));
    // An image at exactly 1.0 goes into the last box; positions outside the
    // cell (which the callers do not pass) are kept inside the grid.
    return std::clamp(i, 1, n);
}

bool grid_ready(const box_grid& grid) {
    return grid.boxes.allocated() && grid.counts[0] >= 1 && grid.counts[1] >= 1 && grid.counts[2] >= 1;
}

/// Calls visit(V, partner position, shift, d) for every image V in the 27
/// boxes around image c, V != c, with the whole-cell shift of its box.
template <typename Visit>
void walk_partners(const atom_list& images, const box_grid& grid, std::int32_t c, const mat3f& g,
                   Visit visit) {
    if (!grid_ready(grid) || c < 1 || c > images.size()) return;
    const vec3 pc = atom_position(images(c));
    const std::int32_t n[3] = {grid.counts[0], grid.counts[1], grid.counts[2]};
    const std::int32_t home[3] = {box_index(pc[0], n[0]), box_index(pc[1], n[1]), box_index(pc[2], n[2])};
    for (std::int32_t i = home[0] - 1; i <= home[0] + 1; ++i)
        for (std::int32_t j = home[1] - 1; j <= home[1] + 1; ++j)
            for (std::int32_t k = home[2] - 1; k <= home[2] + 1; ++k) {
                const std::int32_t ti = grid.table(1, i), tj = grid.table(2, j), tk = grid.table(3, k);
                const vec3 s{static_cast<float>((i - ti) / n[0]), static_cast<float>((j - tj) / n[1]),
                             static_cast<float>((k - tk) / n[2])};
                const CONTAINER_TYPE& box = grid.boxes(ti, tj, tk);
                for (std::int32_t e = 1; e <= box.count; ++e) {
                    const std::int32_t v = box.list(e);
                    if (v == c) continue;
                    const vec3 pv = atom_position(images(v));
                    const vec3 partner{pv[0] + s[0], pv[1] + s[1], pv[2] + s[2]};
                    visit(v, partner, s, metric_distance(pc, partner, g));
                }
            }
}

// The phase's bond-valence parameters hold one entry per pair of its species,
// so atoms are matched by the position of their species in the species list
// (|element code| / 100), not by the atomic number of the element-table entry.
std::int32_t species_of(const ATOM_TYPE& a) {
    return atom_species_index(a);
}

void fill(const atom_list& images, box_grid& grid, std::span<const std::int32_t> listed, bool use_list) {
    if (!grid_ready(grid)) return;
    for (CONTAINER_TYPE& box : grid.boxes.values()) box.count = 0;
    for (std::int32_t p = 1; p <= images.size(); ++p) {
        const ATOM_TYPE& a = images(p);
        if (use_list && std::find(listed.begin(), listed.end(), a.source_atom) == listed.end()) continue;
        container_append(grid.boxes(box_index(a.x, grid.counts[0]), box_index(a.y, grid.counts[1]),
                                    box_index(a.z, grid.counts[2])),
                         p);
    }
}

void occupancy_correction(const atom_list& images, const box_grid& grid, atom_list& phase,
                          const CELL_TYPE& cell, float t, std::span<const std::int32_t> listed,
                          bool use_list) {
    const std::int32_t n = phase.size();
    std::vector<std::int32_t> centres;
    for (std::int32_t c = 1; c <= n; ++c)
        if (!use_list || std::find(listed.begin(), listed.end(), c) != listed.end()) centres.push_back(c);
    for (std::int32_t c : centres) phase(c).site_factor = 1.0f;
    for (std::int32_t c : centres) {
        const std::int32_t code = phase(c).element_code;
        walk_partners(images, grid, c, cell.cell_metric_tensor(),
                      [&](std::int32_t v, const vec3&, const vec3&, float d) {
                          const std::int32_t q = images(v).source_atom;
                          if (images(v).element_code != code || q < c || q > n || !(d < t)) return;
                          phase(c).site_factor += t - d;
                          if (q != c) phase(q).site_factor += t - d;
                      });
    }
    for (std::int32_t c : centres) phase(c).site_factor = 1.0f / phase(c).site_factor;
}

}  // namespace

void build_box_grid(box_grid& grid, const CELL_TYPE& cell, float e, std::int32_t margin) {
    const float edge[3] = {cell.a, cell.b, cell.c};
    std::array<std::int32_t, 3> counts{};
    for (int k = 0; k < 3; ++k)
        counts[static_cast<std::size_t>(k)] = std::max(1, static_cast<std::int32_t>(std::floor(edge[k] / e)));
    build_box_grid_counts(grid, counts, margin);
}

std::int32_t box_of_coordinate(float x, std::int32_t n) { return box_index(x, n); }

void build_box_grid_counts(box_grid& grid, std::array<std::int32_t, 3> counts, std::int32_t margin) {
    for (auto& n : counts) n = std::max(n, 1);
    if (counts == grid.counts && grid.boxes.allocated()) return;
    grid.counts = counts;
    grid.boxes.release();
    grid.boxes.allocate({1, 1, 1}, {counts[0], counts[1], counts[2]});
    for (CONTAINER_TYPE& box : grid.boxes.values()) {
        box.list.allocate(8);
        box.count = 0;
    }
    margin = std::max(margin, 1);
    const std::int32_t top = *std::max_element(counts.begin(), counts.end());
    grid.table.release();
    grid.table.allocate({1, 1 - margin}, {3, top + margin});
    for (std::int32_t axis = 1; axis <= 3; ++axis)
        for (std::int32_t m = 1 - margin; m <= top + margin; ++m) {
            const std::int32_t na = counts[static_cast<std::size_t>(axis - 1)];
            std::int32_t w = m;
            while (w < 1) w += na;
            while (w > na) w -= na;
            grid.table(axis, m) = w;
        }
}

void fill_box_grid(const atom_list& images, box_grid& grid) {
    fill(images, grid, {}, false);
}

void fill_box_grid_listed(const atom_list& images, box_grid& grid, std::span<const std::int32_t> listed) {
    fill(images, grid, listed, true);
}

void atom_bond_valence_sum(const atom_list& images, const box_grid& grid, std::int32_t c,
                           const atom_list& phase_atoms, const CELL_TYPE& cell,
                           const BOND_VALENCE_T& parameters, float& sum) {
    sum = 0.0f;
    if (c < 1 || c > phase_atoms.size()) return;
    const std::int32_t sc = species_of(phase_atoms(c));
    walk_partners(
        images, grid, c, cell.cell_metric_tensor(), [&](std::int32_t v, const vec3&, const vec3&, float d) {
            const bond_valence_entry& p = parameters(species_of(images(v)), sc);
            const std::int32_t q = images(v).source_atom;
            if (q < 1 || q > phase_atoms.size() || !(p.rmin <= d && d <= p.rmax) || p.b == 0.0f) return;
            sum += phase_atoms(q).occupancy * phase_atoms(q).site_factor * std::exp((p.r0 - d) / p.b);
        });
}

std::int32_t coordination_number(const atom_list& images, const box_grid& grid, std::int32_t c,
                                 const atom_list& phase_atoms, const CELL_TYPE& cell,
                                 const BOND_VALENCE_T& parameters) {
    if (c < 1 || c > phase_atoms.size()) return 0;
    const std::int32_t sc = species_of(phase_atoms(c));
    std::int32_t count = 0;
    walk_partners(images, grid, c, cell.cell_metric_tensor(),
                  [&](std::int32_t v, const vec3&, const vec3&, float d) {
                      const bond_valence_entry& p = parameters(species_of(images(v)), sc);
                      if (p.rmin < d && d < p.rmax) ++count;
                  });
    return count;
}

void atom_bond_valence_neighbours(const atom_list& images, const box_grid& grid, std::int32_t c,
                                  const atom_list& phase_atoms, const CELL_TYPE& cell,
                                  const BOND_VALENCE_T& parameters, neighbour_list& list, float& sum) {
    if (c < 1 || c > phase_atoms.size()) return;
    sum = 0.0f;
    const mat3f& g = cell.cell_metric_tensor();
    const std::int32_t sc = species_of(phase_atoms(c));
    std::vector<neighbour_record> records;
    walk_partners(images, grid, c, g, [&](std::int32_t v, const vec3& partner, const vec3& s, float d) {
        const std::int32_t sv = species_of(images(v));
        const bond_valence_entry& p = parameters(sv, sc);
        if (!(p.rmin < d && d < p.rmax)) return;
        for (neighbour_record& r : records)
            if (r.partner >= 1 && r.partner <= phase_atoms.size() &&
                species_of(phase_atoms(r.partner)) == sv &&
                metric_distance(r.partner_position, partner, g) <= 0.5f) {
                ++r.coincidences;
                return;
            }
        neighbour_record r;
        r.distance = d;
        r.atom = c;
        r.partner = images(v).source_atom;
        r.atom_position = atom_position(images(c));
        r.partner_position = partner;
        r.atom_key = images(c).symmetry_key;
        const SYMMETRY_KEY_TYPE& k = images(v).symmetry_key;
        r.partner_key = {k.operation, k.ta + static_cast<std::int32_t>(std::lround(s[0])),
                         k.tb + static_cast<std::int32_t>(std::lround(s[1])),
                         k.tc + static_cast<std::int32_t>(std::lround(s[2]))};
        const std::int32_t q = r.partner;
        const float occ = q >= 1 && q <= phase_atoms.size() ? phase_atoms(q).occupancy : 0.0f;
        r.bond_valence = p.b != 0.0f ? occ * std::exp((p.r0 - d) / p.b) : 0.0f;
        sum += r.bond_valence;
        records.push_back(r);
    });
    list.release();
    list = neighbour_list(std::move(records));
}

void dynamical_occupancy_correction(const atom_list& images, const box_grid& grid, atom_list& phase_atoms,
                                    const CELL_TYPE& cell, float t) {
    occupancy_correction(images, grid, phase_atoms, cell, t, {}, false);
}

void dynamical_occupancy_correction_listed(const atom_list& images, const box_grid& grid,
                                           atom_list& phase_atoms, const CELL_TYPE& cell, float t,
                                           std::span<const std::int32_t> listed) {
    occupancy_correction(images, grid, phase_atoms, cell, t, listed, true);
}

void resize_neighbour_list(neighbour_list& list, std::int32_t m) {
    if (m < 0 || (list.allocated() && list.size() == m)) return;
    list.release();
    if (m >= 1) list.allocate(m);
}

void write_bonds_of_atom(const atom_list& phase_atoms, const SPACEG_TYPE& group, const neighbour_list& list,
                         int unit) {
    if (list.size() < 1) return;
    auto left = [](std::string s, std::size_t w) {
        s.resize(w, ' ');
        return s;
    };
    auto key_text = [&](const SYMMETRY_KEY_TYPE& k) {
        std::string op;
        if (k.operation >= 1 && k.operation <= group.n_operators)
            op = group.operator_texts[static_cast<std::size_t>(k.operation - 1)];
        while (!op.empty() && op.back() == ' ') op.pop_back();
        return left(op + " + (" + std::to_string(k.ta) + "," + std::to_string(k.tb) + "," +
                        std::to_string(k.tc) + ")",
                    35);
    };
    auto label = [&](std::int32_t p) {
        return p >= 1 && p <= phase_atoms.size() ? left(atom_label_text(phase_atoms(p)), 8)
                                                 : std::string(8, ' ');
    };
    auto symbol = [&](std::int32_t p) {
        std::string s =
            p >= 1 && p <= phase_atoms.size() ? atom_element_symbol(phase_atoms(p)) : std::string();
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return fio::fmt_a(s, 8);
    };
    const neighbour_record& first = list(1);
    fio::write_line(unit, "Bonds for atom:");
    fio::write_line(unit,
                    fio::format("(I6,1X,A8,1X,A8,3F8.4,1X,A35)",
                                {first.atom, label(first.atom), symbol(first.atom), first.atom_position[0],
                                 first.atom_position[1], first.atom_position[2], key_text(first.atom_key)}));
    fio::write_line(unit, std::string(100, '-'));
    fio::write_line(
        unit,
        "     N.     Atom      Type         xyz                      Sym. Op.                    d(A) "
        "BV(v.u.)");
    fio::write_line(unit, std::string(100, '-'));
    for (const neighbour_record& r : list)
        fio::write_line(unit,
                        fio::format("(I6,1X,A8,1X,A8,3F8.4,1X,A35,2F8.3)",
                                    {r.partner, label(r.partner), symbol(r.partner), r.partner_position[0],
                                     r.partner_position[1], r.partner_position[2], key_text(r.partner_key),
                                     r.distance, r.bond_valence}));
}

}  // namespace zarn
