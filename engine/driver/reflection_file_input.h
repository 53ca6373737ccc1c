// A job's data from a list of reflections with intensities (a ".hkl" file
// or a "fc" file of amplitudes) instead of a powder pattern: the file is
// read, every observation reduced to its representative under the current
// group, absent and out-of-range reflections counted, equivalents merged,
// and the result installed as the job's working reflections, a data set
// and the reflection list of the first crystal phase.
#pragma once

#include <string_view>

namespace zarn {

/// Reads the job's reflection file. status becomes -1 when the file cannot
/// be read (the reader's message, naming the file and line, is shown) or
/// when a reflection needs sin(theta) > 1 at the job's wavelength; the job's
/// reflection data are then left as they were. Otherwise status is kept.
void load_reflection_list(std::string_view file_name, int& status);

}  // namespace zarn
