// Writes the seed corpus of the fuzz targets into OUT/<target>/: files of
// every colour mode with and without audio and the usual kinds of damage for
// fuzz_file, picture blobs for fuzz_decode, and the shipped catalogues with
// some small catalogue texts for fuzz_catalog.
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
#include "tests/support/cdxl_writer.h"

namespace {

using namespace zoetra;
using testing::ChunkSpec;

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

// A picture of 20 x 5 (not a whole number of words a row) in the given
// encoding, with pens that use every plane.
ChunkSpec chunk(unsigned encoding, int planeCount, std::size_t paletteEntries, Audio audio, unsigned seed)
{
    std::vector<std::uint8_t> pens = pattern(20 * 5, seed);
    for (std::uint8_t& pen : pens)
        pen = static_cast<std::uint8_t>(pen & ((1u << planeCount) - 1));
    ChunkSpec spec = testing::paletteChunk(20, 5, planeCount, palette(paletteEntries), pens);
    spec.info = static_cast<std::uint8_t>(encoding | (audio == Audio::Stereo ? INFOF_STEREO : 0));
    spec.frameNumber = seed + 1;
    if (audio != Audio::None) {
        for (std::uint8_t byte : pattern(audio == Audio::Stereo ? 64 : 32, seed))
            spec.audio.push_back(static_cast<std::int8_t>(byte));
    }
    return spec;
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
    const ChunkSpec good = chunk(ENC_PALETTE, 5, 32, Audio::Mono, 0);
    const std::size_t natural = testing::serializeChunk(good).size();
    const std::size_t pictureEnd = 32 + good.palette.size() * 2 + good.planes.size();
    struct Damage {
        const char* name;
        std::function<void(ChunkSpec&)> apply;
    };
    const Damage damages[] = {
        { "chunk-size-0", [](ChunkSpec& c) { c.chunkSize = 0; } },
        { "chunk-size-16", [](ChunkSpec& c) { c.chunkSize = 16; } },
        { "chunk-size-32", [](ChunkSpec& c) { c.chunkSize = 32; } },
        { "chunk-size-huge", [](ChunkSpec& c) { c.chunkSize = 0xFFFFFFF0u; } },
        { "planes-9", [](ChunkSpec& c) { c.headerPlaneCount = 9; } },
        { "planes-31", [](ChunkSpec& c) { c.headerPlaneCount = 31; } },
        { "palette-short", [](ChunkSpec& c) { c.palette = palette(3); } },
        { "palette-size-odd", [](ChunkSpec& c) { c.paletteSize = 7; } },
        { "palette-size-huge", [](ChunkSpec& c) { c.paletteSize = 0xFFFF; } },
        { "planes-past-block", [=](ChunkSpec& c) { c.chunkSize = static_cast<std::uint32_t>(pictureEnd - 20); } },
        { "sound-past-chunk", [](ChunkSpec& c) { c.soundSize = 60000; } },
        { "sound-stereo-odd", [](ChunkSpec& c) { c.info |= INFOF_STEREO; c.audio.resize(31); } },
        { "width-0", [](ChunkSpec& c) { c.width = 0; } },
        { "height-0", [](ChunkSpec& c) { c.height = 0; } },
        { "wider", [](ChunkSpec& c) { c.width = 4000; } },
        { "encoding-unknown", [](ChunkSpec& c) { c.info = 5; } },
        { "ham-few-planes", [](ChunkSpec& c) { c.info = ENC_HAM; } },
    };
    for (const Damage& damage : damages) {
        ChunkSpec bad = good;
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
        const std::size_t planeBytes = std::size_t { rowBytesFor(static_cast<std::uint32_t>(p.width)) }
            * static_cast<std::size_t>(p.height) * static_cast<std::size_t>(p.planeCount);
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
    fileSeeds(file);
    decodeSeeds(decode);
    const bool listed = catalogSeeds(catalog);
    return listed && file.ok() && decode.ok() && catalog.ok() ? 0 : 1;
}
