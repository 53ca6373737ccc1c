// Space-group determination: the state of the determination, the ranking
// of the extinction groups from the absence survey of the normalised
// intensities, the absences of each ranked group, the candidate list and the
// choice. The run over a pattern (working group, reflections, extraction,
// installation) is the driver's (driver/space_group_run.h); the stages it
// needs from above are reached through space_group_hooks().
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/frontend_bridge.h"
#include "crystal/elements.h"
#include "crystal/reflection_type_util.h"
#include "crystal/spginfom.h"
#include "pattern/extinction_analysis.h"
#include "pattern/sg_candidates.h"

namespace zarn {

/// One entry of the ranked extinction groups.
struct ranked_extinction_group {
    std::string name;  // 20 characters
    float fom = 0.0f;
    int pass = 1;
    int number = 0;  // 1..217
};
inline constexpr int RANKED_GROUPS_MAX = 400;

struct space_group_determination_state {
    int laue_pass_current = 0;
    int laue_pass_next = 1;
    int laue_class_count = 0;
    std::vector<std::string> laue_point_group_names;
    /// 0 full listing, 1 silent (the indexing core), -1 once after a cell choice.
    int sg_quiet_level = 0;
    /// -1 not asked, 1 asked, 0 done.
    int sg_determination_request = -1;
    std::vector<ranked_extinction_group> ranked_extinction_groups;
    int ranked_group_count = 0;
    std::string sg_chosen_symbol;
    /// The job's reflection list as the last determination ranked it, in the
    /// order of its absence counts (the space-group list shows it in phase 1).
    reflection_list sg_reflections;
};
space_group_determination_state& space_group_determination_module();
/// Releases the determination, the extinction analysis, the extinction
/// conditions and the candidate list (every module of the determination).
void space_group_determination_release();

/// One reflection of the working list with the data the ranking needs: its
/// indices and overlap code (1 single, k >= 2 first of k, 0 member).
struct ranking_input {
    std::vector<absence_survey_reflection> survey;
    std::vector<pseudo_translation_candidate> pseudo;
    std::vector<std::array<int, 3>> hkl;       // the working reflections, list order
    std::vector<std::int32_t> overlap;         // their overlap codes
};

/// The ranking of one determination (one Laue-class pass): the Laue class of
/// `cell`, the extinction analysis of the survey over the operators of the
/// working group and their inverses, the collection of the groups with a
/// positive figure of merit, the absences of each group over the working
/// reflections, the listing and the list of plausible space groups. With a
/// triclinic working group (crystal system 1) the single group "P 1" is
/// ranked without tests. Returns false with `error` set when the list of
/// candidates is empty, so that nothing is taken from it.
bool rank_extinction_groups_from_survey(const cell6& cell, const SPACEG_TYPE& working_group,
                                        const ranking_input& input, const element_list& content, bool xray,
                                        int listing_unit, std::string& error);

/// The symbol of the first candidate of the list; false with `error` set,
/// and `symbol` untouched, when the list is absent or empty.
bool choose_first_candidate(std::string& symbol, std::string& error);

/// The front end's row of one candidate.
SPACE_GROUP_LIST_ROW make_space_group_list_row(const SG_CANDIDATE_TYPE& candidate);

/// The choice of the group among the candidates: the first one in an
/// automatic run (`automatic`, or no front end's list), otherwise the one
/// the user picks in the front end's list. Returns false with `symbol`
/// untouched when the user closed the list without a choice.
bool choose_space_group_candidate(bool automatic, std::string& symbol);

/// Stages of the layers above that the determination calls; the driver
/// registers them at start-up. An unset hook ends the step with "... is not
/// available in this build".
struct space_group_hooks_type {
    /// The whole-pattern extraction of the working reflections' intensities
    /// (extraction mode, modes 1 and 1); status nonzero on failure.
    void (*extract_intensities)(int mode_1, int mode_2, int& stop, int& status) = nullptr;
    /// The normalisation of the extracted intensities and the absence survey
    /// (E squared, weight, code and single flag per working reflection) with
    /// the pseudo-translation candidates; status negative on failure.
    void (*absence_survey)(std::vector<absence_survey_reflection>& survey,
                           std::vector<pseudo_translation_candidate>& pseudo, int& status) = nullptr;
    /// The whole determination of the current cell and pattern (the
    /// indexing scores its cells with it): data kind 4 pattern, 2
    /// reflections; stop 1 when the user stopped, status nonzero on failure.
    void (*determine_space_group)(int data_kind, int& stop, int& status) = nullptr;
};
space_group_hooks_type& space_group_hooks();

}  // namespace zarn
