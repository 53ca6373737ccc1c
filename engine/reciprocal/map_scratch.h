// The two scratch streams of the Fourier and Patterson procedures: `jrel`,
// the coefficient file that a synthesis turns into the integer map, and
// `ifour`, the transposition file of the two-pass transforms.
#pragma once

#include <filesystem>
#include <string>

#include "base/record_stream.h"

namespace zarn {

struct map_scratch_state {
    record_stream jrel;
    record_stream ifour;
    std::filesystem::path stem;  // the run's stem; empty: temporary files
};
map_scratch_state& map_scratch_module();
/// Closes both streams (their files are removed).
void map_scratch_release();

/// Opens both streams afresh. On failure the listing gets
/// " *** error ***  open error on scratch file <name>, code =" with the
/// code and the channel, and status is -1.
void open_map_scratch_files(int& status);

}  // namespace zarn
