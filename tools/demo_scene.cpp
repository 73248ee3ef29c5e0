#include "tools/demo_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

namespace zoetra::demo {

namespace {

constexpr double RADIANS_PER_TURN = 2 * std::numbers::pi;

// Pens of the palette part: a colour cycle for the plasma, then the ball's
// shades from dark to the highlight.
constexpr int PLASMA_PENS = 24;
constexpr int BALL_FIRST_PEN = PLASMA_PENS;
constexpr std::array<std::uint16_t, DEMO_PALETTE_COLOURS - PLASMA_PENS> BALL_SHADES {
    0x200, 0x410, 0x720, 0x930, 0xB50, 0xD72, 0xEA6, 0xFDB,
};

constexpr double BALL_RADIUS = 22;
constexpr double BALL_FLOOR = DEMO_HEIGHT - BALL_RADIUS - 4;
constexpr double BALL_BOUNCE_HEIGHT = 90;
constexpr int BALL_BOUNCE_CHUNKS = 30;
constexpr double BALL_SPEED = 3; // pixels a chunk

int to4Bits(double unit) { return static_cast<int>(std::lround(std::clamp(unit, 0.0, 1.0) * 15)); }

// Entry i of a smooth hue cycle: neighbours differ a little, and the last
// leads back to the first, so rotating the cycle shows no seam.
std::uint16_t cycleColour(int i)
{
    const double hue = static_cast<double>(i) / PLASMA_PENS;
    const int red = to4Bits(0.5 + 0.5 * std::cos(RADIANS_PER_TURN * hue));
    const int green = to4Bits(0.5 + 0.5 * std::cos(RADIANS_PER_TURN * (hue - 1.0 / 3)));
    const int blue = to4Bits(0.5 + 0.5 * std::cos(RADIANS_PER_TURN * (hue - 2.0 / 3)));
    return static_cast<std::uint16_t>(red << 8 | green << 4 | blue);
}

// Where something ends up that has moved distance from low, bouncing between
// low and high.
double pingPong(double distance, double low, double high)
{
    const double span = high - low;
    const double phase = std::fmod(distance, 2 * span);
    return low + (phase < span ? phase : 2 * span - phase);
}

// The ball's shade at (x, y), lit from the upper left, or -1 outside it.
int ballShade(double x, double y, double centreX, double centreY)
{
    const double dx = (x - centreX) / BALL_RADIUS;
    const double dy = (y - centreY) / BALL_RADIUS;
    const double outside = dx * dx + dy * dy;
    if (outside >= 1)
        return -1;
    const double dz = std::sqrt(1 - outside);
    const double light = std::max(0.0, -0.48 * dx - 0.56 * dy + 0.67 * dz);
    const int shades = static_cast<int>(BALL_SHADES.size());
    return std::min(shades - 1, static_cast<int>((0.12 + 0.88 * light) * shades));
}

std::uint8_t component(double value)
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

struct Note {
    int midiNote;
    int eighths;
};

double frequencyOf(int midiNote) { return 440 * std::exp2((midiNote - 69) / 12.0); }

// The opening phrase of the Ode to Joy, four bars of four beats over a bass
// of whole notes. The demo lasts exactly these sixteen beats, so playback
// that starts over stays in time.
constexpr int TUNE_EIGHTHS = 32;
constexpr int NOTE_G2 = 43, NOTE_C3 = 48, NOTE_C5 = 72, NOTE_D5 = 74, NOTE_E5 = 76, NOTE_F5 = 77, NOTE_G5 = 79;

constexpr std::array<Note, 15> TUNE_MELODY { {
    { NOTE_E5, 2 }, { NOTE_E5, 2 }, { NOTE_F5, 2 }, { NOTE_G5, 2 },
    { NOTE_G5, 2 }, { NOTE_F5, 2 }, { NOTE_E5, 2 }, { NOTE_D5, 2 },
    { NOTE_C5, 2 }, { NOTE_C5, 2 }, { NOTE_D5, 2 }, { NOTE_E5, 2 },
    { NOTE_E5, 3 }, { NOTE_D5, 1 }, { NOTE_D5, 4 },
} };

constexpr std::array<Note, 4> TUNE_BASS { { { NOTE_C3, 8 }, { NOTE_G2, 8 }, { NOTE_C3, 8 }, { NOTE_G2, 8 } } };

constexpr int eighthsOf(std::span<const Note> notes)
{
    int eighths = 0;
    for (const Note& note : notes)
        eighths += note.eighths;
    return eighths;
}

static_assert(eighthsOf(TUNE_MELODY) == TUNE_EIGHTHS && eighthsOf(TUNE_BASS) == TUNE_EIGHTHS);

struct Voice {
    double amplitude;
    double attackSeconds;
    double decaySeconds; // time constant of the fall towards the sustain level
    double sustain;
    double releaseSeconds;
};

// Adds one voice to mix. The phase runs on across notes and chunks, and every
// note fades in from and out to silence, so nothing clicks.
void addVoice(std::vector<double>& mix, std::span<const Note> notes, const Voice& voice)
{
    double phase = 0;
    int eighth = 0;
    for (const Note& note : notes) {
        const long start = static_cast<long>(eighth) * DEMO_TUNE_SAMPLES / TUNE_EIGHTHS;
        eighth += note.eighths;
        const long end = static_cast<long>(eighth) * DEMO_TUNE_SAMPLES / TUNE_EIGHTHS;
        const double step = RADIANS_PER_TURN * frequencyOf(note.midiNote) / DEMO_SAMPLE_RATE;
        const double length = static_cast<double>(end - start) / DEMO_SAMPLE_RATE;
        for (long i = start; i < end; ++i) {
            const double time = static_cast<double>(i - start) / DEMO_SAMPLE_RATE;
            const double attack = std::min(1.0, time / voice.attackSeconds);
            const double release = std::clamp((length - time) / voice.releaseSeconds, 0.0, 1.0);
            const double decay = voice.sustain + (1 - voice.sustain) * std::exp(-time / voice.decaySeconds);
            // A little of the second and third harmonic makes the sine less dull.
            const double wave = std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase);
            mix[static_cast<std::size_t>(i)] += voice.amplitude * attack * release * decay * wave;
            phase = std::fmod(phase + step, RADIANS_PER_TURN);
        }
    }
}

} // namespace

PalettePicture palettePicture(int chunk)
{
    PalettePicture picture;
    picture.palette.resize(DEMO_PALETTE_COLOURS);
    // The plasma's colours rotate one step a chunk.
    for (int pen = 0; pen < PLASMA_PENS; ++pen)
        picture.palette[pen] = cycleColour((pen + chunk) % PLASMA_PENS);
    std::copy(BALL_SHADES.begin(), BALL_SHADES.end(), picture.palette.begin() + BALL_FIRST_PEN);

    const double t = chunk;
    const double ballX = pingPong(BALL_SPEED * t, BALL_RADIUS, DEMO_WIDTH - BALL_RADIUS);
    // Height falls off as a parabola from each touch of the floor, as under
    // gravity.
    const double bounce = static_cast<double>(chunk % BALL_BOUNCE_CHUNKS) / BALL_BOUNCE_CHUNKS * 2 - 1;
    const double ballY = BALL_FLOOR - BALL_BOUNCE_HEIGHT * (1 - bounce * bounce);
    const double swirlX = DEMO_WIDTH / 2.0 + 60 * std::sin(t / 13);
    const double swirlY = DEMO_HEIGHT / 2.0 + 40 * std::cos(t / 17);

    picture.pens.resize(static_cast<std::size_t>(DEMO_WIDTH) * DEMO_HEIGHT);
    for (int y = 0; y < DEMO_HEIGHT; ++y) {
        for (int x = 0; x < DEMO_WIDTH; ++x) {
            std::uint8_t& pen = picture.pens[static_cast<std::size_t>(y) * DEMO_WIDTH + x];
            if (const int shade = ballShade(x, y, ballX, ballY); shade >= 0) {
                pen = static_cast<std::uint8_t>(BALL_FIRST_PEN + shade);
                continue;
            }
            const double field = std::sin(x / 19.0 + t / 7) + std::sin(y / 13.0 - t / 9)
                + std::sin((x + y) / 27.0 + t / 11) + std::sin(std::hypot(x - swirlX, y - swirlY) / 11);
            // Twice round the colour cycle over the field's range of -4 to 4.
            const int step = static_cast<int>(std::floor((field + 4) * PLASMA_PENS / 4));
            pen = static_cast<std::uint8_t>(((step % PLASMA_PENS) + PLASMA_PENS) % PLASMA_PENS);
        }
    }
    return picture;
}

std::vector<std::uint32_t> wantedHam8Picture(int chunk)
{
    const double t = chunk - DEMO_PALETTE_CHUNKS;
    const double glowX = DEMO_WIDTH / 2.0 + 80 * std::sin(t / 9);
    const double glowY = DEMO_HEIGHT / 2.0 + 50 * std::sin(t / 7);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(DEMO_WIDTH) * DEMO_HEIGHT);
    for (int y = 0; y < DEMO_HEIGHT; ++y) {
        for (int x = 0; x < DEMO_WIDTH; ++x) {
            const double glow = std::hypot(x - glowX, y - glowY);
            const double red = 128 + 63 * std::sin(x / 23.0 + t * 0.11) + 63 * std::sin(y / 17.0 + t * 0.07);
            const double green
                = 128 + 63 * std::sin((x + y) / 29.0 - t * 0.09) + 63 * std::sin(glow / 19.0 - t * 0.13);
            const double blue
                = 128 + 63 * std::sin((x - y) / 31.0 + t * 0.05) + 63 * std::cos(x / 37.0 - y / 23.0 + t * 0.08);
            pixels[static_cast<std::size_t>(y) * DEMO_WIDTH + x] = std::uint32_t { component(red) } << 16
                | std::uint32_t { component(green) } << 8 | component(blue);
        }
    }
    return pixels;
}

std::vector<std::int8_t> tune()
{
    std::vector<double> mix(DEMO_TUNE_SAMPLES, 0.0);
    addVoice(mix, TUNE_MELODY, Voice { 38, 0.01, 0.15, 0.55, 0.04 });
    addVoice(mix, TUNE_BASS, Voice { 20, 0.02, 0.4, 0.6, 0.08 });
    std::vector<std::int8_t> samples(mix.size());
    std::transform(mix.begin(), mix.end(), samples.begin(), [](double value) {
        return static_cast<std::int8_t>(std::lround(std::clamp(value, -127.0, 127.0)));
    });
    return samples;
}

} // namespace zoetra::demo
