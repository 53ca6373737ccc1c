// Table-cell delegate that shows a number in fixed notation with a given
// number of decimals ("-" for a cell without a number, centred) and edits it
// in a line edit with a matching validator.
#pragma once

#include <QStyledItemDelegate>

namespace zarn::gui {

class FloatDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    FloatDelegate(QObject* parent, int decimals) : QStyledItemDelegate(parent), places(decimals) {}
    ~FloatDelegate() override;

    /// Applies to every cell painted or edited afterwards.
    void setDecimals(int decimals) { places = decimals; }
    int decimals() const { return places; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    /// The text shown for a value ("-" when it is no number).
    QString displayText(const QVariant& value, const QLocale& locale) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    int places;
};

}  // namespace zarn::gui
