#include "common/float_delegate.h"

#include <QDoubleValidator>
#include <QLineEdit>

namespace zarn::gui {

FloatDelegate::~FloatDelegate() = default;

QString FloatDelegate::displayText(const QVariant& value, const QLocale& locale) const {
    bool ok = false;
    const float v = value.toFloat(&ok);
    if (!ok) return QStringLiteral("-");
    return locale.toString(v, 'f', places);
}

void FloatDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->displayAlignment = index.data(Qt::DisplayRole).toString() == QStringLiteral("-")
                                   ? Qt::AlignCenter
                                   : (Qt::AlignRight | Qt::AlignVCenter);
}

QWidget* FloatDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* edit = new QLineEdit(parent);
    auto* validator = new QDoubleValidator(edit);
    validator->setDecimals(places);
    edit->setValidator(validator);
    return edit;
}

void FloatDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const float v = index.data(Qt::EditRole).toFloat();
    static_cast<QLineEdit*>(editor)->setText(QLocale().toString(v, 'f', places));
}

void FloatDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    const float v = QLocale().toFloat(static_cast<QLineEdit*>(editor)->text());
    model->setData(index, v, Qt::DisplayRole);
}

void FloatDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                         const QModelIndex&) const {
    editor->setGeometry(option.rect);
}

}  // namespace zarn::gui
