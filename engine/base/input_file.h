// Opening the files the engine reads, and reading their lines with a bound.
//
// Only regular files are read: a FIFO that nobody writes would hang the read,
// and a device such as /dev/zero never ends. A line longer than the bound is
// refused rather than grown without end.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <istream>
#include <string>

namespace zarn {

/// The longest line an input file may hold (16 MiB; an XRDML file keeps a
/// whole scan on one line).
inline constexpr std::size_t MAX_INPUT_LINE_LENGTH = std::size_t{1} << 24;

/// Empty when `path` names an existing regular file (a link to one counts);
/// otherwise why it cannot be read: "No such file", "Is a folder" or
/// "Not a regular file".
std::string input_file_problem(const std::filesystem::path& path);

/// Opens `path` for reading (binary when asked). False with `message` =
/// "Cannot open file '<path>': <reason>" when it is not a readable regular file.
bool open_input_file(std::ifstream& in, const std::filesystem::path& path, std::string& message,
                     bool binary = false);

enum class line_status { read, end, too_long };

/// Reads one line without its line feed, as std::getline does (a last line
/// without one is still a line; nothing left is the end). A line longer than
/// `limit` is not stored: too_long, with the stream's fail flag set so that
/// no further read goes on inside it.
line_status read_bounded_line(std::istream& in, std::string& line, std::size_t limit = MAX_INPUT_LINE_LENGTH);

}  // namespace zarn
