// Fuzz target for the CIF reader of the `know` directive (the atom sites of
// a known structure): the input is the file's content. The reader must end
// with atoms or an error with its message, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crystal/atom_basic.h"
#include "fuzz_support.h"
#include "structure/structure_cif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zarn::fuzz::quiet_engine();
    zarn::fuzz::load_support_tables();
    const std::string path = zarn::fuzz::write_work_file("known.cif", data, size);
    if (path.empty()) return 0;
    zarn::atom_list atoms;
    zarn::ERROR_TYPE error;
    zarn::read_cif_structure_atoms(path, atoms, error);
    if (error.error && error.message.empty()) std::abort();
    zarn::fuzz::remove_work_file(path);
    return 0;
}
