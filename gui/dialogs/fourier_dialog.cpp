#include "dialogs/fourier_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/engine_guard.h"
#include "common/interface_utils.h"
#include "dialogs/dialog_host.h"
#include "driver/solution_entries.h"

namespace zarn::gui {

namespace {
// The dialog's starting request: 2Fo - Fc, five peaks, no weights, all
// reflections, no map shown.
FourierMapRequest startingRequest() {
    FourierMapRequest r;
    r.map_type = 2;
    r.peaks_to_add = 5;
    r.weighting = 0;
    r.order = 0;
    r.percentage = 100.0f;
    r.show = 0;
    return r;
}
}  // namespace

FourierDialog::FourierDialog(QWidget* parent) : QDialog(parent), current(startingRequest()), saved(current) {
    setObjectName(QStringLiteral("FourierDialog"));
    setWindowTitle(tr("Fourier Synthesis"));
    resize(427, 250);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto* infoRow = new QHBoxLayout;
    infoRow->setObjectName(QStringLiteral("horizontalLayout"));
    auto* caption = new QLabel(tr("Info:"), this);
    caption->setObjectName(QStringLiteral("label_2"));
    info = new QLabel(tr("TextLabel"), this);
    info->setObjectName(QStringLiteral("infoLabel"));
    for (QLabel* l : {caption, info}) l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    infoRow->addWidget(caption);
    infoRow->addWidget(info);
    infoRow->addStretch(1);
    layout->addLayout(infoRow);
    auto* typeBox = new QGroupBox(tr("Fourier Type"), this);
    typeBox->setObjectName(QStringLiteral("groupBox"));
    auto* typeRow = new QHBoxLayout(typeBox);
    typeRow->setObjectName(QStringLiteral("horizontalLayout_3"));
    const char* names[3] = {"ObservedRadioButton", "Fo2_FcRadioButton", "Fo_FcRadioButton"};
    const QString texts[3] = {tr("Observed"), tr("2*Fobs - Fcalc"), tr("Fobs-Fcalc")};
    for (int i = 0; i < 3; ++i) {
        types[i] = new QRadioButton(texts[i], typeBox);
        types[i]->setObjectName(QString::fromLatin1(names[i]));
        typeRow->addWidget(types[i]);
    }
    layout->addWidget(typeBox);
    auto* conditions = new QGroupBox(tr("Fourier Conditions"), this);
    conditions->setObjectName(QStringLiteral("groupBox_2"));
    auto* condRow = new QHBoxLayout(conditions);
    condRow->setObjectName(QStringLiteral("horizontalLayout_4"));
    auto* peaksCaption = new QLabel(tr("Peaks to Add"), conditions);
    peaksCaption->setObjectName(QStringLiteral("label_3"));
    peaksBox = new QSpinBox(conditions);
    peaksBox->setObjectName(QStringLiteral("peaksToAddSpinBox"));
    peaksBox->setRange(1, 200);
    weightBox = new QCheckBox(tr("Weight"), conditions);
    weightBox->setObjectName(QStringLiteral("weightCheckBox"));
    mapBox = new QCheckBox(tr("Display Contour Map"), conditions);
    mapBox->setObjectName(QStringLiteral("mapCheckBox"));
    condRow->addWidget(peaksCaption);
    condRow->addWidget(peaksBox);
    condRow->addWidget(weightBox);
    condRow->addWidget(mapBox);
    layout->addWidget(conditions);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    QPushButton* execute = buttonBox->button(QDialogButtonBox::Ok);
    execute->setText(tr("Execute"));
    execute->setIcon(QIcon(QStringLiteral(":/pixmaps/pixmaps/go.png")));
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QMetaObject::connectSlotsByName(this);
}

FourierDialog::~FourierDialog() = default;

void FourierDialog::updateFromEngine() {
    int atoms = 0;
    int peaks = current.peaks_to_add;
    guardedEngineCall([&] { get_fourier_defaults(&atoms, &peaks); });
    current.peaks_to_add = peaks;
    saved = current;
    if (current.map_type >= 1 && current.map_type <= 3) types[current.map_type - 1]->setChecked(true);
    peaksBox->setValue(current.peaks_to_add);
    weightBox->setChecked(current.weighting != 0);
    mapBox->setChecked(current.show != 0);
    info->setText(tr("%1 atoms in the current model").arg(atoms));
}

void FourierDialog::on_buttonBox_clicked(QAbstractButton* button) {
    const QDialogButtonBox::StandardButton which = buttonBox->standardButton(button);
    if (which == QDialogButtonBox::Cancel) {
        current = saved;
        return;
    }
    if (which != QDialogButtonBox::Ok) return;
    for (int t = 1; t <= 3; ++t)
        if (types[t - 1]->isChecked()) current.map_type = t;
    current.peaks_to_add = peaksBox->value();
    current.weighting = weightBox->isChecked() ? 1 : 0;
    current.show = mapBox->isChecked() ? 1 : 0;
    hide();
    const FourierMapRequest request = current;
    int status = 0;
    auto run = [&] { run_fourier_map(&request, &status); };
    bool ran;
    if (DialogHost* host = dialogHost()) {
        ran = host->runDialogCommand(run);
    } else {
        WaitCursor wait;
        ran = guardedEngineCall(run);
    }
    runStatus = ran ? status : -1;
}

}  // namespace zarn::gui
