// Fuzz target for the space-group data file (zarn.spg): the first line of
// the input is the symbol looked up, the rest is the file's content.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crystal/unit_cell.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zarn::fuzz::quiet_engine();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t eol = input.find('\n');
    if (eol == std::string_view::npos || eol > 64) return 0;
    const std::string path = zarn::fuzz::write_work_file("zarn.spg", input.substr(eol + 1));
    if (path.empty()) return 0;
    zarn::spg_data_file_path() = path;
    std::string symbol(input.substr(0, eol));
    int length = 0, number = 0, code = 0;
    zarn::lookup_spg_symbol(symbol, length, &number, &code);
    zarn::fuzz::remove_work_file(path);
    zarn::spg_data_file_path().clear();
    return 0;
}
