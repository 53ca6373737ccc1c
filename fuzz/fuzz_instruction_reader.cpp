// Fuzz target for the instruction-file reader: the input is the file's
// content; the parsed list is then checked for the reader's invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/errormod.h"
#include "driver/commandsmod.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zarn::fuzz::quiet_engine();
    const std::string path = zarn::fuzz::write_work_file("instructions.zar", data, size);
    if (path.empty()) return 0;
    zarn::ERROR_TYPE status;
    zarn::read_instruction_file(path, zarn::command_list(), status);
    zarn::fuzz::remove_work_file(path);
    if (status.error) return 0;
    const auto& list = zarn::command_list();
    if (list.size() > static_cast<std::size_t>(zarn::MAX_FILE_COMMANDS)) std::abort();
    for (const auto& c : list) {
        if (c.code < 1 || c.code > zarn::COMMAND_SLOTS) std::abort();
        if (c.line_count < 0 || c.line_count > static_cast<int>(c.lines.size())) std::abort();
        for (int i = 1; i <= c.line_count; ++i)
            if (zarn::command_line(c, i).size() > zarn::DIRECTIVE_LENGTH) std::abort();
        (void)zarn::command_argument(c, 1);
    }
    return 0;
}
