#include "dialogs/crystal_system_widget.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace zarn::gui {

CrystalSystemWidget::CrystalSystemWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CrystalSystemWidget"));
    resize(353, 102);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(tr("Crystal system"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    layout->addWidget(group);
    auto* grid = new QGridLayout(group);
    grid->setObjectName(QStringLiteral("gridLayout_2"));
    // Created (and so focused) in the order hexagonal, cubic, monoclinic,
    // tetragonal, orthorhombic, triclinic.
    struct Box {
        int slot;
        const char* name;
        const char* text;
        int row, column;
    };
    const Box order[] = {{2, "hexagonalCheckBox", "Hexagonal", 0, 1},   {0, "cubicCheckBox", "Cubic", 0, 0},
                         {4, "monoclinicCheckBox", "Monoclinic", 0, 2}, {1, "tetragonalCheckBox", "Tetragonal", 1, 0},
                         {3, "orthorhombicCheckBox", "Orthorhombic", 1, 1},
                         {5, "triclinicCheckBox", "Triclinic", 1, 2}};
    for (const Box& b : order) {
        auto* box = new QCheckBox(tr(b.text), group);
        box->setObjectName(QString::fromLatin1(b.name));
        grid->addWidget(box, b.row, b.column);
        boxes[b.slot] = box;
    }
}

CrystalSystemWidget::~CrystalSystemWidget() = default;

void CrystalSystemWidget::getCrystalSystems(int* systems) const {
    for (int i = 0; i < 6; ++i) systems[i] = boxes[i]->isChecked() ? 1 : 0;
}

void CrystalSystemWidget::setCrystalSystems(const int* systems) {
    for (int i = 0; i < 6; ++i) boxes[i]->setChecked(systems[i] != 0);
}

}  // namespace zarn::gui
