// Duplicate atoms under a space group, and atom-name lists of directives.
#include <algorithm>
#include <string>
#include <vector>

#include "base/char_tests.h"
#include "base/fortran_io.h"
#include "base/text_case.h"
#include "base/text_trim.h"
#include "base/words.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/atom_lists.h"
#include "crystal/elements.h"
#include "crystal/molecular_geometry.h"

namespace zarn {

namespace {

std::vector<std::string> labels_of(const atom_list& atoms) {
    std::vector<std::string> labels;
    for (const ATOM_TYPE& a : atoms) labels.push_back(a.label);
    return labels;
}

}  // namespace

// ---------------------------------------------------------------------------
// Duplicate atoms
// ---------------------------------------------------------------------------

void find_duplicate_atoms(const atom_list& atoms, const bond_list& bonds, const CELL_TYPE& cell,
                          const SPACEG_TYPE& group, float threshold, std::span<std::int32_t> duplicates,
                          std::int32_t& count, int unit) {
    count = 0;
    const std::int32_t n = atom_count(atoms);
    if (n < 2) return;
    const mat3f& g = cell.cell_metric_tensor();
    const std::size_t nn = static_cast<std::size_t>(n);
    // Pair marks of i < j, stored as a full n x n table of bytes.
    std::vector<char> marked(nn * nn, 0);
    const auto pair = [&](std::int32_t i, std::int32_t j) -> char& {
        return marked[static_cast<std::size_t>(i - 1) * nn + static_cast<std::size_t>(j - 1)];
    };
    bool any = false;
    const int n_ops = std::clamp(group.n_operators, 0, SPG_MAX_OPERATORS);
    for (std::int32_t i = 1; i < n; ++i)
        for (std::int32_t j = i + 1; j <= n; ++j) {
            if (atom_element_code(atoms(i)) != atom_element_code(atoms(j))) continue;
            const vec3 xj = atom_position(atoms(j));
            for (int k = 0; k < n_ops; ++k) {
                vec3 p = atom_position(atoms(i));
                apply_symmetry_operator_in_place(p, group.operators[static_cast<std::size_t>(k)]);
                float d = 0.0f;
                vec3 shift{};
                min_image_distance_with_shift(xj, p, g, d, shift);
                if (d <= threshold) {
                    pair(i, j) = 1;
                    any = true;
                    break;
                }
            }
        }
    if (!any) return;
    // The list must hold one entry per atom; a shorter one is a caller error
    // that is answered with no result rather than a write past its end.
    if (duplicates.size() < nn) return;
    std::fill(duplicates.begin(), duplicates.begin() + n, 0);
    container_array lists;
    build_neighbour_lists(n, bonds, lists);
    const auto neighbour_count = [&](std::int32_t a) { return a <= lists.size() ? lists(a).count : 0; };
    const std::vector<std::string> labels = labels_of(atoms);
    const auto listed = [&](std::int32_t a) {
        return std::find(duplicates.begin(), duplicates.begin() + count, a) != duplicates.begin() + count;
    };
    for (std::int32_t i = 1; i < n; ++i) {
        if (listed(i)) continue;
        std::vector<std::int32_t> members{i};
        for (std::int32_t j = i + 1; j <= n; ++j)
            if (pair(i, j) && !listed(j)) members.push_back(j);
        if (members.size() < 2) continue;
        if (unit >= 0)
            fio::write_line(unit, " WARNING: The atoms " + atom_label_list_text(members, labels) +
                                      " are in the same position");
        std::size_t keep = 0;
        const bool same_count = std::all_of(members.begin(), members.end(), [&](std::int32_t a) {
            return neighbour_count(a) == neighbour_count(members.front());
        });
        if (!same_count) {
            for (std::size_t m = 1; m < members.size(); ++m)
                if (neighbour_count(members[m]) > neighbour_count(members[keep])) keep = m;
        } else {
            // Equal bond counts: keep the member bonded to the least-connected atom.
            std::int32_t best = -1;
            for (std::size_t m = 0; m < members.size(); ++m) {
                const std::int32_t a = members[m];
                if (neighbour_count(a) < 1) continue;
                std::int32_t smallest = -1;
                for (std::int32_t q = 1; q <= lists(a).count; ++q) {
                    const std::int32_t c = neighbour_count(lists(a).list(q));
                    if (smallest < 0 || c < smallest) smallest = c;
                }
                if (best < 0 || smallest < best) {
                    best = smallest;
                    keep = m;
                }
            }
        }
        for (std::size_t m = 0; m < members.size(); ++m)
            if (m != keep) duplicates[static_cast<std::size_t>(count++)] = members[m];
    }
    if (count >= 1 && unit >= 0) {
        fio::write_line(unit, "");
        fio::write_line(
            unit, " List of duplicate atoms: " +
                      atom_label_list_text(
                          std::span<const std::int32_t>(duplicates.data(), static_cast<std::size_t>(count)),
                          labels));
        fio::write_line(unit, " Choose 'Delete Duplicate Atoms' in the menu Modify to delete these atoms");
    }
}

// ---------------------------------------------------------------------------
// Atom-name lists
// ---------------------------------------------------------------------------

void select_atoms_by_name(std::string_view name, const atom_list& atoms, std::vector<std::int32_t>& indices) {
    indices.clear();
    const std::int32_t n = atom_count(atoms);
    std::string word = trimmed_both(name);
    if (n < 1 || word.empty()) return;
    for (std::int32_t i = 1; i <= n; ++i)
        if (equal_nocase(trimmed_both(atoms(i).label), word)) indices.push_back(i);
    if (!indices.empty()) return;
    while (!word.empty() && word.back() == '*') word.pop_back();
    if (word.empty()) {
        for (std::int32_t i = 1; i <= n; ++i) indices.push_back(i);
        return;
    }
    const int key = element_index_of_symbol(word);
    if (key > 0) {
        for (std::int32_t i = 1; i <= n; ++i)
            if (atoms(i).element_index == key) indices.push_back(i);
        if (!indices.empty()) return;
    }
    const int z = atomic_number_of_symbol(word);
    if (z >= 1)
        for (std::int32_t i = 1; i <= n; ++i)
            if (atom_atomic_number(atoms(i)) == z) indices.push_back(i);
}

void parse_atom_name_list(std::string_view text, const atom_list& atoms, std::span<std::int32_t> indices,
                          std::int32_t& count, name_list_values* values, ERROR_TYPE& error,
                          bool no_duplicates, bool patterns) {
    error = ERROR_TYPE{};
    count = 0;
    std::string line(text);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = ' ';
    const std::int32_t n = atom_count(atoms);
    std::vector<std::string> words;
    if (n >= 1 && !trimmed_both(line).empty()) {
        // At most one word per atom is read; each keeps its first 20 characters.
        words.assign(static_cast<std::size_t>(n), std::string(ATOM_NAME_WORD_LENGTH, ' '));
        int found = 0;
        split_into_words(trimmed_both(line), words, found);
        words.resize(static_cast<std::size_t>(std::max(found, 0)));
        for (std::string& w : words) w = trimmed_both(w.substr(0, ATOM_NAME_WORD_LENGTH));
    }
    std::size_t names_end = words.size();
    if (values) {
        values->count = 0;
        for (std::size_t i = 0; i < std::min(values->values.size(), values->defaults.size()); ++i)
            values->values[i] = values->defaults[i];
        std::vector<float> taken;
        while (names_end > 0 && taken.size() < values->values.size()) {
            float v = 0.0f;
            bool ok = false;
            real_value_of_text(words[names_end - 1], v, ok);
            if (!ok) break;
            taken.push_back(v);
            --names_end;
        }
        std::reverse(taken.begin(), taken.end());
        std::copy(taken.begin(), taken.end(), values->values.begin());
        values->count = static_cast<std::int32_t>(taken.size());
    }
    std::vector<std::int32_t> found;
    for (std::size_t w = 0; w < names_end; ++w) {
        const std::string& word = words[w];
        found.clear();
        if (patterns) {
            select_atoms_by_name(word, atoms, found);
        } else {
            for (std::int32_t i = 1; i <= n; ++i)
                if (equal_nocase(trimmed_both(atoms(i).label), word)) found.push_back(i);
        }
        if (found.empty()) {
            if (!error.error)
                set_error(error, "Undefined atom(s) " + word);
            else
                append_error_text(error, ", " + word);
            continue;
        }
        for (std::int32_t a : found) {
            if (no_duplicates &&
                std::find(indices.begin(), indices.begin() + count, a) != indices.begin() + count) {
                set_error(error, "Duplicate atom: " + word);
                return;
            }
            if (count >= static_cast<std::int32_t>(indices.size())) {
                set_error(error, "Too many atoms");
                return;
            }
            indices[static_cast<std::size_t>(count++)] = a;
        }
    }
}

}  // namespace zarn
