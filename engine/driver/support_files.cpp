#include "driver/support_files.h"

#include <string>

#include "crystal/connect_mod.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "base/errormod.h"

namespace zarn {

void load_support_files(std::string_view folder_in, ERROR_TYPE& status) {
    clear_error(status);
    std::string folder(folder_in);
    while (!folder.empty() && (folder.back() == ' ' || folder.back() == '\0')) folder.pop_back();

    read_atom_properties(atom_properties_path(folder), status);
    if (status.error) return;
    // An empty or foreign file reads without error but holds no element:
    // every later stage would fail on it, so the run stops here.
    if (elements_module().element_table_count < 1) {
        set_error(status, "The atom-properties file " + atom_properties_path(folder) + " holds no element");
        return;
    }

    check_syminfo_exists(folder + "syminfo.lib", status);
    if (status.error) return;
    read_syminfo(status);
    if (status.error) return;
    int numbers = 0;
    for (int n = 1; n <= 230; ++n)
        if (!spginfom_module().library_by_number[static_cast<std::size_t>(n)].empty()) ++numbers;
    if (numbers < 230) {
        set_error(status, "The symmetry library " + folder + "syminfo.lib holds " + std::to_string(numbers) +
                              " of the 230 space groups");
        spginfom_release();
        return;
    }

    init_bond_distance_table();
    // The bond-valence parameter table is filled by its own module once that
    // module is part of the build.
}

}  // namespace zarn
