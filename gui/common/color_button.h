// Small buttons that several dialogs reuse: ColorButton shows a colour as its
// icon and changes it with the colour dialog; ColorWidget chooses a
// background fill (black, white, a flat colour or a two-colour gradient);
// ChainButton is a checkable chain link.
#pragma once

#include <QColor>
#include <QPushButton>
#include <QWidget>

class QComboBox;
class QHBoxLayout;

namespace zarn::gui {

class ColorButton : public QPushButton {
    Q_OBJECT
public:
    /// For buttons placed by forms: no fixed size, no icon until setColor;
    /// a click chooses with index -1.
    explicit ColorButton(QWidget* parent = nullptr);
    /// A 32 x 24 button showing `color`; a click chooses with `index`.
    ColorButton(const QColor& color, int index, QWidget* parent = nullptr);
    ~ColorButton() override;

    /// Stores the colour and redraws the icon; emits nothing.
    void setColor(const QColor& c);
    QColor color() const { return current; }
    /// A 24 x 24 button; the square icon shows from the next setColor.
    void setSquareSize();

    /// The colour dialog offers the alpha channel and the icon shows the
    /// colour's transparency.
    bool useAlpha = false;

signals:
    void colorChanged(const QColor& c, int k);

public slots:
    /// Opens the colour dialog; a new colour is shown and announced.
    void chooseColor(int index);

private:
    int buttonWidth = 32;
    int buttonHeight = 24;
    bool square = false;
    QColor current;
};

/// The form of ColorWidget (object names as the dialogs' forms use them).
struct Ui_ColorWidget {
    QHBoxLayout* horizontalLayout = nullptr;
    QComboBox* comboBox = nullptr;
    ColorButton* color0Button = nullptr;
    ColorButton* color1Button = nullptr;
    ColorButton* color2Button = nullptr;
    void setupUi(QWidget* form);
};

class ColorWidget : public QWidget {
    Q_OBJECT
public:
    explicit ColorWidget(QWidget* parent = nullptr);
    ~ColorWidget() override;

    /// Fill type (0 black, 1 white, 2 flat colour, 3-7 gradients) and the
    /// colour of the flat fill and of the gradient's ends.
    void colors(int& type, QColor& c0, QColor& c1, QColor& c2) const;
    /// Shows the four values; emits nothing.
    void setColors(int type, const QColor& c0, const QColor& c1, const QColor& c2);
    bool isDifferent(int type, const QColor& c0, const QColor& c1, const QColor& c2) const;

    Ui_ColorWidget* ui;

signals:
    void colorWidgetChanged();

public slots:
    void on_comboBox_currentIndexChanged(int index);

private:
    void showButtonsFor(int index);
    int fillType = 0;
    QColor color0 = Qt::black;
    QColor color1;
    QColor color2;
};

class ChainButton : public QPushButton {
    Q_OBJECT
public:
    explicit ChainButton(QWidget* parent = nullptr);
    ~ChainButton() override;
};

}  // namespace zarn::gui
