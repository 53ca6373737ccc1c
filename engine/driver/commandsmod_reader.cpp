// Reading an instruction file into the command list.
#include <string>

#include "base/errormod.h"
#include "base/keyword_lookup.h"
#include "base/text_fields.h"
#include "base/words.h"
#include "driver/commandsmod.h"
#include "pattern/fileutil.h"

namespace zarn {
namespace {

bool blank(std::string_view s) {
    return s.find_first_not_of(' ') == std::string_view::npos;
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
    const int unit = file_handle_unit(handle);
    std::string line;
    while (read_text_line(unit, &line, true, true)) {
        if (line.empty()) continue;
        if (line.size() < 4 && line[0] == command_prefix) {
            set_warning(status, "Line " + line + " will be ignored");
            continue;
        }
        if (is_comment_line(line)) continue;
        line = trimmed_text(text_before_marker(line, "!"));
        if (line.empty() || line[0] != command_prefix) {
            if (n == 0) {
                set_error(status, " no command specified for directive " + line);
                return;
            }
            if (!blank(line)) command_add_line(list[n - 1], line);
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
        if (!blank(rest)) {
            command_add_line(c, trimmed_text(rest));
            c.first_on_command_line = true;
        }
    }
    list.resize(n);
}

}  // namespace zarn
