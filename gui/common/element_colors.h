// The viewer's chemistry tables: the residue and nucleotide codes it
// recognises and the element colour table (500 slots: hydrogen to
// roentgenium built in, further species of the atom-properties file after
// them), with the look-ups the viewer reads them through.
#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <cstdint>

class QWidget;

namespace zarn::gui {

struct ResidueColorRecord {
    char code[5];   // right-aligned in 4 characters (" Ala", "  DA")
    char letter[2]; // one-letter code
};

struct ElementColorRecord {
    char symbol[8] = {};
    char name[20] = {};
    QColor color;
    std::int32_t atomicNumber = 0;
};

inline constexpr int elementColorSlots = 500;
/// Slots 0..110 hold Z = slot + 1; the atom-properties reader fills on from here.
inline constexpr int firstFreeElementSlot = 111;

/// The 21 amino-acid residues, in residue-type order (type = row + 1).
const std::array<ResidueColorRecord, 21>& residueColorTable();
/// The 5 nucleotides (type = row + 22).
const std::array<ResidueColorRecord, 5>& nucleotideColorTable();
/// The element slots (built once, on first use, on the GUI thread).
std::array<ElementColorRecord, elementColorSlots>& elementColorTable();

/// 1-21 for a residue, 22-26 for a nucleotide (name compared with the code's
/// letters, case ignored), 27 for anything else.
int residueType(const QString& name);
/// The one-letter code of a residue type; "X" outside 1-26.
QString residueOneLetterCode(int type);

/// Symbol, name, colour and atomic number of a slot; outside 0-499 the
/// symbol and name are "Q", the colour invalid and Z 0.
QString elementRecord(int slot);
QString elementName(int slot);
QColor elementColor(int slot);
int elementAtomicNumber(int slot);
/// The first slot among the first `count` (all when 0) whose symbol equals
/// `symbol` (blanks trimmed, case ignored); 0 when none matches.
int findElement(const QString& symbol, int count = 0);

/// Appends the further species of the atom-properties file (deuterium, the
/// ions...) to the free slots, each in the colour of its element; the
/// species come from the engine's element table, which reads that file (it
/// is read here when the engine has not read it yet). A file that cannot be
/// opened gives a warning box and leaves the table unchanged. Returns the
/// number of slots filled.
int readAtomColours(QWidget* parent, const QString& path);

}  // namespace zarn::gui
