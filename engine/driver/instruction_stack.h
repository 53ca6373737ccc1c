// The instruction stack: the instruction file in fixed-size form (command
// codes with their directive-line counts and one shared store of directive
// lines), the dispatcher's position in it, and the insertion of generated
// commands ahead of the commands still to come.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

/// Entries the stack holds.
inline constexpr int STACK_ENTRIES = 200;
/// Directive lines the store holds for all entries together.
inline constexpr int STACK_LINES = 100;
/// Characters of a generated line.
inline constexpr int GENERATED_LINE_LENGTH = 80;

struct instruction_stack_state {
    std::array<int, STACK_ENTRIES> entry_codes{};
    std::array<int, STACK_ENTRIES> entry_line_counts{};
    int entry_total = 0;
    int line_pos = 0;   // store lines of the commands up to the current one
    int entry_pos = 0;  // commands started; the next one is entry entry_pos (0-based)
    std::vector<std::string> line_store = std::vector<std::string>(STACK_LINES, std::string(780, ' '));
    // The commands still to come, saved by save_generated_commands.
    std::vector<std::pair<std::array<int, 2>, std::vector<std::string>>> saved;
    bool saved_open = false;
};

instruction_stack_state& instruction_stack();

/// Empties the stack (codes, counts, positions; the line store is blanked).
void clear_instruction_stack();

/// Copies command_list() into the stack. Status 0, or -1 (with a listing
/// line naming the limit) when the list has more than 200 commands or more
/// than 100 directive lines.
int transfer_command_list_to_stack();

/// Rebuilds command_list() from the stack (set_command_list).
void command_list_from_stack();

/// Code of a generated command line ("%extract", "%four", ...), 0 when none.
int generated_command_code(std::string_view line);

/// Adds one generated line (a command line or a directive of the command
/// pushed last). Status is set to -1 on failure and left alone otherwise.
void push_generated_line(int& pushed, std::string text, int n, int& status);
/// Saves the entries still to come; status 0.
void save_generated_commands(int& pushed, int& status);
/// Reads the saved entries back behind the pushed ones and makes the first
/// pushed entry the next one. Returns 0, or -1 when the stack's limits would
/// be passed (the entries that fit are kept).
int load_generated_commands(int pushed, int saved_line_pos);

}  // namespace zarn
