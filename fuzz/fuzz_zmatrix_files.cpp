// Fuzz target for the zmt and XYZ structure readers: the input is the file's
// content; its first byte chooses the reader. Either reader must end with an
// error or with atoms whose positions are finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/errormod.h"
#include "crystal/elements.h"
#include "crystal/unit_cell.h"
#include "directspace/zmatrix/xyz_file.h"
#include "directspace/zmatrix/zmt_file.h"
#include "fuzz_support.h"

namespace {

void load_elements_once() {
    static const bool loaded = [] {
        zarn::ERROR_TYPE error;
        zarn::read_atom_properties(std::string(ZARN_SUPPORT_DIR) + "/AtomProperties.xen", error);
        if (error.error) {
            std::fprintf(stderr, "fuzz_zmatrix_files: support files not found in %s\n", ZARN_SUPPORT_DIR);
            std::abort();
        }
        return true;
    }();
    (void)loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    zarn::fuzz::quiet_engine();
    load_elements_once();
    const bool xyz = (data[0] & 1) != 0;
    const std::string path = zarn::fuzz::write_work_file(xyz ? "m.xyz" : "m.zmt", data + 1, size - 1);
    if (path.empty()) return 0;
    const zarn::CELL_TYPE cell = zarn::cell_from_parameters({9.5f, 11.0f, 12.5f, 80.0f, 100.0f, 110.0f});
    zarn::atom_list atoms;
    zarn::ERROR_TYPE error;
    if (xyz)
        zarn::read_xyz_file(path, cell, atoms, error);
    else
        zarn::read_zmt_file(path, cell, atoms, error);
    zarn::fuzz::remove_work_file(path);
    if (!error.error)
        for (const auto& a : atoms)
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z)) std::abort();
    return 0;
}
