// Making a space group the job's current group and phase 1's: the quiet
// installation of a symbol, the installation of a chosen group with the
// offer of its standard setting, and the setting of a group by name.
#pragma once

#include <string_view>

#include "base/errormod.h"
#include "crystal/spginfom.h"

namespace zarn {

/// Output levels of install_chosen_space_group.
inline constexpr int SG_INSTALL_QUIET = 0;
inline constexpr int SG_INSTALL_FULL = 2;

/// Installs `group` as the current group of the job and of phase 1 and
/// rebuilds the tables derived from it. At the full level the choice is
/// listed, a group in a non-standard setting is offered its standard setting
/// (a Yes/No question titled "Warning"; on Yes the group and the cell are
/// transformed) and the group's report is written. Without the user the
/// question is answered No and nothing is transformed.
void install_chosen_space_group(const SPACEG_TYPE& group, int output_level);

/// Builds the group of `symbol` and installs it quietly; false with `error`
/// set ("Unknown space group name: ...") and nothing changed when the
/// library does not know the symbol.
bool install_space_group_by_symbol(std::string_view symbol, ERROR_TYPE& error);

/// The quiet installation of a group typed by name: nothing printed, no
/// standard setting offered, the cell untouched. `changed` is -1 when a new
/// group was installed, 0 when the name gives the current group's operators
/// (nothing rebuilt) or is unknown (status holds the error).
void set_space_group_by_name(std::string_view name, int& changed, ERROR_TYPE& status);

/// True when both groups have the same operators: as many, each of `a`
/// equal to one of `b` (rotations exactly, translations within 2e-4).
bool spg_same_operators(const SPACEG_TYPE& a, const SPACEG_TYPE& b);

}  // namespace zarn
