#include "dialogs/process_dialog.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "common/interface_utils.h"

namespace zarn::gui {

ProcessDialog::ProcessDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ProcessDialog"));
    setWindowTitle(tr("Dialog"));
    resize(824, 249);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    textEdit = new QTextEdit(this);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setReadOnly(true);
    textEdit->setFontFamily(QStringLiteral("Courier New"));
    layout->addWidget(textEdit);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Abort | QDialogButtonBox::Close, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    proc = new QProcess(this);
    proc->setProcessChannelMode(QProcess::MergedChannels);
    connect(proc, &QProcess::readyReadStandardOutput, this, &ProcessDialog::displayOutput);
    connect(proc, &QProcess::finished, this, &ProcessDialog::processFinished);
    connect(proc, &QProcess::errorOccurred, this, &ProcessDialog::processError);
    connect(buttonBox, &QDialogButtonBox::clicked, this, &ProcessDialog::onButtonBoxClicked);
}

ProcessDialog::~ProcessDialog() {
    if (proc->state() != QProcess::NotRunning) {
        proc->kill();
        proc->waitForFinished(5000);
    }
}

void ProcessDialog::setProgramName(const QString& name) {
    programName = name;
    setWindowTitle(name);
}

void ProcessDialog::setProgram(const QString& path) {
    proc->setProgram(path);
    if (programName.isEmpty()) setProgramName(path);
}

void ProcessDialog::setArguments(const QStringList& arguments) { proc->setArguments(arguments); }

void ProcessDialog::start() { proc->start(QIODevice::ReadWrite); }

void ProcessDialog::displayOutput() {
    const QByteArray bytes = proc->readAllStandardOutput();
    transcript += bytes;
    textEdit->append(QString::fromUtf8(bytes));
}

void ProcessDialog::processFinished() { emit processDialogFinished(); }

void ProcessDialog::processError(QProcess::ProcessError error) {
    // A kill asked for by the user (or the time limit) is no error to show.
    if (killed || timedOut || error == QProcess::WriteError || error == QProcess::ReadError) return;
    WaitCursorPause pause;
    QMessageBox::warning(this, tr("%1 error").arg(programName), proc->errorString(), QMessageBox::Ok);
}

void ProcessDialog::terminateProcess() {
    if (asking || proc->state() == QProcess::NotRunning) return;
    asking = true;
    WaitCursorPause pause;
    const auto answer = QMessageBox::question(parentWidget(), programName,
                                              tr("Would Would you like to terminate ") + programName + tr("?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    asking = false;
    if (answer != QMessageBox::Yes) return;
    killed = true;
    proc->kill();
}

void ProcessDialog::onButtonBoxClicked(QAbstractButton* button) {
    if (buttonBox->standardButton(button) == QDialogButtonBox::Abort) terminateProcess();
}

void ProcessDialog::waitForFinished() {
    if (proc->state() == QProcess::NotRunning) return;
    QEventLoop loop;
    connect(proc, &QProcess::finished, &loop, &QEventLoop::quit);
    connect(proc, &QProcess::errorOccurred, &loop, [this, &loop] {
        if (proc->state() == QProcess::NotRunning) loop.quit();
    });
    if (proc->state() != QProcess::NotRunning) loop.exec();
}

int ProcessDialog::run(const std::string& path, const std::vector<std::string>& args, const std::string& folder,
                       const std::string& input, const std::string& logFile, float timeLimit) {
    QStringList arguments;
    for (const std::string& a : args) arguments << QString::fromStdString(a);
    setProgram(QString::fromStdString(path));
    setArguments(arguments);
    if (!folder.empty()) proc->setWorkingDirectory(QString::fromStdString(folder));
    show();
    start();
    if (!proc->waitForStarted(30000)) return -1;
    proc->write(input.data(), static_cast<qint64>(input.size()));
    proc->closeWriteChannel();
    QTimer limit;
    if (timeLimit > 0.0f) {
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, this, [this] {
            timedOut = true;
            proc->kill();
        });
        limit.start(static_cast<int>(timeLimit * 1000.0f));
    }
    waitForFinished();
    limit.stop();
    displayOutput();
    close();
    if (!logFile.empty()) {
        QFile log(QString::fromStdString(logFile));
        if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) log.write(transcript);
    }
    if (killed) return -2;
    if (timedOut) return -3;
    if (proc->exitStatus() == QProcess::CrashExit) return -4;
    return proc->exitCode();
}

}  // namespace zarn::gui
