// Fuzz target for the symmetry library file (syminfo.lib): the input is the
// file's content. A library that loads is then searched by symbol and number.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/errormod.h"
#include "crystal/spginfom.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zarn::fuzz::quiet_engine();
    const std::string path = zarn::fuzz::write_work_file("syminfo.lib", data, size);
    if (path.empty()) return 0;
    zarn::ERROR_TYPE error;
    zarn::check_syminfo_exists(path, error);
    if (!error.error) zarn::read_syminfo(error);
    zarn::fuzz::remove_work_file(path);
    if (!error.error) {
        for (int number : {1, 2, 14, 62, 146, 167, 221, 230}) {
            zarn::SPACEG_TYPE g = zarn::make_space_group(nullptr, &number);
            (void)g;
        }
        for (const char* text : {"P 21/c", "R -3 :H", "F d -3 m", "P 63/m"}) {
            const std::string symbol = text;
            zarn::SPACEG_TYPE g = zarn::make_space_group(&symbol);
            (void)g;
        }
    }
    zarn::spginfom_release();
    return 0;
}
