// The shared panels of the space-group and direct-methods dialogs: the six
// lattice parameters with the ties of a space group and a live volume
// (CellParametersWidget); the cell content as a formula checked by the
// engine at each change, with its derived figures (FormulaEditor,
// FormulaWidget); the choice of a space group by crystal system from the
// table of 530 settings, or typed (SpaceGroupWidget); and the two stacked
// (SymmetryWidget). The crystallographic rules are the engine's.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QStringListModel;

namespace zarn::gui {

class CellParametersWidget : public QWidget {
    Q_OBJECT
public:
    explicit CellParametersWidget(QWidget* parent = nullptr);
    ~CellParametersWidget() override;
    /// The cell (a, b, c in Å; α, β, γ in degrees) and the group whose ties
    /// apply; the cell also becomes the reference isModified compares with.
    void setCellParameters(double a, double b, double c, double alpha, double beta, double gamma,
                           const QString& symbol);
    /// Applies the ties of another group to the current values.
    void setSpaceGroup(const QString& symbol);
    void cellParameters(double* cell) const;
    bool hasEmptyField() const;
    bool isModified() const;
    double volume() const { return cellVolume; }
    bool isRefineChecked() const;
    void setRefineEnabled(bool on);
    void hideRefineCheckBox();
    QLineEdit* entry(int i) const { return entries[static_cast<std::size_t>(i)]; }
    QLabel* volumeLabel() const { return volumeText; }
    const std::array<int, 6>& constraintCodes() const { return codes; }

signals:
    void cellParametersModified();

private:
    void applyCodes(const QString& symbol);
    void showCellParameters();
    void updateVolume();
    void onEdited(int i, const QString& text);

    std::array<QLineEdit*, 6> entries{};
    QLabel* volumeText = nullptr;
    QCheckBox* refineCheckBox = nullptr;
    std::array<double, 6> current{-1, -1, -1, -1, -1, 0};
    std::array<double, 6> reference{-1, -1, -1, -1, -1, 0};
    std::array<int, 6> codes{};
    double cellVolume = -1.0;
};

class FormulaEditor : public QLineEdit {
    Q_OBJECT
public:
    explicit FormulaEditor(QWidget* parent = nullptr);
    ~FormulaEditor() override;
    void setContentMode(int mode, double volume);
    void setVolume(double volume) { cellVolume = volume; }
    void validate();
    bool isValid() const { return valid; }
    double contentVolume() const { return figures[0]; }
    double volumePerAtom() const { return figures[1]; }
    double density() const { return figures[2]; }
    double molecularWeight() const { return figures[3]; }

signals:
    void formulaChanged();

private:
    int mode = 0;
    double cellVolume = -1.0;
    bool valid = false;
    double figures[4] = {0, 0, 0, 0};
};

class FormulaWidget : public QWidget {
    Q_OBJECT
public:
    explicit FormulaWidget(QWidget* parent = nullptr);
    ~FormulaWidget() override;
    QString formula() const { return editor->text(); }
    bool isValid() const { return editor->isValid(); }
    void setFormula(const QString& text, double volume);
    void setVolume(double volume);
    FormulaEditor* formulaLineEdit() const { return editor; }
    QLabel* valueLabel(int i) const { return values[i]; }

signals:
    void formulaEdited(bool isValid);

private:
    void updateContentLabels();
    FormulaEditor* editor = nullptr;
    QLabel* values[4] = {};  // volume, volume per atom, density, MW
};

class SpaceGroupWidget : public QWidget {
    Q_OBJECT
public:
    explicit SpaceGroupWidget(QWidget* parent = nullptr);
    ~SpaceGroupWidget() override;
    /// The symbol; the table index of a listed setting, -1 for a typed symbol.
    int spaceGroup(QString& symbol) const;
    void setSpaceGroup(int index, const QString& symbol);
    bool isValid() const;
    void fillSpaceGroupList(int system);
    QComboBox* systemComboBox() const { return systemBox; }
    QComboBox* spacegComboBox() const { return groupBox; }

public slots:
    void on_systemComboBox_currentIndexChanged(int index);

signals:
    void spaceGroupChanged(const QString& symbol);

private:
    QComboBox* systemBox = nullptr;
    QComboBox* groupBox = nullptr;
    QStringListModel* listModel = nullptr;
    int firstIndex = 0;
};

class SymmetryWidget : public QWidget {
    Q_OBJECT
public:
    explicit SymmetryWidget(QWidget* parent = nullptr);
    ~SymmetryWidget() override;
    void setSymmetry(const double* cell, int index, const QString& symbol);
    int spaceGroup(QString& symbol) const { return spacegWidget->spaceGroup(symbol); }
    void cellParameters(double* cell) const { cellWidget->cellParameters(cell); }
    double volume() const { return cellWidget->volume(); }
    bool isSpaceGroupValid() const { return spacegWidget->isValid(); }
    bool isCellValid() const { return !cellWidget->hasEmptyField(); }
    SpaceGroupWidget* spaceGroupWidget() const { return spacegWidget; }
    CellParametersWidget* cellParametersWidget() const { return cellWidget; }

signals:
    void spaceWidgetChanged(const QString& symbol);
    void cellWidgetChanged();

private:
    SpaceGroupWidget* spacegWidget = nullptr;
    CellParametersWidget* cellWidget = nullptr;
};

}  // namespace zarn::gui
