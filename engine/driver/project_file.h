// The project file (.zarn): the whole state of a job saved to one file of
// framed binary records and restored from it.
//
// Layout: record 1 holds the five run-file names (256 characters each), the
// structure name (256) and the job title (250); record 2 the known-structure
// flag. Then seven sections, each written and read by the module that owns
// its data: crystal phases, powder data sets, global-optimisation
// conditions, structure models, peaks, indexing cells, space-group
// candidates.
//
// A load reads the whole file into fresh state and replaces the job only
// when the header and the first four sections were read completely; a save
// writes a temporary file beside the target and renames it into place.
#pragma once

#include <string>
#include <string_view>

namespace zarn {

/// Payload bytes of the first header record.
inline constexpr std::size_t PROJECT_HEADER_BYTES = 1786;

/// Outcome of load_project.
enum project_load_status : int {
    PROJECT_LOADED = 0,
    PROJECT_CANNOT_OPEN = 1,  // nothing read, nothing reported
    PROJECT_UNREADABLE = 2,   // header or a required section failed; the job is unchanged
    PROJECT_STORE_REFUSED = 3,  // loaded, but its structure file failed its checks: kept, not used
};

/// The file name a save uses: `name` trimmed, or, when blank, the structure
/// name followed by ".zarn".
std::string project_save_name(std::string_view name);

/// Writes the project. Returns 0 on success, 1 when the file cannot be
/// created, 2 when writing or renaming it into place failed (an existing
/// file of that name is then left as it was). Failures are written to the
/// standard error stream.
int save_project(std::string_view name);

/// Reads a project and rebuilds the working state (see project_load_status).
int load_project(std::string_view name);

/// The main window's entries: the name arrives as characters and a length.
extern "C" int save_project_from_gui(const char* chars, int length);
extern "C" int load_project_from_gui(const char* chars, int length);

}  // namespace zarn
