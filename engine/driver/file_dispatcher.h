// The one place where the engine decides what a file given to a run is:
// a structure file, a powder-data file, a project or an instruction file.
#pragma once

#include <string_view>

#include "driver/engine_driver.h"

namespace zarn {

/// Opens the file by its kind and runs it. `show` registers it with the main
/// window (batch entry). status 0 success; 1 when a structure import fails
/// in a run without a window; otherwise as set by the step that ran.
void open_input_file(bool show, std::string_view file_name, int& status, const run_options& options);

/// The kind the dispatcher gives a file: 1 structure, 2 powder data, 3
/// project, 4 instruction file.
int input_file_kind(std::string_view file_name);

}  // namespace zarn
