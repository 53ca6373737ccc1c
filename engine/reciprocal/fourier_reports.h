// Small report and set-up routines of the Fourier module: the warning about
// a freely floating origin, the oriented site-symmetry symbol of a special
// position, the density modification's reflection arrays and the options of
// the menu command.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace zarn {

struct fourier_reports_state {
    std::string site_symbol = std::string(6, ' ');  // the last symbol found
    int difference_flag = 0;                        // the menu command's `diff`
    int menu_word = 0;
};
fourier_reports_state& fourier_reports_module();
void fourier_reports_release();

/// " *** warning *** freely floating origin along " and the polar axes
/// ("xyz", " y ", ...) between empty lines, for a polar current group.
void warn_floating_origin();

/// The symbol of a special position from its site record (nine parameter
/// codes and the order, as site_symmetry_in_current_group gives it, whose
/// operators it also reads): mode 0 returns the position class in code;
/// otherwise code = displacement class + 10000 order + 100 position class,
/// the symbol is kept in the module and -1 is returned in code for the
/// placeholder "h.y.s.". Unknown combinations get the " errore " line.
void site_symmetry_symbol(const std::array<int, 10>& site, int mode, int& code);

/// The reflection arrays of the density modification from the reflections
/// list; status -1 when the list store is not available.
void prepare_edm_reflection_arrays(int& status);

/// The menu command's directive lines: `diff` sets the difference flag,
/// `prin` with one number the engine's print level; anything else is an
/// error (status -1).
void read_menu_options(const std::vector<std::string>& lines, int& difference_flag, int& status);

}  // namespace zarn
