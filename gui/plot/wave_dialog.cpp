#include "plot/wave_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QVBoxLayout>

namespace zarn::gui {

namespace {
QDoubleValidator* numberValidator(QObject* parent, double top) {
    auto* v = new QDoubleValidator(0.0, top, 8, parent);
    v->setNotation(QDoubleValidator::StandardNotation);
    return v;
}

bool acceptable(const QLineEdit* edit) {
    QString text = edit->text();
    int pos = 0;
    return edit->validator() && edit->validator()->validate(text, pos) == QValidator::Acceptable;
}

QString number6(double x) { return QString::number(x, 'g', 6); }
}  // namespace

WavelengthsComboBox::WavelengthsComboBox(QWidget* parent) : QComboBox(parent) {
    names = {QStringLiteral("Cu-Ka1"), QStringLiteral("Cr-Ka1"), QStringLiteral("Fe-Ka1"), QStringLiteral("Co-Ka1"),
             QStringLiteral("Mo-Ka1")};
    wavelengths = {1.54059, 2.28973, 1.93604, 1.789, 0.70932};
    for (int i = 0; i < names.size(); ++i)
        addItem(QStringLiteral("%1 (%2)").arg(wavelengths.at(i), -7, 'g', 6, QLatin1Char('0')).arg(names.at(i)),
                names.at(i));
    addItem(tr("User defined"));
    setEditable(true);
    setValidator(numberValidator(this, 5.0));
    connect(this, &QComboBox::activated, this, &WavelengthsComboBox::wavelComboBoxActivated);
}

QString WavelengthsComboBox::anodeSymbol() const {
    const QString name = currentData().toString();
    QString symbol;
    if (!name.isEmpty() && name.at(0).isLetter()) {
        symbol += name.at(0);
        if (name.size() > 1 && name.at(1).isLetter()) symbol += name.at(1);
    }
    return symbol;
}

QString WavelengthsComboBox::wavelengthText() const {
    static const QRegularExpression number(QStringLiteral("^\\s*[0-9.]+"));
    const auto m = number.match(currentText());
    return m.hasMatch() ? m.captured(0) : QString();
}

WavelengthsWidget::WavelengthsWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WavelengthsWidget"));
    resize(464, 202);
    ka2Names = {QStringLiteral("Cu-Ka2"), QStringLiteral("Cr-Ka2"), QStringLiteral("Fe-Ka2"), QStringLiteral("Co-Ka2"),
                QStringLiteral("Mo-Ka2")};
    ka2Wavelengths = {1.54443, 2.29365, 1.93997, 1.79283, 0.71361};
    auto* form = new QFormLayout(this);
    form->setSpacing(6);
    form->setContentsMargins(9, 9, 9, 9);
    radiationComboBox = new QComboBox(this);
    radiationComboBox->addItems({tr("X-ray"), tr("Synchrotron"), tr("Neutron")});
    form->addRow(tr("Radiation:"), radiationComboBox);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    waveComboBox = new WavelengthsComboBox(this);
    wave1LineEdit = new QLineEdit(this);
    wave1LineEdit->setValidator(numberValidator(this, 5.0));
    row->addWidget(waveComboBox);
    row->addWidget(wave1LineEdit);
    form->addRow(tr("Wavelength:"), row);
    wave2checkLabel = new QLabel(tr("Use second wavelength:"), this);
    wave2CheckBox = new QCheckBox(this);
    wave2CheckBox->setObjectName(QStringLiteral("wave2CheckBox"));
    form->addRow(wave2checkLabel, wave2CheckBox);
    wave2LineEdit = new QLineEdit(this);
    wave2LineEdit->setValidator(numberValidator(this, 5.0));
    wave2LineEdit->setEnabled(false);
    form->addRow(tr("Wavelenght 2:"), wave2LineEdit);
    ratioLineEdit = new QLineEdit(this);
    ratioLineEdit->setValidator(numberValidator(this, 1.0));
    ratioLineEdit->setEnabled(false);
    form->addRow(tr("Ratio:"), ratioLineEdit);
    wave1LineEdit->setVisible(false);
    connect(waveComboBox, &WavelengthsComboBox::wavelComboBoxActivated, this, &WavelengthsWidget::anodeChosen);
    connect(wave2CheckBox, &QCheckBox::stateChanged, this, &WavelengthsWidget::on_wave2CheckBox_stateChanged);
}

int WavelengthsWidget::waveIndex() const { return waveComboBox->currentIndex(); }
bool WavelengthsWidget::isUserDefined() const { return waveComboBox->isUserDefinedIndex(waveIndex()); }

void WavelengthsWidget::setWaveIndex(int i) {
    waveComboBox->setCurrentIndex(i);
    const bool user = waveComboBox->isUserDefinedIndex(i);
    wave1LineEdit->setVisible(user);
    if (user) wave1LineEdit->setFocus();
}

void WavelengthsWidget::setUserWavelength(double x) {
    if (x > 0) wave1LineEdit->setText(number6(x));
}

void WavelengthsWidget::selectUserWavelength(double x) {
    setWaveIndex(waveComboBox->userDefinedIndex());
    setUserWavelength(x);
}

void WavelengthsWidget::setSecondWavelength(int checkState, double wavelength2, double ratio) {
    wave2CheckBox->setCheckState(static_cast<Qt::CheckState>(checkState));
    wave2LineEdit->setText(number6(wavelength2));
    ratioLineEdit->setText(number6(ratio));
}

int WavelengthsWidget::wavelengthCount() const { return wave2CheckBox->isChecked() ? 2 : 1; }

QString WavelengthsWidget::wavelength1Text() const {
    return isUserDefined() ? wave1LineEdit->text() : waveComboBox->wavelengthText();
}
QString WavelengthsWidget::wavelength2Text() const {
    return wave2CheckBox->isChecked() ? wave2LineEdit->text() : QString();
}
QString WavelengthsWidget::ratioText() const { return wave2CheckBox->isChecked() ? ratioLineEdit->text() : QString(); }

void WavelengthsWidget::anodeChosen(int index) {
    const bool user = waveComboBox->isUserDefinedIndex(index);
    wave1LineEdit->setVisible(user);
    if (user) wave1LineEdit->setFocus();
    if (wave2CheckBox->isChecked()) updateSecondWavelength();
}

void WavelengthsWidget::on_wave2CheckBox_stateChanged(int state) {
    const bool on = state == Qt::Checked;
    wave2LineEdit->setEnabled(on);
    ratioLineEdit->setEnabled(on);
    if (on) {
        updateSecondWavelength();
        if (ratioLineEdit->text().isEmpty()) ratioLineEdit->setText(QStringLiteral("0.5"));
    }
}

void WavelengthsWidget::updateSecondWavelength() {
    if (isUserDefined()) return;
    const QString symbol = waveComboBox->anodeSymbol();
    int found = -1;
    for (int i = 0; i < ka2Names.size(); ++i)
        if (ka2Names.at(i).contains(symbol, Qt::CaseSensitive)) found = i;
    if (found >= 0) wave2LineEdit->setText(number6(ka2Wavelengths.at(found)));
}

bool WavelengthsWidget::validate(QString& message) const {
    bool ok = true;
    if (isUserDefined() && !acceptable(wave1LineEdit)) {
        message = tr("Wavelength is not a valid value.");
        ok = false;
    }
    if (!wave2CheckBox->isChecked()) return ok;
    if (!acceptable(wave2LineEdit)) {
        message += tr("Wavelength 2 is not a valid value.");
        ok = false;
    }
    if (!acceptable(ratioLineEdit)) {
        message += tr("Ratio is not a valid value.");
        return false;
    }
    return ok;
}

QSize WavelengthsWidget::labelSizeHint() const { return wave2checkLabel->sizeHint(); }

WaveDialog::WaveDialog(QWidget* parent, int index) : QDialog(parent) {
    setObjectName(QStringLiteral("WaveDialog"));
    resize(463, 142);
    setWindowTitle(tr("Set wavelength radiation"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    widget = new WavelengthsWidget(this);
    widget->setObjectName(QStringLiteral("waveLWidget"));
    layout->addWidget(widget);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    box->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QSettings s;
    if (s.contains(QStringLiteral("zarnuserwave"))) {
        const double user = s.value(QStringLiteral("zarnuserwave"), -1.0).toDouble();
        if (user > 0) widget->setUserWavelength(user);
    }
    if (s.contains(QStringLiteral("zarnwaveindex"))) index = s.value(QStringLiteral("zarnwaveindex"), index).toInt();
    widget->setWaveIndex(index);
}

double WaveDialog::wavelength1() const { return widget->wavelength1Text().toDouble(); }
double WaveDialog::wavelength2() const { return widget->wavelength2Text().toDouble(); }
double WaveDialog::ratio() const { return widget->ratioText().toDouble(); }

void WaveDialog::done(int result) {
    if (result != QDialog::Accepted) {
        QDialog::done(result);
        return;
    }
    QString message;
    if (!widget->validate(message)) {
        QMessageBox::warning(this, tr("Error"), message, QMessageBox::Cancel);
        return;
    }
    QSettings s;
    if (widget->isUserDefined()) s.setValue(QStringLiteral("zarnuserwave"), widget->wavelength1Text().toDouble());
    s.setValue(QStringLiteral("zarnwaveindex"), widget->waveIndex());
    QDialog::done(result);
}

}  // namespace zarn::gui
