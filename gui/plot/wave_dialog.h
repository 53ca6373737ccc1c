// The radiation wavelength of a pattern: a combo box of X-ray anodes (Kα1)
// with a "User defined" entry, a form with an optional second wavelength and
// its ratio, and the modal dialog that checks the input and remembers the
// choice ("zarnuserwave", "zarnwaveindex").
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace zarn::gui {

class WavelengthsComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit WavelengthsComboBox(QWidget* parent = nullptr);
    int userDefinedIndex() const { return static_cast<int>(names.size()); }
    bool isUserDefinedIndex(int i) const { return i == userDefinedIndex(); }
    QString anodeSymbol() const;
    QString wavelengthText() const;

signals:
    void wavelComboBoxActivated(int index);

private:
    QStringList names;
    QList<double> wavelengths;
};

class WavelengthsWidget : public QWidget {
    Q_OBJECT
public:
    explicit WavelengthsWidget(QWidget* parent = nullptr);
    int waveIndex() const;
    bool isUserDefined() const;
    void setWaveIndex(int i);
    void setUserWavelength(double x);
    void selectUserWavelength(double x);
    void setSecondWavelength(int checkState, double wavelength2, double ratio);
    int wavelengthCount() const;
    QString wavelength1Text() const;
    QString wavelength2Text() const;
    QString ratioText() const;
    bool validate(QString& message) const;
    void updateSecondWavelength();
    QSize labelSizeHint() const;

    QComboBox* radiationComboBox = nullptr;
    WavelengthsComboBox* waveComboBox = nullptr;
    QLineEdit* wave1LineEdit = nullptr;
    QCheckBox* wave2CheckBox = nullptr;
    QLineEdit* wave2LineEdit = nullptr;
    QLineEdit* ratioLineEdit = nullptr;

public slots:
    void on_wave2CheckBox_stateChanged(int state);

private:
    void anodeChosen(int index);
    QLabel* wave2checkLabel = nullptr;
    QStringList ka2Names;
    QList<double> ka2Wavelengths;
};

class WaveDialog : public QDialog {
    Q_OBJECT
public:
    WaveDialog(QWidget* parent, int index);
    int waveIndex() const { return widget->waveIndex(); }
    int wavelengthCount() const { return widget->wavelengthCount(); }
    double wavelength1() const;
    double wavelength2() const;
    double ratio() const;
    WavelengthsWidget* wavelengthsWidget() const { return widget; }

public slots:
    void done(int result) override;

private:
    WavelengthsWidget* widget = nullptr;
};

}  // namespace zarn::gui
