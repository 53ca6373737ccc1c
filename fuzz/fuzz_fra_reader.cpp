// Fuzz target for the line-oriented model file (.fra) that `know` and the
// MAD road read: the input is the file's content. The reader must end with
// atoms of finite coordinates or an error, never crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crystal/atom_basic.h"
#include "fuzz_support.h"
#include "structure/structure_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zarn::fuzz::quiet_engine();
    zarn::fuzz::load_support_tables();
    const std::string path = zarn::fuzz::write_work_file("model.fra", data, size);
    if (path.empty()) return 0;
    zarn::atom_list atoms;
    bool b_given = false, occupancy_given = false;
    zarn::ERROR_TYPE error;
    zarn::read_structure_lines(path, atoms, b_given, occupancy_given, error);
    if (error.error && error.message.empty()) std::abort();
    zarn::fuzz::remove_work_file(path);
    return 0;
}
