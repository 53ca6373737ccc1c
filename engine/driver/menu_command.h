// The menu command: closes a reciprocal-space solution cycle with the final
// R line of the Fourier recycling, and ends a pass of the overlap
// decomposition.
#pragma once

namespace zarn {

struct COMMAND_TYPE;

/// Handler of the menu command; status -1 after an error.
void menu_directive(const COMMAND_TYPE& command, int& status);

}  // namespace zarn
