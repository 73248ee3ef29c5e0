/*
 * Turns the folders among the paths to play into their CDXL files, in natural order. expandFolders
 * stats each path and hands a folder to listCdxlFiles, which reads the entries in one pass,
 * filters them by name and then by type, sorts them with naturalLess and joins the folder's path
 * on. Failures travel back as errno values in the listing. No state is kept between calls.
 */
#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

namespace zoetra {

namespace {

constexpr std::array<std::string_view, 2> CDXL_EXTENSIONS = { ".cdxl", ".xl" };

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isDigit(char c)
{
    // Unlike std::isdigit, this may be given a negative char, as bytes above 127 are where char is
    // signed.
    return c >= '0' && c <= '9';
}

// -1, 0 or 1 as a comes before, with or after b by the natural order alone.
int compareNaturally(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Leading zeros say nothing of the value; the longer run of the
            // rest is the larger number, else the first digit that differs.
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            // "2" against "10" is one digit against two, so 2 comes first. No run is converted to
            // an integer, so long ones cannot overflow.
            if (endA - i != endB - j)
                return endA - i < endB - j ? -1 : 1;
            if (const int digits = a.substr(i, endA - i).compare(b.substr(j, endB - j)); digits != 0)
                return digits < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is signed.
        const auto left = static_cast<unsigned char>(asciiLower(a[i]));
        const auto right = static_cast<unsigned char>(asciiLower(b[j]));
        if (left != right)
            return left < right ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

// Whether the entry is a regular file, or a link to one.
bool isRegularEntry(int folder, const dirent& entry)
{
    if (entry.d_type == DT_REG)
        return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat status {};
    // Flags of 0 follow a link, so its target is judged; a dangling link fails here and is left
    // out.
    return fstatat(folder, entry.d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
}

} // namespace

bool hasCdxlName(std::string_view name)
{
    return std::any_of(CDXL_EXTENSIONS.begin(), CDXL_EXTENSIONS.end(), [name](std::string_view extension) {
        // The bare name ".xl" is refused: something must stand before the extension.
        if (name.size() <= extension.size())
            return false;
        const std::string_view tail = name.substr(name.size() - extension.size());
        return std::equal(tail.begin(), tail.end(), extension.begin(),
                          [](char c, char wanted) { return asciiLower(c) == wanted; });
    });
}

bool naturalLess(std::string_view a, std::string_view b)
{
    const int order = compareNaturally(a, b);
    // "a01" and "a1" are equal by value, so their bytes decide and "a01" comes first.
    return order != 0 ? order < 0 : a < b;
}

FolderListing listCdxlFiles(const std::string& folder)
{
    FolderListing listing;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        listing.errorNumber = errno;
        return listing;
    }
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure, and errno alone tells which. The
        // stat in isRegularEntry may have set it, so it is cleared before each call.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            listing.errorNumber = errno;
            break;
        }
        if (hasCdxlName(entry->d_name) && isRegularEntry(dirfd(dir), *entry))
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    // A failure midway drops the names gathered so far, which keeps files empty whenever
    // errorNumber is set.
    if (listing.errorNumber != 0)
        return listing;
    std::sort(names.begin(), names.end(), naturalLess);
    const std::filesystem::path base(folder);
    listing.files.reserve(names.size());
    for (const std::string& name : names)
        listing.files.push_back((base / name).string());
    return listing;
}

ExpandedPaths expandFolders(const std::vector<std::string>& paths)
{
    ExpandedPaths expanded;
    for (const std::string& path : paths) {
        struct stat status {};
        // stat follows links, so a link to a folder is expanded too.
        if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            expanded.files.push_back(path);
            continue;
        }
        FolderListing listing = listCdxlFiles(path);
        if (listing.errorNumber != 0 || listing.files.empty())
            expanded.problems.push_back({ path, listing.errorNumber });
        expanded.files.insert(expanded.files.end(), std::make_move_iterator(listing.files.begin()),
                              std::make_move_iterator(listing.files.end()));
    }
    return expanded;
}

} // namespace zoetra
