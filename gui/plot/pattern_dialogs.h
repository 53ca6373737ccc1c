// The modeless pattern dialogs of the main window: peak search conditions,
// range, intervals and smoothing. Each opens from the engine's current
// values, runs the engine step at once on every change (the intervals only
// on OK) and has the engine restore the state of its opening on Cancel.
#pragma once

#include <QDialog>
#include <QList>

#include "plot/pattern_engine.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace zarn::gui {

class CustomPlotZoom;

class PeakSearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit PeakSearchDialog(QWidget* parent = nullptr);
    void loadConditions();
    const PeakSearchSettings& currentSettings() const { return settings; }

    QCheckBox* appendCheckBox = nullptr;
    QDoubleSpinBox* minSpinBox = nullptr;
    QDoubleSpinBox* maxSpinBox = nullptr;
    QSlider* intensitySlider = nullptr;
    QDoubleSpinBox* intensitySpinBox = nullptr;
    QSlider* sensitivitySlider = nullptr;
    QSpinBox* sensitivitySpinBox = nullptr;
    QSpinBox* numPeaksSpinBox = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void onNumPeaksSpinBoxValueChanged();
    void onButtonBoxClicked(QAbstractButton* button);
    void onIntensitySpinBoxValueChanged(double value);
    void onMinSpinBoxValueChanged(double value);
    void onMaxSpinBoxValueChanged(double value);
    void onSensitivitySpinBoxValueChanged(int value);
    void accept() override;
    void reject() override;

private:
    void fillForm();
    void runStep(int code);
    void refreshPanel();
    PeakSearchSettings settings;
    PeakSearchSettings savedSettings;
};

class RangeDialog : public QDialog {
    Q_OBJECT
public:
    explicit RangeDialog(QWidget* parent = nullptr);
    void loadRange(CustomPlotZoom* plot);
    double minimum() const { return rangeMin; }
    double maximum() const { return rangeMax; }

    QDoubleSpinBox* minSpinBox = nullptr;
    QDoubleSpinBox* maxSpinBox = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void on_buttonBox_clicked(QAbstractButton* button);
    void setMinimum(double value);
    void setMaximum(double value);
    void lcursorPositionChanged(double x);
    void rcursorPositionChanged(double x);
    void accept() override;
    void reject() override;

private:
    void finish();
    double rangeMin = 0.0, rangeMax = 0.0;
    double savedMin = 0.0, savedMax = 0.0;
    bool rangeChanged = false;
    bool moveCursors = true;
    bool loaded = false;
    CustomPlotZoom* plot = nullptr;
};

class IntervalsDialog : public QDialog {
    Q_OBJECT
public:
    explicit IntervalsDialog(QWidget* parent = nullptr);
    void loadIntervals(CustomPlotZoom* plot);
    const QList<float>& lowerLimitList() const { return lowerLimits; }
    const QList<float>& upperLimitList() const { return upperLimits; }

    QComboBox* intervalsComboBox = nullptr;
    QDoubleSpinBox* minSpinBox = nullptr;
    QDoubleSpinBox* maxSpinBox = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void intervalSelected(int index);
    void buttonBoxClicked(QAbstractButton* button);
    void minSpinBoxChanged(double value);
    void maxSpinBoxChanged(double value);
    void lcursorPositionChanged(double x);
    void rcursorPositionChanged(double x);
    void reject() override;

private:
    void finish();
    QList<float> lowerLimits;
    QList<float> upperLimits;
    bool intervalsChanged = false;
    bool moveCursors = true;
    CustomPlotZoom* plot = nullptr;
};

class SmoothingDialog : public QDialog {
    Q_OBJECT
public:
    explicit SmoothingDialog(QWidget* parent = nullptr);
    void loadSmoothing();
    const SmoothingSettings& currentSettings() const { return settings; }

    QComboBox* methodComboBox = nullptr;
    QSlider* pointsSlider = nullptr;
    QSpinBox* pointsSpinBox = nullptr;
    QLabel* polynomialLabel = nullptr;
    QSlider* polynomialSlider = nullptr;
    QSpinBox* polynomialSpinBox = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void on_methodComboBox_currentIndexChanged(int index);
    void on_pointsSpinBox_valueChanged(int value);
    void on_polynomialSpinBox_valueChanged(int value);
    void accept() override;
    void reject() override;
    void on_buttonBox_clicked(QAbstractButton* button);

private:
    int methodPoints() const;
    void send(int mode);
    SmoothingSettings settings;
    SmoothingSettings savedSettings;
};

/// Closes a pattern dialog only when OK has the keyboard focus, so that
/// Enter in a spin box never closes it.
bool okHasFocus(QDialogButtonBox* box);

}  // namespace zarn::gui
