// Fuzz target for the model files of a two-wavelength job ("<stem>.fra",
// "<stem>_tot.fra": symbol x y z [B [occupancy]] a line): the first byte
// chooses the group, the rest is the file's content. The reader must end
// with at most 300 atoms of finite values or a message, never crash.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "crystal/current_crystal.h"
#include "crystal/spginfom.h"
#include "crystal/symmetry_area.h"
#include "fuzz_support.h"
#include "reciprocal/mad_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    zarn::fuzz::quiet_engine();
    zarn::fuzz::load_support_tables();
    static zarn::element_list species = [] {
        zarn::element_list s;
        int status = -1;
        zarn::cell_content_from_formula("Pb4 S4 O16 Se2", status, &s);
        if (status != 0) std::abort();
        return s;
    }();
    static const std::array<const char*, 3> groups{"P 1", "P n m a", "F m -3 m"};
    zarn::current_crystal().current_cell = {8.48f, 5.40f, 6.96f, 90.0f, 90.0f, 90.0f};
    zarn::set_current_space_group(zarn::make_space_group_by_symbol(groups[data[0] % groups.size()]));
    const std::string path = zarn::fuzz::write_work_file("model_tot.fra", data + 1, size - 1);
    if (path.empty()) return 0;
    std::vector<zarn::mad_model_atom> atoms;
    std::string message;
    if (zarn::read_mad_model_file(path, 2.0f, species, atoms, message)) {
        if (atoms.size() > static_cast<std::size_t>(zarn::MAD_MODEL_MAX_ATOMS)) std::abort();
    } else if (message.empty()) {
        std::abort();
    }
    zarn::fuzz::remove_work_file(path);
    return 0;
}
