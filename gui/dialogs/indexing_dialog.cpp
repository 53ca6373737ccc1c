#include "dialogs/indexing_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstring>
#include <filesystem>

#include "common/engine_guard.h"
#include "common/interface_utils.h"
#include "dialogs/crystal_system_widget.h"
#include "dialogs/dialog_host.h"
#include "driver/indexing_run.h"
#include "pattern/indexing/kalvor.h"
#include "plot/plot_host.h"

namespace zarn::gui {

namespace {

constexpr int NGRID_CODES[6] = {0, 1, 2, 3, -3, 4};

QLineEdit* indexingField(QWidget* parent, const char* name, QValidator* validator) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setValidator(validator);
    return e;
}

QSpinBox* indexingSpin(QWidget* parent, const char* name, int low, int high) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(low, high);
    return s;
}

QLabel* indexingLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Six significant digits, general format.
void putNumber(QLineEdit* e, float v) { e->setText(QString::number(static_cast<double>(v), 'g', 6)); }
// Text that is no number reads as 0.
float readNumber(const QLineEdit* e) { return e->text().toFloat(); }

// A field row followed by an expanding spacer, stretched 1 : 2.
QHBoxLayout* withSpacer(QWidget* field) {
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addStretch(2);
    return row;
}

// Two fields with a right-aligned caption between them, spacing 1.
QHBoxLayout* fieldPair(QWidget* first, QLabel* middle, QWidget* second) {
    auto* row = new QHBoxLayout;
    row->setSpacing(1);
    middle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(first, 1);
    row->addWidget(middle, 1);
    row->addWidget(second, 1);
    return row;
}

}  // namespace

IndexingDialog::IndexingDialog(QWidget* parent) : QDialog(parent) {
    buildForm();
    QPushButton* run = buttonBox->button(QDialogButtonBox::Apply);
    run->setText(tr("Run"));
    run->setIcon(QIcon(QStringLiteral(":/pixmaps/pixmaps/go.png")));
    run->setDefault(true);
    for (int i = 0; i < 3; ++i)
        connect(ngridRadio[i], &QRadioButton::clicked, this, &IndexingDialog::disableBlackBoxMode);
    for (int i = 3; i < 6; ++i)
        connect(ngridRadio[i], &QRadioButton::clicked, this, &IndexingDialog::enableBlackBoxMode);
    connect(buttonBox, &QDialogButtonBox::clicked, this, &IndexingDialog::onButtonBoxClicked);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &IndexingDialog::reject);
    connect(checkBoxKalvor09, &QCheckBox::toggled, this, &IndexingDialog::onCheckBoxKalvor09Toggled);
    connect(checkBoxDicvol, &QCheckBox::toggled, this, &IndexingDialog::onCheckBoxDicvolToggled);
    connect(checkBoxMcmaille, &QCheckBox::toggled, this, &IndexingDialog::onCheckBoxMcmailleToggled);
    connect(zeroS2radio, &QRadioButton::toggled, dicvolZeroSLineEdit, &QWidget::setEnabled);
    updateRunButton();
}

IndexingDialog::~IndexingDialog() = default;

void IndexingDialog::buildForm() {
    setObjectName(QStringLiteral("IndexingDialog"));
    setWindowTitle(tr("Indexing Settings"));
    resize(731, 556);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* top = new QVBoxLayout(this);
    top->setObjectName(QStringLiteral("verticalLayout"));
    // One validator without limits for the twenty number fields.
    auto* numbers = new QDoubleValidator(this);
    const QString a3 = QStringLiteral("(Å<sup>3</sup>)");

    auto* programs = new QGroupBox(tr("Indexing Programs"), this);
    programs->setObjectName(QStringLiteral("groupBox"));
    auto* programRow = new QHBoxLayout(programs);
    programRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    checkBoxKalvor09 = new QCheckBox(QStringLiteral("KALVOR09"), programs);
    checkBoxKalvor09->setObjectName(QStringLiteral("checkBoxKalvor09"));
    checkBoxDicvol = new QCheckBox(QStringLiteral("DICVOL14"), programs);
    checkBoxDicvol->setObjectName(QStringLiteral("checkBoxDicvol"));
    checkBoxMcmaille = new QCheckBox(QStringLiteral("McMaille"), programs);
    checkBoxMcmaille->setObjectName(QStringLiteral("checkBoxMcmaille"));
    for (QCheckBox* b : {checkBoxKalvor09, checkBoxDicvol, checkBoxMcmaille}) programRow->addWidget(b);
    top->addWidget(programs);

    tabPrograms = new QTabWidget(this);
    tabPrograms->setObjectName(QStringLiteral("tabPrograms"));
    top->addWidget(tabPrograms);

    // KALVOR09.
    auto* kalvorTab = new QWidget;
    kalvorTab->setObjectName(QStringLiteral("kalvorTab"));
    auto* kform = new QFormLayout(kalvorTab);
    kform->setObjectName(QStringLiteral("formLayout"));
    alvorMaxVolume = indexingField(kalvorTab, "alvorMaxVolume", numbers);
    alvorMaxAbc = indexingField(kalvorTab, "alvorMaxAbc", numbers);
    alvorImpurityLines = indexingSpin(kalvorTab, "alvorImpurityLines", 0, 100);
    alvorMinFom = indexingField(kalvorTab, "alvorMinFom", numbers);
    alvorMw = indexingField(kalvorTab, "alvorMw", numbers);
    alvorDensity = indexingField(kalvorTab, "alvorDensity", numbers);
    alvorErrDensity = indexingField(kalvorTab, "alvorErrDensity", numbers);
    kform->addRow(indexingLabel(kalvorTab, "label", tr("Maximum volume %1:").arg(a3)), withSpacer(alvorMaxVolume));
    kform->addRow(indexingLabel(kalvorTab, "label_2", tr("Maximum a, b, c (Å):")), withSpacer(alvorMaxAbc));
    kform->addRow(indexingLabel(kalvorTab, "label_3", tr("Max impurity lines:")), withSpacer(alvorImpurityLines));
    kform->addRow(indexingLabel(kalvorTab, "label_4", tr("Minimum figure-of-merit:")), withSpacer(alvorMinFom));
    kform->addRow(indexingLabel(kalvorTab, "label_5", tr("Melecular weight (amu):")), withSpacer(alvorMw));
    kform->addRow(indexingLabel(kalvorTab, "label_6", tr("Measured density (g/cm<sup>3</sup>):")),
                  fieldPair(alvorDensity, indexingLabel(kalvorTab, "label_7", tr("Error (g/cm<sup>3</sup>):")),
                            alvorErrDensity));
    tabPrograms->addTab(kalvorTab, QStringLiteral("KALVOR09"));

    // DICVOL14.
    auto* dicvolTab = new QWidget;
    dicvolTab->setObjectName(QStringLiteral("dicvolTab"));
    auto* dv = new QVBoxLayout(dicvolTab);
    dv->setObjectName(QStringLiteral("verticalLayout_3"));
    auto* pair = new QHBoxLayout;
    pair->setObjectName(QStringLiteral("horizontalLayout_7"));
    auto* linesBox = new QGroupBox(tr("Lines"), dicvolTab);
    linesBox->setObjectName(QStringLiteral("groupBox_6"));
    auto* lform = new QFormLayout(linesBox);
    dicvolLines = indexingSpin(linesBox, "dicvolLines", 1, 100);
    dicvolImpurityLines = indexingSpin(linesBox, "dicvolImpurityLines", -100, 100);
    dicvolLineError = indexingField(linesBox, "dicvolLineError", numbers);
    dicvolMinFom = indexingField(linesBox, "dicvolMinFom", numbers);
    lform->addRow(indexingLabel(linesBox, "label_8", tr("Number of used lines:")), dicvolLines);
    lform->addRow(indexingLabel(linesBox, "label_13", tr("Max impurity lines:")), dicvolImpurityLines);
    lform->addRow(indexingLabel(linesBox, "label_9", tr("Use line error (°2θ)")), dicvolLineError);
    lform->addRow(indexingLabel(linesBox, "label_14", tr("Minimum figure-of-merit:")), dicvolMinFom);
    auto* cellBox = new QGroupBox(tr("Cell Constraints"), dicvolTab);
    cellBox->setObjectName(QStringLiteral("groupBox_7"));
    auto* cform = new QFormLayout(cellBox);
    dicvolMaxAbc = indexingField(cellBox, "dicvolMaxAbc", numbers);
    dicvolMinVolume = indexingField(cellBox, "dicvolMinVolume", numbers);
    dicvolMaxVolume = indexingField(cellBox, "dicvolMaxVolume", numbers);
    dicvolMw = indexingField(cellBox, "dicvolMw", numbers);
    dicvolDensity = indexingField(cellBox, "dicvolDensity", numbers);
    dicvolErrDensity = indexingField(cellBox, "dicvolErrDensity", numbers);
    cform->addRow(indexingLabel(cellBox, "label_11", tr("Maximum a, b, c (Å):")), dicvolMaxAbc);
    cform->addRow(indexingLabel(cellBox, "label_10", tr("Volume %1 Min:").arg(a3)),
                  fieldPair(dicvolMinVolume, indexingLabel(cellBox, "label_17", tr("Max:")), dicvolMaxVolume));
    cform->addRow(indexingLabel(cellBox, "label_12", tr("Melecular weight (amu):")), dicvolMw);
    cform->addRow(indexingLabel(cellBox, "label_15", tr("Measured density (g/cm<sup>3</sup>):")),
                  fieldPair(dicvolDensity, indexingLabel(cellBox, "label_20", tr("Error (g/cm<sup>3</sup>):")),
                            dicvolErrDensity));
    pair->addWidget(linesBox);
    pair->addWidget(cellBox);
    dv->addLayout(pair);
    dicvolCrystalSystem = new CrystalSystemWidget(dicvolTab);
    dicvolCrystalSystem->setObjectName(QStringLiteral("dicvolCrystalSystem"));
    dv->addWidget(dicvolCrystalSystem);
    auto* zeroBox = new QGroupBox(tr("Zero-point"), dicvolTab);
    zeroBox->setObjectName(QStringLiteral("groupBox_3"));
    auto* zgrid = new QGridLayout(zeroBox);
    zgrid->setObjectName(QStringLiteral("gridLayout"));
    zeroS1radio = new QRadioButton(tr("Search for zero-point"), zeroBox);
    zeroS1radio->setObjectName(QStringLiteral("zeroS1radio"));
    zeroS0radio = new QRadioButton(tr("Don't search for zero-point"), zeroBox);
    zeroS0radio->setObjectName(QStringLiteral("zeroS0radio"));
    zeroS2radio = new QRadioButton(tr("Use zero-point (°2θ):"), zeroBox);
    zeroS2radio->setObjectName(QStringLiteral("zeroS2radio"));
    dicvolZeroSLineEdit = indexingField(zeroBox, "dicvolZeroSLineEdit", numbers);
    dicvolZeroSLineEdit->setEnabled(false);
    dicvolZeroRefCheckBox = new QCheckBox(tr("Refine zero-point"), zeroBox);
    dicvolZeroRefCheckBox->setObjectName(QStringLiteral("dicvolZeroRefCheckBox"));
    auto* useRow = new QHBoxLayout;
    useRow->setObjectName(QStringLiteral("horizontalLayout_11"));
    useRow->addWidget(zeroS2radio);
    useRow->addWidget(dicvolZeroSLineEdit);
    zgrid->addWidget(zeroS1radio, 0, 0);
    zgrid->addWidget(zeroS0radio, 0, 1);
    zgrid->addLayout(useRow, 1, 0);
    zgrid->addWidget(dicvolZeroRefCheckBox, 1, 1);
    dv->addWidget(zeroBox);
    auto* strategy = new QGroupBox(tr("Strategy"), dicvolTab);
    strategy->setObjectName(QStringLiteral("groupBox_2"));
    auto* srow = new QHBoxLayout(strategy);
    srow->setObjectName(QStringLiteral("horizontalLayout_6"));
    optimizedRadioButton = new QRadioButton(tr("Optimized search"), strategy);
    optimizedRadioButton->setObjectName(QStringLiteral("optimizedRadioButton"));
    extendedRadioButton = new QRadioButton(tr("Extended search"), strategy);
    extendedRadioButton->setObjectName(QStringLiteral("extendedRadioButton"));
    srow->addWidget(optimizedRadioButton);
    srow->addWidget(extendedRadioButton);
    dv->addWidget(strategy);
    tabPrograms->addTab(dicvolTab, QStringLiteral("DICVOL14"));

    // McMaille.
    auto* mcmailleTab = new QWidget;
    mcmailleTab->setObjectName(QStringLiteral("mcmailleTab"));
    auto* mv = new QVBoxLayout(mcmailleTab);
    mv->setObjectName(QStringLiteral("verticalLayout_5"));
    auto* process = new QGroupBox(tr("Process to be applied"), mcmailleTab);
    process->setObjectName(QStringLiteral("groupBox_4"));
    auto* pv = new QVBoxLayout(process);
    pv->setObjectName(QStringLiteral("verticalLayout_4"));
    const char* names[6] = {"ngrid0RadioButton",  "ngrid1RadioButton",  "ngrid2RadioButton",
                            "ngrid3RadioButton",  "ngrid_3RadioButton", "ngrid4RadioButton"};
    const QString texts[6] = {
        tr("Monte Carlo (NGrid=0)"),
        tr("Grid search (NGrid=1)"),
        tr("Monte Carlo + Grid search (NGrid=2)"),
        tr("Black box mode - Monte Carlo on all symmetries (NGrid=3)"),
        tr("Black box mode - Monte Carlo on all symmetries but without triclinic search (NGrid=-3)"),
        tr("Black box mode - Monte Carlo on all symmetries + grid search (NGrid=4)")};
    for (int i = 0; i < 6; ++i) {
        ngridRadio[i] = new QRadioButton(texts[i], process);
        ngridRadio[i]->setObjectName(QString::fromLatin1(names[i]));
        pv->addWidget(ngridRadio[i]);
    }
    mv->addWidget(process);
    auto* twoForms = new QHBoxLayout;
    twoForms->setObjectName(QStringLiteral("horizontalLayout_20"));
    auto* left = new QFormLayout;
    left->setObjectName(QStringLiteral("formLayout_4"));
    auto* right = new QFormLayout;
    right->setObjectName(QStringLiteral("formLayout_3"));
    mcmailleLines = indexingSpin(mcmailleTab, "mcmailleLines", 0, 99);
    mcmailleImpurityLines = indexingSpin(mcmailleTab, "mcmailleImpurityLines", 0, 99);
    mcmailleZeroSLineEdit = indexingField(mcmailleTab, "mcmailleZeroSLineEdit", numbers);
    wLineEdit = indexingField(mcmailleTab, "wLineEdit", numbers);
    mcmailleMaxAbc = indexingField(mcmailleTab, "mcmailleMaxAbc", numbers);
    mcmailleMinVolume = indexingField(mcmailleTab, "mcmailleMinVolume", numbers);
    mcmailleMaxVolume = indexingField(mcmailleTab, "mcmailleMaxVolume", numbers);
    wLabel = indexingLabel(mcmailleTab, "wLabel", tr("W:"));
    abcMaxLabel = indexingLabel(mcmailleTab, "abcMaxLabel", tr("Maximum a, b, c (Å):"));
    volMinLabel = indexingLabel(mcmailleTab, "volMinLabel", tr("Volume %1 Min:").arg(a3));
    volMaxLabel = indexingLabel(mcmailleTab, "volMaxLabel", tr("Max:"));
    left->addRow(indexingLabel(mcmailleTab, "nLinesLabel", tr("Number of used lines:")), mcmailleLines);
    left->addRow(indexingLabel(mcmailleTab, "maxImpLinesLabel", tr("Max impurity lines: ")), mcmailleImpurityLines);
    left->addRow(indexingLabel(mcmailleTab, "zeroLabel", tr("Experimental zero-point:")), mcmailleZeroSLineEdit);
    right->addRow(wLabel, wLineEdit);
    right->addRow(abcMaxLabel, mcmailleMaxAbc);
    volumeHorizontalLayout = fieldPair(mcmailleMinVolume, volMaxLabel, mcmailleMaxVolume);
    volumeHorizontalLayout->setObjectName(QStringLiteral("volumeHorizontalLayout"));
    right->addRow(volMinLabel, volumeHorizontalLayout);
    twoForms->addLayout(left);
    twoForms->addLayout(right);
    mv->addLayout(twoForms);
    mcmailleCrystalSystem = new CrystalSystemWidget(mcmailleTab);
    mcmailleCrystalSystem->setObjectName(QStringLiteral("mcmailleCrystalSystem"));
    mv->addWidget(mcmailleCrystalSystem);
    mv->addStretch(1);
    tabPrograms->addTab(mcmailleTab, tr("McMaille"));
    tabPrograms->setCurrentIndex(0);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::RestoreDefaults | QDialogButtonBox::Apply |
                                         QDialogButtonBox::Help | QDialogButtonBox::Cancel,
                                     Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    top->addWidget(buttonBox);
}

void IndexingDialog::setIndexingProgram(int program) {
    for (QCheckBox* b : {checkBoxKalvor09, checkBoxDicvol, checkBoxMcmaille}) b->setChecked(false);
    if (program == 0) checkBoxKalvor09->setChecked(true);
    if (program == 1) checkBoxDicvol->setChecked(true);
    if (program == 2) checkBoxMcmaille->setChecked(true);
    unsigned char defaults[3 * sizeof(INDEXING_SETTINGS_TYPE)] = {};
    unsigned char current[3 * sizeof(INDEXING_SETTINGS_TYPE)] = {};
    guardedEngineCall([&] { open_indexing_settings(defaults, current); });
    std::memcpy(defaultSettings.data(), defaults, sizeof defaults);
    std::memcpy(currentSettings.data(), current, sizeof current);
    savedSettings = currentSettings;
    setSettings(currentSettings);
    if (PlotHost* host = plotHost()) {
        host->saveActionsEnabled();
        host->enterDialogMode();
    }
}

QString IndexingDialog::outputFileName(int program) const {
    if (program < 0 || program > 2) return QString();
    return outputFileNames[static_cast<std::size_t>(program)];
}

void IndexingDialog::setSettings(const Records& r) {
    const INDEXING_SETTINGS_TYPE& k = r[0];
    putNumber(alvorMaxVolume, k.volume_max);
    putNumber(alvorMaxAbc, k.max_edge);
    alvorImpurityLines->setValue(k.impurity_lines);
    putNumber(alvorMinFom, k.min_fom);
    putNumber(alvorMw, k.molecular_weight);
    putNumber(alvorDensity, k.density);
    putNumber(alvorErrDensity, k.density_error);

    const INDEXING_SETTINGS_TYPE& d = r[1];
    dicvolLines->setValue(d.lines_used);
    dicvolImpurityLines->setValue(d.impurity_lines);
    putNumber(dicvolLineError, d.line_error);
    putNumber(dicvolMinFom, d.min_fom);
    putNumber(dicvolMaxAbc, d.max_edge);
    putNumber(dicvolMinVolume, d.volume_min);
    putNumber(dicvolMaxVolume, d.volume_max);
    putNumber(dicvolMw, d.molecular_weight);
    putNumber(dicvolDensity, d.density);
    putNumber(dicvolErrDensity, d.density_error);
    putNumber(dicvolZeroSLineEdit, d.zero_point);
    dicvolCrystalSystem->setCrystalSystems(d.systems.data());
    (d.search_mode != 0 ? extendedRadioButton : optimizedRadioButton)->setChecked(true);
    dicvolZeroRefCheckBox->setChecked(d.refine_zero != 0);
    (d.zero_mode == 0 ? zeroS0radio : d.zero_mode == 1 ? zeroS1radio : zeroS2radio)->setChecked(true);

    const INDEXING_SETTINGS_TYPE& m = r[2];
    for (int i = 0; i < 6; ++i) {
        if (m.search_mode != NGRID_CODES[i]) continue;
        ngridRadio[i]->setChecked(true);
        disableBlackBoxMode(i < 3);
    }
    mcmailleLines->setValue(m.lines_used);
    mcmailleImpurityLines->setValue(m.impurity_lines);
    putNumber(mcmailleZeroSLineEdit, m.zero_point);
    putNumber(wLineEdit, m.mcmaille_w);
    putNumber(mcmailleMaxAbc, m.max_edge);
    putNumber(mcmailleMinVolume, m.volume_min);
    putNumber(mcmailleMaxVolume, m.volume_max);
    mcmailleCrystalSystem->setCrystalSystems(m.systems.data());
}

void IndexingDialog::getSettings(Records& r) const {
    INDEXING_SETTINGS_TYPE& k = r[0];
    k.volume_max = readNumber(alvorMaxVolume);
    k.max_edge = readNumber(alvorMaxAbc);
    k.impurity_lines = alvorImpurityLines->value();
    k.min_fom = readNumber(alvorMinFom);
    k.molecular_weight = readNumber(alvorMw);
    k.density = readNumber(alvorDensity);
    k.density_error = readNumber(alvorErrDensity);

    INDEXING_SETTINGS_TYPE& d = r[1];
    d.lines_used = dicvolLines->value();
    d.impurity_lines = dicvolImpurityLines->value();
    d.line_error = readNumber(dicvolLineError);
    d.min_fom = readNumber(dicvolMinFom);
    d.max_edge = readNumber(dicvolMaxAbc);
    d.volume_min = readNumber(dicvolMinVolume);
    d.volume_max = readNumber(dicvolMaxVolume);
    d.molecular_weight = readNumber(dicvolMw);
    d.density = readNumber(dicvolDensity);
    d.density_error = readNumber(dicvolErrDensity);
    d.zero_point = readNumber(dicvolZeroSLineEdit);
    dicvolCrystalSystem->getCrystalSystems(d.systems.data());
    if (zeroS0radio->isChecked())
        d.zero_mode = 0;
    else if (zeroS1radio->isChecked())
        d.zero_mode = 1;
    else if (zeroS2radio->isChecked())
        d.zero_mode = 2;
    d.refine_zero = dicvolZeroRefCheckBox->isChecked() ? 1 : 0;
    d.search_mode = extendedRadioButton->isChecked() ? 1 : 0;

    INDEXING_SETTINGS_TYPE& m = r[2];
    for (int i = 0; i < 6; ++i) {
        if (!ngridRadio[i]->isChecked()) continue;
        m.search_mode = NGRID_CODES[i];
        break;
    }
    m.lines_used = mcmailleLines->value();
    m.impurity_lines = mcmailleImpurityLines->value();
    m.zero_point = readNumber(mcmailleZeroSLineEdit);
    m.mcmaille_w = readNumber(wLineEdit);
    m.max_edge = readNumber(mcmailleMaxAbc);
    m.volume_min = readNumber(mcmailleMinVolume);
    m.volume_max = readNumber(mcmailleMaxVolume);
    mcmailleCrystalSystem->getCrystalSystems(m.systems.data());
}

void IndexingDialog::updateRunButton() {
    buttonBox->button(QDialogButtonBox::Apply)
        ->setEnabled(checkBoxKalvor09->isChecked() || checkBoxDicvol->isChecked() || checkBoxMcmaille->isChecked());
}

void IndexingDialog::onCheckBoxKalvor09Toggled(bool checked) {
    if (checked) tabPrograms->setCurrentIndex(0);
    updateRunButton();
}

void IndexingDialog::onCheckBoxDicvolToggled(bool checked) {
    if (checked) tabPrograms->setCurrentIndex(1);
    updateRunButton();
}

void IndexingDialog::onCheckBoxMcmailleToggled(bool checked) {
    if (checked) tabPrograms->setCurrentIndex(2);
    updateRunButton();
}

void IndexingDialog::enableBlackBoxMode(bool enabled) { disableBlackBoxMode(!enabled); }

void IndexingDialog::disableBlackBoxMode(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{mcmailleCrystalSystem, mcmailleImpurityLines, volMinLabel, wLabel,
                                                      wLineEdit, abcMaxLabel, mcmailleMaxAbc})
        w->setEnabled(enabled);
    setLayoutWidgetsEnabled(volumeHorizontalLayout, enabled);
}

void IndexingDialog::onButtonBoxClicked(QAbstractButton* button) {
    switch (buttonBox->standardButton(button)) {
        case QDialogButtonBox::Help:
            if (DialogHost* host = dialogHost()) host->openOnlineHelp(QStringLiteral("indexing-by-zarnwerk"));
            break;
        case QDialogButtonBox::Apply: {
            getSettings(currentSettings);
            accept();
            if (PlotHost* host = plotHost()) host->restoreActionsEnabled();
            const unsigned char flags[3] = {static_cast<unsigned char>(checkBoxKalvor09->isChecked()),
                                            static_cast<unsigned char>(checkBoxDicvol->isChecked()),
                                            static_cast<unsigned char>(checkBoxMcmaille->isChecked())};
            unsigned char records[3 * sizeof(INDEXING_SETTINGS_TYPE)];
            std::memcpy(records, currentSettings.data(), sizeof records);
            auto run = [&] {
                run_indexing_from_gui(records, flags);
                // Where each program run left its output.
                namespace fs = std::filesystem;
                const auto& job = kalvor_module().job;
                const fs::path kalvorFolder = job.folder.empty() ? fs::path(".") : fs::path(job.folder);
                const fs::path folder = indexing_folder().empty() ? fs::path(".") : fs::path(indexing_folder());
                const fs::path names[3] = {kalvorFolder / job.output_name("condens.out"), folder / "dicvol_out.ord",
                                           folder / "mcmaille.imp"};
                for (int i = 0; i < 3; ++i)
                    if (flags[i]) outputFileNames[static_cast<std::size_t>(i)] = QString::fromStdString(names[i].string());
            };
            if (DialogHost* host = dialogHost()) {
                host->runDialogCommand(run);
            } else {
                WaitCursor wait;
                guardedEngineCall(run);
            }
            break;
        }
        case QDialogButtonBox::RestoreDefaults: setSettings(defaultSettings); break;
        default: break;
    }
}

void IndexingDialog::reject() {
    setSettings(savedSettings);
    if (PlotHost* host = plotHost()) host->restoreActionsEnabled();
    QDialog::reject();
}

}  // namespace zarn::gui
