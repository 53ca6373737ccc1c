// Labelled matrix and vector listings in column blocks, integer matrix rows,
// and the engine's direct-access work files.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/fortran_io.h"

namespace zarn {

/// Lists the leading e x e part of the column-major matrix `m` whose first
/// dimension has `e` elements: a heading line of the centred labels and one
/// line per label u holding M(x, u) for the columns x of the block, each value
/// with n significant digits in n+7 columns; values start at column 15. A
/// title goes, centred in width+16 columns after an empty line, to unit 6.
void print_matrix(std::span<const double> m, int e, const std::vector<std::string>& labels, int n, int unit,
                  std::optional<std::string_view> title = std::nullopt, int line_width = 70);

/// The same for a vector: per block a heading line and a value line.
void print_vector(std::span<const double> v, const std::vector<std::string>& labels, int n, int unit,
                  std::optional<std::string_view> title = std::nullopt);

/// Each row of the column-major rows x cols integer matrix as one line, I6 per value.
void print_int_matrix(std::span<const int> m, int rows, int cols, int unit);

/// A direct-access file open on a work unit.
struct open_work_file {
    std::unique_ptr<fio::direct_file> file;
    std::filesystem::path scratch;  // set for a scratch file, which is removed on close
};

/// Work-file state: the record length (in 4-byte words) of the direct-access
/// work file and the files open on work units.
struct work_file_state {
    int direct_record_length = 2048;
    std::map<int, open_work_file> units;
};
work_file_state& work_file_module();

/// Closes every work file (scratch files are deleted); the record length stays.
void release_work_files();

/// Sets the work-file record length to 512 words (2048 bytes).
void reset_direct_record_length();

/// Opens a direct-access file on `unit` with `record_length` 4-byte words.
/// mode is raised by one; by its entry value 0 opens `name` (created when
/// missing), 1 a scratch file, 2 the existing file `name`. status is 0 on
/// success; the result is true when the open failed.
bool open_direct_access_file(int unit, std::string_view name, int record_length, int& mode, int& status);

/// The direct-access file open on a unit, or nullptr.
fio::direct_file* direct_access_file(int unit);

/// Closes the direct-access file of a unit (a scratch file is deleted).
void close_direct_access_file(int unit);

}  // namespace zarn
