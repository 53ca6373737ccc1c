#include "common/check_box_delegate.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zarn::gui {

namespace {
// The 15 x 15 square of a check box centred in a cell.
QRect centredCheckSquare(const QRect& cell) {
    constexpr int side = 15;
    return QRect(cell.left() + (cell.width() - side) / 2, cell.top() + (cell.height() - side) / 2, side, side);
}
}  // namespace

CheckBoxDelegate::CheckBoxDelegate(QObject* parent) : QItemDelegate(parent) {}
CheckBoxDelegate::~CheckBoxDelegate() = default;

void CheckBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.column() != column) return;
    if (!painter->device() || painter->device()->devType() != QInternal::Widget) {
        // Printing and pixmaps get the ordinary cell.
        QItemDelegate::paint(painter, option, index);
        return;
    }
    drawBackground(painter, option, index);
    const bool checked = index.data(Qt::EditRole).toBool();
    drawCheck(painter, option, centredCheckSquare(option.rect), checked ? Qt::Checked : Qt::Unchecked);
    drawFocus(painter, option, option.rect);
}

QWidget* CheckBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    if (index.column() != column) return QItemDelegate::createEditor(parent, option, index);
    return new QCheckBox(parent);
}

void CheckBoxDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* box = qobject_cast<QCheckBox*>(editor);
    if (index.column() != column || !box) {
        QItemDelegate::setEditorData(editor, index);
        return;
    }
    box->setChecked(index.data(Qt::DisplayRole).toInt() == 1);
}

void CheckBoxDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* box = qobject_cast<QCheckBox*>(editor);
    if (index.column() != column || !box) {
        QItemDelegate::setModelData(editor, model, index);
        return;
    }
    model->setData(index, box->isChecked() ? 1 : 0, Qt::EditRole);
}

void CheckBoxDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const {
    editor->setGeometry(centredCheckSquare(option.rect));
}

bool CheckBoxDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem&,
                                   const QModelIndex& index) {
    if (!(model->flags(index) & Qt::ItemIsEnabled)) return false;
    bool toggle = false;
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        toggle = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        break;
    case QEvent::MouseButtonDblClick:
        // Swallowed, so that a double click does not open an editor.
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        toggle = key == Qt::Key_Space || key == Qt::Key_Select;
        break;
    }
    default:
        break;
    }
    if (!toggle) return false;
    const bool state = !index.data(Qt::DisplayRole).toBool();
    model->setData(index, state, Qt::EditRole);
    emit rowChecked(index, state);
    return true;
}

void CheckBoxDelegate::commitAndCloseEditor() {
    auto* box = qobject_cast<QCheckBox*>(sender());
    if (!box) return;
    emit commitData(box);
    emit closeEditor(box, QAbstractItemDelegate::NoHint);
}

DoubleSpinBoxDelegate::DoubleSpinBoxDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
DoubleSpinBoxDelegate::~DoubleSpinBoxDelegate() = default;

QWidget* DoubleSpinBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                             const QModelIndex&) const {
    auto* box = new QDoubleSpinBox(parent);
    box->setMinimum(minimum);
    box->setMaximum(maximum);
    box->setDecimals(decimals);
    box->setSingleStep(0.01);
    return box;
}

void DoubleSpinBoxDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    static_cast<QDoubleSpinBox*>(editor)->setValue(index.data(Qt::EditRole).toDouble());
}

void DoubleSpinBoxDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                         const QModelIndex& index) const {
    auto* box = static_cast<QDoubleSpinBox*>(editor);
    box->interpretText();
    model->setData(index, box->value(), Qt::EditRole);
}

void DoubleSpinBoxDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                 const QModelIndex&) const {
    editor->setGeometry(option.rect);
}

QString DoubleSpinBoxDelegate::displayText(const QVariant& value, const QLocale& locale) const {
    return locale.toString(value.toDouble(), 'f', decimals);
}

void DoubleSpinBoxDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
}

}  // namespace zarn::gui
