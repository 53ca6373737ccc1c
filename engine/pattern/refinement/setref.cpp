#include "pattern/refinement/setref.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "base/text_trim.h"
#include "crystal/elements.h"

namespace zarn {

namespace {

std::vector<std::string> setref_words(const std::string& text, std::size_t max_words, std::size_t max_length) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; words.size() < max_words && in >> w;) words.push_back(w.substr(0, max_length));
    return words;
}

std::string setref_symbol_of_z(std::int32_t z) {
    const int zz = z;
    const ELEMENT_TYPE e = element_record(nullptr, nullptr, &zz);
    return trimmed_whitespace(std::string(e.symbol, strnlen(e.symbol, sizeof e.symbol)));
}

std::string setref_trim_right(const std::string& text) {
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace

void strategy_add_stage(REFINEMENT_STRATEGY_TYPE& strategy, const std::string& text,
                        const std::vector<std::int32_t>* phases, const std::int32_t* cycles) {
    const std::size_t at = text.find('@');
    REFINEMENT_STAGE_TYPE stage;
    stage.stage_text = trimmed_whitespace(at == std::string::npos ? text : text.substr(0, at)).substr(0, 100);
    if (cycles) stage.stage_cycles = *cycles;
    if (phases) stage.stage_phases = *phases;
    if (at != std::string::npos)
        for (const std::string& w : setref_words(text.substr(at + 1), 150, 10)) {
            const int z = atomic_number_of_symbol(w);
            if (z > 0) stage.stage_elements.push_back(z);
        }
    strategy.stages.push_back(std::move(stage));
    strategy.stage_count = static_cast<std::int32_t>(strategy.stages.size());
}

void strategy_heavy_light(REFINEMENT_STRATEGY_TYPE& strategy, const std::string& text, const atom_list& atoms,
                          std::int32_t hydrogen_word, const std::vector<std::int32_t>* phases) {
    const std::string used = setref_trim_right(text);
    const std::size_t at = used.find('@');
    if (at == std::string::npos || at + 1 == used.size()) {
        strategy_add_stage(strategy, text, phases);
        return;
    }
    std::vector<std::int32_t> present;
    for (const ATOM_TYPE& a : atoms) {
        const std::int32_t z = atom_atomic_number(a);
        if (z > 0) present.push_back(z);
    }
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    const std::string head = used.substr(0, at + 1);
    const std::string group = used.substr(at + 1);
    if (group == "HEAVY" || group == "LIGHT") {
        std::string symbols;
        for (std::int32_t z : present) {
            const bool in = group == "HEAVY" ? z >= 19 : (z >= 2 && z <= 18);
            if (!in) continue;
            if (!symbols.empty()) symbols += ' ';
            symbols += setref_symbol_of_z(z);
        }
        if (!symbols.empty()) strategy_add_stage(strategy, head + symbols, phases);
    } else if (group == "SEQ") {
        const bool hydrogen = (hydrogen_word & ~2) != 0;
        for (auto it = present.rbegin(); it != present.rend(); ++it) {
            if (*it == 1 && !hydrogen) continue;
            strategy_add_stage(strategy, head + setref_symbol_of_z(*it), phases);
        }
    }
}

void strategy_clear(REFINEMENT_STRATEGY_TYPE& strategy) {
    strategy.stages.clear();
    strategy.stage_count = 0;
}

std::int32_t strategy_stage_count(const REFINEMENT_STRATEGY_TYPE& strategy) {
    return strategy.stage_count;
}

std::string stage_describe(const REFINEMENT_STAGE_TYPE& stage) {
    std::string result;
    bool first_word = true;
    for (const std::string& w : setref_words(stage.stage_text, 100, 10)) {
        if (w == "XYZ" || w == "XYZB" || w == "B") {
            for (char c : w) {
                if (!result.empty()) result += ',';
                result += c;
            }
            for (std::size_t e = 0; e < stage.stage_elements.size(); ++e)
                result += (e == 0 ? " for " : ", ") + setref_symbol_of_z(stage.stage_elements[e]);
        } else if (w == "ALLP") {
            result = "All parameters";
        } else {
            if (!first_word) result += ',';
            result += w;
        }
        first_word = false;
    }
    return result;
}

}  // namespace zarn
