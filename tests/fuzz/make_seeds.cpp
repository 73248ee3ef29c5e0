// Writes the seed corpus of the fuzz targets into OUT/<target>/: files of
// every colour mode with and without audio, the usual kinds of damage and
// the uses of header bytes 24-31 for fuzz_file and fuzz_export (which also
// gets files of several picture sizes and sound layouts), picture blobs for
// fuzz_decode, the shipped catalogues with some small catalogue texts for
// fuzz_catalog, and files behind a thumbnail size for fuzz_thumbnail.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anim/animation.h"
#include "decode/colour.h"
#include "decode/planar.h"
#include "tests/fuzz/decode_input.h"
#include "tests/fuzz/thumbnail_input.h"
#include "tests/support/cdxl_writer.h"

namespace {

using namespace zoetra;
using testing::ChunkPlan;

std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + seed * 11);
    return bytes;
}

std::vector<std::uint16_t> palette(std::size_t entries)
{
    std::vector<std::uint16_t> words(entries);
    for (std::size_t i = 0; i < entries; ++i)
        words[i] = static_cast<std::uint16_t>((i * 0x135) & 0xFFF);
    return words;
}

enum class Audio { None, Mono, Stereo };

// A picture (by default 20 x 5, not a whole number of words a row) in the
// given encoding, with pens that use every plane.
ChunkPlan chunk(unsigned encoding, int planeCount, std::size_t paletteEntries, Audio audio, unsigned seed,
                int width = 20, int height = 5)
{
    std::vector<std::uint8_t> pens = pattern(static_cast<std::size_t>(width * height), seed);
    for (std::uint8_t& pen : pens)
        pen = static_cast<std::uint8_t>(pen & ((1u << planeCount) - 1));
    ChunkPlan plan = testing::paletteChunk(width, height, planeCount, palette(paletteEntries), pens);
    plan.info = static_cast<std::uint8_t>(encoding | (audio == Audio::Stereo ? INFOF_STEREO : 0));
    plan.frameNumber = seed + 1;
    if (audio != Audio::None) {
        for (std::uint8_t byte : pattern(audio == Audio::Stereo ? 64 : 32, seed))
            plan.audio.push_back(static_cast<std::int8_t>(byte));
    }
    return plan;
}

class SeedWriter {
public:
    explicit SeedWriter(std::filesystem::path dir) : dir_(std::move(dir))
    {
        std::error_code error;
        std::filesystem::create_directories(dir_, error);
    }

    void add(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        if (!testing::writeBytes((dir_ / name).string(), bytes)) {
            std::fprintf(stderr, "zoetra-fuzz-seeds: cannot write %s\n", (dir_ / name).c_str());
            ok_ = false;
        }
    }

    void add(const std::string& name, std::string_view text)
    {
        add(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    [[nodiscard]] bool ok() const { return ok_; }

private:
    std::filesystem::path dir_;
    bool ok_ = true;
};

void fileSeeds(SeedWriter& out)
{
    struct Mode {
        std::string name;
        unsigned encoding;
        int planeCount;
        std::size_t paletteEntries;
    };
    std::vector<Mode> modes;
    for (int planes = 1; planes <= 8; ++planes)
        modes.push_back({ "palette" + std::to_string(planes), ENC_PALETTE, planes, std::size_t { 1 } << planes });
    modes.push_back({ "ham6", ENC_HAM, 6, 16 });
    modes.push_back({ "ham8", ENC_HAM, 8, 64 });
    const std::pair<const char*, Audio> audios[] = { { "silent", Audio::None }, { "mono", Audio::Mono },
                                                     { "stereo", Audio::Stereo } };
    for (const Mode& mode : modes) {
        for (const auto& [audioName, audio] : audios) {
            out.add(mode.name + "-" + audioName + ".cdxl",
                    testing::serializeFile({ chunk(mode.encoding, mode.planeCount, mode.paletteEntries, audio, 0),
                                             chunk(mode.encoding, mode.planeCount, mode.paletteEntries, audio, 1) }));
        }
    }

    // Damage to the middle one of three good chunks.
    const ChunkPlan good = chunk(ENC_PALETTE, 5, 32, Audio::Mono, 0);
    const std::size_t natural = testing::serializeChunk(good).size();
    const std::size_t pictureEnd = 32 + good.palette.size() * 2 + good.planes.size();
    struct Damage {
        const char* name;
        std::function<void(ChunkPlan&)> apply;
    };
    const Damage damages[] = {
        { "chunk-size-0", [](ChunkPlan& c) { c.chunkSize = 0; } },
        { "chunk-size-16", [](ChunkPlan& c) { c.chunkSize = 16; } },
        { "chunk-size-32", [](ChunkPlan& c) { c.chunkSize = 32; } },
        { "chunk-size-huge", [](ChunkPlan& c) { c.chunkSize = 0xFFFFFFF0u; } },
        { "planes-9", [](ChunkPlan& c) { c.headerPlaneCount = 9; } },
        { "planes-31", [](ChunkPlan& c) { c.headerPlaneCount = 31; } },
        { "palette-short", [](ChunkPlan& c) { c.palette = palette(3); } },
        { "palette-size-odd", [](ChunkPlan& c) { c.paletteSize = 7; } },
        { "palette-size-huge", [](ChunkPlan& c) { c.paletteSize = 0xFFFF; } },
        { "planes-past-block", [=](ChunkPlan& c) { c.chunkSize = static_cast<std::uint32_t>(pictureEnd - 20); } },
        { "sound-past-chunk", [](ChunkPlan& c) { c.soundSize = 60000; } },
        { "sound-stereo-odd", [](ChunkPlan& c) { c.info |= INFOF_STEREO; c.audio.resize(31); } },
        { "width-0", [](ChunkPlan& c) { c.width = 0; } },
        { "height-0", [](ChunkPlan& c) { c.height = 0; } },
        { "wider", [](ChunkPlan& c) { c.width = 4000; } },
        { "encoding-unknown", [](ChunkPlan& c) { c.info = 5; } },
        { "ham-few-planes", [](ChunkPlan& c) { c.info = ENC_HAM; } },
    };
    for (const Damage& damage : damages) {
        ChunkPlan bad = good;
        damage.apply(bad);
        out.add(std::string(damage.name) + ".cdxl", testing::serializeFile({ good, bad, good }));
    }

    const std::vector<std::uint8_t> whole = testing::serializeFile({ good, good });
    const std::pair<const char*, std::size_t> cuts[] = {
        { "truncated-in-header", 10 },
        { "truncated-after-header", 32 },
        { "truncated-in-planes", natural + 40 },
        { "truncated-in-audio", 2 * natural - 5 },
    };
    for (const auto& [name, length] : cuts)
        out.add(std::string(name) + ".cdxl", std::vector<std::uint8_t>(whole.begin(), whole.begin() + length));
}

// The chunk with its palette as stored bytes (three a colour, or any count)
// and the zero bytes that a padding word tells of after the palette, the
// planes and the audio; the writer's planes carry all that follows the header.
ChunkPlan storedChunk(const ChunkPlan& base, const std::vector<std::uint8_t>& paletteBytes,
                      const std::array<std::uint8_t, 3>& padding = {})
{
    ChunkPlan plan = base;
    plan.palette.clear();
    plan.paletteSize = static_cast<std::uint16_t>(paletteBytes.size());
    plan.planes = paletteBytes;
    plan.planes.insert(plan.planes.end(), padding[0], 0);
    plan.planes.insert(plan.planes.end(), base.planes.begin(), base.planes.end());
    plan.planes.insert(plan.planes.end(), padding[1], 0);
    plan.soundSize = base.soundSize.value_or(static_cast<std::uint16_t>(base.audio.size()));
    plan.audio.insert(plan.audio.end(), padding[2], 0);
    return plan;
}

// Bytes 24-31: sample rate, frame rate, the 24-bit palette flag, padding.
ChunkPlan withSpare(ChunkPlan plan, std::uint16_t sampleRate, std::uint8_t framesPerSecond, std::uint8_t display = 0,
                    std::uint16_t padding = 0)
{
    plan.spare = { static_cast<std::uint8_t>(sampleRate >> 8), static_cast<std::uint8_t>(sampleRate),
                   framesPerSecond, display, static_cast<std::uint8_t>(padding >> 8),
                   static_cast<std::uint8_t>(padding), 0, 0 };
    return plan;
}

// Files that use header bytes 24-31 as today's converters write them, and
// the picture layouts that have no decoder. The second chunk of each keeps
// bytes 24-31 at zero: only the first chunk's rates count.
void headerSeeds(SeedWriter& out)
{
    const ChunkPlan plain = chunk(ENC_PALETTE, 5, 32, Audio::Mono, 2);
    const ChunkPlan later = chunk(ENC_PALETTE, 5, 32, Audio::Stereo, 3);
    auto add = [&](const std::string& name, const ChunkPlan& first) {
        out.add(name + ".cdxl", testing::serializeFile({ first, later }));
    };

    const std::pair<std::uint16_t, std::uint8_t> rates[] = { { 0, 0 }, { 999, 1 }, { 1000, 100 }, { 64000, 101 },
                                                             { 65535, 255 } };
    for (const auto& [sampleRate, framesPerSecond] : rates) {
        add("rate-" + std::to_string(sampleRate) + "-fps-" + std::to_string(framesPerSecond),
            withSpare(plain, sampleRate, framesPerSecond));
    }

    // Three bytes a colour; also sizes that leave part of a colour, and HAM
    // with a 24-bit base palette.
    struct Rgb24 {
        const char* name;
        unsigned encoding;
        int planeCount;
        std::size_t paletteBytes;
    } rgb24[] = {
        { "rgb24-palette1", ENC_PALETTE, 1, 12 },  { "rgb24-palette5", ENC_PALETTE, 5, 96 },
        { "rgb24-palette8", ENC_PALETTE, 8, 768 }, { "rgb24-size-95", ENC_PALETTE, 5, 95 },
        { "rgb24-size-1", ENC_PALETTE, 3, 1 },     { "rgb24-beyond-256", ENC_PALETTE, 8, 1000 },
        { "rgb24-ham6", ENC_HAM, 6, 48 },          { "rgb24-ham8", ENC_HAM, 8, 192 },
        { "rgb24-ham8-size-64", ENC_HAM, 8, 64 },
    };
    unsigned seed = 10;
    for (const Rgb24& c : rgb24) {
        const ChunkPlan base = chunk(c.encoding, c.planeCount, 0, Audio::Mono, ++seed);
        add(c.name, withSpare(storedChunk(base, pattern(c.paletteBytes, seed)), 28000, 25, DISPF_RGB24));
    }

    // Padding words: mode 0 means none whatever the nibbles say; a mode with
    // the bytes there, and one whose bytes are missing.
    struct Padding {
        const char* name;
        std::uint16_t word;
        std::array<std::uint8_t, 3> bytes;
    } paddings[] = {
        { "padding-3300", 0x3300, { 3, 3, 0 } }, { "padding-3002", 0x3002, { 0, 0, 2 } },
        { "padding-ffff", 0xFFFF, { 15, 15, 15 } }, { "padding-1f00", 0x1F00, { 15, 0, 0 } },
        { "padding-mode-0", 0x0FFF, { 0, 0, 0 } }, { "padding-missing", 0x3FFF, { 0, 0, 0 } },
    };
    for (const Padding& c : paddings)
        add(c.name, withSpare(storedChunk(plain, pattern(63, 4), c.bytes), 11025, 25, DISPF_RGB24, c.word));

    for (unsigned layout : { 0x20u, 0x40u, 0x80u, 0xC0u }) {
        char name[32];
        for (unsigned encoding : { ENC_PALETTE, ENC_HAM }) {
            ChunkPlan plan = chunk(encoding, encoding == ENC_HAM ? 6 : 4, 16, Audio::Mono, layout + encoding);
            plan.info = static_cast<std::uint8_t>(plan.info | layout);
            std::snprintf(name, sizeof name, "layout-%02X-%s", layout, encoding == ENC_HAM ? "ham" : "palette");
            add(name, plan);
        }
    }

    // Stereo soundSize per channel: room for exactly two blocks, for two and
    // a byte, and for one byte less than two (both channels in one).
    for (int extra : { 0, 1, -1 }) {
        ChunkPlan plan = chunk(ENC_PALETTE, 5, 32, Audio::Stereo, 20);
        plan.audio.resize(static_cast<std::size_t>(64 + extra), 5);
        plan.soundSize = 32;
        add("stereo-per-channel" + std::string(extra > 0 ? "-spare-byte" : extra < 0 ? "-short" : ""),
            withSpare(plan, 28032, 24));
    }
}

// Files whose export takes other paths: pictures that change size, sound
// that changes channels, more chunks than two, and header-only chunks of a
// wide picture (one the target exports, one past what it exports at all).
void exportSeeds(SeedWriter& out)
{
    out.add("sizes-changing.cdxl",
            testing::serializeFile({ chunk(ENC_PALETTE, 5, 32, Audio::Mono, 30, 40, 10),
                                     chunk(ENC_PALETTE, 5, 32, Audio::Mono, 31),
                                     chunk(ENC_HAM, 6, 16, Audio::Mono, 32, 36, 12) }));
    std::vector<ChunkPlan> mixed;
    unsigned seed = 33;
    for (Audio audio : { Audio::Mono, Audio::Stereo, Audio::None, Audio::Mono })
        mixed.push_back(chunk(ENC_PALETTE, 4, 16, audio, seed++));
    out.add("audio-mixed.cdxl", testing::serializeFile(mixed));
    std::vector<ChunkPlan> many;
    for (unsigned i = 0; i < 12; ++i)
        many.push_back(chunk(i % 2 ? ENC_HAM : ENC_PALETTE, i % 2 ? 8 : 3, i % 2 ? 64 : 8, Audio::Stereo, 40 + i));
    out.add("twelve-chunks.cdxl", testing::serializeFile(many));
    out.add("larger-picture.cdxl",
            testing::serializeFile({ chunk(ENC_PALETTE, 8, 256, Audio::Mono, 60, 160, 100),
                                     chunk(ENC_PALETTE, 8, 256, Audio::None, 61, 160, 100) }));

    for (const std::uint16_t width : { std::uint16_t { 4000 }, std::uint16_t { 65535 } }) {
        ChunkPlan wide = chunk(ENC_PALETTE, 1, 2, Audio::None, 62);
        wide.width = width;
        wide.height = 2;
        wide.palette.clear();
        wide.planes.clear();
        wide.chunkSize = 32;
        const ChunkPlan good = chunk(ENC_PALETTE, 5, 32, Audio::Mono, 63);
        out.add("header-only-width-" + std::to_string(width) + ".cdxl", testing::serializeFile({ good, wide, good }));
    }
}

// Files for fuzz_thumbnail, each behind the size it is asked for: a few
// ordinary ones, and the ones whose pictures claim far more than their bytes
// hold (8000 x 8000 without planes in a 33-byte chunk, fifty of those, and
// 65535 x 1024).
void thumbnailSeeds(SeedWriter& out)
{
    const std::pair<const char*, std::vector<ChunkPlan>> ordinary[] = {
        { "palette5", { chunk(ENC_PALETTE, 5, 32, Audio::Mono, 70), chunk(ENC_PALETTE, 5, 32, Audio::Mono, 71) } },
        { "ham6", { chunk(ENC_HAM, 6, 16, Audio::Stereo, 72) } },
        { "ham8-larger", { chunk(ENC_HAM, 8, 64, Audio::None, 73, 160, 100) } },
        { "sizes-changing",
          { chunk(ENC_PALETTE, 1, 2, Audio::None, 74, 40, 10), chunk(ENC_PALETTE, 8, 256, Audio::Mono, 75) } },
    };
    for (const auto& [name, chunks] : ordinary) {
        for (int size : { 0, 17, 256, 1024 }) {
            out.add(std::string(name) + "-" + std::to_string(size) + ".bin",
                    fuzz::thumbnailInputBytes(size, testing::serializeFile(chunks)));
        }
    }

    auto claiming = [](std::uint16_t width, std::uint16_t height) {
        ChunkPlan plan;
        plan.width = width;
        plan.height = height;
        plan.planes = { 0 };
        return plan;
    };
    const std::pair<const char*, std::vector<ChunkPlan>> hostile[] = {
        { "claims-8000x8000", { claiming(8000, 8000) } },
        { "claims-8000x8000-fifty", std::vector<ChunkPlan>(50, claiming(8000, 8000)) },
        { "claims-65535x1024", { claiming(65535, 1024) } },
    };
    // At the size a file manager asks for most.
    for (const auto& [name, chunks] : hostile)
        out.add(std::string(name) + ".bin", fuzz::thumbnailInputBytes(256, testing::serializeFile(chunks)));
}

void decodeSeeds(SeedWriter& out)
{
    struct Blob {
        const char* name;
        fuzz::DecodeParameters parameters;
    };
    const Blob blobs[] = {
        { "one-plane", { 16, 4, 1, 4, 0 } },
        { "five-planes", { 100, 3, 5, 64, 3 } },
        { "ham6", { 20, 2, 6, 32, 0 } },
        { "ham8", { 40, 2, 8, 128, 15 } },
        { "widest", { fuzz::DECODE_MAX_WIDTH, 1, 8, 512, 1 } },
        { "width-0", { 0, 4, 3, 8, 0 } },
        { "height-0", { 17, 0, 2, 8, 0 } },
        { "no-planes", { 33, 5, 0, 0, 2 } },
        { "palette-odd", { 31, 2, 4, 7, 0 } },
        { "palette-beyond-table", { 50, 2, 8, fuzz::DECODE_MAX_PALETTE_BYTES, 0 } },
    };
    unsigned seed = 0;
    for (const Blob& blob : blobs) {
        const fuzz::DecodeParameters& p = blob.parameters;
        std::vector<std::uint8_t> bytes = fuzz::decodeHeaderBytes(p);
        // A picture without planes keeps its rows only with the bytes of one.
        const std::size_t planeBytes = std::size_t { rowBytesFor(static_cast<std::uint32_t>(p.width)) }
            * static_cast<std::size_t>(p.height) * static_cast<std::size_t>(std::max(p.planeCount, 1));
        const std::vector<std::uint8_t> body = pattern(p.paletteSize + planeBytes, ++seed);
        bytes.insert(bytes.end(), body.begin(), body.end());
        out.add(std::string(blob.name) + ".bin", bytes);
    }
}

// False when the shipped catalogues cannot be listed.
bool catalogSeeds(SeedWriter& out)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ZOETRA_SOURCE_CATALOGS, error)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(file), {} };
        out.add(entry.path().parent_path().filename().string() + "-" + entry.path().filename().string(), bytes);
    }
    if (error) {
        std::fprintf(stderr, "zoetra-fuzz-seeds: cannot list %s: %s\n", ZOETRA_SOURCE_CATALOGS,
                     error.message().c_str());
        return false;
    }
    const std::pair<const char*, std::string_view> texts[] = {
        { "formats", "2 = %ld × %ld (%s) %s (%s)\n3 = %ld Farben\n8 = Länge %ld:%02ld\n28 = %s vom %s\n" },
        { "menus", "10 = O\\0Öffnen...\n11 = \\0Über\n12=Verbergen\n13 = Q\\0\n16 = é\\0MUI\n" },
        { "escapes", "\xEF\xBB\xBF" "0 = \\ Abspieler\\ \r\n24 = a\\nb\\\\c\r\n25 = bad \\x escape\n" },
        { "wrong-formats", "2 = %s x %ld\n3 = %d Farben\n8 = %ld:%ld\n17 = %s%%\n18 = 100%% %s\n" },
        { "not-entries", "# comment\n\n  \t\n-3 = x\n+3 = x\n99999999999 = x\n36 = x\n7 x\n = x\n" },
        { "bad-bytes", "6 = mit \xC3\x28 Ton\n7 = ohne \x01 Ton\n21 = \xF4\x90\x80\x80\n22 = Anim\xC3\xA4tionen\n" },
    };
    for (const auto& [name, text] : texts)
        out.add(std::string(name) + ".catalog", text);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zoetra-fuzz-seeds OUT\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    SeedWriter file(root / "fuzz_file");
    SeedWriter decode(root / "fuzz_decode");
    SeedWriter catalog(root / "fuzz_catalog");
    SeedWriter exported(root / "fuzz_export");
    SeedWriter thumbnail(root / "fuzz_thumbnail");
    for (SeedWriter* files : { &file, &exported }) {
        fileSeeds(*files);
        headerSeeds(*files);
    }
    exportSeeds(exported);
    thumbnailSeeds(thumbnail);
    decodeSeeds(decode);
    const bool listed = catalogSeeds(catalog);
    return listed && file.ok() && decode.ok() && catalog.ok() && exported.ok() && thumbnail.ok() ? 0 : 1;
}
