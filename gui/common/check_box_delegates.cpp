#include "common/check_box_delegates.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zarn::gui {

namespace {
// A 15 x 15 box centred in the rectangle.
QRect centredBox(const QRect& r) { return QRect(r.center().x() - 7, r.center().y() - 7, 15, 15); }
}  // namespace

void CheckBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.column() != column) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    QStyleOptionButton box;
    box.rect = centredBox(option.rect);
    box.state = (index.data().toBool() ? QStyle::State_On : QStyle::State_Off) |
                ((index.flags() & Qt::ItemIsEnabled) ? QStyle::State_Enabled : QStyle::State_None);
    style->drawControl(QStyle::CE_CheckBox, &box, painter, widget);
}

bool CheckBoxDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    if (index.column() != column) return QStyledItemDelegate::editorEvent(event, model, option, index);
    if (!(index.flags() & Qt::ItemIsEnabled)) return false;
    switch (event->type()) {
        case QEvent::MouseButtonDblClick: return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
            break;
        }
        default: return false;
    }
    const bool state = !index.data().toBool();
    model->setData(index, state ? 1 : 0, Qt::EditRole);
    emit rowChecked(index, state);
    return true;
}

CheckBoxHeader::CheckBoxHeader(Qt::Orientation orientation, const QList<int>& sections, bool paintHeaderData,
                               QWidget* parent)
    : QHeaderView(orientation, parent), boxSections(sections), paintData(paintHeaderData) {
    setSectionsClickable(true);
}

void CheckBoxHeader::setChecked(int section, bool state) {
    if (isChecked(section) == state && states.contains(section)) return;
    states[section] = state;
    viewport()->update();
}

QRect CheckBoxHeader::boxRect(const QRect& section) const {
    return QRect(section.left() + 4, section.center().y() - 7, 15, 15);
}

void CheckBoxHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    if (paintData || !boxSections.contains(logicalIndex)) QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (!boxSections.contains(logicalIndex)) return;
    QStyleOptionButton box;
    box.rect = boxRect(rect);
    box.state = QStyle::State_Enabled | (isChecked(logicalIndex) ? QStyle::State_On : QStyle::State_Off);
    style()->drawControl(QStyle::CE_CheckBox, &box, painter, this);
}

void CheckBoxHeader::mousePressEvent(QMouseEvent* event) {
    const int section = logicalIndexAt(event->position().toPoint());
    if (boxSections.contains(section)) {
        const QRect r(sectionViewportPosition(section), 0, sectionSize(section), height());
        if (boxRect(r).contains(event->position().toPoint())) {
            const bool state = !isChecked(section);
            states[section] = state;
            viewport()->update();
            emit checkBoxClicked(state, section);
            return;
        }
    }
    QHeaderView::mousePressEvent(event);
}

}  // namespace zarn::gui
