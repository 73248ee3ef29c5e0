// The settings' file under the desktop's conventions, and the one-time
// copy of what earlier versions kept under another name.
#include "gui/settings_window.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSettings>

#include "gui/main_window.h"
#include "gui/shell_app.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

// Points the user's settings at a folder of its own while it lives, as a
// private XDG_CONFIG_HOME would, and back at the one before afterwards.
class ConfigHome {
public:
    ConfigHome() : before_(QFileInfo(QFileInfo(programSettings().fileName()).path()).path()) { point(home()); }
    ~ConfigHome() { point(before_); }
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;

    [[nodiscard]] QString home() const { return QString::fromStdString(dir_.path().string()); }
    // The file earlier versions kept, as they wrote it.
    [[nodiscard]] QSettings oldFile() const
    {
        return QSettings(home() + QStringLiteral("/ZOETRA/ZOETRA.conf"), QSettings::IniFormat);
    }

private:
    static void point(const QString& folder)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    }

    testing::TempDir dir_;
    QString before_;
};

const QByteArray GEOMETRY("\x01\xd9\xd0\xcb\x00\x03\x00\x00\xff\x7f", 10);

void writeOldSettings(QSettings old, int volume)
{
    old.setValue(SETTINGS_VOLUME_KEY, volume);
    old.setValue(SETTINGS_MUTE_KEY, true);
    old.setValue(SETTINGS_COLOURS_KEY, QStringLiteral("dark"));
    old.setValue(QStringLiteral("Window574D4149/geometry"), GEOMETRY);
}

TEST(SettingsFile, IsNamedAfterTheProgramInTheConfigurationFolder)
{
    const ConfigHome config;
    EXPECT_EQ(programSettings().fileName(), config.home() + QStringLiteral("/zoetra/zoetra.conf"));
    EXPECT_EQ(windowGeometryKey(), QStringLiteral("window/geometry"));
}

TEST(SettingsFile, OldSettingsAreTakenOverOnceWithTheWindowUnderItsNewGroup)
{
    const ConfigHome config;
    writeOldSettings(config.oldFile(), 40);

    EXPECT_TRUE(takeOverOldSettings());
    EXPECT_TRUE(QFileInfo::exists(programSettings().fileName()));
    {
        const QSettings settings = programSettings();
        EXPECT_EQ(settings.value(SETTINGS_VOLUME_KEY).toInt(), 40);
        EXPECT_TRUE(settings.value(SETTINGS_MUTE_KEY).toBool());
        EXPECT_EQ(settings.value(SETTINGS_COLOURS_KEY).toString(), QStringLiteral("dark"));
        EXPECT_EQ(settings.value(windowGeometryKey()).toByteArray(), GEOMETRY);
        EXPECT_EQ(settings.allKeys().size(), 4);
    }
    EXPECT_EQ(config.oldFile().value(SETTINGS_VOLUME_KEY).toInt(), 40) << "the old file stays";

    // The next start finds the new file and leaves it, whatever the old one says now.
    writeOldSettings(config.oldFile(), 10);
    EXPECT_FALSE(takeOverOldSettings());
    EXPECT_EQ(programSettings().value(SETTINGS_VOLUME_KEY).toInt(), 40);
}

TEST(SettingsFile, PresentSettingsAreNotOverwritten)
{
    const ConfigHome config;
    programSettings().setValue(SETTINGS_VOLUME_KEY, 70);
    writeOldSettings(config.oldFile(), 40);

    EXPECT_FALSE(takeOverOldSettings());
    const QSettings settings = programSettings();
    EXPECT_EQ(settings.value(SETTINGS_VOLUME_KEY).toInt(), 70);
    EXPECT_EQ(settings.allKeys(), QStringList { QString::fromLatin1(SETTINGS_VOLUME_KEY) });
}

TEST(SettingsFile, NoOldFileMakesNoNewOne)
{
    const ConfigHome config;
    EXPECT_FALSE(takeOverOldSettings());
    EXPECT_FALSE(QFileInfo::exists(programSettings().fileName()));
}

} // namespace
} // namespace zoetra
