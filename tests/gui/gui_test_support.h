// Support for the front-end tests: a temporary settings and data home, the
// support folder, and an answerer that closes the modal boxes a test opens.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <string>

namespace zarn::testing {

/// Empties the settings file between tests.
void clearSettings();

/// Answers every modal box that opens while it lives: message boxes with
/// `button` (their texts are recorded), other dialogs by rejecting them.
class ModalAnswerer {
public:
    explicit ModalAnswerer(QMessageBox::StandardButton button = QMessageBox::Ok);
    ~ModalAnswerer();
    QStringList texts;
    QStringList titles;
    int dialogsRejected = 0;
    QMessageBox::StandardButton button;

private:
    QTimer timer;
};

/// The engine's start-up with the window, as the program does it (once per
/// process).
void startEngineWithWindow();

/// The public data sets.
inline std::filesystem::path sharedData() { return ZARN_SHARED_DATA; }
/// A fresh folder under the test home.
std::filesystem::path freshFolder(const std::string& name);
/// Where screenshots go (build/gui-screenshots).
std::filesystem::path screenshotFolder();

}  // namespace zarn::testing
