// The element table and the symmetry library as the support files give
// them, for the tests that need real species and space groups.
#pragma once

#include <gtest/gtest.h>

#include "base/errormod.h"
#include "common/test_support.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"

namespace zarn::testing {

/// Reads the atom properties (every call, so a test that changed the table
/// starts from the file's) and the symmetry library (once per program).
inline void load_support_tables() {
    ERROR_TYPE error;
    read_atom_properties((shared_data() / "support" / "AtomProperties.xen").string(), error);
    ASSERT_FALSE(error.error) << error.message;
    spginfom_state& s = spginfom_module();
    if (!s.loaded) {
        check_syminfo_exists(support_dir() / "syminfo.lib", error);
        read_syminfo(error);
        ASSERT_FALSE(error.error) << error.message;
    }
}

/// A space group of the symmetry library by its symbol (the library is read
/// once per program).
inline SPACEG_TYPE library_group(const std::string& symbol) {
    spginfom_state& s = spginfom_module();
    if (!s.loaded) {
        ERROR_TYPE error;
        check_syminfo_exists(support_dir() / "syminfo.lib", error);
        read_syminfo(error);
        EXPECT_FALSE(error.error) << error.message;
    }
    SPACEG_TYPE g = make_space_group_by_symbol(symbol);
    EXPECT_TRUE(g.defined) << symbol;
    return g;
}

}  // namespace zarn::testing
