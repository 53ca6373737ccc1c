#include "common/check_box_header.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>

namespace zarn::gui {

namespace {
QRect headerIndicatorRect(const QStyle* style) {
    QStyleOptionButton option;
    return style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, nullptr);
}
}  // namespace

CheckBoxHeader::CheckBoxHeader(Qt::Orientation orientation, const QList<int>& boxSections, bool atLeft,
                               QWidget* parent)
    : QHeaderView(orientation, parent), sections(boxSections), boxAtLeft(atLeft) {
    setSectionsClickable(true);
    const QStyle* s = style();
    setMinimumSectionSize(3 * s->pixelMetric(QStyle::PM_HeaderMargin) + s->pixelMetric(QStyle::PM_HeaderMarkSize) +
                          headerIndicatorRect(s).width());
    for (int section : sections) checkStates.insert(section, false);
}

CheckBoxHeader::~CheckBoxHeader() = default;

void CheckBoxHeader::setChecked(int section, bool checked) {
    if (isChecked(section) == checked) return;
    checkStates[section] = checked;
    viewport()->update();
}

QRect CheckBoxHeader::checkBoxRect(int section) const {
    const QRect sectionRect(sectionViewportPosition(section), 0, sectionSize(section), sizeHint().height());
    const QRect indicator = headerIndicatorRect(style());
    const int left = boxAtLeft ? sectionRect.left() + 4
                               : sectionRect.left() + sectionRect.width() / 2 - indicator.width() / 2;
    const int top = sectionRect.top() + sectionRect.height() / 2 - indicator.height() / 2;
    return QRect(left, top, indicator.width(), indicator.height());
}

void CheckBoxHeader::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int section = logicalIndexAt(at);
    if (section >= 0 && sections.contains(section) && checkBoxRect(section).contains(at)) {
        const bool state = !isChecked(section);
        checkStates[section] = state;
        viewport()->update();
        emit checkBoxClicked(state, section);
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void CheckBoxHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!sections.contains(logicalIndex)) {
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        return;
    }
    if (boxAtLeft) {
        const QVariant background =
            model() ? model()->headerData(logicalIndex, orientation(), Qt::BackgroundRole) : QVariant();
        painter->save();
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        if (!background.isNull()) {
            const QBrush brush = background.value<QBrush>();
            for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                option.palette.setBrush(group, QPalette::Button, brush);
                option.palette.setBrush(group, QPalette::Window, brush);
            }
        }
        style()->drawControl(QStyle::CE_Header, &option, painter, this);
        painter->restore();
        painter->save();
        QHeaderView::paintSection(painter, rect.adjusted(headerIndicatorRect(style()).width() + 8, 0, 0, 0),
                                  logicalIndex);
        painter->restore();
    } else {
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
    }
    for (int section : sections) {
        QStyleOptionButton box;
        box.rect = checkBoxRect(section);
        box.state = QStyle::State_Enabled | QStyle::State_Active | (isChecked(section) ? QStyle::State_On : QStyle::State_Off);
        style()->drawControl(QStyle::CE_CheckBox, &box, painter, nullptr);
    }
}

}  // namespace zarn::gui
