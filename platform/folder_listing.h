// The CDXL files of a folder, by their names: what the window plays for a
// folder given to it, in the order a person reads the names. The folder is
// read once; no file in it is opened. Pure functions and calls that only
// read the file system; any thread. What they return belongs to the caller.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zoetra {

// Whether a name is a CDXL file's: something, then ".cdxl" or ".xl" in any
// case.
[[nodiscard]] bool hasCdxlName(std::string_view name);

// The order of names as they read: runs of digits by their value ("2"
// before "10"), the rest without regard to the case of ASCII letters, and
// names that are alike that way by their bytes, so that any names have one
// order.
[[nodiscard]] bool naturalLess(std::string_view a, std::string_view b);

struct FolderListing {
    std::vector<std::string> files; // the folder's path joined with each name, in natural order
    int errorNumber = 0;            // why the folder could not be read, or 0; then files is empty
};

// The regular files with CDXL names right in folder (not in its
// subfolders), symbolic links to regular files among them. A name's type
// comes from the folder's entry, or from one stat where the entry does not
// say or is a link.
[[nodiscard]] FolderListing listCdxlFiles(const std::string& folder);

// A folder given among files that gave nothing to play.
struct FolderProblem {
    std::string folder;
    int errorNumber; // why it could not be read; 0 when it holds no CDXL files
};

struct ExpandedPaths {
    std::vector<std::string> files;
    std::vector<FolderProblem> problems; // in the order the folders were given
};

// The paths with each one that names a folder replaced, in its place, by its
// CDXL files; any other path (a file, or one that does not exist) stays as
// it is, for opening to judge.
[[nodiscard]] ExpandedPaths expandFolders(const std::vector<std::string>& paths);

} // namespace zoetra
