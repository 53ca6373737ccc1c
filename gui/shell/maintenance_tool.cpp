#include "shell/maintenance_tool.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaEnum>
#include <QSettings>

namespace zarn::gui {

MaintenanceTool::MaintenanceTool(QObject* parent) : QObject(parent) {
    connect(&process, &QProcess::started, this, &MaintenanceTool::processStarted);
    connect(&process, &QProcess::finished, this, &MaintenanceTool::processFinished);
    connect(&process, &QProcess::errorOccurred, this, &MaintenanceTool::processError);
}

QString MaintenanceTool::toolPath() { return QSettings().value(QStringLiteral("maintenance_tool")).toString(); }

void MaintenanceTool::checkUpdate() { startMaintenanceTool(CheckUpdates); }

bool MaintenanceTool::startMaintenanceTool(StartMode mode) {
    const QString tool = toolPath();
    qDebug().noquote() << "PATH: " + tool;
    if (tool.isEmpty()) {
        reportFailure(tr("No maintenance tool is set (setting \"maintenance_tool\")."));
        if (mode == CheckUpdates) emit stateChanged(Idle);  // the check ended before it began
        return false;
    }
    if (mode == StartUpdater) {
        if (QProcess::startDetached(tool, {QStringLiteral("--start-updater")})) return true;
        reportFailure(tr("The maintenance tool %1 cannot be started.").arg(tool));
        return false;
    }
    if (process.state() != QProcess::NotRunning) {
        qDebug() << "Already started.";
        return false;
    }
    setUpdateDetails(QString());
    setHasUpdate(false);
    accepted = false;
    process.start(tool, {QStringLiteral("check-updates")}, QIODevice::ReadWrite);
    return true;
}

void MaintenanceTool::setHasUpdate(bool on) {
    if (updateFound == on) return;
    updateFound = on;
    emit hasUpdateChanged(on);
}

void MaintenanceTool::setUpdateDetails(const QString& text) {
    if (details.isEmpty() && text.isEmpty()) return;
    if (details == text) return;
    details = text;
    emit updateDetailsChanged(text);
}

void MaintenanceTool::processStarted() { setState(Running); }

void MaintenanceTool::processFinished(int exitCode, QProcess::ExitStatus exitStatus) {
    qDebug().noquote() << QStringLiteral("exitCode=%1, exitStatus=%2")
                              .arg(exitCode)
                              .arg(QString::fromLatin1(QMetaEnum::fromType<QProcess::ExitStatus>().valueToKey(exitStatus)));
    if (exitStatus == QProcess::CrashExit) {
        reportFailure(tr("The maintenance tool stopped before it answered."));
    } else if (exitCode == 0) {
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        qDebug().noquote() << "out>" + out;
        if (out.isEmpty() || out.contains(QStringLiteral("no updates available")) ||
            out.contains(QStringLiteral("Warning:"))) {
            qDebug() << "No updates available.";
            showUpdateMessage();
        } else {
            // Only a version read inside the update block counts as an update.
            QString found;
            bool inside = false;
            for (const QString& line : out.split(QLatin1Char('\n'))) {
                if (line.startsWith(QStringLiteral("<updates>"))) {
                    inside = true;
                    continue;
                }
                if (line.startsWith(QStringLiteral("</updates>"))) break;
                if (!inside) continue;
                const QRegularExpressionMatch m = versionPattern.match(line);
                if (m.hasMatch()) found = m.captured(1);
                qDebug().noquote() << "line: " + line << (m.hasMatch() ? "Version extracted:" + found : "No match found.");
            }
            if (found.isEmpty()) {
                reportFailure(tr("The maintenance tool's answer names no new version:\n%1").arg(out.left(400)));
            } else {
                version = found;
                setUpdateDetails(out);
                setHasUpdate(true);
                showUpdateMessage();
            }
        }
    } else {
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        qDebug().noquote() << "err>" + err;
        reportFailure(QStringLiteral("An error occurred while checking for a software update"));
    }
    setState(Idle);
}

void MaintenanceTool::processError(QProcess::ProcessError error) {
    qDebug().noquote() << QString::fromLatin1(QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error));
    // A finished process reports its own ending; every other error (the tool
    // missing or not startable) ends the check here, and the user hears of it.
    if (error != QProcess::FailedToStart) return;
    reportFailure(tr("The maintenance tool %1 cannot be run: %2").arg(toolPath(), process.errorString()));
    processState = Idle;
    emit stateChanged(Idle);  // the check ended before it began
}

void MaintenanceTool::reportFailure(const QString& text) {
    QMessageBox::warning(nullptr, QStringLiteral("Check for Update"), text, QMessageBox::Ok);
}

void MaintenanceTool::setState(ProcessState s) {
    if (processState == s) return;
    processState = s;
    emit stateChanged(s);
}

void MaintenanceTool::showUpdateMessage() {
    QMessageBox box;
    box.setTextFormat(Qt::RichText);
    box.setIcon(QMessageBox::Information);
    const QString app = QCoreApplication::applicationName();
    if (updateFound) {
        box.setText(QStringLiteral("<h3>") + tr("Version %1 of %2 has been released!").arg(version, app) +
                    QStringLiteral("</h3>"));
        box.setInformativeText(tr("Would you like to download the update now?"));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        accepted = box.exec() == QMessageBox::Yes;
    } else {
        box.setText(QStringLiteral("<h3>") + tr("Congratulations! You are running the latest version of %1").arg(app) +
                    QStringLiteral("</h3>"));
        box.setInformativeText(tr("No updates are available for the moment"));
        box.setStandardButtons(QMessageBox::Close);
        box.exec();
    }
}

}  // namespace zarn::gui
