// Staged refinement strategies: a strategy is an ordered list of stages,
// each naming in a short text of step words what one run of least-squares
// cycles refines, optionally limited to some elements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crystal/atom_basic.h"

namespace zarn {

struct REFINEMENT_STAGE_TYPE {
    std::string stage_text;                   ///< step words, at most 100 characters
    std::vector<std::int32_t> stage_elements; ///< atomic numbers; empty: every atom
    std::vector<std::int32_t> stage_phases;   ///< phase indices; empty: every phase
    std::int32_t stage_cycles = -1;           ///< negative: the settings' cycles
};

struct REFINEMENT_STRATEGY_TYPE {
    std::vector<REFINEMENT_STAGE_TYPE> stages;
    std::int32_t stage_count = 0;
};

/// Appends one stage: the text before the first "@" is its step text; the
/// element symbols after it (unknown words dropped) limit it.
void strategy_add_stage(REFINEMENT_STRATEGY_TYPE& strategy, const std::string& text,
                        const std::vector<std::int32_t>* phases = nullptr, const std::int32_t* cycles = nullptr);
/// Appends the stages of an element group ("HEAVY" Z >= 19, "LIGHT"
/// 2 <= Z <= 18, "SEQ" one per element from the heaviest; hydrogen only when
/// hydrogen_word without its bit 2 is not 0), or one plain stage for a text
/// without a group.
void strategy_heavy_light(REFINEMENT_STRATEGY_TYPE& strategy, const std::string& text, const atom_list& atoms,
                          std::int32_t hydrogen_word, const std::vector<std::int32_t>* phases = nullptr);
void strategy_clear(REFINEMENT_STRATEGY_TYPE& strategy);
std::int32_t strategy_stage_count(const REFINEMENT_STRATEGY_TYPE& strategy);
/// The readable description: "X,Y,Z,B", " for Fe, Cu", "All parameters"...
std::string stage_describe(const REFINEMENT_STAGE_TYPE& stage);

}  // namespace zarn
