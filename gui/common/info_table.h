// The information table of the main window: a title row on top, then rows of
// label and value that the engine writes through the call-back bridge.
#pragma once

#include <QTableWidget>

namespace zarn::gui {

class InfoTableWidget : public QTableWidget {
    Q_OBJECT
public:
    explicit InfoTableWidget(QWidget* parent = nullptr);
    ~InfoTableWidget() override;
};

/// Writes one line into row `row` (1-based): row 1 is the title (red,
/// centred, never grows the table); other rows split at the first ":" into a
/// blue label and a value, or span both columns in blue without a colon.
/// An empty text changes nothing.
void setInfoLine(QTableWidget* table, const QString& text, int row);
/// Puts the text into column 1 of row `row` (1-based).
void setInfoValue(QTableWidget* table, const QString& text, int row);
/// Sets the row count; a different count clears the spans and spans the
/// title row again.
void setInfoRowCount(QTableWidget* table, int rows);
/// Removes row `row` (0-based) when it exists.
void removeInfoRow(QTableWidget* table, int row);
/// The first row (0-based) holding a cell whose text equals `text`; -1 when none.
int findInfoRow(const QTableWidget* table, const QString& text);

}  // namespace zarn::gui
