// Table delegates that the front end's dialogs share: CheckBoxDelegate shows
// one column as centred check boxes toggled by mouse or keyboard;
// DoubleSpinBoxDelegate edits numbers with a spin box inside a fixed range.
#pragma once

#include <QItemDelegate>
#include <QStyledItemDelegate>

namespace zarn::gui {

class CheckBoxDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit CheckBoxDelegate(QObject* parent = nullptr);
    ~CheckBoxDelegate() override;

    /// The model column drawn as check boxes (0 after construction).
    void setColumn(int c) { column = c; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    /// After a toggle by mouse or key, with the cell's new state.
    void rowChecked(const QModelIndex& index, bool state);

public slots:
    /// Commits and closes the check-box editor that sent the signal.
    void commitAndCloseEditor();

private:
    int column = 0;
};

class DoubleSpinBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DoubleSpinBoxDelegate(QObject* parent = nullptr);
    ~DoubleSpinBoxDelegate() override;

    /// Both setters apply to editors created afterwards.
    void setDecimals(int d) { decimals = d; }
    void setRange(double low, double high) {
        minimum = low;
        maximum = high;
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    QString displayText(const QVariant& value, const QLocale& locale) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    double minimum = 1.0;
    double maximum = 100.0;
    int decimals = 2;
};

}  // namespace zarn::gui
