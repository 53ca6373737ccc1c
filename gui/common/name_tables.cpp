#include "common/name_tables.h"

namespace zarn::gui {

const QStringList& plotCurveNames() {
    static const QStringList names = {
        QStringLiteral("Observed"),         QStringLiteral("Calculated"),
        QStringLiteral("Background"),       QStringLiteral("Background_Points"),
        QStringLiteral("Difference"),       QStringLiteral("Cumulative"),
        QStringLiteral("Reflections"),      QStringLiteral("Peaks"),
        QStringLiteral("Smoothing"),        QStringLiteral("Unindexed_Peaks"),
        QStringLiteral("Systematic_Absences"), QStringLiteral("Selected_Reflections"),
        QStringLiteral("Selected_Peaks"),   QStringLiteral("Intervals"),
        QStringLiteral("Profile_Curves")};
    return names;
}

const QList<QColor>& plotCurvePalette() {
    static const QList<QColor> palette = {QColor(Qt::blue),    QColor(Qt::red),     QColor(Qt::green),
                                          QColor(Qt::black),   QColor(Qt::gray),    QColor(Qt::cyan),
                                          QColor(Qt::magenta), QColor(Qt::darkRed), QColor(Qt::darkBlue),
                                          QColor(Qt::darkCyan)};
    return palette;
}

QColor plotColor(int i) {
    const int n = static_cast<int>(plotCurvePalette().size());
    return plotCurvePalette().at(((i % n) + n) % n);
}

const QStringList& costFunctionNames() {
    static const QStringList names = {
        QStringLiteral("R weighted profile"), QStringLiteral("R intensities"), QStringLiteral("R structure factor"),
        QStringLiteral("Chisquared 1"),       QStringLiteral("Rwp 1"),         QStringLiteral("R groups"),
        QStringLiteral("Chisquared 3"),       QStringLiteral("Chisquared 4")};
    return names;
}

const QString& structureWriteFilters() {
    static const QString filters = QStringLiteral(
        "All Supported Files (*.cif *.mop *.mol *.sdf *.pdb *.ent *.fhz *.fh *.frac *.xyz *.ins *.res *.pov *.inp "
        "*.gamin *.nw *.com *.gau *.gzmat *.in *.d12);;"
        "Crystallographic Information File (*.cif);;MDL Molfile (*.mol *.sdf);;MOPAC Cartesian Format (*.mop);;"
        "Protein Data Bank (*.pdb *.ent);;Fenske-Hall Z-matrix (*.fhz *.fh);;Free Form Fractional (*.frac);;"
        "XYZ Cartesian Format (*.xyz);;SHELXL file (*.ins *.res);;PovRay Format (*.pov);;"
        "GAMESS Input (*.inp *.gamin);;NWCHEM Input (*.nw);;GAUSSIAN Cartesian Input (*.com *.gau);;"
        "GAUSSIAN Z-matrix Input (*.gzmat);;ABINIT Input (*.in);;CRYSTAL Input (*.d12);;"
        "Quantum Espresso Input (*.in)");
    return filters;
}

const QString& structureReadFilters() {
    static const QString filters = QStringLiteral(
        "All Readable Files (*.cif *.mol *.mop *.mol2 *.ml2 *.pdb *.ent *.fhz *.fh *.fra *.frac *.xyz *.ins *.res "
        "*.out);;"
        "Crystallographic Information File (*.cif);;MOL files (*.mol *.sdf *.sd *.mdl);;"
        "MOPAC Input File Format (*.mop);;Tripos SYBYL Mol2 File (*.mol2 *.ml2);;Protein Data Bank (*.pdb *.ent);;"
        "Fenske-Hall Z-matrix (*.fhz *.fh);;Free Form Fractional (*.fra *.frac);;XYZ Cartesian Format (*.xyz);;"
        "SHELXL file (*.ins *.res);;GAMESS Output (*.out *.log);;NWChem Output (*.out *.log);;"
        "MOPAC Output File Format (*.out);;ABINIT Output File Format (*.out);;"
        "CRYSTAL Output File Format (*.out);;Quantum Espresso Output (*.out)");
    return filters;
}

const QStringList& displayStyleNames() {
    static const QStringList names = {QStringLiteral("Wires"),  QStringLiteral("Simple"),
                                      QStringLiteral("Bonds"),  QStringLiteral("Rods"),
                                      QStringLiteral("Stick and Balls"), QStringLiteral("Thermal Ellipsoids"),
                                      QStringLiteral("Van der Waals")};
    return names;
}

const QStringList& proteinDisplayStyleNames() {
    static const QStringList names = {QStringLiteral("Backbone"), QStringLiteral("Chain Trace"),
                                      QStringLiteral("Ribbons"), QStringLiteral("Strands"),
                                      QStringLiteral("Cartoons")};
    return names;
}

const QStringList& colourModeNames() {
    static const QStringList names = {QStringLiteral("by atom species"), QStringLiteral("by temperature (B fact.)"),
                                      QStringLiteral("by s.o.f."), QStringLiteral("by symmetry operator"),
                                      QStringLiteral("monochromatic")};
    return names;
}

const QStringList& proteinColourModeNames() {
    static const QStringList names = {QStringLiteral("by residue"), QStringLiteral("by chain"),
                                      QStringLiteral("by secondary structure"),
                                      QStringLiteral("by position along chain")};
    return names;
}

const QStringList& stereoGlassesCodes() {
    static const QStringList codes = {QStringLiteral("RB"), QStringLiteral("RG"), QStringLiteral("RC"),
                                      QStringLiteral("BR"), QStringLiteral("GR"), QStringLiteral("CR")};
    return codes;
}

const QStringList& polyhedronShapeNames() {
    static const QStringList names = {
        QStringLiteral("Tetrahedron"),     QStringLiteral("Octahedron"),      QStringLiteral("Square Plane"),
        QStringLiteral("Cube"),            QStringLiteral("Trigonal Plane"),  QStringLiteral("Antiprism Tetragonal"),
        QStringLiteral("Prism Trigonal"),  QStringLiteral("Icosahedron"),     QStringLiteral("Isolated Atoms")};
    return names;
}

const QStringList& indexingProgramInitials() {
    // KALVOR09's initial, then DICVOL14 and McMaille.
    static const QStringList initials = {QStringLiteral("K"), QStringLiteral("D"), QStringLiteral("M")};
    return initials;
}

const QList<QColor>& mapSurfaceColours() {
    static const QList<QColor> colours = {QColor(QStringLiteral("#FF87B4FF")), QColor(QStringLiteral("#FFFFFFA6")),
                                          QColor(QStringLiteral("#FF7FC4C4")), QColor(QStringLiteral("#FFCE90CE")),
                                          QColor(QStringLiteral("#FFFFC3BD")), QColor(QStringLiteral("#FF00E500")),
                                          QColor()};
    return colours;
}

ViewerDefaults& viewerDefaults() {
    static ViewerDefaults defaults;
    return defaults;
}

namespace {
QString& supportFolderPath() {
    static QString path;
    return path;
}
}  // namespace

void setSupportFolder(const QString& path) { supportFolderPath() = path; }
QString supportFolder() { return supportFolderPath(); }

}  // namespace zarn::gui
