// The crystal system of an International Tables space-group number.
#pragma once

namespace zarn::gui {

/// 0 triclinic (1-2), 1 monoclinic (3-15), 2 orthorhombic (16-74),
/// 3 tetragonal (75-142), 4 trigonal (143-167), 5 hexagonal (168-194),
/// 6 cubic (195-230); 0 for any other number.
int crystalSystemOfSpaceGroup(int number);

}  // namespace zarn::gui
