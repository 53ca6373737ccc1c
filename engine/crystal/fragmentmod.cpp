#include "crystal/fragmentmod.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/fortran_io.h"
#include "crystal/atom_lists.h"

namespace zarn {

namespace {

struct fragmentmod_state {
    std::array<float, 3> last_shift{};
};

fragmentmod_state& fragmentmod_module() {
    static fragmentmod_state state;
    return state;
}

std::int32_t fragment_index_count(const FRAGMENT_TYPE& f) {
    return std::min(f.fragment_size, f.atom_indices.size());
}

bool fragment_holds_atom(const FRAGMENT_TYPE& f, std::int32_t atom) {
    const std::int32_t n = fragment_index_count(f);
    for (std::int32_t k = 1; k <= n; ++k)
        if (f.atom_indices(k) == atom) return true;
    return false;
}

/// Copies of the structure atoms at the fragment's indices (an index outside the list gives a default atom).
atom_list fragment_structure_copies(const FRAGMENT_TYPE& f, const atom_list& structure) {
    atom_list copies;
    const std::int32_t n = fragment_index_count(f);
    copies.allocate(n);
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int32_t i = f.atom_indices(k);
        if (i >= 1 && i <= structure.size()) copies(k) = structure(i);
    }
    return copies;
}

}  // namespace

bool FRAGMENT_TYPE::fragment_has_free_dof() const {
    return std::any_of(dof_codes.begin(), dof_codes.end(), [](std::int32_t c) { return c > 0; });
}

void resize_fragment_list(fragment_list& fragments, std::int32_t n, bool keep) {
    if (n == 0) {
        fragments.release();
        return;
    }
    if (fragments.allocated() && keep) {
        if (n == fragments.size()) return;
        std::vector<FRAGMENT_TYPE>& v = fragments.values();
        v.resize(static_cast<std::size_t>(std::max(n, 0)));
        return;
    }
    fragments.release();
    fragments.allocate(std::max(n, 0));
}

void append_fragment_record(fragment_list& fragments, const FRAGMENT_TYPE& record) {
    const FRAGMENT_TYPE copy = record;  // the record may live in the list itself
    resize_fragment_list(fragments, fragment_count(fragments) + 1, true);
    fragments(fragment_count(fragments)) = copy;
}

void set_fragment_list_size(fragment_list& fragments, std::int32_t n) {
    if (n < 0 || n == fragment_count(fragments)) return;
    fragments.release();
    if (n >= 1) fragments.allocate(n);
}

void free_fragment_list(fragment_list& fragments) {
    fragments.release();
}

void copy_fragment(const FRAGMENT_TYPE& source, FRAGMENT_TYPE& target) {
    if (&source == &target) return;
    target = source;
}

void merge_fragment_atoms(const FRAGMENT_TYPE& a, FRAGMENT_TYPE& b) {
    int_array indices;
    indices.allocate(0);
    indices.values() = a.atom_indices.values();
    indices.values().insert(indices.values().end(), b.atom_indices.values().begin(), b.atom_indices.values().end());
    atom_list copies;
    copies.allocate(0);
    copies.values() = a.atoms.values();
    copies.values().insert(copies.values().end(), b.atoms.values().begin(), b.atoms.values().end());
    b.atom_indices = std::move(indices);
    b.atoms = std::move(copies);
    b.fragment_size = a.fragment_size + b.fragment_size;
}

std::int32_t find_fragment_of_atom(const fragment_list& fragments, std::int32_t atom) {
    for (std::int32_t k = 1; k <= fragment_count(fragments); ++k)
        if (fragment_holds_atom(fragments(k), atom)) return k;
    return 0;
}

std::int32_t common_fragment_of_atoms(const fragment_list& fragments, std::span<const std::int32_t> atoms) {
    if (atoms.empty()) return 0;
    const std::int32_t first = find_fragment_of_atom(fragments, atoms[0]);
    if (first == 0) return 0;
    for (std::size_t k = 1; k < atoms.size(); ++k)
        if (find_fragment_of_atom(fragments, atoms[k]) != first) return 0;
    return first;
}

std::int32_t fragment_size_of_atom(const fragment_list& fragments, std::int32_t atom) {
    const std::int32_t k = find_fragment_of_atom(fragments, atom);
    return k == 0 ? 0 : fragments(k).fragment_size;
}

void refresh_fragment_atoms(fragment_list& fragments, const atom_list& structure) {
    for (FRAGMENT_TYPE& f : fragments) {
        f.atoms = fragment_structure_copies(f, structure);
        f.centre = f.atoms.size() > 0 ? centroid(f.atoms) : vec3{};
        f.aux_vector = {};
    }
}

void fragment_atoms(FRAGMENT_TYPE& fragment, const std::array<float, 3>& target, atom_list& structure,
                    std::int32_t reference, bool update) {
    atom_list moved = fragment_structure_copies(fragment, structure);
    vec3 point{};
    if (reference >= 1 && reference <= structure.size())
        point = atom_position(structure(reference));
    else if (moved.size() > 0)
        point = centroid(moved);
    std::array<float, 3>& shift = fragmentmod_module().last_shift;
    shift = {target[0] - point[0], target[1] - point[1], target[2] - point[2]};
    translate_atoms(moved, shift);
    for (std::int32_t k = 1; k <= moved.size(); ++k) {
        const std::int32_t i = fragment.atom_indices(k);
        if (i >= 1 && i <= structure.size()) structure(i) = moved(k);
    }
    if (update) {
        fragment.atoms = std::move(moved);
        fragment.centre = target;
    }
}

const std::array<float, 3>& last_fragment_shift() {
    return fragmentmod_module().last_shift;
}

void fragmentmod_release() {
    fragmentmod_module() = fragmentmod_state{};
}

std::string clipped_label_list(std::span<const std::int32_t> indices, const atom_list& structure) {
    std::vector<std::string> labels(static_cast<std::size_t>(structure.size()));
    for (std::int32_t i = 1; i <= structure.size(); ++i) labels[static_cast<std::size_t>(i - 1)] = structure(i).label;
    std::string text;
    for (std::size_t k = 0; k < indices.size(); ++k) {
        const std::int32_t i = indices[k];
        if (k > 0) text += ',';
        if (i >= 1 && i <= structure.size()) {
            std::string label = labels[static_cast<std::size_t>(i - 1)];
            while (!label.empty() && label.back() == ' ') label.pop_back();
            text += label;
        }
    }
    if (text.size() > 100) {
        const std::size_t comma = text.substr(0, 100).rfind(',');
        text = (comma == std::string::npos ? std::string() : text.substr(0, comma + 1)) + "...";
    }
    return text;
}

void print_fragment_table(const fragment_list& fragments, const atom_list& structure, int unit) {
    if (fragment_count(fragments) < 1) return;
    const std::string rule = "  " + std::string(80, '-');
    fio::write_line(unit, "");
    fio::write_line(unit, rule);
    fio::write_line(unit, std::string(15, ' ') + "List of fragments");
    fio::write_line(unit, "");
    fio::write_line(unit, "  " + std::string("   n.  Refined DOFs     Origin for rotation    Atoms"));
    fio::write_line(unit, rule);
    for (std::int32_t i = 1; i <= fragment_count(fragments); ++i) {
        const FRAGMENT_TYPE& f = fragments(i);
        std::int32_t dof_sum = 0;
        for (std::int32_t c : f.dof_codes) dof_sum += c;
        std::string origin;
        if (f.centre_atom >= 1 && f.centre_atom <= structure.size()) {
            origin = structure(f.centre_atom).label;
            while (!origin.empty() && origin.back() == ' ') origin.pop_back();
        } else {
            origin = f.fragment_size == 1 ? "-" : "centre of mass";
        }
        const std::span<const std::int32_t> indices(f.atom_indices.values().data(),
                                                    static_cast<std::size_t>(fragment_index_count(f)));
        fio::write_line(unit, fio::format("(1X,I5,5X,I3,8X,A14)", {i, dof_sum, origin}) +
                                  fio::format("(13X,A)", {clipped_label_list(indices, structure)}));
    }
}

}  // namespace zarn
