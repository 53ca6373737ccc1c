// Atoms within a sphere, nearest atoms and best planes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "crystal/atom_lists.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

void grow_sphere_lists(std::int32_t n, sphere_lists& lists) {
    resize_int_array_keep(lists.indices, n);
    resize_real_array_keep(lists.distances, n);
    resize_symmetry_keys(lists.keys, n, true);
}

void find_atoms_in_sphere(const atom_list& atoms, const CELL_TYPE& cell, const SPACEG_TYPE& group,
                          std::int32_t p, float r, int mode, std::int32_t& found, sphere_lists* lists,
                          const atom_list* sources) {
    found = 0;
    const std::int32_t n = atoms.size();
    if (p < 1 || p > n) return;
    struct hit {
        std::int32_t index;
        float distance;
        SYMMETRY_KEY_TYPE key;
    };
    std::vector<hit> hits;
    const mat3f& g = cell.cell_metric_tensor();
    const vec3 pp = atom_position(atoms(p));
    auto scan = [&](std::int32_t j, const vec3& q, std::int32_t l, auto accept) {
        std::int32_t s0[3];
        for (int c = 0; c < 3; ++c)
            s0[c] = static_cast<std::int32_t>(
                std::lround(pp[static_cast<std::size_t>(c)] - q[static_cast<std::size_t>(c)]));
        for (std::int32_t ta = s0[0] - 1; ta <= s0[0] + 1; ++ta)
            for (std::int32_t tb = s0[1] - 1; tb <= s0[1] + 1; ++tb)
                for (std::int32_t tc = s0[2] - 1; tc <= s0[2] + 1; ++tc) {
                    const vec3 cand{q[0] + static_cast<float>(ta), q[1] + static_cast<float>(tb),
                                    q[2] + static_cast<float>(tc)};
                    const float d = metric_distance(pp, cand, g);
                    const SYMMETRY_KEY_TYPE key{l, ta, tb, tc};
                    if (d <= r && accept(d, key)) hits.push_back({j, d, key});
                }
    };
    if (mode == 1) {
        const atom_list& src = sources ? *sources : atoms;
        auto source_of = [&](std::int32_t j) { return j <= src.size() ? src(j).source_atom : 0; };
        for (std::int32_t j = 1; j <= n; ++j) {
            bool seen = false;
            for (std::int32_t i = 1; i < j && !seen; ++i) seen = source_of(i) == source_of(j);
            if (seen) continue;
            for (int l = 1; l <= group.n_operators; ++l) {
                const vec3 q = apply_symmetry_operator(atom_position(atoms(j)),
                                                       group.operators[static_cast<std::size_t>(l - 1)]);
                scan(j, q, l, [&](float d, const SYMMETRY_KEY_TYPE&) {
                    return !(source_of(j) == source_of(p) && d <= 0.001f);
                });
            }
        }
    } else if (mode == 2) {
        for (std::int32_t o = 1; o <= n; ++o)
            for (int l = 1; l <= group.n_operators; ++l) {
                const vec3 q = apply_symmetry_operator(atom_position(atoms(o)),
                                                       group.operators[static_cast<std::size_t>(l - 1)]);
                scan(o, q, l, [&](float, const SYMMETRY_KEY_TYPE& key) {
                    return !(o == p && key == SYMMETRY_KEY_TYPE{});
                });
            }
    }
    found = static_cast<std::int32_t>(hits.size());
    if (!lists) return;
    std::stable_sort(hits.begin(), hits.end(),
                     [](const hit& a, const hit& b) { return a.distance < b.distance; });
    const std::int32_t size = found > 0 ? found : n;
    lists->indices.release();
    lists->distances.release();
    lists->keys.release();
    if (size == 0) return;
    lists->indices.allocate(size);
    lists->distances.allocate(size);
    lists->keys.allocate(size);
    for (std::int32_t k = 1; k <= found; ++k) {
        const hit& h = hits[static_cast<std::size_t>(k - 1)];
        lists->indices(k) = h.index;
        lists->distances(k) = h.distance;
        lists->keys(k) = h.key;
    }
}

void bond_to_nearest_atom(const atom_list& atoms, bond_list& bonds, std::int32_t p, const CELL_TYPE& cell) {
    if (p < 1 || p > atoms.size()) return;
    const mat3f& g = cell.cell_metric_tensor();
    std::int32_t nearest = 0;
    float best = std::numeric_limits<float>::max();
    for (std::int32_t i = 1; i <= atoms.size(); ++i) {
        if (i == p) continue;
        const float d = metric_distance(atom_position(atoms(p)), atom_position(atoms(i)), g);
        if (d < best) best = d, nearest = i;
    }
    if (nearest == 0) return;
    const std::int32_t first[] = {p}, second[] = {nearest};
    add_bonds(bonds, atoms, first, second, g);
}

void nearest_atom_under_symmetry(const vec3& position, const atom_list& atoms, const CELL_TYPE& cell,
                                 const SPACEG_TYPE& group, std::int32_t& nearest, float& distance,
                                 vec3& image) {
    nearest = 0;
    distance = std::numeric_limits<float>::max();
    for (std::int32_t i = 1; i <= atoms.size(); ++i) {
        float d = 0.0f;
        vec3 at{};
        min_image_distance_symmetry(atom_position(atoms(i)), position, cell.cell_metric_tensor(), group, d,
                                    at, 1);
        if (d < distance) {
            distance = d;
            nearest = i;
            image = at;
        }
    }
}

void atoms_by_distance(const vec3& point, const atom_list& atoms, std::vector<std::int32_t>& indices,
                       std::vector<float>* distances, std::span<const std::int32_t> excluded) {
    std::vector<std::pair<float, std::int32_t>> d;
    for (std::int32_t i = 1; i <= atoms.size(); ++i)
        if (std::find(excluded.begin(), excluded.end(), i) == excluded.end())
            d.emplace_back(cartesian_distance(point, atom_position(atoms(i))), i);
    if (d.empty()) return;
    std::stable_sort(d.begin(), d.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    indices.clear();
    if (distances) distances->clear();
    for (const auto& [dist, i] : d) {
        indices.push_back(i);
        if (distances) distances->push_back(dist);
    }
}

std::array<float, 4> plane_through_atoms(const atom_list& atoms, const CELL_TYPE& cell,
                                         std::span<const std::int32_t> indices, bool cartesian) {
    std::vector<std::int32_t> chosen(indices.begin(), indices.end());
    if (chosen.empty()) {
        chosen.resize(static_cast<std::size_t>(atoms.size()));
        std::iota(chosen.begin(), chosen.end(), 1);
    }
    if (chosen.size() <= 2) return {0.0f, 0.0f, 0.0f, 0.0f};
    atom_list copy;
    copy_atom_list(copy, atoms);
    if (!cartesian) atoms_to_cartesian(copy, cell);
    std::vector<vec3> points;
    for (std::int32_t i : chosen)
        if (i >= 1 && i <= copy.size()) points.push_back(atom_position(copy(i)));
    if (points.size() <= 2) return {0.0f, 0.0f, 0.0f, 0.0f};
    if (points.size() == 3) return plane_normal(points[0], points[1], points[2]);
    return least_squares_plane(points);
}

}  // namespace zarn
