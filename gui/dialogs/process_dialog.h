// An outside program (DICVOL14, McMaille) run under the window: its output
// shown live, Abort (and the window's Stop) offering to kill it, and the
// engine's call waiting in a local event loop until the program has ended.
#pragma once

#include <QDialog>
#include <QProcess>
#include <string>
#include <vector>

class QAbstractButton;
class QDialogButtonBox;
class QTextEdit;

namespace zarn::gui {

class ProcessDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProcessDialog(QWidget* parent = nullptr);
    ~ProcessDialog() override;
    void setProgramName(const QString& name);
    void setProgram(const QString& path);
    void setArguments(const QStringList& arguments);
    void start();
    QProcess* process() const { return proc; }
    /// Returns once the process has ended or failed to start, the window
    /// handling its events meanwhile (no polling).
    void waitForFinished();
    bool killedByUser() const { return killed; }
    QTextEdit* output() const { return textEdit; }
    QDialogButtonBox* buttons() const { return buttonBox; }

    /// Runs a program as the engine's launcher does (working folder, the
    /// answers typed on its input, its output also written to `logFile`, a
    /// time limit in seconds, 0 none). Returns its exit status; -1 when it
    /// could not start, -2 killed by the user, -3 past the limit, -4 crashed.
    int run(const std::string& path, const std::vector<std::string>& args, const std::string& folder,
            const std::string& input, const std::string& logFile, float timeLimit);

signals:
    void processDialogFinished();

public slots:
    void terminateProcess();
    void displayOutput();
    void processFinished();
    void onButtonBoxClicked(QAbstractButton* button);
    void processError(QProcess::ProcessError error);

private:
    QTextEdit* textEdit = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QProcess* proc = nullptr;
    QString programName;
    QByteArray transcript;
    bool killed = false;
    bool timedOut = false;
    bool asking = false;
};

}  // namespace zarn::gui
