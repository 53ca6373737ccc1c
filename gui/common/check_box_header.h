// A horizontal table header with a check box in chosen sections, so that a
// whole column can be switched on or off from its header; the box is centred
// in its section or sits at its left edge beside the label.
#pragma once

#include <QHeaderView>
#include <QList>
#include <QMap>

namespace zarn::gui {

class CheckBoxHeader : public QHeaderView {
    Q_OBJECT
public:
    CheckBoxHeader(Qt::Orientation orientation, const QList<int>& sections, bool boxAtLeft,
                   QWidget* parent = nullptr);
    ~CheckBoxHeader() override;

    /// A section without a box, or never touched, reads as unchecked.
    bool isChecked(int section) const { return checkStates.value(section, false); }
    /// Stores the state and repaints only when it changes; emits nothing.
    void setChecked(int section, bool checked);
    /// The section's check box in header coordinates.
    QRect checkBoxRect(int section) const;

signals:
    void checkBoxClicked(bool state, int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    QMap<int, bool> checkStates;
    QList<int> sections;
    bool boxAtLeft;
};

}  // namespace zarn::gui
