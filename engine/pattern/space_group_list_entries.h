// The front end's entries into the result of the last space-group
// determination: marking on the pattern plot the reflections that a
// candidate's extinction symbol declares absent, and the listing of those
// reflections with their conditions for the window of absent reflections.
//
// They read the candidate list and the analysis inputs that the
// determination left (sg_candidates_module) and keep no state of their own.
#pragma once

#include <cstdint>

namespace zarn {

/// One absent reflection as the window of absent reflections reads it.
struct ABSENT_REFLECTION_ROW {
    std::int32_t position = 0;  // 1-based position in the determination's reflection table
    std::int32_t h = 0, k = 0, l = 0;
    char condition[52] = {};    // trimmed, NUL-terminated, at most 50 characters
    float value = 0.0f;         // the analysis value (the probability of extinction)
    std::int32_t type = 1;      // 1 overlaps no other reflection, anything else overlapped
};

/// Before the space-group list is shown during a determination: publishes
/// the pattern with the determination's reflections as the plot's reflection
/// marks (the observed pattern of data set 1), so that the positions the entries below send
/// name the marks; the plot's view state is kept as it was. Nothing happens
/// without a pattern or when the working reflections are not the
/// determination's.
void show_determination_reflections();

/// Runs the extinction analysis for the candidate at 1-based position `row`
/// and sends the 0-based positions of the reflections its symbol declares
/// absent to the pattern plot (setReflectionFlags; an empty list clears the
/// marks). A row outside the list sends an empty list.
void mark_candidate_absences(std::int32_t row);
/// Runs the listing form of the analysis for the candidate at 1-based
/// position `row` with the values max(0, 1 - w) and returns the number of
/// absent-reflection records it built (0 for a row outside the list).
void count_candidate_absent_reflections(std::int32_t row, std::int32_t& count);
/// Copies the records of the last count into `rows` (caller memory for at
/// least that many rows); nothing when the count is below 1.
void copy_absent_reflection_rows(ABSENT_REFLECTION_ROW* rows);

}  // namespace zarn
