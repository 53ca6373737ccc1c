// The space-group list window's engine entries: the reflections that a
// candidate's extinction symbol declares absent, for the plot's marks and for
// the absent-reflection window. They work on what the last determination
// left (the candidate list and the inputs of its absence counts).
#pragma once

#include <cstdint>
#include <vector>

#include "base/frontend_bridge.h"
#include "pattern/extinction_conditions.h"

namespace zarn {

/// Before the space-group list is shown during a determination: publishes
/// the pattern with the determination's reflections as the plot's reflection
/// marks (the observed pattern of data set 1), so that the positions the
/// entries below send name the marks; the plot's view state is kept as it
/// was. Nothing happens without a pattern or when the working reflections are
/// not the determination's.
void show_determination_reflections();

/// The 0-based positions in the determination's reflection table of the
/// reflections that the extinction symbol of candidate `row` (1-based)
/// declares absent, in increasing order. Empty for a row outside the list.
std::vector<std::int32_t> candidate_absent_positions(int row);

/// Sends the positions of candidate_absent_positions(row) to the pattern
/// plot (setReflectionFlags), also when there are none, which clears the
/// marks. Nothing happens when the front end has no such call.
extern "C" void mark_candidate_absences(std::int32_t row);

/// Builds the listing form of the analysis for candidate `row` (values
/// max(0, 1 - w) of the kept reflection values) and returns how many absent
/// reflections it holds (0 for a row outside the list).
extern "C" void count_candidate_absent_reflections(std::int32_t row, std::int32_t* count);

/// Copies the absent reflections the last count built into `rows`, which
/// holds at least that many. Nothing is written when there are none.
extern "C" void copy_absent_reflection_rows(ABSENT_REFLECTION_ROW* rows);

/// One record of the listing as the window receives it: the condition
/// trimmed of trailing blanks, cut to 50 characters and NUL-terminated.
ABSENT_REFLECTION_ROW make_absent_reflection_row(const ABSENT_REFLECTION_TYPE& record);

}  // namespace zarn
