// Fuzz target for the element table file (AtomProperties.xen): the input is
// the file's content. A table that loads is then used by the look-ups that
// read it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/errormod.h"
#include "crystal/elements.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zarn::fuzz::quiet_engine();
    const std::string path = zarn::fuzz::write_work_file("AtomProperties.xen", data, size);
    if (path.empty()) return 0;
    zarn::ERROR_TYPE error;
    zarn::read_atom_properties(path, error);
    zarn::fuzz::remove_work_file(path);
    if (!error.error) {
        for (const char* symbol : {"C", "O", "Fe3+", "D", "Xx"}) {
            const int k = zarn::element_index_of_symbol(symbol);
            if (k > 0) {
                zarn::ELEMENT_TYPE e = zarn::element_record(&k);
                zarn::ERROR_TYPE e2;
                zarn::entry_dispersion_terms(e, 1.5406f, e2);
            }
            (void)zarn::atomic_number_of_symbol(symbol);
        }
        for (int z = 0; z <= 120; z += 7) (void)zarn::vdw_radius_of_z(z);
    }
    zarn::elements_release();
    return 0;
}
