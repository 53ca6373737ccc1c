// The space-group settings that the space-group widgets offer: 530 entries of
// an International Tables number and a Hermann-Mauguin symbol of one setting,
// ordered by number so that each crystal system's entries are contiguous.
#pragma once

#include <QString>
#include <array>

namespace zarn::gui {

struct SpaceGroupEntry {
    int number;
    QString symbol;
};

/// The table, read by table index 0..529.
const std::array<SpaceGroupEntry, 530>& spaceGroupSymbolTable();

}  // namespace zarn::gui
