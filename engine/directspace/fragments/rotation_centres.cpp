#include "directspace/fragments/rotation_centres.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/keyword_lookup.h"
#include "base/text_case.h"
#include "base/words.h"

namespace zarn {

void choose_centre_atoms(fragment_list& fragments, const container_array& neighbours) {
    for (FRAGMENT_TYPE& f : fragments) {
        f.centre_atom = 0;
        if (f.fragment_size < 3) continue;
        std::int32_t branch = 0, branches = 0;
        for (std::int32_t k = 1; k <= std::min(f.fragment_size, f.atom_indices.size()); ++k) {
            const std::int32_t a = f.atom_indices(k);
            if (a >= 1 && a <= neighbours.size() && neighbours(a).count > 1) {
                branch = a;
                ++branches;
            }
        }
        if (branches == 1) f.centre_atom = branch;
    }
}

void parse_centre_of_rotation(std::string_view text, fragment_list& fragments, const atom_list& atoms,
                              ERROR_TYPE& status) {
    status = ERROR_TYPE{};
    if (fragment_count(fragments) == 0 || atoms.size() == 0 || text.find_first_not_of(' ') == std::string_view::npos)
        return;
    // One 20-character word per atom of the structure.
    std::vector<std::string> words(static_cast<std::size_t>(atoms.size()), std::string(20, ' '));
    int n = 0;
    split_into_words(std::string(text), words, n);
    const std::string syntax = "Error in directive centre_of_rotation";
    if (n != 1 && n != 2) {
        set_error(status, syntax);
        return;
    }
    std::vector<std::string> labels;
    for (const ATOM_TYPE& a : atoms) labels.push_back(a.label);
    auto trimmed = [](std::string w) {
        while (!w.empty() && w.back() == ' ') w.pop_back();
        return w;
    };
    // Looks a name up; an unknown one starts or extends the error message.
    auto look_up = [&](const std::string& word) {
        const int index = find_text_in_list(trimmed(word), labels);
        if (index == 0) {
            if (!status.error)
                set_error(status, "Undefined atom(s) " + trimmed(word));
            else
                append_error_text(status, ", " + trimmed(word));
        }
        return index;
    };
    auto set_centre = [&](std::int32_t selecting, std::int32_t centre) {
        const std::int32_t k = find_fragment_of_atom(fragments, selecting);
        if (k > 0) fragments(k).centre_atom = centre;
    };
    if (equal_nocase(trimmed(words[0]), "@com")) {
        if (n == 1) {
            set_error(status, syntax);
            return;
        }
        const int b = look_up(words[1]);
        if (b > 0) set_centre(b, 0);
        return;
    }
    const int a = look_up(words[0]);
    if (n == 1) {
        if (a > 0) set_centre(a, a);
        return;
    }
    const int b = look_up(words[1]);
    if (status.error) return;
    set_centre(b, a);
}

}  // namespace zarn
