#include "plot/pattern_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "common/engine_guard.h"
#include "plot/custom_plot_zoom.h"
#include "plot/plot_host.h"

namespace zarn::gui {

bool okHasFocus(QDialogButtonBox* box) {
    QPushButton* ok = box ? box->button(QDialogButtonBox::Ok) : nullptr;
    return ok && ok->hasFocus();
}

namespace {
void makeOkPassive(QDialogButtonBox* box) {
    if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) {
        ok->setDefault(false);
        ok->setAutoDefault(false);
    }
}

QLabel* twoThetaLabel(const QString& which, QWidget* parent) {
    auto* l = new QLabel(QStringLiteral("<html><head/><body><p>%1 (°2θ):</p></body></html>").arg(which), parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}
}  // namespace

// ---- Peak search ------------------------------------------------------------

PeakSearchDialog::PeakSearchDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PeakSearchDialog"));
    resize(551, 296);
    setWindowTitle(tr("Peak Search Conditions"));
    auto* layout = new QVBoxLayout(this);
    auto* interval = new QGroupBox(tr("Interval"), this);
    interval->setObjectName(QStringLiteral("groupBox_3"));
    auto* grid = new QGridLayout(interval);
    auto* appendLabel = new QLabel(tr("Append new peaks:"), interval);
    appendLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(appendLabel, 0, 0);
    appendCheckBox = new QCheckBox(interval);
    appendCheckBox->setObjectName(QStringLiteral("appendCheckBox"));
    grid->addWidget(appendCheckBox, 0, 1);
    grid->addWidget(twoThetaLabel(QStringLiteral("Min"), interval), 1, 0);
    minSpinBox = new QDoubleSpinBox(interval);
    minSpinBox->setObjectName(QStringLiteral("minSpinBox"));
    minSpinBox->setDecimals(2);
    minSpinBox->setSingleStep(1);
    minSpinBox->setFocusPolicy(Qt::WheelFocus);
    grid->addWidget(minSpinBox, 1, 1);
    grid->addWidget(twoThetaLabel(QStringLiteral("Max"), interval), 1, 2);
    maxSpinBox = new QDoubleSpinBox(interval);
    maxSpinBox->setObjectName(QStringLiteral("maxSpinBox"));
    maxSpinBox->setDecimals(2);
    maxSpinBox->setSingleStep(1);
    grid->addWidget(maxSpinBox, 1, 3);
    layout->addWidget(interval);

    auto* box = new QGroupBox(tr("Settings"), this);
    box->setObjectName(QStringLiteral("groupBox_2"));
    auto* form = new QFormLayout(box);
    auto* intensityRow = new QHBoxLayout;
    intensitySlider = new QSlider(Qt::Horizontal, box);
    intensitySlider->setObjectName(QStringLiteral("intensitySlider"));
    intensitySlider->setRange(0, 10000);
    intensitySlider->setSingleStep(1);
    intensitySpinBox = new QDoubleSpinBox(box);
    intensitySpinBox->setObjectName(QStringLiteral("intensitySpinBox"));
    intensitySpinBox->setRange(0, 100);
    intensitySpinBox->setSingleStep(0.1);
    intensitySpinBox->setDecimals(2);
    intensityRow->addWidget(intensitySlider, 3);
    intensityRow->addWidget(intensitySpinBox, 1);
    form->addRow(tr("Intensity threshold (%):"), intensityRow);
    auto* sensitivityRow = new QHBoxLayout;
    sensitivitySlider = new QSlider(Qt::Horizontal, box);
    sensitivitySlider->setObjectName(QStringLiteral("sensitivitySlider"));
    sensitivitySlider->setRange(0, 100);
    sensitivitySpinBox = new QSpinBox(box);
    sensitivitySpinBox->setObjectName(QStringLiteral("sensitivitySpinBox"));
    sensitivitySpinBox->setRange(0, 100);
    sensitivityRow->addWidget(sensitivitySlider, 3);
    sensitivityRow->addWidget(sensitivitySpinBox, 1);
    form->addRow(tr("Sensitivity:"), sensitivityRow);
    auto* peaksRow = new QHBoxLayout;
    numPeaksSpinBox = new QSpinBox(box);
    numPeaksSpinBox->setObjectName(QStringLiteral("numPeaksSpinBox"));
    numPeaksSpinBox->setMinimum(0);
    peaksRow->addWidget(numPeaksSpinBox);
    peaksRow->addStretch();
    form->addRow(tr("Number of peaks:"), peaksRow);
    layout->addWidget(box);
    buttonBox = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
    setTabOrder(appendCheckBox, minSpinBox);
    setTabOrder(minSpinBox, maxSpinBox);
    setTabOrder(maxSpinBox, intensitySlider);
    setTabOrder(intensitySlider, intensitySpinBox);
    setTabOrder(intensitySpinBox, sensitivitySlider);
    setTabOrder(sensitivitySlider, sensitivitySpinBox);
    setTabOrder(sensitivitySpinBox, numPeaksSpinBox);

    for (QAbstractSpinBox* s : {static_cast<QAbstractSpinBox*>(intensitySpinBox),
                                static_cast<QAbstractSpinBox*>(minSpinBox), static_cast<QAbstractSpinBox*>(maxSpinBox),
                                static_cast<QAbstractSpinBox*>(sensitivitySpinBox),
                                static_cast<QAbstractSpinBox*>(numPeaksSpinBox)})
        s->setKeyboardTracking(false);
    connect(intensitySlider, &QSlider::valueChanged, this, [this](int v) { intensitySpinBox->setValue(v * 0.01); });
    connect(intensitySpinBox, &QDoubleSpinBox::valueChanged, this,
            [this](double x) { intensitySlider->setValue(static_cast<int>(x * 100)); });
    connect(sensitivitySlider, &QSlider::valueChanged, sensitivitySpinBox, &QSpinBox::setValue);
    connect(sensitivitySpinBox, &QSpinBox::valueChanged, sensitivitySlider, &QSlider::setValue);
    connect(intensitySpinBox, &QDoubleSpinBox::valueChanged, this, &PeakSearchDialog::onIntensitySpinBoxValueChanged);
    connect(sensitivitySpinBox, &QSpinBox::valueChanged, this, &PeakSearchDialog::onSensitivitySpinBoxValueChanged);
    connect(numPeaksSpinBox, &QSpinBox::valueChanged, this, &PeakSearchDialog::onNumPeaksSpinBoxValueChanged);
    connect(minSpinBox, &QDoubleSpinBox::valueChanged, this, &PeakSearchDialog::onMinSpinBoxValueChanged);
    connect(maxSpinBox, &QDoubleSpinBox::valueChanged, this, &PeakSearchDialog::onMaxSpinBoxValueChanged);
    connect(buttonBox, &QDialogButtonBox::clicked, this, &PeakSearchDialog::onButtonBoxClicked);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &PeakSearchDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &PeakSearchDialog::reject);
    connect(appendCheckBox, &QCheckBox::clicked, this, [this](bool on) { settings.appendPeaks = on; });
}

void PeakSearchDialog::runStep(int code) {
    auto& engine = patternEngine();
    if (engine.peakSearchCommand) guardedEngineCall([&] { engine.peakSearchCommand(code, &settings); });
}

void PeakSearchDialog::refreshPanel() {
    if (plotHost()) plotHost()->refreshPeakList();
}

void PeakSearchDialog::fillForm() {
    minSpinBox->setRange(settings.lowerLimit, settings.upperLimit);
    minSpinBox->setValue(settings.lowerLimit);
    maxSpinBox->setRange(settings.lowerLimit, settings.upperLimit);
    maxSpinBox->setValue(settings.upperLimit);
    numPeaksSpinBox->setMaximum(settings.maxNumberOfPeaks);
    numPeaksSpinBox->setValue(settings.numberOfPeaks);
    intensitySpinBox->setValue(settings.intensityThreshold);
    sensitivitySpinBox->setValue(settings.sensitivity);
    appendCheckBox->setChecked(settings.appendPeaks);
}

void PeakSearchDialog::loadConditions() {
    runStep(1);
    fillForm();
    savedSettings = settings;
    makeOkPassive(buttonBox);
    if (PlotHost* host = plotHost()) {
        host->applyPeakSearchMouseAction();
        host->saveActionsEnabled();
        host->enterDialogMode();
    }
}

void PeakSearchDialog::onMinSpinBoxValueChanged(double x) {
    if (std::abs(x - settings.minTwoTheta) <= 0.01) return;
    if (x > maxSpinBox->value()) {
        minSpinBox->setValue(settings.minTwoTheta);
        return;
    }
    settings.minTwoTheta = x;
    runStep(3);
    numPeaksSpinBox->setValue(settings.numberOfPeaks);
    refreshPanel();
}

void PeakSearchDialog::onMaxSpinBoxValueChanged(double x) {
    if (std::abs(x - settings.maxTwoTheta) <= 0.01) return;
    if (maxSpinBox->value() < minSpinBox->value()) {
        maxSpinBox->setValue(settings.maxTwoTheta);
        return;
    }
    settings.maxTwoTheta = x;
    runStep(3);
    numPeaksSpinBox->setValue(settings.numberOfPeaks);
    refreshPanel();
}

void PeakSearchDialog::onIntensitySpinBoxValueChanged(double x) {
    if (std::abs(x - settings.intensityThreshold) < 0.01) return;
    settings.intensityThreshold = x;
    runStep(4);
    numPeaksSpinBox->setValue(settings.numberOfPeaks);
    refreshPanel();
}

void PeakSearchDialog::onNumPeaksSpinBoxValueChanged() {
    if (numPeaksSpinBox->value() == settings.numberOfPeaks) return;
    settings.numberOfPeaks = numPeaksSpinBox->value();
    runStep(5);
    intensitySpinBox->setValue(settings.intensityThreshold);
    refreshPanel();
}

void PeakSearchDialog::onSensitivitySpinBoxValueChanged(int v) {
    if (v == settings.sensitivity) return;
    settings.sensitivity = v;
    runStep(7);
    numPeaksSpinBox->setValue(settings.numberOfPeaks);
    refreshPanel();
}

void PeakSearchDialog::onButtonBoxClicked(QAbstractButton* button) {
    switch (buttonBox->standardButton(button)) {
        case QDialogButtonBox::Ok:
            if (plotHost()) plotHost()->restoreActionsEnabled();
            break;
        case QDialogButtonBox::RestoreDefaults:
            runStep(6);
            fillForm();
            refreshPanel();
            break;
        default:
            break;
    }
}

void PeakSearchDialog::accept() {
    if (okHasFocus(buttonBox)) QDialog::accept();
}

void PeakSearchDialog::reject() {
    settings = savedSettings;
    fillForm();
    runStep(0);
    refreshPanel();
    if (plotHost()) plotHost()->restoreActionsEnabled();
    QDialog::reject();
}

// ---- Range ------------------------------------------------------------------

RangeDialog::RangeDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("RangeDialog"));
    resize(446, 125);
    setWindowTitle(tr("Range"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(tr("Set Range"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    auto* row = new QHBoxLayout(group);
    row->addWidget(twoThetaLabel(QStringLiteral("Min"), group));
    minSpinBox = new QDoubleSpinBox(group);
    minSpinBox->setObjectName(QStringLiteral("minSpinBox"));
    minSpinBox->setDecimals(3);
    minSpinBox->setRange(0, 180);
    minSpinBox->setSingleStep(0.01);
    row->addWidget(minSpinBox);
    row->addWidget(twoThetaLabel(QStringLiteral("Max"), group));
    maxSpinBox = new QDoubleSpinBox(group);
    maxSpinBox->setObjectName(QStringLiteral("maxSpinBox"));
    maxSpinBox->setDecimals(3);
    maxSpinBox->setRange(0, 180);
    maxSpinBox->setSingleStep(0.01);
    row->addWidget(maxSpinBox);
    layout->addWidget(group);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &RangeDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &RangeDialog::reject);
    connect(buttonBox, &QDialogButtonBox::clicked, this, &RangeDialog::on_buttonBox_clicked);
    connect(minSpinBox, &QDoubleSpinBox::valueChanged, this, &RangeDialog::setMinimum);
    connect(maxSpinBox, &QDoubleSpinBox::valueChanged, this, &RangeDialog::setMaximum);
}

void RangeDialog::loadRange(CustomPlotZoom* p) {
    plot = p;
    if (plot) {
        connect(plot, &CustomPlotZoom::leftCursorPositionChanged, this, &RangeDialog::lcursorPositionChanged,
                Qt::UniqueConnection);
        connect(plot, &CustomPlotZoom::rightCursorPositionChanged, this, &RangeDialog::rcursorPositionChanged,
                Qt::UniqueConnection);
    }
    auto& engine = patternEngine();
    if (engine.rangeCommand) guardedEngineCall([&] { engine.rangeCommand(0, &rangeMin, &rangeMax); });
    loaded = false;
    minSpinBox->setRange(rangeMin, rangeMax);
    maxSpinBox->setRange(rangeMin, rangeMax);
    minSpinBox->setValue(rangeMin);
    maxSpinBox->setValue(rangeMax);
    rangeChanged = false;
    if (plot) plot->setCursors(rangeMin, rangeMax);
    loaded = true;
    makeOkPassive(buttonBox);
    savedMin = rangeMin;
    savedMax = rangeMax;
    if (PlotHost* host = plotHost()) {
        host->saveMouseAction();
        host->applyMouseAction(XpdViewWidget::NoZoom);
    }
}

namespace {
bool fuzzyEqual(double a, double b) { return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b)); }
}  // namespace

void RangeDialog::setMinimum(double x) {
    if (!loaded || fuzzyEqual(x, rangeMin)) return;
    if (moveCursors && plot) plot->setCursors(x, rangeMax);
    maxSpinBox->setMinimum(x);
    rangeMin = x;
    rangeChanged = true;
}

void RangeDialog::setMaximum(double x) {
    if (!loaded || fuzzyEqual(x, rangeMax)) return;
    if (moveCursors && plot) plot->setCursors(rangeMin, x);
    minSpinBox->setMaximum(x);
    rangeMax = x;
    rangeChanged = true;
}

void RangeDialog::lcursorPositionChanged(double x) {
    moveCursors = false;
    minSpinBox->setValue(x);
    moveCursors = true;
}

void RangeDialog::rcursorPositionChanged(double x) {
    moveCursors = false;
    maxSpinBox->setValue(x);
    moveCursors = true;
}

void RangeDialog::on_buttonBox_clicked(QAbstractButton* button) {
    auto& engine = patternEngine();
    switch (buttonBox->standardButton(button)) {
        case QDialogButtonBox::Ok:
            if (engine.rangeCommand) guardedEngineCall([&] { engine.rangeCommand(2, &rangeMin, &rangeMax); });
            finish();
            break;
        case QDialogButtonBox::Apply:
            if (rangeChanged) {
                if (engine.rangeCommand) guardedEngineCall([&] { engine.rangeCommand(1, &rangeMin, &rangeMax); });
                rangeChanged = false;
            }
            if (plot) plot->setCursors(rangeMin, rangeMax);
            break;
        default:
            break;
    }
}

void RangeDialog::accept() {
    if (okHasFocus(buttonBox)) QDialog::accept();
}

void RangeDialog::reject() {
    auto& engine = patternEngine();
    if (engine.rangeCommand) guardedEngineCall([&] { engine.rangeCommand(3, &savedMin, &savedMax); });
    finish();
    QDialog::reject();
}

void RangeDialog::finish() {
    if (plot) {
        plot->removeCursors();
        disconnect(plot, nullptr, this, nullptr);
    }
    if (plotHost()) plotHost()->restoreMouseAction();
}

// ---- Intervals --------------------------------------------------------------

IntervalsDialog::IntervalsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("IntervalsDialog"));
    resize(320, 179);
    setWindowTitle(tr("Modify the Intervals"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    intervalsComboBox = new QComboBox(this);
    intervalsComboBox->setObjectName(QStringLiteral("intervalsComboBox"));
    form->addRow(tr("Interval: "), intervalsComboBox);
    minSpinBox = new QDoubleSpinBox(this);
    minSpinBox->setObjectName(QStringLiteral("minSpinBox"));
    maxSpinBox = new QDoubleSpinBox(this);
    maxSpinBox->setObjectName(QStringLiteral("maxSpinBox"));
    for (QDoubleSpinBox* s : {minSpinBox, maxSpinBox}) {
        // Any limit of a pattern in degrees 2θ, shown to the engine's precision.
        s->setRange(0.0, 180.0);
        s->setDecimals(4);
        s->setSingleStep(0.01);
    }
    form->addRow(new QLabel(QStringLiteral("<html><head/><body><p>Min (°2θ):</p></body></html>"), this), minSpinBox);
    form->addRow(new QLabel(QStringLiteral("<html><head/><body><p>Max (°2θ):</p></body></html>"), this), maxSpinBox);
    layout->addLayout(form);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &IntervalsDialog::reject);
    connect(buttonBox, &QDialogButtonBox::clicked, this, &IntervalsDialog::buttonBoxClicked);
    connect(intervalsComboBox, &QComboBox::currentIndexChanged, this, &IntervalsDialog::intervalSelected);
    connect(minSpinBox, &QDoubleSpinBox::valueChanged, this, &IntervalsDialog::minSpinBoxChanged);
    connect(maxSpinBox, &QDoubleSpinBox::valueChanged, this, &IntervalsDialog::maxSpinBoxChanged);
}

void IntervalsDialog::loadIntervals(CustomPlotZoom* p) {
    plot = p;
    if (plot) {
        connect(plot, &CustomPlotZoom::leftCursorPositionChanged, this, &IntervalsDialog::lcursorPositionChanged,
                Qt::UniqueConnection);
        connect(plot, &CustomPlotZoom::rightCursorPositionChanged, this, &IntervalsDialog::rcursorPositionChanged,
                Qt::UniqueConnection);
    }
    auto& engine = patternEngine();
    int n = 0;
    if (engine.intervalCount) guardedEngineCall([&] { n = engine.intervalCount(); });
    n = std::max(0, n);
    std::vector<float> lo(n), hi(n);
    if (n > 0 && engine.intervalLimits) guardedEngineCall([&] { engine.intervalLimits(lo.data(), hi.data()); });
    lowerLimits = QList<float>(lo.begin(), lo.end());
    upperLimits = QList<float>(hi.begin(), hi.end());
    {
        QSignalBlocker block(intervalsComboBox);
        intervalsComboBox->clear();
    }
    intervalsComboBox->addItem(tr("Single Peak"));
    for (int i = 1; i < n; ++i) intervalsComboBox->addItem(tr("Interval n. %1").arg(i));
    if (intervalsComboBox->count() >= 2)
        intervalsComboBox->setCurrentIndex(1);
    else
        intervalsComboBox->setCurrentIndex(-1);
    intervalsChanged = false;
}

void IntervalsDialog::intervalSelected(int index) {
    if (index < 0 || index >= lowerLimits.size()) return;
    moveCursors = false;
    minSpinBox->setValue(lowerLimits.at(index));
    maxSpinBox->setValue(upperLimits.at(index));
    moveCursors = true;
    if (plot) plot->setCursors(lowerLimits.at(index), upperLimits.at(index));
}

void IntervalsDialog::minSpinBoxChanged(double x) {
    const int i = intervalsComboBox->currentIndex();
    if (i < 0 || i >= lowerLimits.size() || static_cast<float>(x) == lowerLimits.at(i)) return;
    if (moveCursors && plot) plot->setCursors(x, upperLimits.at(i));
    intervalsChanged = true;
    lowerLimits[i] = static_cast<float>(x);
}

void IntervalsDialog::maxSpinBoxChanged(double x) {
    const int i = intervalsComboBox->currentIndex();
    if (i < 0 || i >= upperLimits.size() || static_cast<float>(x) == upperLimits.at(i)) return;
    if (moveCursors && plot) plot->setCursors(lowerLimits.at(i), x);
    intervalsChanged = true;
    upperLimits[i] = static_cast<float>(x);
}

void IntervalsDialog::lcursorPositionChanged(double x) {
    moveCursors = false;
    minSpinBox->setValue(x);
    moveCursors = true;
}

void IntervalsDialog::rcursorPositionChanged(double x) {
    moveCursors = false;
    maxSpinBox->setValue(x);
    moveCursors = true;
}

void IntervalsDialog::buttonBoxClicked(QAbstractButton* button) {
    if (buttonBox->standardButton(button) != QDialogButtonBox::Ok) return;
    auto& engine = patternEngine();
    if (intervalsChanged && engine.setIntervalLimits) {
        std::vector<float> lo(lowerLimits.begin(), lowerLimits.end()), hi(upperLimits.begin(), upperLimits.end());
        guardedEngineCall([&] { engine.setIntervalLimits(lo.data(), hi.data()); });
        intervalsChanged = false;
    }
    finish();
}

void IntervalsDialog::reject() {
    finish();
    QDialog::reject();
}

void IntervalsDialog::finish() {
    if (plot) {
        plot->removeCursors();
        disconnect(plot, nullptr, this, nullptr);
    }
}

// ---- Smoothing --------------------------------------------------------------

SmoothingDialog::SmoothingDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SmoothingDialog"));
    resize(477, 159);
    setWindowTitle(tr("Smoothing"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    methodComboBox = new QComboBox(this);
    methodComboBox->setObjectName(QStringLiteral("methodComboBox"));
    methodComboBox->addItems({tr("Savitzky-Golay"), tr("Adjacent-Averaging")});
    form->addRow(tr("Method: "), methodComboBox);
    auto* pointsRow = new QHBoxLayout;
    pointsSlider = new QSlider(Qt::Horizontal, this);
    pointsSlider->setObjectName(QStringLiteral("pointsSlider"));
    pointsSlider->setRange(2, 50);
    pointsSpinBox = new QSpinBox(this);
    pointsSpinBox->setObjectName(QStringLiteral("pointsSpinBox"));
    pointsSpinBox->setRange(2, 50);
    pointsRow->addWidget(pointsSlider);
    pointsRow->addWidget(pointsSpinBox);
    form->addRow(tr("Points of Window: "), pointsRow);
    auto* polyRow = new QHBoxLayout;
    polynomialLabel = new QLabel(tr("Polynomial Order:"), this);
    polynomialLabel->setObjectName(QStringLiteral("polynomialLabel"));
    polynomialSlider = new QSlider(Qt::Horizontal, this);
    polynomialSlider->setObjectName(QStringLiteral("polynomialSlider"));
    polynomialSlider->setRange(1, 10);
    polynomialSpinBox = new QSpinBox(this);
    polynomialSpinBox->setObjectName(QStringLiteral("polynomialSpinBox"));
    polynomialSpinBox->setRange(1, 10);
    polyRow->addWidget(polynomialSlider);
    polyRow->addWidget(polynomialSpinBox);
    form->addRow(polynomialLabel, polyRow);
    layout->addLayout(form);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
    pointsSpinBox->setKeyboardTracking(false);
    polynomialSpinBox->setKeyboardTracking(false);
    connect(pointsSlider, &QSlider::valueChanged, pointsSpinBox, &QSpinBox::setValue);
    connect(pointsSpinBox, &QSpinBox::valueChanged, pointsSlider, &QSlider::setValue);
    connect(polynomialSlider, &QSlider::valueChanged, polynomialSpinBox, &QSpinBox::setValue);
    connect(polynomialSpinBox, &QSpinBox::valueChanged, polynomialSlider, &QSlider::setValue);
    connect(methodComboBox, &QComboBox::currentIndexChanged, this, &SmoothingDialog::on_methodComboBox_currentIndexChanged);
    connect(pointsSpinBox, &QSpinBox::valueChanged, this, &SmoothingDialog::on_pointsSpinBox_valueChanged);
    connect(polynomialSpinBox, &QSpinBox::valueChanged, this, &SmoothingDialog::on_polynomialSpinBox_valueChanged);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &SmoothingDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &SmoothingDialog::reject);
    connect(buttonBox, &QDialogButtonBox::clicked, this, &SmoothingDialog::on_buttonBox_clicked);
}

int SmoothingDialog::methodPoints() const {
    if (settings.method == 0) return settings.savgolPoints;
    if (settings.method == 1) return settings.averagingPoints;
    return 10;
}

void SmoothingDialog::send(int mode) {
    auto& engine = patternEngine();
    if (engine.smoothingCommand) guardedEngineCall([&] { engine.smoothingCommand(mode, &settings); });
}

void SmoothingDialog::loadSmoothing() {
    send(0);
    savedSettings = settings;
    methodComboBox->setCurrentIndex(settings.method);
    on_methodComboBox_currentIndexChanged(methodComboBox->currentIndex());
    pointsSpinBox->setValue(methodPoints());
    polynomialSpinBox->setValue(settings.polynomialOrder);
    makeOkPassive(buttonBox);
    if (PlotHost* host = plotHost()) {
        host->saveActionsEnabled();
        host->enterDialogMode();
    }
}

void SmoothingDialog::on_methodComboBox_currentIndexChanged(int index) {
    const bool savgol = index == 0;
    polynomialLabel->setEnabled(savgol);
    polynomialSlider->setEnabled(savgol);
    polynomialSpinBox->setEnabled(savgol);
    pointsSlider->setMinimum(savgol ? 2 : 1);
    pointsSpinBox->setMinimum(savgol ? 2 : 1);
    if (index == settings.method || index < 0) return;
    settings.method = index;
    pointsSpinBox->setValue(methodPoints());
    // A Savitzky-Golay filter needs 2 × points ≥ order; an invalid pair waits.
    if (!(settings.method == 0 && 2 * settings.savgolPoints < settings.polynomialOrder)) send(1);
}

void SmoothingDialog::on_pointsSpinBox_valueChanged(int v) {
    if (v == methodPoints()) return;
    if (settings.method == 0)
        settings.savgolPoints = v;
    else if (settings.method == 1)
        settings.averagingPoints = v;
    if (2 * v >= settings.polynomialOrder) send(1);
}

void SmoothingDialog::on_polynomialSpinBox_valueChanged(int v) {
    if (v == settings.polynomialOrder) return;
    settings.polynomialOrder = v;
    if (2 * methodPoints() >= v) send(2);
}

void SmoothingDialog::on_buttonBox_clicked(QAbstractButton* button) {
    if (buttonBox->standardButton(button) != QDialogButtonBox::Ok) return;
    send(4);
    if (plotHost()) plotHost()->restoreActionsEnabled();
}

void SmoothingDialog::accept() {
    if (okHasFocus(buttonBox)) QDialog::accept();
}

void SmoothingDialog::reject() {
    settings = savedSettings;
    send(3);
    if (plotHost()) plotHost()->restoreActionsEnabled();
    QDialog::reject();
}

}  // namespace zarn::gui
