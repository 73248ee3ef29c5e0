#include "gui/cli.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <system_error>

#include "anim/animation.h"
#include "anim/frame_reader.h"
#include "gui/description.h"
#include "gui/frame_export.h"

namespace zoetra {

namespace {

constexpr std::string_view USAGE = "usage: zoetra --info FILE | --check FILE | --export DIR FILE | --help | --version";

struct OpenedFile {
    std::unique_ptr<Animation> animation;
    std::array<FrameBuffer*, 2> buffers {};
};

// Opens the file with its two frame buffers, or says why not on err.
bool openWithBuffers(std::string_view path, std::ostream& err, OpenedFile& opened)
{
    OpenFailure failure;
    opened.animation = openForPlayback(std::string(path), opened.buffers, &failure);
    if (!opened.animation)
        err << "zoetra: " << path << ": " << describeOpenFailure(failure) << '\n';
    return opened.animation != nullptr;
}

using ReadObserver = std::function<void(std::size_t readIndex, ReadResult result, const ReadDetails& details,
                                        const FrameBuffer& buffer)>;

// One pass as the player makes it: one read per indexed chunk, into the two
// buffers in turn.
void readOnePass(OpenedFile& opened, const ReadObserver& observe)
{
    const std::size_t reads = opened.animation->chunks.size();
    for (std::size_t i = 0; i < reads; ++i) {
        FrameBuffer& buffer = *opened.buffers[i % 2];
        ReadDetails details;
        const ReadResult result = readNextChunk(*opened.animation, buffer, &details);
        observe(i, result, details, buffer);
    }
}

int runInfo(std::string_view path, const Catalog* catalog, std::ostream& out, std::ostream& err)
{
    OpenFailure failure;
    std::unique_ptr<Animation> animation = openAnimation(std::string(path), &failure);
    if (!animation) {
        err << "zoetra: " << path << ": " << describeOpenFailure(failure) << '\n';
        return EXIT_CLI_NO_FILE;
    }
    out << describeAnimation(*animation, catalog) << '\n';
    return EXIT_CLI_OK;
}

int runCheck(std::string_view path, std::ostream& out, std::ostream& err)
{
    OpenedFile opened;
    if (!openWithBuffers(path, err, opened))
        return EXIT_CLI_NO_FILE;
    std::size_t failed = 0, undecoded = 0;
    readOnePass(opened, [&](std::size_t, ReadResult result, const ReadDetails& details, const FrameBuffer&) {
        if (result != READ_OK)
            ++failed;
        else if (!details.pictureDecoded)
            ++undecoded;
    });
    out << opened.animation->chunks.size() << " chunks, " << failed << " failed, " << undecoded
        << " not decoded\n";
    return failed == 0 && undecoded == 0 ? EXIT_CLI_OK : EXIT_CLI_DAMAGED;
}

std::string frameName(std::size_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame%05zu.png", index);
    return name;
}

int runExport(std::string_view directory, std::string_view path, std::ostream& err)
{
    OpenedFile opened;
    if (!openWithBuffers(path, err, opened))
        return EXIT_CLI_NO_FILE;
    const std::filesystem::path dir { std::string(directory) };
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        err << "zoetra: " << directory << ": " << error.message() << '\n';
        return EXIT_CLI_NO_FILE;
    }
    const std::string listPath = (dir / "frames.txt").string();
    std::FILE* list = std::fopen(listPath.c_str(), "w");
    WavWriter wav;
    if (!list || !wav.open((dir / "audio.wav").string(), hasStereoAudio(*opened.animation) ? 2 : 1, SAMPLE_RATE)) {
        if (list)
            std::fclose(list);
        err << "zoetra: " << directory << ": cannot write the export files\n";
        return EXIT_CLI_NO_FILE;
    }
    bool written = true;
    const std::size_t pixelsPerRow = static_cast<std::size_t>(opened.animation->width);
    readOnePass(opened, [&](std::size_t index, ReadResult result, const ReadDetails&, const FrameBuffer& buffer) {
        std::string name = "-";
        if (buffer.width > 0 && buffer.height > 0) {
            name = frameName(index);
            written &= writePng((dir / name).string(), buffer.pixels, pixelsPerRow, buffer.width, buffer.height);
        }
        written &= std::fprintf(list, "%s %s %d %d %d %d\n", name.c_str(), readResultName(result), buffer.width,
                                buffer.height, buffer.audioChannels ? buffer.audioLength : 0, buffer.audioChannels)
            > 0;
        // The player sends whatever slice the buffer holds, an old one too.
        if (buffer.audioChannels > 0)
            wav.append(buffer.audioData, static_cast<std::size_t>(buffer.audioLength), buffer.audioChannels);
    });
    written &= std::fclose(list) == 0;
    written &= wav.finish();
    if (!written) {
        err << "zoetra: " << directory << ": writing the export failed\n";
        return EXIT_CLI_NO_FILE;
    }
    return EXIT_CLI_OK;
}

int usageError(std::ostream& err)
{
    err << USAGE << '\n';
    return EXIT_CLI_USAGE;
}

} // namespace

int runCommandLine(const std::vector<std::string_view>& arguments, const Catalog* catalog, std::ostream& out,
                   std::ostream& err)
{
    if (arguments.empty())
        return usageError(err);
    const std::string_view command = arguments[0];
    const std::size_t operands = arguments.size() - 1;
    if (command == "--help" && operands == 0) {
        out << USAGE << "\n\n"
            << "  --info FILE         print the description line of a CDXL animation\n"
               "  --check FILE        decode one pass and count failed and undecoded chunks\n"
               "  --export DIR FILE   decode one pass into DIR: frameNNNNN.png, frames.txt, audio.wav\n"
               "  --help              show this help\n"
               "  --version           show the version\n";
        return EXIT_CLI_OK;
    }
    if (command == "--version" && operands == 0) {
        out << "zoetra " ZOETRA_VERSION " (" ZOETRA_RELEASE_DATE ")\n";
        return EXIT_CLI_OK;
    }
    if (command == "--info" && operands == 1)
        return runInfo(arguments[1], catalog, out, err);
    if (command == "--check" && operands == 1)
        return runCheck(arguments[1], out, err);
    if (command == "--export" && operands == 2)
        return runExport(arguments[1], arguments[2], err);
    return usageError(err);
}

} // namespace zoetra
