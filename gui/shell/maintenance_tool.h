// The update check: asks the installer's maintenance tool whether a newer
// version exists and, when the user agrees, starts its updater. The tool's
// path is the setting "maintenance_tool" (empty: no check is offered).
#pragma once

#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

namespace zarn::gui {

class MaintenanceTool : public QObject {
    Q_OBJECT
public:
    enum ProcessState { Idle = 0, Running };
    Q_ENUM(ProcessState)
    enum StartMode { CheckUpdates = 0, StartUpdater };
    Q_ENUM(StartMode)

    explicit MaintenanceTool(QObject* parent = nullptr);
    /// The tool's path from the settings (empty when none is set).
    static QString toolPath();
    bool hasUpdate() const { return updateFound; }
    QString updateDetails() const { return details; }
    QString newVersion() const { return version; }
    ProcessState state() const { return processState; }
    /// The user answered Yes to the download of the update found.
    bool updateAccepted() const { return accepted; }

signals:
    void stateChanged(zarn::gui::MaintenanceTool::ProcessState state);
    void hasUpdateChanged(bool hasUpdate);
    void updateDetailsChanged(const QString& updateDetails);

public slots:
    void checkUpdate();
    /// Check mode runs the tool with "check-updates" and reads its answer;
    /// updater mode starts it detached with "--start-updater" (false, after
    /// a message, when it cannot be started).
    bool startMaintenanceTool(zarn::gui::MaintenanceTool::StartMode mode = StartUpdater);
    void setHasUpdate(bool on);
    void setUpdateDetails(const QString& text);
    void processStarted();
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void processError(QProcess::ProcessError error);

private:
    void showUpdateMessage();
    void reportFailure(const QString& text);
    void setState(ProcessState s);

    ProcessState processState = Idle;
    bool updateFound = false;
    QString details;
    QProcess process;
    QString version;
    bool accepted = false;
    QRegularExpression versionPattern{QStringLiteral("version=\"([^\"]+)\"")};
};

}  // namespace zarn::gui
