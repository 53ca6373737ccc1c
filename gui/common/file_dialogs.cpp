#include "common/file_dialogs.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace zarn::gui {

QString listingNameFor(const QString& inputFileName) {
    const QFileInfo info(inputFileName);
    return info.completeBaseName() + QStringLiteral(".out");
}

MyFileDialog::MyFileDialog(QWidget* parent) : QFileDialog(parent) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFile);
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid) {
        qDebug() << "mainLayout is NULL";
        return;
    }
    fileNameEdit = findChild<QLineEdit*>();
    const int row = grid->rowCount();
    editButton = new QPushButton(tr("Edit"), this);
    editButton->setObjectName(QStringLiteral("editButton"));
    editButton->setEnabled(false);
    outputEdit = new QLineEdit(this);
    outputEdit->setObjectName(QStringLiteral("outputEdit"));
    grid->addWidget(editButton, row, grid->columnCount() - 1);
    grid->addWidget(new QLabel(tr("Output File:"), this), row, 0);
    grid->addWidget(outputEdit, row, 1);
    connect(editButton, &QPushButton::pressed, this, &MyFileDialog::onEdit);
    connect(this, &QFileDialog::currentChanged, this, &MyFileDialog::onCurrentChanged);
    if (fileNameEdit) connect(fileNameEdit, &QLineEdit::textChanged, this, &MyFileDialog::onTextChanged);
    connect(outputEdit, &QLineEdit::textChanged, this, &MyFileDialog::onOutChanged);
}

void MyFileDialog::onCurrentChanged(const QString& current) {
    outputFileName = listingNameFor(current);
    if (outputEdit) outputEdit->setText(outputFileName);
    if (editButton) editButton->setEnabled(true);
}

void MyFileDialog::onTextChanged(const QString& text) {
    if (!text.isEmpty() && QFileInfo::exists(directory().absolutePath() + QLatin1Char('/') + text)) {
        outputFileName = listingNameFor(text);
        if (outputEdit) outputEdit->setText(outputFileName);
        if (editButton) editButton->setEnabled(true);
    } else {
        outputFileName.clear();
        if (outputEdit) outputEdit->clear();
        if (editButton) editButton->setEnabled(false);
    }
}

void MyFileDialog::onOutChanged(const QString& text) { outputFileName = text; }

void MyFileDialog::onEdit() {
    const QStringList files = selectedFiles();
    if (files.isEmpty()) return;
    const QString first = files.first();
    if (!first.isEmpty() && QFileInfo(first).isFile()) emit editSelected(first, this);
}

void MyFileDialog::accept() {
    // An empty listing name would name the folder itself: the run needs a file.
    if (outputFileName.trimmed().isEmpty()) {
        QMessageBox::warning(this, tr("Output file"), tr("Give the name of the output file."));
        return;
    }
    const QString path = directory().absolutePath() + QLatin1Char('/') + outputFileName;
    if (QFileInfo::exists(path)) {
        const auto answer = QMessageBox::warning(
            this, tr("Output file"), outputFileName + tr(" already exists.\nDo you want to overwrite it?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::No) return;
    }
    QFileDialog::accept();
}

namespace {
int& optionState() {
    static int state = 0;
    return state;
}
}  // namespace

QString suffixFromFilter(const QString& filter) {
    static const QRegularExpression re(QStringLiteral("(?:^\\*\\.(?!.*\\()|\\(\\*\\.)(\\w+)"));
    const auto m = re.match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

SaveDialog::SaveDialog(QWidget* parent, const QString& caption, const QString& directory, const QString& fileName,
                       const QString& filter, const QString& defaultSuffix, int option)
    : QFileDialog(parent, caption, directory, filter), fallbackSuffix(defaultSuffix) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setWindowTitle(caption);
    if (!directory.isEmpty()) setDirectory(directory);
    if (!fileName.isEmpty()) {
        if (QFileInfo(fileName).suffix().isEmpty())
            selectFile(fileName + QLatin1Char('.') + defaultSuffix);
        else
            selectFile(fileName);
    }
    setFileMode(QFileDialog::AnyFile);
    setAcceptMode(QFileDialog::AcceptSave);
    setOption(QFileDialog::DontConfirmOverwrite, false);
    setLabelText(QFileDialog::Accept, tr("Save"));
    if (option != 0) {
        if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
            optionCheckBox = new QCheckBox(option == 1 ? tr("Transparent") : tr("Displayed atoms"), this);
            optionCheckBox->setChecked(false);
            grid->addWidget(optionCheckBox, grid->rowCount(), 0);
            connect(optionCheckBox, &QCheckBox::stateChanged, this, &SaveDialog::checkChanged);
        } else {
            qDebug() << "mainLayout is NULL";
        }
    }
    connect(this, &QFileDialog::filterSelected, this, &SaveDialog::updateDefaultSuffix);
    updateDefaultSuffix();
}

void SaveDialog::updateDefaultSuffix() {
    const QString suffix = suffixFromFilter(selectedNameFilter());
    setDefaultSuffix(suffix.isEmpty() ? fallbackSuffix : suffix);
}

void SaveDialog::checkChanged(int state) { optionState() = state; }

QString getSaveFileNameWithOptions(QWidget* parent, const QString& caption, const QString& directory,
                                   const QString& fileName, const QString& filter, const QString& defaultSuffix,
                                   QString& selectedFilter, int* option) {
    const QString name = fileName.isEmpty() ? QStringLiteral("untitled") : fileName;
    const int kind = option ? *option : 0;
    auto* dialog = new SaveDialog(parent, caption, directory, name, filter, defaultSuffix, kind);
    const QStringList filters = filter.split(QStringLiteral(";;"));
    if (filters.contains(selectedFilter)) dialog->selectNameFilter(selectedFilter);
    dialog->updateDefaultSuffix();
    optionState() = 0;
    QString result;
    if (dialog->exec() == QDialog::Accepted) {
        const QStringList files = dialog->selectedFiles();
        if (!files.isEmpty()) result = files.first();
        selectedFilter = dialog->selectedNameFilter();
        if (option) *option = optionState();
    }
    delete dialog;
    return result;
}

}  // namespace zarn::gui
