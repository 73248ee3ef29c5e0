#include "texts/open_failure.h"

#include <cstring>

#include "texts/catalog.h"
#include "texts/text_format.h"

namespace zoetra {

namespace {

// english is what the terminal says (none: the system's reason); message is
// the window's catalogue text, a format that takes the path and the English
// reason, in that order, as far as it reads them.
struct OpenFailureText {
    OpenFailure::Reason reason;
    const char* english;
    int message;
};

constexpr OpenFailureText OPEN_FAILURE_TEXTS[] = {
    { OpenFailure::NONE, "no error", MSG_CANNOT_OPEN },
    { OpenFailure::CANNOT_OPEN, nullptr, MSG_CANNOT_OPEN },
    { OpenFailure::NO_CHUNKS, "not a CDXL animation (no complete chunk)", MSG_NOT_CDXL },
    { OpenFailure::NO_READABLE_CHUNKS, "no chunk of it can be read", MSG_NO_READABLE_CHUNK },
    { OpenFailure::TOO_LARGE, "picture too large to play (over 256 MiB a frame)", MSG_TOO_LARGE },
    { OpenFailure::NO_MEMORY, "out of memory", MSG_NO_MEMORY },
};

constexpr OpenFailureText UNKNOWN_OPEN_FAILURE { OpenFailure::NONE, "unknown error", MSG_CANNOT_OPEN };

const OpenFailureText& openFailureText(OpenFailure::Reason reason)
{
    for (const OpenFailureText& text : OPEN_FAILURE_TEXTS) {
        if (text.reason == reason)
            return text;
    }
    return UNKNOWN_OPEN_FAILURE;
}

} // namespace

std::string describeOpenFailure(const OpenFailure& failure)
{
    const char* english = openFailureText(failure.reason).english;
    return english ? english : std::strerror(failure.systemError);
}

std::string openFailureMessage(const Catalog* catalog, std::string_view path, const OpenFailure& failure)
{
    const std::string reason = describeOpenFailure(failure);
    char text[OPEN_FAILURE_MESSAGE_BYTES];
    const std::size_t length = formatText(text, sizeof text, getString(catalog, openFailureText(failure.reason).message),
                                          { path, std::string_view(reason) });
    return std::string(text, length);
}

} // namespace zoetra
