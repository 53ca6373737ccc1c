// Atom parameter references of constraint equations: xyz(C1), b(7), occ(Fe*).
#include <algorithm>

#include "base/char_tests.h"
#include "base/text_case.h"
#include "base/text_clean.h"
#include "crystal/atom_lists.h"
#include "crystal/elements.h"

namespace zarn {

void parse_atom_parameter_reference(std::string_view text, const atom_list& atoms, std::int32_t& kind,
                                    std::vector<std::int32_t>& positions, std::int32_t& count,
                                    ERROR_TYPE& status) {
    status = ERROR_TYPE{};
    kind = 0;
    count = 0;
    positions.clear();
    std::string t(text);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    auto fail = [&] {
        count = 0;
        positions.clear();
        set_error(status, "Error reading parameter " + t);
    };
    const std::int32_t n = atoms.size();
    const std::size_t length = t.size();
    if (length < 4 || n == 0) return fail();
    const std::size_t open = t.find('(');
    if (open == std::string::npos || open + 1 > length - 2) return fail();
    std::string word = to_lower(std::string_view(t).substr(0, open));
    while (!word.empty() && word.back() == ' ') word.pop_back();
    if (word == "xyz")
        kind = 1;
    else if (word == "b")
        kind = 4;
    else if (word == "occ")
        kind = 5;
    // The selector runs up to, not including, the last character (taken to be the ")").
    std::string selector = t.substr(open + 1, length - 1 - (open + 1));
    auto finish = [&] {
        count = static_cast<std::int32_t>(positions.size());
        return count > 0;
    };
    int value = 0;
    if (is_int_text(selector, value)) {
        if (value < 1 || value > n) return fail();
        positions.push_back(value);
        finish();
        return;
    }
    const bool blank = selector.find_first_not_of(' ') == std::string::npos;
    for (std::int32_t i = 1; i <= n && !blank; ++i)
        if (equal_nocase(atoms(i).label, selector)) positions.push_back(i);
    if (finish()) return;
    strip_trailing_char(selector, '*');
    while (!selector.empty() && selector.back() == ' ') selector.pop_back();
    if (selector.find_first_not_of(' ') == std::string::npos) {
        if (selector.empty() && t.substr(open + 1, length - 1 - (open + 1)).find('*') == std::string::npos)
            return fail();  // a blank selector selects nothing
        for (std::int32_t i = 1; i <= n; ++i) positions.push_back(i);
        finish();
        return;
    }
    const int k = element_index_of_symbol(selector);
    if (k >= 1) {
        for (std::int32_t i = 1; i <= n; ++i)
            if (atoms(i).element_index == k) positions.push_back(i);
        if (finish()) return;
    }
    const int z = atomic_number_of_symbol(selector);
    if (z >= 1) {
        for (std::int32_t i = 1; i <= n; ++i)
            if (atom_atomic_number(atoms(i)) == z) positions.push_back(i);
        if (finish()) return;
    }
    fail();
}

}  // namespace zarn
