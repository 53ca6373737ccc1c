// Fuzz target for the CIF structure reader: the input is the file's content.
// Every block must come back with a status, the phases in step with them, and
// no atom with a coordinate the reader marks as missing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/errormod.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "fuzz_support.h"
#include "structure/cif_structures.h"

namespace {

void load_tables_once() {
    static const bool loaded = [] {
        zarn::ERROR_TYPE error;
        zarn::read_atom_properties(std::string(ZARN_SUPPORT_DIR) + "/AtomProperties.xen", error);
        zarn::check_syminfo_exists(std::string(ZARN_SUPPORT_DIR) + "/syminfo.lib", error);
        if (!error.error) zarn::read_syminfo(error);
        if (error.error) {
            std::fprintf(stderr, "fuzz_cif_structures: support files not found in %s\n", ZARN_SUPPORT_DIR);
            std::abort();
        }
        return true;
    }();
    (void)loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zarn::fuzz::quiet_engine();
    load_tables_once();
    const std::string path = zarn::fuzz::write_work_file("s.cif", data, size);
    if (path.empty()) return 0;
    std::vector<zarn::CRYSTAL_PHASE_T> phases;
    std::vector<zarn::ERROR_TYPE> statuses;
    int count = 0;
    zarn::read_cif_structures(path, phases, count, false, zarn::default_cell(), statuses);
    zarn::fuzz::remove_work_file(path);
    if (count < 1 || static_cast<int>(phases.size()) != count || static_cast<int>(statuses.size()) < count)
        std::abort();
    for (const auto& p : phases)
        for (const auto& a : p.atoms)
            if (a.x == zarn::CIF_MISSING_VALUE || a.y == zarn::CIF_MISSING_VALUE || a.z == zarn::CIF_MISSING_VALUE)
                std::abort();
    return 0;
}
