#include "directspace/fragment_assembly.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "crystal/atom_lists.h"
#include "crystal/molecular_geometry.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {

template <typename T>
void append(growable_array<T>& list, const T& value) {
    if (!list.allocated()) list.allocate(0);
    list.values().push_back(value);
}

atom_list atoms_of(const FRAGMENT_TYPE& f, const atom_list& atoms) {
    atom_list out;
    for (std::int32_t i : f.atom_indices)
        if (i >= 1 && i <= atoms.size()) append(out, atoms[i - 1]);
    return out;
}

void write_back(const FRAGMENT_TYPE& f, const atom_list& moved, atom_list& atoms) {
    std::int32_t k = 0;
    for (std::int32_t i : f.atom_indices) {
        if (i < 1 || i > atoms.size()) continue;
        atoms[i - 1].x = moved[k].x;
        atoms[i - 1].y = moved[k].y;
        atoms[i - 1].z = moved[k].z;
        ++k;
    }
}

void move_fragment_image(const FRAGMENT_TYPE& f, atom_list& atoms, const SPACEG_TYPE& group, std::int32_t op, const vec3& t) {
    atom_list part = atoms_of(f, atoms);
    if (op >= 1 && op <= group.n_operators) apply_operator_to_atoms(part, group.operators[static_cast<std::size_t>(op - 1)]);
    translate_atoms(part, t);
    write_back(f, part, atoms);
}

struct image_record {
    std::int32_t op = 0;
    std::array<std::int32_t, 3> t{};
    bool operator==(const image_record&) const = default;
};

}  // namespace

void add_fragment(fragment_list& fragments, const atom_list& atoms, std::span<const std::int32_t> indices) {
    FRAGMENT_TYPE f;
    f.atom_indices.allocate(0);
    for (std::int32_t i : indices)
        if (i >= 1 && i <= atoms.size()) f.atom_indices.values().push_back(i);
    set_default_fragment_fields(f, atoms);
    append_fragment_record(fragments, f);
}

void closest_fragment_image(const FRAGMENT_TYPE& A, const FRAGMENT_TYPE& B, const atom_list& a, const atom_list& b,
                            float& score, std::int32_t& op, vec3& translation, bool bond_test, const CELL_TYPE& cell,
                            const SPACEG_TYPE& group) {
    constexpr float rmax = std::numeric_limits<float>::max();
    score = rmax;
    op = 1;
    translation = {1, 1, 1};
    const mat3f g = cell.cell_metric_tensor();
    const std::int32_t na = std::min(A.fragment_size, a.size()), nb = std::min(B.fragment_size, b.size());
    bool bonded_mode = false;
    for (std::int32_t d = 1; d <= group.n_operators; ++d) {
        atom_list moved = b;
        apply_operator_to_atoms(moved, group.operators[static_cast<std::size_t>(d - 1)]);
        int bonds = 0;
        std::vector<float> plain(static_cast<std::size_t>(na), -10.0f), bonded(static_cast<std::size_t>(na), -10.0f);
        std::vector<image_record> plain_rec(static_cast<std::size_t>(na)), bonded_rec(static_cast<std::size_t>(na));
        for (std::int32_t k = 0; k < na; ++k) {
            const vec3 pa{a[k].x, a[k].y, a[k].z};
            for (std::int32_t j = 0; j < nb; ++j) {
                const vec3 pb{moved[j].x, moved[j].y, moved[j].z};
                float dist = 0.0f;
                vec3 v{};
                min_image_distance_with_shift(pa, pb, g, dist, v);
                image_record r{d, {static_cast<std::int32_t>(std::lround(pa[0] + v[0] - pb[0])),
                                   static_cast<std::int32_t>(std::lround(pa[1] + v[1] - pb[1])),
                                   static_cast<std::int32_t>(std::lround(pa[2] + v[2] - pb[2]))}};
                std::int32_t kind = 0;
                if (bond_test) {
                    float standard = 0.0f;
                    match_bond_kind(atom_atomic_number(a[k]), atom_atomic_number(moved[j]), dist, kind, standard);
                }
                if (kind > 0) {
                    ++bonds;
                    bonded_mode = true;
                    float& e = bonded[static_cast<std::size_t>(k)];
                    if (e < 0.0f || dist < e) {
                        e = dist;
                        bonded_rec[static_cast<std::size_t>(k)] = r;
                    }
                } else {
                    float& e = plain[static_cast<std::size_t>(k)];
                    if (e < 0.0f || dist < e) {
                        e = dist;
                        plain_rec[static_cast<std::size_t>(k)] = r;
                    }
                }
            }
        }
        const auto& table = bonded_mode ? bonded : plain;
        const auto& recs = bonded_mode ? bonded_rec : plain_rec;
        auto take = [&](float w, const image_record& r) {
            if (w < score) {
                score = w;
                op = r.op;
                translation = {static_cast<float>(r.t[0]), static_cast<float>(r.t[1]), static_cast<float>(r.t[2])};
            }
        };
        if (bonded_mode || na < 10 || nb < 10) {
            int best = -1;
            for (std::int32_t k = 0; k < na; ++k)
                if (table[static_cast<std::size_t>(k)] >= 0.0f &&
                    (best < 0 || table[static_cast<std::size_t>(k)] < table[static_cast<std::size_t>(best)]))
                    best = k;
            if (best >= 0) take(table[static_cast<std::size_t>(best)] - 0.2f * static_cast<float>(bonds), recs[static_cast<std::size_t>(best)]);
        } else {
            std::vector<char> grouped(static_cast<std::size_t>(na), 0);
            for (std::int32_t k = 0; k < na; ++k) {
                if (grouped[static_cast<std::size_t>(k)] || table[static_cast<std::size_t>(k)] < 0.0f) continue;
                std::vector<float> dists;
                for (std::int32_t m = k; m < na; ++m)
                    if (!grouped[static_cast<std::size_t>(m)] && table[static_cast<std::size_t>(m)] >= 0.0f &&
                        recs[static_cast<std::size_t>(m)] == recs[static_cast<std::size_t>(k)]) {
                        grouped[static_cast<std::size_t>(m)] = 1;
                        dists.push_back(table[static_cast<std::size_t>(m)]);
                    }
                const float mean = std::accumulate(dists.begin(), dists.end(), 0.0f) / static_cast<float>(dists.size());
                const float threshold = std::min(mean, 4.0f);
                float sum = 0.0f;
                int used = 0;
                for (float x : dists)
                    if (x <= threshold) {
                        sum += x;
                        ++used;
                    }
                if (used > 0) take(sum / static_cast<float>(used), recs[static_cast<std::size_t>(k)]);
            }
        }
    }
}

void assemble_fragments(const fragment_list& fragments, atom_list& atoms, const CELL_TYPE& cell, const SPACEG_TYPE& group) {
    const std::int32_t n = fragments.size();
    if (n < 2) return;
    // Largest first (the later of equal sizes first, as a reversed ascending sort gives).
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::int32_t x, std::int32_t y) { return fragments[x].fragment_size < fragments[y].fragment_size; });
    std::reverse(order.begin(), order.end());
    auto fixed = [&](std::int32_t f) {
        const auto& d = fragments[f].dof_codes;
        return d[0] + d[1] + d[2] == 0;
    };
    std::vector<char> placed(static_cast<std::size_t>(n), 0);
    const auto first_fixed = std::find_if(order.begin(), order.end(), fixed);
    if (first_fixed != order.end()) {
        std::iter_swap(order.begin(), first_fixed);
        for (std::size_t k = 0; k < order.size(); ++k) placed[k] = fixed(order[k]) ? 1 : 0;
    } else {
        placed[0] = 1;
    }
    FRAGMENT_TYPE assembly;
    for (std::size_t k = 0; k < order.size(); ++k)
        if (placed[k])
            for (std::int32_t i : fragments[order[k]].atom_indices) append(assembly.atom_indices, i);
    assembly.fragment_size = assembly.atom_indices.size();
    for (;;) {
        float best = std::numeric_limits<float>::infinity();
        std::size_t pick = order.size();
        std::int32_t best_op = 1;
        vec3 best_t{};
        const atom_list fixed_atoms = atoms_of(assembly, atoms);
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (placed[k]) continue;
            const FRAGMENT_TYPE& f = fragments[order[k]];
            float score = 0.0f;
            std::int32_t op = 1;
            vec3 t{};
            closest_fragment_image(assembly, f, fixed_atoms, atoms_of(f, atoms), score, op, t, false, cell, group);
            if (pick == order.size() || score < best) {
                best = score;
                pick = k;
                best_op = op;
                best_t = t;
            }
        }
        if (pick == order.size()) break;
        move_fragment_image(fragments[order[pick]], atoms, group, best_op, best_t);
        placed[pick] = 1;
        for (std::int32_t i : fragments[order[pick]].atom_indices) append(assembly.atom_indices, i);
        assembly.fragment_size = assembly.atom_indices.size();
    }
}

void match_fragments_to_reference(const fragment_list& reference, const fragment_list& second,
                                  const atom_list& reference_atoms, atom_list& second_atoms, const CELL_TYPE& cell,
                                  const SPACEG_TYPE& group) {
    for (const FRAGMENT_TYPE& v : second) {
        float best = std::numeric_limits<float>::infinity();
        std::int32_t best_op = 0;
        vec3 best_t{};
        const atom_list mine = atoms_of(v, second_atoms);
        for (const FRAGMENT_TYPE& c : reference) {
            float score = 0.0f;
            std::int32_t op = 1;
            vec3 t{};
            closest_fragment_image(c, v, atoms_of(c, reference_atoms), mine, score, op, t, false, cell, group);
            if (best_op == 0 || score < best) {
                best = score;
                best_op = op;
                best_t = t;
            }
        }
        if (best_op != 0) move_fragment_image(v, second_atoms, group, best_op, best_t);
    }
}

}  // namespace zarn
