#include "dialogs/symmetry_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringListModel>
#include <QVBoxLayout>

#include "common/crystal_system.h"
#include "common/engine_guard.h"
#include "common/spacegroup_table.h"
#include "driver/cell_entries.h"

namespace zarn::gui {

namespace {

// The symbol part of a list text: up to its last "(", simplified.
QString symbolOfListText(const QString& text) {
    const qsizetype open = text.lastIndexOf(QLatin1Char('('));
    return (open < 0 ? text : text.left(open)).simplified();
}

QLabel* valueLabelNamed(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

}  // namespace

// ---- Cell parameters --------------------------------------------------------

CellParametersWidget::CellParametersWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CellParametersWidget"));
    resize(506, 131);
    auto* outer = new QGridLayout(this);
    outer->setObjectName(QStringLiteral("gridLayout"));
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(tr("Lattice Parameters"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    outer->addWidget(group, 0, 0);
    auto* grid = new QGridLayout(group);
    grid->setObjectName(QStringLiteral("gridLayout_3"));
    const char* names[6] = {"aLineEdit", "bLineEdit", "cLineEdit", "alphaLineEdit", "betaLineEdit", "gammaLineEdit"};
    const QString captions[6] = {tr("a:"), tr("b:"), tr("c:"), QStringLiteral("α:"), QStringLiteral("β:"),
                                 QStringLiteral("γ:")};
    auto* lengths = new QDoubleValidator(0.0, 10000.0, 8, this);
    auto* angles = new QDoubleValidator(0.0, 360.0, 6, this);
    lengths->setNotation(QDoubleValidator::StandardNotation);
    angles->setNotation(QDoubleValidator::StandardNotation);
    lengths->setLocale(QLocale::c());
    angles->setLocale(QLocale::c());
    for (int i = 0; i < 6; ++i) {
        auto* label = new QLabel(captions[i], group);
        label->setObjectName(i == 0 ? QStringLiteral("label") : QStringLiteral("label_%1").arg(i + 1));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* e = new QLineEdit(group);
        e->setObjectName(QString::fromLatin1(names[i]));
        e->setValidator(i < 3 ? lengths : angles);
        grid->addWidget(label, i / 3, 2 * (i % 3));
        grid->addWidget(e, i / 3, 2 * (i % 3) + 1);
        entries[static_cast<std::size_t>(i)] = e;
        connect(e, &QLineEdit::textEdited, this, [this, i](const QString& t) { onEdited(i, t); });
    }
    auto* volumeCaption = new QLabel(tr("Volume:"), group);
    volumeCaption->setObjectName(QStringLiteral("label_7"));
    volumeCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    volumeText = valueLabelNamed(group, "volumeLabel");
    refineCheckBox = new QCheckBox(tr("Refine"), group);
    refineCheckBox->setObjectName(QStringLiteral("refineCheckBox"));
    grid->addWidget(volumeCaption, 2, 0);
    grid->addWidget(volumeText, 2, 1);
    grid->addWidget(refineCheckBox, 2, 3);
    for (int i = 0; i < 5; ++i) setTabOrder(entries[static_cast<std::size_t>(i)], entries[static_cast<std::size_t>(i + 1)]);
}

CellParametersWidget::~CellParametersWidget() = default;

void CellParametersWidget::applyCodes(const QString& symbol) {
    const QByteArray text = symbol.toUtf8();
    std::array<int, 6> fresh{};
    guardedEngineCall([&] {
        get_cell_constraint_codes(text.constData(), static_cast<int>(text.size()), current.data(), fresh.data());
    });
    codes = fresh;
    showCellParameters();
    updateVolume();
}

void CellParametersWidget::setCellParameters(double a, double b, double c, double alpha, double beta, double gamma,
                                             const QString& symbol) {
    current = {a, b, c, alpha, beta, gamma};
    reference = current;
    applyCodes(symbol);
}

void CellParametersWidget::setSpaceGroup(const QString& symbol) { applyCodes(symbol); }

void CellParametersWidget::showCellParameters() {
    auto& e = entries;
    if (current[0] > 0) e[0]->setText(QString::number(current[0], 'g', 6));
    e[0]->setEnabled(true);
    for (int i = 1; i <= 2; ++i) {
        const bool tied = codes[static_cast<std::size_t>(i)] < 0;
        const double v = tied ? current[0] : current[static_cast<std::size_t>(i)];
        e[static_cast<std::size_t>(i)]->setEnabled(!tied);
        e[static_cast<std::size_t>(i)]->setText(v > 0 ? QString::number(v, 'f', 7) : QString());
    }
    for (int i = 3; i <= 5; ++i) {
        const int code = codes[static_cast<std::size_t>(i)];
        QLineEdit* entry = e[static_cast<std::size_t>(i)];
        if (code == -1 && i > 3) {
            entry->setEnabled(false);
            entry->setText(current[3] > 0 ? QString::number(current[3], 'f', 6) : QString());
        } else if (code < 0) {
            entry->setEnabled(false);
            entry->setText(QString::number(-code));
        } else {
            entry->setEnabled(true);
            const double v = current[static_cast<std::size_t>(i)];
            entry->setText(v > 0 ? QString::number(v, 'f', 6) : QString());
        }
    }
}

void CellParametersWidget::updateVolume() {
    if (hasEmptyField()) {
        volumeText->clear();
        return;
    }
    double cell[6];
    cellParameters(cell);
    double v = 0.0;
    guardedEngineCall([&] { v = compute_cell_volume(cell); });
    cellVolume = v;
    volumeText->setText(QString::number(v, 'g', 6));
}

void CellParametersWidget::onEdited(int i, const QString& text) {
    const double value = text.toDouble();
    const auto k = static_cast<std::size_t>(i);
    if ((i == 1 || i == 2) && codes[k] < 0) return;
    current[k] = value;
    updateVolume();
    if (i == 0) {
        for (int t = 1; t <= 2; ++t)
            if (codes[static_cast<std::size_t>(t)] < 0) entries[static_cast<std::size_t>(t)]->setText(text);
        updateVolume();
    } else if (i == 3) {
        for (int t = 4; t <= 5; ++t)
            if (codes[static_cast<std::size_t>(t)] == -1) entries[static_cast<std::size_t>(t)]->setText(text);
        updateVolume();
    }
    emit cellParametersModified();
}

void CellParametersWidget::cellParameters(double* cell) const {
    for (int i = 0; i < 6; ++i) cell[i] = entries[static_cast<std::size_t>(i)]->text().toDouble();
}

bool CellParametersWidget::hasEmptyField() const {
    for (const QLineEdit* e : entries)
        if (e->text().isEmpty()) return true;
    return false;
}

bool CellParametersWidget::isModified() const { return current != reference; }
bool CellParametersWidget::isRefineChecked() const { return refineCheckBox->isChecked(); }
void CellParametersWidget::setRefineEnabled(bool on) { refineCheckBox->setEnabled(on); }
void CellParametersWidget::hideRefineCheckBox() { refineCheckBox->hide(); }

// ---- Formula ----------------------------------------------------------------

FormulaEditor::FormulaEditor(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] {
        validate();
        QPalette p = palette();
        p.setBrush(QPalette::All, QPalette::Text, QBrush(valid ? Qt::black : Qt::red));
        setPalette(p);
        emit formulaChanged();
    });
}

FormulaEditor::~FormulaEditor() = default;

void FormulaEditor::setContentMode(int m, double volume) {
    mode = m;
    cellVolume = volume;
}

void FormulaEditor::validate() {
    const QByteArray t = text().toUtf8();
    int species = 0;
    if (mode == 0) {
        guardedEngineCall([&] { species = check_formula(t.constData(), static_cast<int>(t.size())); });
    } else {
        double values[4] = {0, 0, 0, 0};
        guardedEngineCall(
            [&] { species = evaluate_cell_content(t.constData(), static_cast<int>(t.size()), cellVolume, values); });
        for (int i = 0; i < 4; ++i) figures[i] = values[i];
    }
    valid = species != 0;
}

FormulaWidget::FormulaWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FormulaWidget"));
    resize(729, 102);
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(tr("Cell Content"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    outer->addWidget(group);
    auto* inner = new QVBoxLayout(group);
    inner->setObjectName(QStringLiteral("verticalLayout_3"));
    editor = new FormulaEditor(group);
    editor->setObjectName(QStringLiteral("formulaLineEdit"));
    editor->setPlaceholderText(tr("e.g. (C10 H16 N6 S)4"));
    inner->addWidget(editor);
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    const char* captionNames[4] = {"label", "label_3", "label_5", "label_6"};
    const char* valueNames[4] = {"volumeLabel", "volumePerAtomLabel", "densityLabel", "mwLabel"};
    const QString captions[4] = {tr("Volume (Å<sup>3</sup>):"), tr("Volume per atom (Å<sup>3</sup>):"),
                                 tr("Density (g/cm<sup>3</sup>):"), tr("MW (g/mol):")};
    for (int i = 0; i < 4; ++i) {
        auto* caption = new QLabel(captions[i], group);
        caption->setObjectName(QString::fromLatin1(captionNames[i]));
        values[i] = valueLabelNamed(group, valueNames[i]);
        row->addWidget(caption);
        row->addWidget(values[i]);
    }
    inner->addLayout(row);
    const int width = QFontMetrics(values[0]->font()).horizontalAdvance(QStringLiteral(".1234567"));
    for (QLabel* v : values) v->setMinimumWidth(width);
    editor->setContentMode(1, -1.0);
    connect(editor, &FormulaEditor::formulaChanged, this, [this] {
        updateContentLabels();
        emit formulaEdited(editor->isValid());
    });
}

FormulaWidget::~FormulaWidget() = default;

void FormulaWidget::updateContentLabels() {
    if (!editor->isValid()) {
        for (QLabel* v : values) v->clear();
        return;
    }
    auto show = [](QLabel* l, double v, bool positiveOnly) {
        if (positiveOnly && !(v > 0))
            l->clear();
        else
            l->setText(QString::number(v, 'g', 6));
    };
    show(values[0], editor->contentVolume(), false);
    show(values[1], editor->volumePerAtom(), true);
    show(values[2], editor->density(), true);
    show(values[3], editor->molecularWeight(), false);
}

void FormulaWidget::setFormula(const QString& text, double volume) {
    editor->setVolume(volume);
    if (editor->text() == text) {
        // The same text signals no change: validate and refresh all the same.
        editor->validate();
        updateContentLabels();
        emit formulaEdited(editor->isValid());
        return;
    }
    editor->setText(text);
}

void FormulaWidget::setVolume(double volume) {
    editor->setVolume(volume);
    editor->validate();
    updateContentLabels();
}

// ---- Space group ------------------------------------------------------------

SpaceGroupWidget::SpaceGroupWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SpaceGroupWidget"));
    resize(487, 91);
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(tr("Symmetry"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    outer->addWidget(group);
    auto* row = new QHBoxLayout(group);
    row->setObjectName(QStringLiteral("horizontalLayout_2"));
    auto* systemLabel = new QLabel(tr("System: "), group);
    systemLabel->setObjectName(QStringLiteral("label"));
    systemBox = new QComboBox(group);
    systemBox->setObjectName(QStringLiteral("systemComboBox"));
    systemBox->addItems({tr("Triclinic"), tr("Monoclinic"), tr("Orthorhombic"), tr("Tetragonal"), tr("Trigonal"),
                         tr("Hexagonal"), tr("Cubic")});
    systemBox->setCurrentIndex(-1);
    auto* groupLabel = new QLabel(tr("Space Group:"), group);
    groupLabel->setObjectName(QStringLiteral("label_2"));
    groupBox = new QComboBox(group);
    groupBox->setObjectName(QStringLiteral("spacegComboBox"));
    groupBox->setEditable(true);
    groupBox->setInsertPolicy(QComboBox::NoInsert);
    row->addWidget(systemLabel, 1);
    row->addWidget(systemBox, 3);
    row->addWidget(groupLabel, 1);
    row->addWidget(groupBox, 3);
    listModel = new QStringListModel(this);
    groupBox->setModel(listModel);
    firstIndex = 0;
    connect(groupBox, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { emit spaceGroupChanged(symbolOfListText(text)); });
    QMetaObject::connectSlotsByName(this);
}

SpaceGroupWidget::~SpaceGroupWidget() = default;

void SpaceGroupWidget::on_systemComboBox_currentIndexChanged(int index) {
    fillSpaceGroupList(index);
    if (listModel->rowCount() > 0) groupBox->setCurrentIndex(0);
}

void SpaceGroupWidget::fillSpaceGroupList(int system) {
    const auto& table = spaceGroupSymbolTable();
    QStringList list;
    bool first = true;
    for (int i = 0; i < static_cast<int>(table.size()); ++i) {
        const SpaceGroupEntry& e = table[static_cast<std::size_t>(i)];
        if (crystalSystemOfSpaceGroup(e.number) != system) continue;
        if (first) firstIndex = i;
        first = false;
        list.append(QStringLiteral("%1 (%2)").arg(e.symbol).arg(e.number));
    }
    listModel->setStringList(list);
}

int SpaceGroupWidget::spaceGroup(QString& symbol) const {
    const auto& table = spaceGroupSymbolTable();
    const int row = groupBox->currentIndex();
    const int index = row + firstIndex;
    bool listed = false;
    symbol.clear();
    if (row >= 0 && row < listModel->rowCount() && index >= 0 && index < 530 &&
        crystalSystemOfSpaceGroup(table[static_cast<std::size_t>(index)].number) == systemBox->currentIndex()) {
        symbol = table[static_cast<std::size_t>(index)].symbol;
        listed = true;
    }
    const QString shown = symbolOfListText(groupBox->currentText());
    if (!listed || shown != symbol) {
        symbol = shown;
        return -1;
    }
    return index;
}

void SpaceGroupWidget::setSpaceGroup(int index, const QString& symbol) {
    if (index < 0 || index > 529) {
        groupBox->setCurrentText(symbol);
        return;
    }
    const int system = crystalSystemOfSpaceGroup(spaceGroupSymbolTable()[static_cast<std::size_t>(index)].number);
    if (systemBox->currentIndex() != system) systemBox->setCurrentIndex(system);
    groupBox->setCurrentIndex(index - firstIndex);
}

bool SpaceGroupWidget::isValid() const { return systemBox->currentIndex() >= 0 && !groupBox->currentText().isEmpty(); }

// ---- Symmetry ---------------------------------------------------------------

SymmetryWidget::SymmetryWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SymmetryWidget"));
    resize(554, 240);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    layout->setContentsMargins(0, 0, 0, 0);
    spacegWidget = new SpaceGroupWidget(this);
    spacegWidget->setObjectName(QStringLiteral("spacegWidget"));
    cellWidget = new CellParametersWidget(this);
    cellWidget->setObjectName(QStringLiteral("cellWidget"));
    layout->addWidget(spacegWidget);
    layout->addWidget(cellWidget);
    cellWidget->hideRefineCheckBox();
    connect(spacegWidget, &SpaceGroupWidget::spaceGroupChanged, this, [this](const QString& symbol) {
        cellWidget->setSpaceGroup(symbol);
        emit spaceWidgetChanged(symbol);
    });
    connect(cellWidget, &CellParametersWidget::cellParametersModified, this, &SymmetryWidget::cellWidgetChanged);
}

SymmetryWidget::~SymmetryWidget() = default;

void SymmetryWidget::setSymmetry(const double* cell, int index, const QString& symbol) {
    cellWidget->setCellParameters(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5], symbol);
    spacegWidget->setSpaceGroup(index, symbol);
}

}  // namespace zarn::gui
