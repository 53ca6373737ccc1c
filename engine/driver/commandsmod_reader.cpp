// Reading an instruction file into the command list.
#include <string>

#include "base/errormod.h"
#include "base/input_file.h"
#include "base/keyword_lookup.h"
#include "base/text_clean.h"
#include "base/text_trim.h"
#include "base/text_fields.h"
#include "base/words.h"
#include "driver/commandsmod.h"
#include "driver/instruction_stack.h"
#include "pattern/fileutil.h"

namespace zarn {
namespace {

// Commands that the instruction check consumes before the run: their lines
// never reach the instruction stack.
bool is_header_command(int code) {
    return code == CMD_STRUCTURE || code == CMD_AUTOMATIC || code == CMD_JOB || code == CMD_WINDOW ||
           code == CMD_NOWINDOW || code == CMD_OLDBUILD;
}

}  // namespace

void read_instruction_file(std::string_view file_name, std::vector<COMMAND_TYPE>& list, ERROR_TYPE& status) {
    FILE_HANDLE handle;
    open_file_handle(handle, file_name);
    if (file_handle_failed(handle)) {
        set_error(status, "Cannot open: " + trimmed_text(file_name) +
                              "\n Message: " + trimmed_text(file_handle_message(handle)));
        return;
    }
    // Every reading starts from fresh records, so nothing of an earlier file
    // (such as a first-on-command-line flag) survives into this one.
    list.clear();
    list.reserve(MAX_FILE_COMMANDS);
    int n = 0;
    // Directive lines are counted as they are read, so that a file far beyond
    // what the instruction stack holds is refused before it is stored.
    int run_lines = 0, header_lines = 0;
    auto add_line = [&](COMMAND_TYPE& c, const std::string& text) {
        int& count = is_header_command(c.code) ? header_lines : run_lines;
        if (count >= STACK_LINES) {
            set_error(status, "The instruction file holds more than " + std::to_string(STACK_LINES) +
                                  " directive lines (line: " + text + ")");
            return false;
        }
        ++count;
        command_add_line(c, text);
        return true;
    };
    const int unit = file_handle_unit(handle);
    std::string line;
    int line_number = 0;
    while (read_text_line(unit, &line)) {
        ++line_number;
        // Control characters are blanks; the bytes of non-ASCII letters stay,
        // so that a job or pattern name written with them names its file.
        blank_control_characters(line);
        line = trimmed_both(line);
        if (line.empty()) continue;
        if (line.size() < 4 && line[0] == command_prefix) {
            set_warning(status, "Line " + line + " will be ignored");
            continue;
        }
        if (is_comment_line(line)) continue;
        line = trimmed_text(text_before_marker(line, "!"));
        // A directive is kept in DIRECTIVE_LENGTH characters: a longer line
        // would lose its end, and with it part of what it says.
        if (line.size() > DIRECTIVE_LENGTH) {
            set_error(status, "Line " + std::to_string(line_number) + " of the instruction file is longer than " +
                                  std::to_string(DIRECTIVE_LENGTH) + " characters (" +
                                  std::to_string(line.size()) + "): " + line.substr(0, 60) + "...");
            return;
        }
        if (line.empty() || line[0] != command_prefix) {
            if (n == 0) {
                set_error(status, " no command specified for directive " + line);
                return;
            }
            if (!is_blank_text(line) && !add_line(list[n - 1], line)) return;
            continue;
        }
        // A command line: "%word" and optionally the first directive.
        const std::string copy = line;
        std::string rest = line;
        std::string word;
        split_first_word_alloc(rest, &word);
        int code = 0;
        if (word.size() >= 2) code = find_text_in_list(word.substr(1), command_words(), {}, false, false);
        if (code == 0) {
            set_error(status, "Wrong command on line: \n" + copy);
            return;
        }
        // The command table of a run holds at most MAX_FILE_COMMANDS commands:
        // a longer file is refused with a clear message instead of overrunning it.
        if (n >= MAX_FILE_COMMANDS) {
            set_error(status, "Too many commands: an instruction file may hold at most " +
                                  std::to_string(MAX_FILE_COMMANDS) + " commands (line: " + copy + ")");
            return;
        }
        list.emplace_back();
        ++n;
        COMMAND_TYPE& c = list[n - 1];
        c.code = code;
        c.line_count = 0;
        if (!is_blank_text(rest)) {
            if (!add_line(c, trimmed_text(rest))) return;
            c.first_on_command_line = true;
        }
    }
    if (unit_line_too_long(unit)) {
        set_error(status, "A line of " + trimmed_text(file_name) + " is longer than " +
                              std::to_string(MAX_INPUT_LINE_LENGTH) + " characters: this is not an instruction file");
        return;
    }
    list.resize(n);
}

}  // namespace zarn
