// The engine's file layer: file handles on numbered units, file-name rules,
// existence tests, and the line-reading operations on which the text-file
// readers rest.
//
// Units are small integers naming open files for the whole process. A handle
// takes the lowest free unit from 1 to 99, never 5, 6 or 9 (standard input,
// standard output and a unit kept free by convention). Text files opened for
// writing live on the output layer's units (fio::write_line works on them);
// files opened for reading, and binary files, live in this module's table.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

/// A file opened by the engine: unit, I/O status and the message of the last
/// failed open (at most 200 characters). The file is closed when the handle
/// ceases to exist.
struct FILE_HANDLE {
    int unit = 0;
    int iostat = 0;
    std::string message;

    FILE_HANDLE() = default;
    FILE_HANDLE(const FILE_HANDLE&) = delete;
    FILE_HANDLE& operator=(const FILE_HANDLE&) = delete;
    ~FILE_HANDLE();

    /// True while this handle owns an open file (internal bookkeeping).
    bool owns_file = false;
};

/// Opens `name` (trailing blanks ignored) on the lowest free unit. Mode letters
/// are looked for anywhere in `mode`: "w" write (create or replace), "b"
/// unformatted records; otherwise read an existing regular text file (a
/// folder, a FIFO or a device is refused with the reason in the message).
void open_file_handle(FILE_HANDLE& h, std::string_view name, std::string_view mode = "");
/// Closes the handle's file (it stays on disk); status 0 when nothing was open.
void close_file_handle(FILE_HANDLE& h);
bool file_handle_ok(const FILE_HANDLE& h);
bool file_handle_failed(const FILE_HANDLE& h);
int file_handle_unit(const FILE_HANDLE& h);
int file_handle_iostat(const FILE_HANDLE& h);
/// The message of the last failed open, blank-padded to 200 characters.
std::string file_handle_message(const FILE_HANDLE& h);
/// Repositions the handle's file at its beginning.
void rewind_file_handle(FILE_HANDLE& h);
/// The final close of a handle (also run by its destructor).
void finalize_file_handle(FILE_HANDLE& h);

/// The unit that open_file_handle would take now; 0 when none is free.
int find_free_unit();

/// Closes whatever file is open on the unit (a handle's file or an output
/// unit); the handle that opened it then closes nothing.
void close_file_unit(int unit);

/// The input stream of a unit opened for reading (text or binary); nullptr
/// when the unit is not open for reading.
std::istream* unit_input(int unit);
/// True when a line read on the unit was longer than MAX_INPUT_LINE_LENGTH
/// (base/input_file.h): read_text_line then ended the file there.
bool unit_line_too_long(int unit);

// ---------------------------------------------------------------------------
// File names. The separator is '/' on this platform.
// ---------------------------------------------------------------------------

/// Characters after the last "." up to the last non-blank; " " when none.
std::string file_extension(std::string_view name);
bool file_name_has_dot(std::string_view name);
/// file_extension of the name equals `extension`, ignoring case.
bool file_extension_is(std::string_view name, std::string_view extension);
/// Characters after the last separator, trimmed; " " when the name ends in one.
std::string strip_directory(std::string_view name);
/// The name up to and including the last separator, blank-padded to the
/// trimmed name's length; blanks of that length when there is no separator.
std::string directory_part(std::string_view name);
/// The trimmed name without its extension when at most 4 characters follow the
/// last "."; otherwise the trimmed name.
std::string strip_file_extension(std::string_view name);
/// strip_file_extension of strip_directory.
std::string file_base_name(std::string_view name);
/// strip_file_extension, then "." and the trimmed extension.
std::string replace_file_extension(std::string_view name, std::string_view extension);
bool file_exists(std::string_view name);
/// Deletes an existing file; non-zero status when it cannot be opened or removed.
int delete_file(std::string_view name);
/// The user's home folder ($HOME on this platform).
std::string home_folder();
/// The process's current working folder.
std::string working_folder();
/// Runs a program with its arguments (no shell: the arguments are passed as
/// they are) and returns its exit status; -1 when it cannot be started.
int run_system_command(const std::vector<std::string>& argv);
/// "STREAM_CRLF", "STREAM_CR", "STREAM_LF" from the first 500 bytes, or 11 blanks.
std::string detect_line_ending(std::string_view name);

// ---------------------------------------------------------------------------
// Line operations on units opened for formatted reading.
// ---------------------------------------------------------------------------

/// Reads one whole line. `clean` blanks every character outside 32..126,
/// then `adjust` left-adjusts and trims. False at end of file (text
/// unchanged), and at a line longer than MAX_INPUT_LINE_LENGTH (see
/// unit_line_too_long).
bool read_text_line(int unit, std::string* text = nullptr, bool adjust = false, bool clean = false);
/// Reads past n lines; 0, or the status of the first failed read with its
/// 1-based line number in `reached`.
int skip_records(int unit, int n, int* reached = nullptr);
void rewind_and_skip_records(int unit, int n);
/// Reads lines into a buffer of `width` characters until one contains
/// `search`; count grows per line read; at end of file status is -1 and the
/// count is put back.
void skip_to_line_containing(int unit, std::string_view search, int& count, std::string& buffer,
                             std::size_t width, int& status);
/// As skip_to_line_containing with a 4096-character buffer; on failure the
/// line is a single blank.
void read_to_line_containing(int unit, std::string_view search, int& count, std::string& line, int& status);
/// Positions the unit so that the next read returns the first line that
/// begins (after left adjustment) with a digit; true when end of file came first.
bool skip_to_first_numeric_line(int unit);
/// Without markers: first character ">", "!" or "#". With markers: the line
/// begins with one of them (each trimmed).
bool is_comment_line(std::string_view line);
bool is_comment_line(std::string_view line, const std::vector<std::string>& markers);
/// The text before the first occurrence of the marker (whole text when absent).
std::string text_before_marker(std::string_view text, std::string_view marker);
/// The line cut before the marker and blank-padded to its length; writes a
/// diagnostic "line=" line to the standard error when it cut.
std::string strip_trailing_comment(std::string_view line, std::string_view marker);

}  // namespace zarn
