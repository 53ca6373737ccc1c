#include "driver/instruction_stack.h"

#include "base/engine_channel.h"
#include "base/text_fields.h"
#include "driver/commandsmod.h"

namespace zarn {

instruction_stack_state& instruction_stack() {
    static instruction_stack_state s;
    return s;
}

void clear_instruction_stack() {
    auto& s = instruction_stack();
    s.entry_codes.fill(0);
    s.entry_line_counts.fill(0);
    s.entry_total = 0;
    s.line_pos = 0;
    s.entry_pos = 0;
    for (auto& l : s.line_store) l.assign(780, ' ');
    s.saved.clear();
    s.saved_open = false;
}

int transfer_command_list_to_stack() {
    int count = 0;
    std::vector<std::array<int, 2>> table;
    std::vector<std::string> texts;
    get_command_list(count, table, texts);
    if (count > STACK_ENTRIES) {
        write_listing(" *** error ***  more than " + std::to_string(STACK_ENTRIES) + " commands in the run");
        return -1;
    }
    if (static_cast<int>(texts.size()) > STACK_LINES) {
        write_listing(" *** error ***  more than " + std::to_string(STACK_LINES) +
                      " directive lines in the instruction file");
        return -1;
    }
    auto& s = instruction_stack();
    s.entry_codes.fill(0);
    s.entry_line_counts.fill(0);
    for (int i = 0; i < count; ++i) {
        s.entry_codes[i] = table[i][0];
        s.entry_line_counts[i] = table[i][1];
    }
    s.entry_total = count;
    for (std::size_t i = 0; i < texts.size(); ++i) s.line_store[i] = texts[i];
    return 0;
}

void command_list_from_stack() {
    auto& s = instruction_stack();
    std::vector<std::array<int, 2>> table;
    for (int i = 0; i < s.entry_total; ++i) table.push_back({s.entry_codes[i], s.entry_line_counts[i]});
    set_command_list(s.entry_total, table, s.line_store);
}

int generated_command_code(std::string_view line) {
    if (line.empty() || line[0] != command_prefix) return 0;
    std::string three(line.substr(1, 3));
    three.resize(3, ' ');
    if (three == "loa") return CMD_LOAD;
    if (three == "sav") return CMD_SAVE;
    if (three == "fra") return CMD_FRAGMENT;
    int code = 0;
    for (int k = 1; k <= 32; ++k)
        if (command_words()[k - 1].substr(0, 3) == three) code = k;
    return code;
}

void push_generated_line(int& pushed, std::string text, int n, int& status) {
    auto& s = instruction_stack();
    int len = 0;
    clean_and_left_adjust(text, len);
    if (n < 0) n = 0;
    if (n > GENERATED_LINE_LENGTH) n = GENERATED_LINE_LENGTH;
    std::string buffer = text.substr(0, std::min<std::size_t>(text.size(), static_cast<std::size_t>(n)));
    buffer.resize(GENERATED_LINE_LENGTH, ' ');
    if (buffer[0] == command_prefix) {
        int code = generated_command_code(buffer);
        if (code == 0) {
            write_listing(" *** error ***  generated command not recognised: " + buffer);
            status = -1;
            return;
        }
        if (s.entry_pos >= STACK_ENTRIES) {
            write_listing(" more than " + std::to_string(STACK_ENTRIES) + " commands generated ");
            status = -1;
            return;
        }
        s.entry_codes[s.entry_pos] = code;
        s.entry_line_counts[s.entry_pos] = 0;
        ++s.entry_pos;
        ++s.entry_total;
        ++pushed;
        return;
    }
    if (s.line_pos + 1 > STACK_LINES) {
        write_listing(" more than 100 directives generated ");
        write_listing(" reduce the number of reflections to modify");
        status = -1;
        return;
    }
    ++s.line_pos;
    buffer.resize(780, ' ');
    s.line_store[s.line_pos - 1] = buffer;
    if (s.entry_pos >= 1) ++s.entry_line_counts[s.entry_pos - 1];
}

void save_generated_commands(int& pushed, int& status) {
    auto& s = instruction_stack();
    pushed = 0;
    s.saved.clear();
    int line = s.line_pos;
    for (int k = s.entry_pos; k < STACK_ENTRIES; ++k) {
        int code = s.entry_codes[k];
        int count = s.entry_line_counts[k];
        std::vector<std::string> lines;
        if (code != 0 && code != CMD_SEMINVARIANTS)
            for (int i = 0; i < count && line < STACK_LINES; ++i) lines.push_back(s.line_store[line++]);
        s.saved.push_back({{code, count}, std::move(lines)});
        if (code == 0 || code == CMD_SEMINVARIANTS) break;
    }
    s.saved_open = true;
    status = 0;
}

int load_generated_commands(int pushed, int saved_line_pos) {
    auto& s = instruction_stack();
    int result = 0;
    int b = s.entry_pos;
    for (const auto& [row, lines] : s.saved) {
        if (s.entry_pos >= STACK_ENTRIES) {
            write_listing(" more than " + std::to_string(STACK_ENTRIES) + " commands in the run");
            result = -1;
            break;
        }
        ++s.entry_pos;
        s.entry_codes[s.entry_pos - 1] = row[0];
        s.entry_line_counts[s.entry_pos - 1] = row[1];
        if (row[0] == 0 || row[0] == CMD_SEMINVARIANTS) break;
        for (const auto& l : lines) {
            if (s.line_pos >= STACK_LINES) {
                write_listing(" more than 100 directives in the run ");
                result = -1;
                break;
            }
            s.line_store[s.line_pos++] = l;
        }
        if (result < 0) break;
    }
    s.entry_pos = b - pushed;
    s.line_pos = saved_line_pos;
    s.saved.clear();
    s.saved_open = false;
    return result;
}

}  // namespace zarn
