// The Patterson code's link to the driver: the hand-over of the Patterson
// intensities to the extraction.
#pragma once

#include <vector>

namespace zarn {

/// The extraction's prior-information counter that counts the hand-overs of
/// the Patterson intensities (extraction_module().prior_info_counters).
inline constexpr int PATTERSON_PRIOR_COUNTER = 3;

/// Inserts, after the current command, an extraction command with the
/// directives fvek and fast and those of the job's first extraction command,
/// then the job's normalisation command when one comes before the current
/// command; the prior intensities (rows of the working reflection arrays) go
/// into the prior-intensity words of the reflections list, and the Patterson
/// counter of the extraction's prior information is raised. Nothing happens
/// after any earlier prior information, without a powder pattern, or when
/// the user declines. status -1 when the commands cannot be inserted or the
/// reflections list cannot be rewritten.
void hand_over_to_extraction(const std::vector<float>& prior, int& status);

}  // namespace zarn
