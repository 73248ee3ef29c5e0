// The two halves of the end-to-end sound test, run by pipewire_test.sh around
// a sound server that it starts itself:
//   play_capture play          plays a mono fixture through the real player
//                              and SDL's default output, then stops
//   play_capture check FILE    compares FILE, unsigned 8-bit stereo as a
//                              PulseAudio monitor records it, with the
//                              stream that was played
// Exit status 0 when the step worked, 1 with a message when not.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/audio/audio_device.h"
#include "tests/support/audio_stream.h"
#include "tests/support/counting_host.h"
#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using namespace std::chrono_literals;

constexpr int E2E_CHUNKS = 10;
constexpr int E2E_FRAMES = 441;
constexpr int E2E_PASSES = 2;
// Frames published past the two passes before the stop: the server holds
// audio of its own after the player's output has taken it, and the stop
// must not cut off the end of the second pass.
constexpr int E2E_MARGIN_CHUNKS = 5;

std::vector<testing::ChunkPlan> fixture()
{
    return testing::audioFixtureChunks(E2E_CHUNKS, E2E_FRAMES, false);
}

// The real audio output, kept in view so that a failure to open it, or a
// switch to the silent clock, is reported instead of being played as
// silence.
class E2eHost : public testing::CountingHost {
public:
    std::unique_ptr<Device> openAudio(std::uint32_t sampleRate, std::size_t maxRequests) override
    {
        std::unique_ptr<AudioDevice> device = AudioDevice::open(sampleRate, maxRequests, &why_);
        device_.store(device.get(), std::memory_order_release);
        opened_.store(true, std::memory_order_release);
        return device;
    }

    // What went wrong with the output, or empty. While the player runs.
    [[nodiscard]] std::string outputProblem() const
    {
        if (!opened_.load(std::memory_order_acquire))
            return "the player never opened the audio output";
        const AudioDevice* device = device_.load(std::memory_order_acquire);
        if (!device)
            return "the audio output did not open: " + why_;
        if (device->onSilentClock())
            return "the audio output went away during playback";
        return {};
    }

private:
    std::atomic<bool> opened_ { false };
    std::atomic<AudioDevice*> device_ { nullptr };
    std::string why_;
};

int play()
{
    testing::TempDir dir;
    const std::string path = dir.file("e2e.cdxl");
    if (!testing::writeBytes(path, testing::serializeFile(fixture()))) {
        std::fprintf(stderr, "play_capture: cannot write %s\n", path.c_str());
        return 1;
    }
    E2eHost host;
    VideoAreaData data;
    data.host = &host;
    if (!attachAnimation(data, openAnimation(path))) {
        std::fprintf(stderr, "play_capture: cannot open the fixture\n");
        return 1;
    }
    if (!startPlayer(data)) {
        std::fprintf(stderr, "play_capture: cannot start the player\n");
        stopPlayer(data);
        return 1;
    }
    // Frame k is published once frame k - 1 has been heard to its end.
    const int redraws = E2E_PASSES * E2E_CHUNKS + 1 + E2E_MARGIN_CHUNKS;
    const bool played = host.waitForRedraws(redraws, 20s);
    const std::string problem = host.outputProblem();
    stopPlayer(data);
    if (!problem.empty()) {
        std::fprintf(stderr, "play_capture: %s\n", problem.c_str());
        return 1;
    }
    if (!played) {
        std::fprintf(stderr, "play_capture: fewer than %d frames published within 20 s\n", redraws);
        return 1;
    }
    std::printf("play_capture: played %d chunks\n", redraws);
    return 0;
}

int check(const char* capturePath)
{
    std::ifstream file(capturePath, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "play_capture: cannot read %s\n", capturePath);
        return 1;
    }
    // The monitor records unsigned bytes: the sign bit flipped.
    std::vector<std::int8_t> captured;
    for (auto at = std::istreambuf_iterator<char>(file); at != std::istreambuf_iterator<char>(); ++at)
        captured.push_back(static_cast<std::int8_t>(static_cast<std::uint8_t>(*at) ^ 0x80));
    const std::vector<std::int8_t> stream = testing::playedStream(fixture());
    const testing::CaptureScan scan = testing::scanCapture(captured, stream, E2E_PASSES * stream.size() / 2);
    std::printf("play_capture: %s\n", testing::describeScan(scan).c_str());
    if (!scan.complete()) {
        std::fprintf(stderr, "play_capture: the output is not the stream played, bit for bit and without a gap\n");
        return 1;
    }
    return 0;
}

} // namespace
} // namespace zoetra

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "play" && argc == 2)
        return zoetra::play();
    if (mode == "check" && argc == 3)
        return zoetra::check(argv[2]);
    std::fprintf(stderr, "usage: play_capture play | play_capture check CAPTURE\n");
    return 2;
}
