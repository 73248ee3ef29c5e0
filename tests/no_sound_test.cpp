// Playing without a sound output: what the player reports of the output, and
// what the window says then, on Qt's offscreen platform with a driver that
// cannot open.
#include <gtest/gtest.h>

#include <QSettings>

#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "gui/controls.h"
#include "gui/main_window.h"
#include "gui/settings_window.h"
#include "gui/shell_app.h"
#include "gui/video_area.h"
#include "player/player.h"
#include "tests/gui_test_support.h"
#include "tests/qt_print.h"
#include "tests/support/audio_stream.h"
#include "tests/support/counting_host.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "texts/actions.h"
#include "texts/description.h"

namespace zoetra {
namespace {

using namespace std::chrono_literals;
using testing::runEventsUntil;

// Chunks of 40 ms with sound, or the same pictures without.
std::string writeFile(testing::TempDir& dir, bool sound)
{
    std::vector<testing::ChunkPlan> chunks = testing::audioFixtureChunks(10, 441, false);
    if (!sound) {
        for (testing::ChunkPlan& chunk : chunks)
            chunk.audio.clear();
    }
    const std::string path = dir.file(sound ? "sound.cdxl" : "silent.cdxl");
    EXPECT_TRUE(testing::writeBytes(path, testing::serializeFile(chunks)));
    return path;
}

// A host whose audio output is SDL's (the tests' dummy driver) or none, and
// that keeps what the player says of it.
class SoundHost final : public testing::CountingHost {
public:
    explicit SoundHost(bool haveOutput) : haveOutput_(haveOutput) {}

    std::unique_ptr<Device> openAudio(std::uint32_t sampleRate, std::size_t maxRequests) override
    {
        ++opens;
        return haveOutput_ ? PlayerHost::openAudio(sampleRate, maxRequests) : nullptr;
    }
    void reportSoundOutput(bool opened) override
    {
        std::lock_guard lock(mutex_);
        reports_.push_back(opened);
    }
    [[nodiscard]] std::vector<bool> reports()
    {
        std::lock_guard lock(mutex_);
        return reports_;
    }

    std::atomic<int> opens { 0 };

private:
    const bool haveOutput_;
    std::mutex mutex_;
    std::vector<bool> reports_;
};

// Once a start, whatever restarts and seeks follow; and the file plays on.
TEST(PlayerSoundOutput, IsReportedOnceAStartOfAFileWithSound)
{
    struct Case {
        const char* name;
        bool sound;
        bool haveOutput;
        std::vector<bool> reports;
    } cases[] = {
        { "sound without an output", true, false, { false } },
        { "sound with an output", true, true, { true } },
        { "a file without sound asks for no output", false, false, {} },
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundHost host(c.haveOutput);
        VideoAreaData data;
        data.host = &host;
        ASSERT_TRUE(attachAnimation(data, openAnimation(writeFile(dir, c.sound))));
        ASSERT_TRUE(startPlayer(data));
        // The report comes before the first publication.
        EXPECT_TRUE(host.waitForRedraws(3, 10s));
        sendPlayerCommand(data, { PLAYCMD_RESTART, 0 });
        sendPlayerCommand(data, { PLAYCMD_SEEK, 5 });
        EXPECT_TRUE(host.waitForRedraws(host.redraws() + 12, 10s)) << "plays on, round the loop";
        stopPlayer(data);
        EXPECT_EQ(host.reports(), c.reports);
        EXPECT_EQ(host.opens.load(), c.sound ? 1 : 0);
    }
}

class NoSoundWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearVolume();
        window = std::make_unique<MainWindow>(nullptr, errors);
        window->setMessageTime(1000);
        window->show();
    }

    void TearDown() override
    {
        window.reset();
        clearVolume();
    }

    static void clearVolume()
    {
        QSettings settings = programSettings();
        settings.remove(SETTINGS_VOLUME_KEY);
        settings.remove(SETTINGS_MUTE_KEY);
    }

    // Plays the file until the window has shown it go on from its first
    // chunk: what its player reported before has reached the window by then.
    void play(const std::string& path)
    {
        int moves = 0;
        const QMetaObject::Connection counting
            = QObject::connect(window->videoArea(), &VideoArea::positionChanged, [&moves] { ++moves; });
        window->shell()->openFiles({ path });
        const bool moved = runEventsUntil([&] { return moves >= 2; });
        QObject::disconnect(counting);
        ASSERT_TRUE(moved);
    }

    testing::TempDir dir;
    std::ostringstream errors;
    std::unique_ptr<MainWindow> window;
};

TEST_F(NoSoundWindowTest, TheWindowSaysSoOnceAndTheVolumeLineSaysNoSound)
{
    const std::string sound = writeFile(dir, true);
    const std::string silent = writeFile(dir, false);
    const QString noOutput = QStringLiteral("No sound output: playing without sound");
    TextLine& info = *window->infoText();
    QLabel& volume = *window->volumeText();
    {
        testing::ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
        ASSERT_NO_FATAL_FAILURE(play(sound));
        const QString description
            = QString::fromStdString(describeAnimation(*window->videoArea()->data().animation, nullptr));
        EXPECT_TRUE(runEventsUntil([&] { return info.text() == noOutput; }));
        EXPECT_EQ(volume.text(), QStringLiteral("No sound"));
        EXPECT_FALSE(window->shell()->soundOutput());
        // The message gives way to the description of the file.
        EXPECT_TRUE(runEventsUntil([&] { return info.text() == description; })) << info.text().toStdString();

        // The volume still changes, for when there is an output.
        window->shell()->dispatch(MM_ShellApp_MenuAction, MENU_VOLUME_DOWN);
        EXPECT_EQ(window->shell()->volume(), 95);
        EXPECT_EQ(volume.text(), QStringLiteral("No sound"));

        // The next file, and the same one again, say nothing more.
        ASSERT_NO_FATAL_FAILURE(play(silent));
        ASSERT_NO_FATAL_FAILURE(play(sound));
        EXPECT_NE(info.text(), noOutput);
        EXPECT_EQ(volume.text(), QStringLiteral("No sound"));
    }
    // With an output again the volume line is the volume's.
    ASSERT_NO_FATAL_FAILURE(play(sound));
    EXPECT_TRUE(runEventsUntil([&] { return window->shell()->soundOutput(); }));
    EXPECT_EQ(volume.text(), QStringLiteral("Volume 95 %"));
}

} // namespace
} // namespace zoetra
