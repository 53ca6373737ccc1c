#include "structure/atom_labels.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>

#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"

namespace zarn {

void label_atoms_by_species(int first, int last) {
    atomi_state& w = atomi_module();
    const element_list& species = current_crystal().job_species;
    const int nspec = element_count(species);
    std::array<int, 41> counters{};  // species 1..40; entry 0 shared by unassigned peaks and species 41
    const int n = static_cast<int>(std::min(w.work_element_code.size(), w.work_label.size()));
    for (int i = std::max(first, 1); i <= std::min(last, n); ++i) {
        const int s = std::abs(w.work_element_code[static_cast<std::size_t>(i - 1)]) / 100;
        std::string symbol = "  ";
        int counter = 0;
        if (s == 0 || s == 41 || s > 40) {
            if (s == 0) symbol = "Q ";
            counter = ++counters[0];
        } else {
            if (s <= nspec) {
                const std::string text = species(s).symbol_text();
                for (std::size_t k = 0; k < 2 && k < text.size(); ++k) symbol[k] = text[k];
            }
            counter = ++counters[static_cast<std::size_t>(s)];
        }
        symbol[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(symbol[0])));
        std::string number = std::to_string(counter);
        if (number.size() > 5) number = "*****";
        std::string text = symbol + number;
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        if (text.size() > 16) text.resize(16);
        w.work_label[static_cast<std::size_t>(i - 1)] = text;
    }
}

}  // namespace zarn
