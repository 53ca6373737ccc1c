// The About box: the program's name, version and build lines painted on its
// picture with the two organisation marks, links to the web site, contact
// page, publication and licence, and where the user settings are kept.
#pragma once

#include <QDialog>

class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QVBoxLayout;

namespace zarn::gui {

struct Ui_ZarnAboutDialog {
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* aboutLabel = nullptr;
    QFormLayout* formLayout = nullptr;
    QLabel* visitLabel = nullptr;
    QLabel* contactsLabel = nullptr;
    QLabel* citationLabel = nullptr;
    QLabel* licenseLabel = nullptr;
    QLabel* settingsFileLabel = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    void setupUi(QDialog* dialog);
};

class ZarnAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit ZarnAboutDialog(QWidget* parent = nullptr);
    ~ZarnAboutDialog() override;

    /// The setting that holds each link's address ("website_url",
    /// "contact_url", "citation_url", "licence_url"); a row whose address is
    /// empty is hidden.
    static QString linkAddress(const char* key);

    Ui_ZarnAboutDialog* ui;
};

}  // namespace zarn::gui
