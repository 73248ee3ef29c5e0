// The widget tests' main: a QApplication on Qt's offscreen platform unless the
// environment asks for another, since the test list is also read at build
// time where there is no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Files without sound never open an audio device; these keep one that
    // does from looking for a sound card.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Qt wants a private runtime folder and would make one in /tmp itself.
    std::string runtimeDir = "/tmp/zoetra-gui-tests-XXXXXX";
    const bool ownRuntimeDir = !std::getenv("XDG_RUNTIME_DIR") && mkdtemp(runtimeDir.data());
    if (ownRuntimeDir)
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    // Remembered settings go to a test folder, not the user's, and one of
    // this process's own: tests run side by side and change them.
    QStandardPaths::setTestModeEnabled(true);
    std::string settingsDir = "/tmp/zoetra-gui-settings-XXXXXX";
    const bool ownSettingsDir = mkdtemp(settingsDir.data()) != nullptr;
    if (ownSettingsDir)
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settingsDir));
    int result;
    {
        QApplication application(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (ownRuntimeDir)
        std::filesystem::remove_all(runtimeDir);
    if (ownSettingsDir)
        std::filesystem::remove_all(settingsDir);
    return result;
}
