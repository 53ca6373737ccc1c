// One check box per crystal system: which systems an indexing program tries.
// The systems travel as six ints in the order cubic, tetragonal, hexagonal,
// orthorhombic, monoclinic, triclinic (1 try, 0 skip).
#pragma once

#include <QWidget>

class QCheckBox;

namespace zarn::gui {

class CrystalSystemWidget : public QWidget {
    Q_OBJECT
public:
    explicit CrystalSystemWidget(QWidget* parent = nullptr);
    ~CrystalSystemWidget() override;
    /// Writes 1 for each ticked box and 0 for the others.
    void getCrystalSystems(int* systems) const;
    /// Ticks each box whose int is not 0.
    void setCrystalSystems(const int* systems);
    QCheckBox* box(int i) const { return boxes[i]; }

private:
    QCheckBox* boxes[6] = {};  // cubic, tetragonal, hexagonal, orthorhombic, monoclinic, triclinic
};

}  // namespace zarn::gui
