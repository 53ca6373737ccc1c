#include "common/element_colors.h"

#include <QFile>
#include <QMessageBox>
#include <cctype>
#include <cstring>

#include "base/errormod.h"
#include "crystal/elements.h"

namespace zarn::gui {

namespace {

struct BuiltInElement {
    const char* symbol;
    const char* name;
    const char* color;
};

// Z = position + 1. The names are those the viewer shows ("Ytrium " keeps
// its trailing blank).
constexpr BuiltInElement builtInElements[firstFreeElementSlot] = {
    {"H", "Hydrogen", "#d9d9ff"},       {"He", "Helium", "#d9ffff"},        {"Li", "Lithium", "#cc80ff"},
    {"Be", "Beryllium", "#c2ff00"},     {"B", "Boron", "#ffb5b5"},          {"C", "Carbon", "#909090"},
    {"N", "Nitrogen", "#3050f8"},       {"O", "Oxygen", "#ff0d0d"},         {"F", "Fluorine", "#90e050"},
    {"Ne", "Neon", "#b3e3f5"},          {"Na", "Sodium", "#ab5cf2"},        {"Mg", "Magnesium", "#8aff00"},
    {"Al", "Aluminium", "#bfa6a6"},     {"Si", "Silicon", "#f0c8a0"},       {"P", "Phosphorus", "#ff8000"},
    {"S", "Sulphur", "#ffff30"},        {"Cl", "Chlorine", "#1ff01f"},      {"Ar", "Argon", "#80d1e3"},
    {"K", "Potassium", "#8f40d4"},      {"Ca", "Calcium", "#3dff00"},       {"Sc", "Scandium", "#e6e6e6"},
    {"Ti", "Titanium", "#bfc2c7"},      {"V", "Vanadium", "#a6a6ab"},       {"Cr", "Chromium", "#8a99c7"},
    {"Mn", "Manganese", "#9c7ac7"},     {"Fe", "Iron", "#e06633"},          {"Co", "Cobalt", "#f090a0"},
    {"Ni", "Nickel", "#50d050"},        {"Cu", "Copper", "#c88033"},        {"Zn", "Zinc", "#7d80b0"},
    {"Ga", "Gallium", "#c28f8f"},       {"Ge", "Germanium", "#668f8f"},     {"As", "Arsenic", "#bd80e3"},
    {"Se", "Selenium", "#ffa100"},      {"Br", "Bromine", "#a62929"},       {"Kr", "Krypton", "#5cb8d1"},
    {"Rb", "Rubidium", "#702eb0"},      {"Sr", "Strontium", "#00ff00"},     {"Y", "Ytrium ", "#94ffff"},
    {"Zr", "Zirconium", "#94e0e0"},     {"Nb", "Niobium", "#73c2c9"},       {"Mo", "Molybdenum", "#54b5b5"},
    {"Tc", "Technetium", "#3b9e9e"},    {"Ru", "Ruthenium", "#248f8f"},     {"Rh", "Rhodium", "#0a7d8c"},
    {"Pd", "Palladium", "#006985"},     {"Ag", "Silver", "#c0c0c0"},        {"Cd", "Cadmium", "#ffd98f"},
    {"In", "Indium", "#a67573"},        {"Sn", "Tin", "#668080"},           {"Sb", "Antimony", "#9e63b5"},
    {"Te", "Tellurium", "#d47a00"},     {"I", "Iodine", "#940094"},         {"Xe", "Xenon", "#429eb0"},
    {"Cs", "Caesium", "#57178f"},       {"Ba", "Barium", "#00c900"},        {"La", "Lanthanum", "#70d4ff"},
    {"Ce", "Cerium", "#ffffc7"},        {"Pr", "Praseodymium", "#d9ffc7"},  {"Nd", "Neodymium", "#c7ffc7"},
    {"Pm", "Promethium", "#a3ffc7"},    {"Sm", "Samarium", "#8fffc7"},      {"Eu", "Europium", "#61ffc7"},
    {"Gd", "Gadolinium", "#45ffc7"},    {"Tb", "Terbium", "#30ffc7"},       {"Dy", "Dysprosium", "#1fffc7"},
    {"Ho", "Holmium", "#00ff9c"},       {"Er", "Erbium", "#00e675"},        {"Tm", "Thulium", "#00d452"},
    {"Yb", "Ytterbium", "#00bf38"},     {"Lu", "Lutetium", "#00ab24"},      {"Hf", "Hafnium", "#4dc2ff"},
    {"Ta", "Tantalum", "#4da6ff"},      {"W", "Tungsten", "#2194d6"},       {"Re", "Rhenium", "#267dab"},
    {"Os", "Osmium", "#266696"},        {"Ir", "Iridium", "#175487"},       {"Pt", "Platinum", "#d0d0e0"},
    {"Au", "Gold", "#ffd123"},          {"Hg", "Mercury", "#b8b8d0"},       {"Tl", "Thalium", "#a6544d"},
    {"Pb", "Lead", "#575961"},          {"Bi", "Bismuth", "#9e4fb5"},       {"Po", "Polonium", "#ab5c00"},
    {"At", "Astatine", "#754f45"},      {"Rn", "Radon", "#428296"},         {"Fr", "Francium", "#420066"},
    {"Ra", "Radium", "#007d00"},        {"Ac", "Actinium", "#70abfa"},      {"Th", "Thorium", "#00baff"},
    {"Pa", "Protactinium", "#00a1ff"},  {"U", "Uranium", "#008fff"},        {"Np", "Neptunium", "#0080ff"},
    {"Pu", "Plutonium", "#006bff"},     {"Am", "Americium", "#545cf2"},     {"Cm", "Curium", "#785ce3"},
    {"Bk", "Berkelium", "#8a4fe3"},     {"Cf", "Californium", "#a136d4"},   {"Es", "Einsteinium", "#b31fd4"},
    {"Fm", "Fermium", "#b31fba"},       {"Md", "Mendelevium", "#b30da6"},   {"No", "Nobelium", "#bd0d87"},
    {"Lr", "Lawrencium", "#c70066"},    {"Rf", "Rutherfordium", "#cc0059"}, {"Db", "Dubnium", "#d1004f"},
    {"Sg", "Seaborgium", "#d90045"},    {"Bh", "Bohrium", "#e00038"},       {"Hs", "Hassium", "#e6002e"},
    {"Mt", "Meitnerium", "#eb0026"},    {"Ds", "Darmstadtium", "#ee0023"},  {"Rg", "Roentgenium", "#fa0028"},
};

template <std::size_t N>
void copyField(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

bool validSlot(int slot) { return slot >= 0 && slot < elementColorSlots; }

// Whether a slot already holds the symbol (findElement cannot tell, since
// its "none" is hydrogen's slot).
bool holdsSymbol(const std::array<ElementColorRecord, elementColorSlots>& table, const QString& symbol) {
    for (const ElementColorRecord& r : table)
        if (symbol.compare(QString::fromLatin1(r.symbol).trimmed(), Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace

const std::array<ResidueColorRecord, 21>& residueColorTable() {
    static const std::array<ResidueColorRecord, 21> table = {{
        {" Ala", "A"}, {" Arg", "R"}, {" Asn", "N"}, {" Asp", "D"}, {" Cys", "C"}, {" Gln", "Q"}, {" Glu", "E"},
        {" Gly", "G"}, {" His", "H"}, {" Ile", "I"}, {" Leu", "L"}, {" Lys", "K"}, {" Met", "M"}, {" Phe", "F"},
        {" Pro", "P"}, {" Ser", "S"}, {" Thr", "T"}, {" Trp", "W"}, {" Tyr", "Y"}, {" Val", "V"}, {" Mse", "M"},
    }};
    return table;
}

const std::array<ResidueColorRecord, 5>& nucleotideColorTable() {
    static const std::array<ResidueColorRecord, 5> table = {{
        {"  DA", "A"}, {"  DC", "C"}, {"  DG", "G"}, {"  DT", "T"}, {"   U", "U"},
    }};
    return table;
}

std::array<ElementColorRecord, elementColorSlots>& elementColorTable() {
    static std::array<ElementColorRecord, elementColorSlots> table = [] {
        std::array<ElementColorRecord, elementColorSlots> t{};
        for (int k = 0; k < firstFreeElementSlot; ++k) {
            copyField(t[k].symbol, builtInElements[k].symbol);
            copyField(t[k].name, builtInElements[k].name);
            t[k].color = QColor(QString::fromLatin1(builtInElements[k].color));
            t[k].atomicNumber = k + 1;
        }
        return t;
    }();
    return table;
}

int residueType(const QString& name) {
    const auto& residues = residueColorTable();
    for (std::size_t i = 0; i < residues.size(); ++i)
        if (name.compare(QString::fromLatin1(residues[i].code).trimmed(), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i) + 1;
    const auto& nucleotides = nucleotideColorTable();
    for (std::size_t i = 0; i < nucleotides.size(); ++i)
        if (name.compare(QString::fromLatin1(nucleotides[i].code).trimmed(), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i) + 22;
    return 27;
}

QString residueOneLetterCode(int type) {
    if (type >= 1 && type <= 21) return QString::fromLatin1(residueColorTable()[type - 1].letter);
    if (type >= 22 && type <= 26) return QString::fromLatin1(nucleotideColorTable()[type - 22].letter);
    return QStringLiteral("X");
}

QString elementRecord(int slot) {
    return validSlot(slot) ? QString::fromLatin1(elementColorTable()[slot].symbol) : QStringLiteral("Q");
}

QString elementName(int slot) {
    return validSlot(slot) ? QString::fromLatin1(elementColorTable()[slot].name) : QStringLiteral("Q");
}

QColor elementColor(int slot) { return validSlot(slot) ? elementColorTable()[slot].color : QColor(); }

int elementAtomicNumber(int slot) { return validSlot(slot) ? elementColorTable()[slot].atomicNumber : 0; }

int findElement(const QString& symbol, int count) {
    const QString wanted = symbol.trimmed();
    const int n = count > 0 ? std::min(count, elementColorSlots) : elementColorSlots;
    const auto& table = elementColorTable();
    for (int k = 0; k < n; ++k)
        if (wanted.compare(QString::fromLatin1(table[k].symbol).trimmed(), Qt::CaseInsensitive) == 0) return k;
    return 0;
}

int readAtomColours(QWidget* parent, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QMessageBox::warning(parent, QObject::tr("Warning"),
                             QObject::tr("Cannot read file %1:\n%2.").arg(path, file.errorString()));
        return 0;
    }
    file.close();
    elements_state& engine = elements_module();
    if (engine.element_table.empty()) {
        ERROR_TYPE error;
        read_atom_properties(path.toStdString(), error);
        if (error.error) {
            QMessageBox::warning(parent, QObject::tr("Warning"),
                                 QObject::tr("Cannot read file %1:\n%2.")
                                     .arg(path, QString::fromStdString(error_message_text(error)).trimmed()));
            return 0;
        }
    }
    auto& table = elementColorTable();
    int slot = firstFreeElementSlot;
    while (slot < elementColorSlots && table[slot].symbol[0] != '\0') ++slot;
    int filled = 0;
    const element_list& species = engine.element_table;
    for (int p = species.lower; p <= species.upper() && slot < elementColorSlots; ++p) {
        const ELEMENT_TYPE& e = species(p);
        const std::string symbol = e.symbol_text();
        if (symbol.empty() || e.atomic_number < 1 || e.atomic_number > firstFreeElementSlot) continue;
        if (holdsSymbol(table, QString::fromStdString(symbol))) continue;
        std::string name = e.name_text();
        if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        ElementColorRecord& r = table[slot++];
        copyField(r.symbol, symbol);
        copyField(r.name, name);
        r.color = table[e.atomic_number - 1].color;
        r.atomicNumber = e.atomic_number;
        ++filled;
    }
    return filled;
}

}  // namespace zarn::gui
