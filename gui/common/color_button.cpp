#include "common/color_button.h"

#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QSpacerItem>

namespace zarn::gui {

ColorButton::ColorButton(QWidget* parent) : QPushButton(parent) {
    connect(this, &QPushButton::clicked, this, [this] { chooseColor(-1); });
}

ColorButton::ColorButton(const QColor& color, int index, QWidget* parent) : QPushButton(parent) {
    setFixedSize(buttonWidth, buttonHeight);
    setFocusPolicy(Qt::NoFocus);
    setColor(color);
    connect(this, &QPushButton::clicked, this, [this, index] { chooseColor(index); });
}

ColorButton::~ColorButton() = default;

void ColorButton::setSquareSize() {
    buttonWidth = buttonHeight = 24;
    setFixedSize(buttonWidth, buttonHeight);
    square = true;
}

void ColorButton::setColor(const QColor& c) {
    current = c;
    const int side = square ? buttonWidth - 2 : std::min(buttonWidth, buttonHeight) - 4;
    QPixmap pixmap(side, side);
    if (!useAlpha) {
        pixmap.fill(c);
    } else {
        QPixmap fill(side, side);
        fill.fill(c);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setOpacity(c.alphaF());
        painter.drawPixmap(0, 0, fill);
    }
    setIconSize(QSize(side, side));
    setIcon(QIcon(pixmap));
}

void ColorButton::chooseColor(int index) {
    const QColor chosen =
        useAlpha ? QColorDialog::getColor(current, parentWidget(), tr("Set color and alpha"),
                                          QColorDialog::ShowAlphaChannel)
                 : QColorDialog::getColor(current, parentWidget());
    if (!chosen.isValid() || chosen == current) return;
    setColor(chosen);
    emit colorChanged(chosen, index < 0 ? -1 : index);
}

void Ui_ColorWidget::setupUi(QWidget* form) {
    if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("ColorWidget"));
    form->resize(583, 43);
    form->setWindowTitle(QObject::tr("Form"));
    horizontalLayout = new QHBoxLayout(form);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    comboBox = new QComboBox(form);
    comboBox->setObjectName(QStringLiteral("comboBox"));
    comboBox->addItems({QObject::tr("Black"), QObject::tr("White"), QObject::tr("Flat Color"),
                        QObject::tr("Horizontal Gradient"), QObject::tr("Vertical Gradient"),
                        QObject::tr("Diag. Gradient (From Top Left)"), QObject::tr("Diag. Gradient (From Bottom Left)"),
                        QObject::tr("Radial Gradient")});
    horizontalLayout->addWidget(comboBox);
    ColorButton** buttons[3] = {&color0Button, &color1Button, &color2Button};
    for (int i = 0; i < 3; ++i) {
        *buttons[i] = new ColorButton(form);
        (*buttons[i])->setObjectName(QStringLiteral("color%1Button").arg(i));
        horizontalLayout->addWidget(*buttons[i]);
    }
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    QMetaObject::connectSlotsByName(form);
}

ColorWidget::ColorWidget(QWidget* parent) : QWidget(parent), ui(new Ui_ColorWidget) {
    ui->setupUi(this);
    connect(ui->color0Button, &ColorButton::colorChanged, this, [this](const QColor& c) {
        color0 = c;
        emit colorWidgetChanged();
    });
    connect(ui->color1Button, &ColorButton::colorChanged, this, [this](const QColor& c) {
        color1 = c;
        emit colorWidgetChanged();
    });
    connect(ui->color2Button, &ColorButton::colorChanged, this, [this](const QColor& c) {
        color2 = c;
        emit colorWidgetChanged();
    });
    // The combo box starts on "Black", which shows no colour button.
    showButtonsFor(0);
}

ColorWidget::~ColorWidget() { delete ui; }

void ColorWidget::colors(int& type, QColor& c0, QColor& c1, QColor& c2) const {
    type = fillType;
    c0 = color0;
    c1 = color1;
    c2 = color2;
}

void ColorWidget::setColors(int type, const QColor& c0, const QColor& c1, const QColor& c2) {
    fillType = type;
    color0 = c0;
    color1 = c1;
    color2 = c2;
    ui->comboBox->setCurrentIndex(type);  // the type is stored already: no signal
    showButtonsFor(type);
    ui->color0Button->setColor(c0);
    ui->color1Button->setColor(c1);
    ui->color2Button->setColor(c2);
}

bool ColorWidget::isDifferent(int type, const QColor& c0, const QColor& c1, const QColor& c2) const {
    return type != fillType || c0 != color0 || c1 != color1 || c2 != color2;
}

void ColorWidget::showButtonsFor(int index) {
    ui->color0Button->setVisible(index == 2);
    ui->color1Button->setVisible(index > 2);
    ui->color2Button->setVisible(index > 2);
}

void ColorWidget::on_comboBox_currentIndexChanged(int index) {
    showButtonsFor(index);
    if (index == 0) color0 = Qt::black;
    if (index == 1) color0 = Qt::white;
    if (index != fillType) {
        fillType = index;
        emit colorWidgetChanged();
    }
}

ChainButton::ChainButton(QWidget* parent) : QPushButton(parent) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("chainButton"));
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    setSizePolicy(policy);
    QIcon icon;
    icon.addFile(QStringLiteral(":/pixmaps/pixmaps/vchain.png"), QSize(), QIcon::Normal, QIcon::On);
    icon.addFile(QStringLiteral(":/pixmaps/pixmaps/vchain_broken.png"), QSize(), QIcon::Normal, QIcon::Off);
    setIcon(icon);
    setCheckable(true);
    setText(QString());
    QMetaObject::connectSlotsByName(this);
}

ChainButton::~ChainButton() = default;

}  // namespace zarn::gui
