// The instruction language: the 48-slot table of command words, one parsed
// command (COMMAND_TYPE) and the parsed instruction file (command_list) with
// the searches and edits that the check, the dispatcher and the command
// handlers use.
//
// Positions in the list count from 1. Several queries take a count p of the
// commands already started and answer for command p + 1.
//
// Word rules (letters compared without case):
//  - exact-word rule: equal once trailing blanks are ignored;
//  - prefix rule: neither text blank and one trimmed text a leading part of
//    the other ("file" matches "f", "FILE" and "filename").
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

/// Number of command slots; a command's code is its slot number (1-based).
inline constexpr int COMMAND_SLOTS = 48;
/// Length of a directive line.
inline constexpr std::size_t DIRECTIVE_LENGTH = 780;
/// Directive lines are stored in blocks of this many.
inline constexpr int DIRECTIVE_BLOCK = 20;
/// The code that marks a command for removal.
inline constexpr int COMMAND_REMOVED = -999;
/// Most commands an instruction file may hold.
inline constexpr int MAX_FILE_COMMANDS = 100;

/// Codes of the command words.
enum command_code : int {
    CMD_DATA = 4,
    CMD_EXTRACTION = 5,
    CMD_NORMAL = 6,
    CMD_SEMINVARIANTS = 7,
    CMD_INVARIANTS = 8,
    CMD_PHASE = 9,
    CMD_FOURIER = 10,
    CMD_MENU = 11,
    CMD_END = 12,
    CMD_CONTINUE = 13,
    CMD_SDIRECT = 15,
    CMD_POLYHEDRA = 16,
    CMD_RECYCLE = 17,
    CMD_EXPORT = 19,
    CMD_ZMATRIX = 20,
    CMD_AUTOMATIC = 21,
    CMD_PATTERSON = 22,
    CMD_KALVOR = 23,
    CMD_RIETVELD = 24,
    CMD_PEMVO = 25,
    CMD_CRYSTAL = 26,
    CMD_SANNEALING = 27,
    CMD_STRUCTURE = 28,
    CMD_WINDOW = 29,
    CMD_NOWINDOW = 30,
    CMD_INITIALIZE = 31,
    CMD_JOB = 32,
    CMD_FRAGMENT = 33,
    CMD_SAVE = 34,
    CMD_LOAD = 35,
    CMD_ALLTRIALS = 36,
    CMD_RANDOM = 37,
    CMD_REFINE = 38,
    CMD_SANNEL = 39,
    CMD_DICVOL = 40,
    CMD_MCMAILLE = 41,
    CMD_CALCULATE_XPD = 42,
    CMD_CFLIP = 43,
    CMD_OLDBUILD = 44,
    CMD_PDF = 45,
    CMD_LEBAIL = 46,
    CMD_PAWLEY = 47
};

/// The command words, 14 characters each, blank-padded; slot k at [k - 1].
const std::vector<std::string>& command_words();

/// The command prefix of instruction files.
inline constexpr char command_prefix = '%';

/// One parsed command.
struct COMMAND_TYPE {
    int code = 0;                    // slot 1..48; 0 fresh; -999 marked for removal
    std::vector<std::string> lines;  // directive lines (capacity grows by 20), 780 chars each
    int line_count = 0;              // lines in use
    bool first_on_command_line = false;
};

/// The trimmed table word of the record's code ("" outside 1..48).
std::string command_name(const COMMAND_TYPE& c);
void command_mark_removed(COMMAND_TYPE& c);
/// Fresh record; the word looked up by the exact-word rule sets the code, and
/// the lines are replaced by `lines` when given.
void command_init(COMMAND_TYPE& c, std::string_view word, const std::vector<std::string>* lines = nullptr);
void command_set(COMMAND_TYPE& c, int code, const std::vector<std::string>& lines);
void command_set_lines(COMMAND_TYPE& c, const std::vector<std::string>& lines);
void command_set_code(COMMAND_TYPE& c, int code);
void command_add_lines(COMMAND_TYPE& c, const std::vector<std::string>& lines);
/// Adds a non-blank line, cut or padded to 780 characters.
void command_add_line(COMMAND_TYPE& c, std::string_view text);
/// Line n (1-based) trimmed; " " when there is no such line.
std::string command_line(const COMMAND_TYPE& c, int n = 1);
/// command_line without its first word, left-adjusted.
std::string command_argument(const COMMAND_TYPE& c, int n = 1);
/// Writes the command's lines as print_command_list does.
void command_print(const COMMAND_TYPE& c, int unit);
/// Position of the first line whose first word matches the key (prefix rule); 0 when none.
int command_find_directive(const COMMAND_TYPE& c, std::string_view key);

/// The parsed instruction file.
std::vector<COMMAND_TYPE>& command_list();

int command_count();
int command_code_at(int p);
bool command_name_is(int p, std::string_view word);
bool command_has_code(int p, int code);
int find_previous_command(const COMMAND_TYPE& c, int p);
int find_next_command_before_end(int code, int p);
int find_command_by_code(int code, bool from_end = false);
int find_command_between(int code, bool from_end = false, std::optional<int> first = std::nullopt,
                         std::optional<int> last = std::nullopt);
int find_command_by_name(std::string_view word, bool from_end = false,
                         std::optional<int> first = std::nullopt, std::optional<int> last = std::nullopt);
int find_latest_of_codes(const std::vector<int>& codes, int* index = nullptr,
                         std::optional<int> first = std::nullopt, std::optional<int> last = std::nullopt);
std::string first_directive_of_command(std::string_view word, int* position = nullptr);
std::string find_directive_text(std::string_view key);
bool command_has_directive(std::string_view word, std::string_view key);
int count_directives_before(int p);
bool list_has_solution_commands();
bool normal_or_rietveld_first();

void allocate_command_list(int n);
void resize_command_list(int n, bool keep = true);
/// Completes the default solution chain after position p. The chain starts
/// with extraction whatever the number of wavelengths (mode), since the
/// extraction models a second wavelength itself.
void insert_default_commands(int p, int mode);
void replace_command_by_sequence(int p, const std::vector<int>& codes);
void insert_commands_after(int p, const std::vector<int>& codes);
void replace_command_code(int code, int new_code, const std::vector<std::string>* lines = nullptr,
                          bool from_end = false);
/// Removes command p, or every marked command when p is absent.
void remove_command(std::optional<int> p = std::nullopt);
void remove_commands_with_code(int code);
void order_directives_by_keys(COMMAND_TYPE& c, const std::vector<std::string>& keys);
/// The text inside "key(...)" of the line; position of the key, 0 when absent.
void bracketed_argument(std::string_view line, std::string_view key, std::string& text, int& position);
/// Copies the list into a code/line-count table and one array of lines.
void get_command_list(int& count, std::vector<std::array<int, 2>>& table, std::vector<std::string>& texts);
/// Rebuilds the list from such a table.
void set_command_list(int n, const std::vector<std::array<int, 2>>& table,
                      const std::vector<std::string>& texts);
void print_command_list(int unit);

/// First blank-delimited word of a line (after left adjustment).
std::string first_word(std::string_view line);

struct ERROR_TYPE;
/// Reads an instruction file into command_list(); the outcome is in `status`.
void read_instruction_file(std::string_view file_name, std::vector<COMMAND_TYPE>& list, ERROR_TYPE& status);

}  // namespace zarn
