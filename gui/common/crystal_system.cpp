#include "common/crystal_system.h"

namespace zarn::gui {

int crystalSystemOfSpaceGroup(int number) {
    static const int lastOfSystem[7] = {2, 15, 74, 142, 167, 194, 230};
    if (number < 1 || number > 230) return 0;
    for (int s = 0; s < 7; ++s)
        if (number <= lastOfSystem[s]) return s;
    return 0;
}

}  // namespace zarn::gui
