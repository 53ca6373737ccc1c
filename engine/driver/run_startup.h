// The two start-up steps of a run as the run entries see them: the program
// texts (name, version, title) and the loading of the support files.
#pragma once

namespace zarn {

/// Takes the program's name and version and keeps name, version and title
/// (the name followed by the version up to its last ".") in the driver state.
void engine_startup_texts();

/// Loads the support files of the support folder; false on failure (the
/// readers report their own errors).
bool load_run_support_files();

}  // namespace zarn
