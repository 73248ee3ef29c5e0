// libFuzzer target: the catalogue reader on arbitrary text, every text it
// gives looked up, formatted with the kinds of argument the program passes
// into small buffers, split as a menu item and used in description lines;
// then the formatter alone on an arbitrary format and arguments.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anim/animation.h"
#include "tests/fuzz/fuzz_check.h"
#include "texts/catalog.h"
#include "texts/description.h"
#include "texts/text_format.h"

namespace {

using namespace zoetra;

constexpr std::size_t LARGEST_BUFFER = 80;

constexpr int MENU_IDS[] = { MSG_MENU_PROGRAM, MSG_MENU_OPEN,     MSG_MENU_ABOUT,
                             MSG_MENU_HIDE,    MSG_MENU_QUIT,     MSG_MENU_SETTINGS,
                             MSG_MENU_INTERFACE_SETTINGS };

// A file name with characters of two, three and four bytes, so that cuts
// fall inside them.
constexpr std::string_view ARGUMENT_TEXT = "Ärger–𝄞.cdxl";

// Formats into the last size bytes of a block, so that the sanitizer
// sees a write past them, and checks what the formatter promises of its
// output. Only UTF-8 in gives UTF-8 out.
std::size_t formatInto(std::size_t size, std::string_view format, std::span<const FormatArg> args, bool utf8In)
{
    static char block[LARGEST_BUFFER];
    char* const buffer = block + LARGEST_BUFFER - size;
    const std::size_t length = formatText(buffer, size, format, args);
    if (size == 0) {
        fuzz::check(length == 0, "an empty buffer gets nothing");
        return length;
    }
    fuzz::check(length < size && buffer[length] == '\0', "the output and its NUL fit the buffer");
    if (utf8In)
        fuzz::check(isValidUtf8({ buffer, length }), "a cut output keeps whole UTF-8 characters");
    return length;
}

// The arguments that a format reads, of the kinds it reads them.
std::vector<FormatArg> argumentsFor(std::string_view format, std::int64_t number)
{
    std::vector<FormatArg> args;
    for (Conversion conversion : formatSignature(format).conversions) {
        if (conversion == Conversion::STRING)
            args.emplace_back(ARGUMENT_TEXT);
        else
            args.emplace_back(number);
    }
    return args;
}

// Checks a text that a look-up of id gave, and formats it into every buffer
// size that cuts it.
void checkText(int id, std::string_view text)
{
    fuzz::check(!text.empty() && isValidUtf8(text), "a looked-up text is non-empty UTF-8");
    fuzz::check(text.size() <= CATALOG_MAX_TEXT_BYTES, "a looked-up text is no longer than the longest allowed");
    fuzz::check(std::none_of(text.begin(), text.end(),
                             [](char c) {
                                 const auto byte = static_cast<unsigned char>(c);
                                 return (byte < 0x20 && c != '\0' && c != '\n') || byte == 0x7F;
                             }),
                "a looked-up text holds no control character but NUL and newline");
    const FormatSignature builtIn = formatSignature(builtInString(id));
    if (builtIn.conversions.empty())
        return;
    fuzz::check(formatSignature(text) == builtIn, "a translated format reads what the built-in one reads");
    formatInto(LARGEST_BUFFER, text, argumentsFor(text, 7), true);
    // Every cut of the longest output the program's numbers give; buffers
    // beyond what the whole output needs all give the same.
    const std::vector<FormatArg> args = argumentsFor(text, std::numeric_limits<std::int64_t>::min());
    const std::size_t whole = formatInto(LARGEST_BUFFER, text, args, true);
    for (std::size_t size = 1; size <= std::min(LARGEST_BUFFER, whole + 1); ++size)
        formatInto(size, text, args, true);
}

// Checks each text the catalogue translates; an id it leaves out must give
// the built-in text, which LLVMFuzzerInitialize checked once.
void useTexts(const Catalog& catalog)
{
    for (int id : MSG_IDS) {
        const std::string_view text = getString(&catalog, id);
        if (catalog.find(id))
            checkText(id, text);
        else
            fuzz::check(text == builtInString(id), "an id the catalogue leaves out gives the built-in text");
    }
    for (int id : MENU_IDS) {
        const std::string_view text = getString(&catalog, id);
        const MenuText menu = splitMenuText(text);
        const std::size_t keySize = menu.key.size();
        const bool split = keySize > 0 && menu.key.data() == text.data() && keySize < text.size()
            && text[keySize] == '\0' && menu.label.data() == text.data() + keySize + 1
            && menu.label.size() == text.size() - keySize - 1;
        fuzz::check(split || (keySize == 0 && menu.label == text),
                    "a menu text splits into its key, a NUL and its label");
    }
}

void describeShapes(const Catalog& catalog)
{
    struct Shape {
        std::int32_t width, height, planeCount;
        std::uint32_t flags;
        std::uint64_t totalSamples;
        std::uint32_t silentChunks;
    };
    constexpr Shape SHAPES[] = {
        { 320, 200, 5, 0, 0, 3 },
        { 65535, 65535, 6, ANIMF_NONPALETTE | ANIMF_AUDIO, 11025ull * 3599, 0 },
        { 352, 288, 8, ANIMF_NONPALETTE, 0, 0xFFFFFFFFu },
        { 0, 0, 255, ANIMF_AUDIO, 0xFFFFFFFFFFFFull, 1 },
    };
    for (const Shape& shape : SHAPES) {
        Animation animation;
        animation.width = shape.width;
        animation.height = shape.height;
        animation.planeCount = shape.planeCount;
        animation.flags = shape.flags;
        animation.totalSamples = shape.totalSamples;
        animation.silentChunks = shape.silentChunks;
        const std::string line = describeAnimation(animation, &catalog);
        fuzz::check(line.size() <= DESCRIPTION_MAX_BYTES && isValidUtf8(line), "a description is short UTF-8");
    }
}

void formatArbitrary(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    const std::size_t bufferSize = provider.ConsumeIntegralInRange<std::size_t>(0, LARGEST_BUFFER);
    const std::size_t argCount = provider.ConsumeIntegralInRange<std::size_t>(0, 6);
    std::vector<std::string> texts; // the string arguments point into these
    texts.reserve(argCount);
    std::vector<FormatArg> args;
    bool utf8In = true;
    for (std::size_t i = 0; i < argCount; ++i) {
        switch (provider.ConsumeIntegralInRange(0, 2)) {
        case 0:
            args.emplace_back(provider.ConsumeIntegral<std::int64_t>());
            break;
        case 1:
            args.emplace_back(provider.ConsumeIntegral<std::uint64_t>());
            break;
        default:
            texts.push_back(provider.ConsumeRandomLengthString(24));
            utf8In = utf8In && isValidUtf8(texts.back());
            args.emplace_back(std::string_view(texts.back()));
            break;
        }
    }
    const std::string format = provider.ConsumeRemainingBytesAsString();
    formatInto(bufferSize, format, args, utf8In && isValidUtf8(format));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (int id : MSG_IDS)
        checkText(id, getString(nullptr, id));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::unique_ptr<Catalog> catalog
        = Catalog::parse({ reinterpret_cast<const char*>(data), size });
    useTexts(*catalog);
    describeShapes(*catalog);
    formatArbitrary(data, size);
    return 0;
}
