// Check boxes in a table: a delegate that draws and toggles one column's
// cells, and a horizontal header that carries a box in chosen sections.
#pragma once

#include <QHeaderView>
#include <QMap>
#include <QStyledItemDelegate>

namespace zarn::gui {

class CheckBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CheckBoxDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void setColumn(int c) { column = c; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void rowChecked(const QModelIndex& index, bool state);

private:
    int column = 0;
};

class CheckBoxHeader : public QHeaderView {
    Q_OBJECT
public:
    CheckBoxHeader(Qt::Orientation orientation, const QList<int>& sections, bool paintHeaderData,
                   QWidget* parent = nullptr);
    bool isChecked(int section) const { return states.value(section, false); }
    void setChecked(int section, bool state);

signals:
    void checkBoxClicked(bool state, int section);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRect boxRect(const QRect& section) const;
    QList<int> boxSections;
    QMap<int, bool> states;
    bool paintData = true;
};

}  // namespace zarn::gui
