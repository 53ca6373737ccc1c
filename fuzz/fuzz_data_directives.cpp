// Fuzz target for the data command's directive interpreter: the input holds
// the directive lines of one %data command, which is read, checked and
// loaded as in a run. "@p" in the input stands for a small valid pattern file
// in the work folder; an input that names any other path (a "/") is refused,
// so that the directives read no file outside the work folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/errormod.h"
#include "base/fortran_io.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/instruction_stack.h"
#include "fuzz_support.h"
#include "pattern/datasetmod.h"

namespace {

std::string support_file(const char* name) {
    return std::string(ZARN_SUPPORT_DIR) + "/" + name;
}

/// The support tables and a pattern file, once per process.
const std::string& setup() {
    static const std::string pattern = [] {
        zarn::ERROR_TYPE error;
        zarn::read_atom_properties(support_file("AtomProperties.xen"), error);
        zarn::check_syminfo_exists(support_file("syminfo.lib"), error);
        if (!error.error) zarn::read_syminfo(error);
        if (error.error) {
            std::fprintf(stderr, "fuzz_data_directives: support files not found in %s\n", ZARN_SUPPORT_DIR);
            std::abort();
        }
        std::string text = "1.5406\n";
        for (int i = 0; i <= 400; ++i) {
            const double t = 10.0 + 0.1 * i;
            const double y = 100.0 + (i % 97 == 40 ? 900.0 : 0.0) + (i % 61 == 20 ? 400.0 : 0.0);
            text += std::to_string(t) + " " + std::to_string(y) + "\n";
        }
        return zarn::fuzz::write_work_file("p.xy", text);
    }();
    return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zarn::fuzz::quiet_engine();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.find('/') != std::string_view::npos || size > 4096) return -1;
    const std::string& pattern = setup();
    zarn::spg_data_file_path() = support_file("zarn.spg");
    zarn::crystal_phase_release();
    zarn::current_crystal_release();
    zarn::clear_datasets(zarn::engine_datasets());
    zarn::reset_data_command_settings();
    zarn::driver_module().structure_name = "struct";

    zarn::COMMAND_TYPE command;
    zarn::command_init(command, "data");
    std::size_t from = 0;
    while (from <= input.size()) {
        std::size_t eol = input.find('\n', from);
        if (eol == std::string_view::npos) eol = input.size();
        std::string line(input.substr(from, eol - from));
        for (std::size_t at = line.find("@p"); at != std::string::npos; at = line.find("@p", at + 1))
            line.replace(at, 2, pattern);
        zarn::command_add_line(command, line);
        from = eol + 1;
    }
    auto& list = zarn::command_list();
    list.clear();
    list.push_back(command);
    zarn::instruction_stack().line_pos = 0;
    int status = 0;
    zarn::read_data_directives(4, status, 1);
    list.clear();
    return 0;
}
