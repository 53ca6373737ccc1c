#include "dialogs/solution_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "common/engine_guard.h"
#include "common/interface_utils.h"
#include "dialogs/dialog_host.h"
#include "dialogs/symmetry_widgets.h"
#include "driver/cell_entries.h"
#include "driver/trials.h"

namespace zarn::gui {

// ---- Missing information ----------------------------------------------------

SpacegDialog::SpacegDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SpacegDialog"));
    setWindowTitle(tr("Missing Information"));
    setModal(true);
    resize(786, 187);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    findBox = new QCheckBox(tr("Find Space Group"), this);
    findBox->setObjectName(QStringLiteral("findSgCheckBox"));
    symmetry = new SymmetryWidget(this);
    symmetry->setObjectName(QStringLiteral("symmetryWidget"));
    content = new FormulaWidget(this);
    content->setObjectName(QStringLiteral("contentWidget"));
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(findBox);
    layout->addWidget(symmetry);
    layout->addWidget(content);
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &SpacegDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto refresh = [this] {
        content->setVolume(symmetry->volume());
        enableOkButton();
    };
    connect(symmetry, &SymmetryWidget::spaceWidgetChanged, this, refresh);
    connect(symmetry, &SymmetryWidget::cellWidgetChanged, this, refresh);
    connect(content, &FormulaWidget::formulaEdited, this, &SpacegDialog::enableOkButton);
    QMetaObject::connectSlotsByName(this);
}

SpacegDialog::~SpacegDialog() = default;

QPushButton* SpacegDialog::okButton() const { return buttonBox->button(QDialogButtonBox::Ok); }

void SpacegDialog::setTextLimits(int symbolBytes, int formulaBytes) {
    symbolLimit = symbolBytes;
    formulaLimit = formulaBytes;
}

void SpacegDialog::enableOkButton() {
    const bool find = findBox->isChecked();
    bool ok = content->isValid() && symmetry->isCellValid() && (find || symmetry->isSpaceGroupValid());
    // The engine takes the texts back into buffers of a fixed size: a text
    // that does not fit is refused here rather than cut.
    QString tip;
    QString symbol;
    symmetry->spaceGroup(symbol);
    if (symbolLimit > 0 && symbol.toUtf8().size() > symbolLimit)
        tip = tr("The space-group symbol may hold at most %1 bytes").arg(symbolLimit);
    else if (formulaLimit > 0 && content->formula().toUtf8().size() > formulaLimit)
        tip = tr("The cell content may hold at most %1 bytes").arg(formulaLimit);
    if (!tip.isEmpty()) ok = false;
    okButton()->setEnabled(ok);
    okButton()->setToolTip(tip);
}

void SpacegDialog::on_findSgCheckBox_toggled(bool checked) { symmetry->spaceGroupWidget()->setEnabled(!checked); }

void SpacegDialog::setOptions(const double* cell, int index, const QString& symbol, const QString& formula, int find) {
    symmetry->setSymmetry(cell, index, symbol);
    content->setFormula(formula, symmetry->volume());
    findBox->setChecked(find != 0);
    on_findSgCheckBox_toggled(find != 0);
    okButton()->setEnabled(content->isValid());
    // A text too long for the engine still keeps OK off.
    if (content->isValid()) enableOkButton();
}

void SpacegDialog::accept() {
    if (!okButton()->hasFocus()) return;
    QDialog::accept();
}

int SpacegDialog::spaceGroup(QString& symbol) const { return symmetry->spaceGroup(symbol); }
void SpacegDialog::cellParameters(double* cell) const { symmetry->cellParameters(cell); }
QString SpacegDialog::formula() const { return content->formula(); }
int SpacegDialog::isFindChecked() const { return findBox->isChecked() ? 1 : 0; }

// ---- Direct methods ---------------------------------------------------------

DirectMethodsDialog::DirectMethodsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DirectMethodsDialog"));
    setWindowTitle(tr("Direct Methods"));
    resize(607, 221);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    symmetry = new SymmetryWidget(this);
    symmetry->setObjectName(QStringLiteral("symmetryWidget"));
    content = new FormulaWidget(this);
    content->setObjectName(QStringLiteral("contentWidget"));
    allTrials = new QCheckBox(tr("Explore all trials"), this);
    allTrials->setObjectName(QStringLiteral("allTrialsCheckBox"));
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    runButton()->setText(tr("Run"));
    runButton()->setIcon(QIcon(QStringLiteral(":/pixmaps/pixmaps/go.png")));
    layout->addWidget(symmetry);
    layout->addWidget(content);
    layout->addWidget(allTrials);
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &DirectMethodsDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto refresh = [this] {
        content->setVolume(symmetry->volume());
        enableOkButton();
    };
    connect(symmetry, &SymmetryWidget::spaceWidgetChanged, this, refresh);
    connect(symmetry, &SymmetryWidget::cellWidgetChanged, this, refresh);
    connect(content, &FormulaWidget::formulaEdited, this, &DirectMethodsDialog::enableOkButton);
    QMetaObject::connectSlotsByName(this);
}

DirectMethodsDialog::~DirectMethodsDialog() = default;

QPushButton* DirectMethodsDialog::runButton() const { return buttonBox->button(QDialogButtonBox::Ok); }

void DirectMethodsDialog::enableOkButton() {
    runButton()->setEnabled(content->isValid() && symmetry->isSpaceGroupValid() && symmetry->isCellValid());
}

void DirectMethodsDialog::initFromEngine() {
    int index = -1;
    char symbol[41] = {};
    double cell[6] = {-1, -1, -1, -1, -1, -1};
    guardedEngineCall([&] { get_phase_symmetry_and_cell(1, &index, symbol, cell); });
    symbol[40] = '\0';
    symmetry->setSymmetry(cell, index, QString::fromUtf8(symbol));
    int length = 0;
    guardedEngineCall([&] { length = phase_content_text_length(); });
    if (length > 0) {
        std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
        guardedEngineCall([&] { copy_phase_content_text(text.data()); });
        content->setFormula(QString::fromUtf8(text.data()), symmetry->volume());
    }
    enableOkButton();
    runButton()->setDefault(false);
    runButton()->setAutoDefault(false);
}

void DirectMethodsDialog::on_buttonBox_clicked(QAbstractButton* button) {
    if (button != runButton() || !runButton()->hasFocus()) return;
    QString symbol;
    symmetry->spaceGroup(symbol);
    double cell[6];
    symmetry->cellParameters(cell);
    hide();
    const int explore = allTrials->isChecked() ? 1 : 0;
    const QByteArray formula = content->formula().toUtf8();
    const QByteArray group = symbol.toUtf8();
    runStatus = 0;
    auto run = [&] {
        runStatus = run_direct_methods_from_dialog(formula.constData(), static_cast<int>(formula.size()),
                                                   group.constData(), static_cast<int>(group.size()), cell, explore);
    };
    if (DialogHost* host = dialogHost()) {
        if (!host->runDialogCommand(run)) runStatus = -1;
    } else {
        WaitCursor wait;
        if (!guardedEngineCall(run)) runStatus = -1;
    }
}

void DirectMethodsDialog::accept() {
    if (!runButton()->hasFocus()) return;
    QDialog::accept();
}

}  // namespace zarn::gui
