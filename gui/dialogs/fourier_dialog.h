// The settings of one Fourier synthesis on the working model (kind of
// coefficients, peaks to add, weighting, the map shown) and its run.
#pragma once

#include <QDialog>

#include "reciprocal/fourier_map.h"

class QAbstractButton;
class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QRadioButton;
class QSpinBox;

namespace zarn::gui {

class FourierDialog : public QDialog {
    Q_OBJECT
public:
    explicit FourierDialog(QWidget* parent = nullptr);
    ~FourierDialog() override;
    /// Reads the atom count and the suggested peaks from the engine.
    void updateFromEngine();
    const FourierMapRequest& request() const { return current; }
    /// The status of the last synthesis (0 ok, 1 no peak kept, -1 none found).
    int lastStatus() const { return runStatus; }

    QRadioButton* typeButton(int type) const { return types[type - 1]; }
    QSpinBox* peaksToAddSpinBox() const { return peaksBox; }
    QCheckBox* weightCheckBox() const { return weightBox; }
    QCheckBox* mapCheckBox() const { return mapBox; }
    QLabel* infoLabel() const { return info; }
    QDialogButtonBox* buttons() const { return buttonBox; }

private slots:
    void on_buttonBox_clicked(QAbstractButton* button);

private:
    FourierMapRequest current;
    FourierMapRequest saved;
    QLabel* info = nullptr;
    QRadioButton* types[3] = {};
    QSpinBox* peaksBox = nullptr;
    QCheckBox* weightBox = nullptr;
    QCheckBox* mapBox = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    int runStatus = 0;
};

}  // namespace zarn::gui
