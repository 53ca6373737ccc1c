// The settings of the three indexing programs (KALVOR09, DICVOL14,
// McMaille), the choice of which to run on the current peak list, and the
// start of indexing in the engine. Program numbers 0, 1, 2 index the record
// arrays, the tab pages and the output file names.
#pragma once

#include <QDialog>
#include <QString>
#include <array>

#include "pattern/indexing/indexing_frontend.h"

class QAbstractButton;
class QCheckBox;
class QDialogButtonBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace zarn::gui {

class CrystalSystemWidget;

class IndexingDialog : public QDialog {
    Q_OBJECT
public:
    using Records = std::array<INDEXING_SETTINGS_TYPE, 3>;
    explicit IndexingDialog(QWidget* parent = nullptr);
    ~IndexingDialog() override;

    /// Ticks the program's box alone, reads both record sets from the engine
    /// and fills the form; the window goes into its dialog state.
    void setIndexingProgram(int program);
    /// The program's output file recorded at the last Run (null when never run).
    QString outputFileName(int program) const;
    void getSettings(Records& records) const;
    void setSettings(const Records& records);

    const Records& current() const { return currentSettings; }
    const Records& defaults() const { return defaultSettings; }
    QDialogButtonBox* buttons() const { return buttonBox; }
    QTabWidget* tabs() const { return tabPrograms; }

    QCheckBox *checkBoxKalvor09 = nullptr, *checkBoxDicvol = nullptr, *checkBoxMcmaille = nullptr;
    QLineEdit *alvorMaxVolume = nullptr, *alvorMaxAbc = nullptr, *alvorMinFom = nullptr, *alvorMw = nullptr,
              *alvorDensity = nullptr, *alvorErrDensity = nullptr;
    QSpinBox* alvorImpurityLines = nullptr;
    QSpinBox *dicvolLines = nullptr, *dicvolImpurityLines = nullptr;
    QLineEdit *dicvolLineError = nullptr, *dicvolMinFom = nullptr, *dicvolMaxAbc = nullptr, *dicvolMinVolume = nullptr,
              *dicvolMaxVolume = nullptr, *dicvolMw = nullptr, *dicvolDensity = nullptr, *dicvolErrDensity = nullptr,
              *dicvolZeroSLineEdit = nullptr;
    CrystalSystemWidget* dicvolCrystalSystem = nullptr;
    QRadioButton *zeroS0radio = nullptr, *zeroS1radio = nullptr, *zeroS2radio = nullptr;
    QCheckBox* dicvolZeroRefCheckBox = nullptr;
    QRadioButton *optimizedRadioButton = nullptr, *extendedRadioButton = nullptr;
    QRadioButton* ngridRadio[6] = {};  // NGrid 0, 1, 2, 3, -3, 4
    QSpinBox *mcmailleLines = nullptr, *mcmailleImpurityLines = nullptr;
    QLineEdit *mcmailleZeroSLineEdit = nullptr, *wLineEdit = nullptr, *mcmailleMaxAbc = nullptr,
              *mcmailleMinVolume = nullptr, *mcmailleMaxVolume = nullptr;
    QLabel *wLabel = nullptr, *abcMaxLabel = nullptr, *volMinLabel = nullptr, *volMaxLabel = nullptr;
    QHBoxLayout* volumeHorizontalLayout = nullptr;
    CrystalSystemWidget* mcmailleCrystalSystem = nullptr;

public slots:
    void onCheckBoxKalvor09Toggled(bool checked);
    void onCheckBoxDicvolToggled(bool checked);
    void onCheckBoxMcmailleToggled(bool checked);
    void onButtonBoxClicked(QAbstractButton* button);
    void enableBlackBoxMode(bool enabled);
    void disableBlackBoxMode(bool enabled);
    void reject() override;

private:
    void buildForm();
    void updateRunButton();

    Records defaultSettings{};
    Records currentSettings{};
    Records savedSettings{};
    std::array<QString, 3> outputFileNames;
    QTabWidget* tabPrograms = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};

}  // namespace zarn::gui
