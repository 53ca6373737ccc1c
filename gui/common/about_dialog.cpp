#include "common/about_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QVBoxLayout>

#include "common/interface_utils.h"

namespace zarn::gui {

namespace {

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QLabel* linkLabel(const char* objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    return label;
}

QString linkText(const QString& address, const QString& shown) {
    return QStringLiteral("<a href=\"%1\"><span style=\"text-decoration: underline; color:#0000ff;\">%2</span></a>")
        .arg(address.toHtmlEscaped(), shown.toHtmlEscaped());
}

}  // namespace

void Ui_ZarnAboutDialog::setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("ZarnAboutDialog"));
    dialog->resize(639, 366);
    dialog->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    dialog->setWindowTitle(QObject::tr("Dialog"));
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    aboutLabel = new QLabel(QStringLiteral("TextLabel"), dialog);
    aboutLabel->setObjectName(QStringLiteral("aboutLabel"));
    verticalLayout->addWidget(aboutLabel);
    formLayout = new QFormLayout();
    formLayout->setObjectName(QStringLiteral("formLayout"));
    visitLabel = linkLabel("visitLabel", dialog);
    contactsLabel = linkLabel("contactsLabel", dialog);
    citationLabel = linkLabel("citationLabel", dialog);
    licenseLabel = linkLabel("licenseLabel", dialog);
    settingsFileLabel = new QLabel(QStringLiteral("TextLabel"), dialog);
    settingsFileLabel->setObjectName(QStringLiteral("settingsFileLabel"));
    settingsFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    formLayout->addRow(captionLabel(QObject::tr("Visit:"), dialog), visitLabel);
    formLayout->addRow(captionLabel(QObject::tr("Contacts:"), dialog), contactsLabel);
    formLayout->addRow(captionLabel(QObject::tr("Citation:"), dialog), citationLabel);
    formLayout->addRow(captionLabel(QObject::tr("License:"), dialog), licenseLabel);
    formLayout->addRow(captionLabel(QObject::tr("User settings file:"), dialog), settingsFileLabel);
    verticalLayout->addLayout(formLayout);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    verticalLayout->addWidget(buttonBox);
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QMetaObject::connectSlotsByName(dialog);
}

QString ZarnAboutDialog::linkAddress(const char* key) {
    const QString name = QString::fromLatin1(key);
    // The licence page is public; the product's own addresses have no default.
    const QString fallback = name == QStringLiteral("licence_url")
                                 ? QStringLiteral("https://www.gnu.org/licenses/lgpl-3.0.html")
                                 : QString();
    return QSettings().value(name, fallback).toString().trimmed();
}

ZarnAboutDialog::ZarnAboutDialog(QWidget* parent) : QDialog(parent), ui(new Ui_ZarnAboutDialog) {
    ui->setupUi(this);
    const QString name = QApplication::applicationName();
    setWindowTitle(tr("About ") + name);

    QPixmap picture(QStringLiteral(":/pixmaps/pixmaps/aboutzarn.png"));
    if (picture.isNull()) {
        picture = QPixmap(661, 458);
        picture.fill(Qt::white);
    }
    {
        QPainter painter(&picture);
        painter.setPen(Qt::black);
        QFont font = painter.font();
        font.setPointSize(20);
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.drawText(QPoint(250, 155), QStringLiteral("%1 Version %2").arg(name, QApplication::applicationVersion()));
        font.setWeight(QFont::Normal);
        font.setPointSize(11);
        painter.setFont(font);
        const BuildInfoTexts info = buildInfoTexts();
        painter.drawText(QPoint(250, 185), QStringLiteral("Created on %1").arg(info.buildDate));
        painter.drawText(QPoint(250, 205), info.compiledOn);
        painter.drawText(QPoint(250, 225), info.guiLibrary);
        const QPixmap parentLogo(QStringLiteral(":/pixmaps/pixmaps/logo_VLR_compatto.png"));
        painter.drawPixmap(QRect(270, 290, 179, 114), parentLogo, parentLogo.rect());
        const QPixmap logo(QStringLiteral(":/pixmaps/pixmaps/logo_QV.png"));
        painter.drawPixmap(QRect(440, 300, 208, 66), logo, logo.rect());
    }
    ui->aboutLabel->setPixmap(picture);
    ui->aboutLabel->setFixedSize(picture.size());

    struct Link {
        QLabel* label;
        const char* key;
        const char* shown;
    };
    for (const Link& l : {Link{ui->visitLabel, "website_url", nullptr}, Link{ui->contactsLabel, "contact_url", nullptr},
                          Link{ui->citationLabel, "citation_url", nullptr},
                          Link{ui->licenseLabel, "licence_url", "LGPL-3"}}) {
        const QString address = linkAddress(l.key);
        l.label->setText(linkText(address, l.shown ? QString::fromLatin1(l.shown) : address));
        ui->formLayout->setRowVisible(l.label, !address.isEmpty());
    }
    ui->settingsFileLabel->setText(QSettings().fileName());
}

ZarnAboutDialog::~ZarnAboutDialog() { delete ui; }

}  // namespace zarn::gui
