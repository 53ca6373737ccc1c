#include "common/float_delegate.h"

#include <QDoubleValidator>
#include <QLineEdit>
#include <QPainter>

namespace zarn::gui {

QString FloatDelegate::displayText(const QVariant& value, const QLocale& locale) const {
    bool ok = false;
    const float v = value.toFloat(&ok);
    if (!ok || !value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isEmpty()))
        return QStringLiteral("-");
    return locale.toString(v, 'f', decimals);
}

void FloatDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString shown = displayText(index.data(Qt::DisplayRole), opt.locale);
    opt.displayAlignment =
        shown == QStringLiteral("-") ? Qt::AlignCenter : (Qt::AlignRight | Qt::AlignVCenter);
    opt.text = shown;
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    if (style)
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    else
        QStyledItemDelegate::paint(painter, opt, index);
}

QWidget* FloatDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* edit = new QLineEdit(parent);
    auto* validator = new QDoubleValidator(edit);
    validator->setDecimals(decimals);
    validator->setNotation(QDoubleValidator::StandardNotation);
    edit->setValidator(validator);
    return edit;
}

void FloatDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* edit = static_cast<QLineEdit*>(editor);
    bool ok = false;
    const float v = index.data(Qt::EditRole).toFloat(&ok);
    edit->setText(ok ? QLocale().toString(v, 'f', decimals) : QString());
}

void FloatDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* edit = static_cast<QLineEdit*>(editor);
    bool ok = false;
    const float v = QLocale().toFloat(edit->text(), &ok);
    if (ok) model->setData(index, v, Qt::EditRole);
}

}  // namespace zarn::gui
