/*
 * Picks distinct video names by comparing lower-cased keys while keeping the spelling of the names
 * themselves, and orders exit codes by a rank rather than by their values.
 */
#include "convert/many_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unordered_set>

#include "cli/command_line.h"

namespace zoetra {

namespace {

// The characters pass as unsigned char because std::tolower is undefined for negative values other
// than EOF.
std::string folded(std::string_view name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string nameOf(std::string_view file)
{
    const std::string name = std::filesystem::path(file).stem().string();
    return name.empty() ? "video" : name;
}

int rankOf(int code)
{
    if (code >= 128)
        return 4 + code; // the last signal given counts; any is worse than the rest
    switch (code) {
    case EXIT_CLI_OK:
        return 0;
    case EXIT_CLI_DAMAGED:
        return 1;
    case EXIT_CLI_NO_FILE:
        return 2;
    default:
        return 3;
    }
}

} // namespace

std::vector<std::string> videoNamesFor(std::span<const std::string_view> files, std::string_view extension)
{
    std::vector<std::string> names;
    std::unordered_set<std::string> own, taken;
    // Every file's own name is gathered first, so that a made name also avoids those of files
    // later in the list.
    for (const std::string_view file : files)
        own.insert(folded(nameOf(file)));
    // A file's own name may be taken by it; a made one must be no file's own.
    auto isFree = [&](const std::string& name, bool ownName) {
        const std::string key = folded(name);
        return !taken.contains(key) && (ownName || !own.contains(key));
    };
    for (const std::string_view file : files) {
        const std::string base = nameOf(file);
        std::string name = base;
        // The first round tries the bare name, later ones a suffix: a.x, b/a.x and a-2.x become a,
        // a-3 and a-2, since a-2 is the third file's own.
        for (int n = 2; !isFree(name, n == 2); ++n)
            name = base + "-" + std::to_string(n);
        taken.insert(folded(name));
        names.push_back(name + std::string(extension));
    }
    return names;
}

int worseExitCode(int first, int second)
{
    // On equal rank the first code is kept.
    return rankOf(second) > rankOf(first) ? second : first;
}

} // namespace zoetra
