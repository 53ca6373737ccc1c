// Constant name tables and default values the front end shares: pattern-plot
// curve names and palette, cost-function names, structure file-dialog
// filters, viewer display choices and colours, polyhedron shapes, indexing
// program initials, Fourier-map surface colours and the support folder found
// at start-up. Built once, read on the GUI thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QList>

namespace zarn::gui {

/// The fifteen curve kinds of the pattern plot; the position is the kind.
/// Settings keys of the curve styles are built from these names.
const QStringList& plotCurveNames();
/// The ten default curve colours (blue, red, green, black, gray, cyan,
/// magenta, dark red, dark blue, dark cyan).
const QList<QColor>& plotCurvePalette();
/// Palette entry i modulo 10 (negative i counted from 0 as well).
QColor plotColor(int i);

/// Cost-function names; code k is entry k - 1.
const QStringList& costFunctionNames();

/// File-dialog filters of structure export (17 entries) and import (16).
const QString& structureWriteFilters();
const QString& structureReadFilters();

/// Display styles and colour modes of the structure viewer.
const QStringList& displayStyleNames();
const QStringList& proteinDisplayStyleNames();
const QStringList& colourModeNames();
const QStringList& proteinColourModeNames();
const QStringList& stereoGlassesCodes();
const QStringList& polyhedronShapeNames();
/// One-letter initials of the indexing programs; program code k is entry k - 1.
const QStringList& indexingProgramInitials();
/// Seven surface colours of Fourier maps (the last one invalid).
const QList<QColor>& mapSurfaceColours();

/// The viewer's display colours and label font, starting from their defaults.
struct ViewerDefaults {
    QColor backgroundDefault{QStringLiteral("#000000")};
    QColor background{backgroundDefault};
    QColor gradient0Default{QStringLiteral("#0b043e")};
    QColor gradient0{gradient0Default};
    QColor gradient1Default{QStringLiteral("#729dcd")};
    QColor gradient1{gradient1Default};
    QColor cellColour{QColor::fromRgbF(0.83f, 0.83f, 0.83f)};
    QColor distanceColour{QColor::fromRgbF(0.83f, 0.83f, 0.83f)};
    QColor ellipsoidColour{QColor::fromRgbF(0.1f, 0.1f, 0.1f)};
    QColor hydrogenBondColour{QColor::fromRgbF(0.0f, 1.0f, 1.0f)};
    QColor shortContactColour{QColor::fromRgbF(1.0f, 1.0f, 0.0f)};
    QColor boxColour{QColor::fromRgbF(0.83f, 0.83f, 0.83f)};
    QString labelFont{QStringLiteral("Sans, 10")};
};
ViewerDefaults& viewerDefaults();

/// The support folder that start-up found (empty when none was found).
void setSupportFolder(const QString& path);
QString supportFolder();

}  // namespace zarn::gui
