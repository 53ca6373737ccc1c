// Entry of the front-end tests: a widget application with its settings and
// data folders in a temporary home, so that tests never touch the user's.
#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

#include "driver/engine_driver.h"
#include "gui_test_support.h"
#include "shell/main_window.h"

namespace zarn::testing {

namespace {
QString& home() {
    static QString path;
    return path;
}
}  // namespace

void clearSettings() {
    QSettings s;
    s.clear();
    s.sync();
}

ModalAnswerer::ModalAnswerer(QMessageBox::StandardButton b) : button(b) {
    QObject::connect(&timer, &QTimer::timeout, [this] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            texts.append(box->text());
            titles.append(box->windowTitle());
            QAbstractButton* b = box->button(button);
            if (!b) b = box->defaultButton();
            if (!b && !box->buttons().isEmpty()) b = box->buttons().first();
            if (b) b->click();
        } else if (auto* d = qobject_cast<QDialog*>(w)) {
            ++dialogsRejected;
            d->reject();
        }
    });
    timer.start(20);
}

ModalAnswerer::~ModalAnswerer() { timer.stop(); }

void startEngineWithWindow() {
    static bool started = false;
    if (started) return;
    started = true;
    run_options options;
    options.reserved_real = -1.0f;
    gui::MainWindow temporary;  // installs the bridge for the start line
    ASSERT_EQ(engine_batch_entry(options, "", "", ZARN_SUPPORT_DIR "/"), 0);
}

std::filesystem::path freshFolder(const std::string& name) {
    const std::filesystem::path p = std::filesystem::path(home().toStdString()) / name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

std::filesystem::path screenshotFolder() {
    const std::filesystem::path p = std::filesystem::path(ZARN_BINARY_DIR) / "gui-screenshots";
    std::filesystem::create_directories(p);
    return p;
}

}  // namespace zarn::testing

namespace {
// A slot that connectSlotsByName cannot match, or a connection made by name
// that fails, is a wiring fault: the run fails with the toolkit's warning.
bool wiringFault = false;
QtMessageHandler previousHandler = nullptr;

void watchWiring(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QStringLiteral("No matching signal")) || message.startsWith(QStringLiteral("QObject::connect")))
        wiringFault = true;
    if (previousHandler) previousHandler(type, context, message);
}
}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir;
    zarn::testing::home() = dir.path();
    const QByteArray path = dir.path().toUtf8();
    qputenv("XDG_CONFIG_HOME", path + "/config");
    qputenv("XDG_DATA_HOME", path + "/data");
    qputenv("HOME", path);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zarn"));
    QApplication::setOrganizationName(QStringLiteral("QV"));
    QApplication::setApplicationVersion(QStringLiteral(ZARN_VERSION));
    previousHandler = qInstallMessageHandler(watchWiring);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    if (wiringFault) {
        std::fputs("A toolkit connection failed (see the warnings above)\n", stderr);
        return 1;
    }
    return status;
}
