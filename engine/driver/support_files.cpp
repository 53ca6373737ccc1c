#include "driver/support_files.h"

#include <string>

#include "crystal/connect_mod.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"

namespace zarn {

void load_support_files(std::string_view folder_in, ERROR_TYPE& status) {
    clear_error(status);
    std::string folder(folder_in);
    while (!folder.empty() && (folder.back() == ' ' || folder.back() == '\0')) folder.pop_back();

    read_atom_properties(atom_properties_path(folder), status);
    if (status.error) return;

    check_syminfo_exists(folder + "syminfo.lib", status);
    if (status.error) return;
    read_syminfo(status);
    if (status.error) return;

    init_bond_distance_table();
    // The bond-valence parameter table is filled by its own module once that
    // module is part of the build.
}

}  // namespace zarn
