// The run's work files named after its structure, the structure file of the
// direct-methods store, and the initialize command that returns the engine
// to its start-of-job state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/sine_table.h"  // the sine table the initialize command fills

namespace zarn {

/// The stem of a run file: the file name without folder and without its last
/// extension (dots in folder names never cut it).
std::string run_stem(std::string_view file_name);

/// Takes the structure name from the instruction file's first %structure
/// line (else from the file name) and sets run-file slots 1 to 3. Status 0.
void set_run_file_names(std::string_view file_name, int& status);

/// Slots 1 to 3 := name + ".bin", ".hkl", ".fc"; the structure name := name.
void set_structure_file_names(std::string_view name);

/// Opens the structure file (slot 1) and writes a new, empty store into it.
void initialise_structure_file();
/// The instruction-run variant; status -2 when the file cannot be opened.
void prepare_structure_file(int initialise_request, int& initialised, int& status);
/// Closes the structure file; with `remove` it is deleted.
void close_structure_file(bool remove);

/// Resets the start-of-job state; any mode other than 1 also allocates the
/// work arrays and blanks the structure name.
void initialize_directive(int mode);

/// The difference file and the model-fragment file of the menu command:
/// the stem of the structure file followed by ".fstar" and ".frg".
void difference_file_names(std::string& difference, std::string& fragment);

}  // namespace zarn
