// A folder's CDXL files by their names: which names count, the order they
// read in, and the listing and expansion against real folders.
#include "platform/folder_listing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

struct NameCase {
    const char* name;
    bool cdxl;
};

TEST(FolderListing, CdxlNamesEndInTheirExtensionInAnyCase)
{
    // The last extension alone decides, so "x.y.cdxl" counts and "a.xl.txt" does not. Something
    // must stand before the dot: ".xl" is a bare extension, and "axl" has no dot at all.
    const NameCase cases[] = {
        { "a.xl", true },     { "a.XL", true },     { "Intro.Cdxl", true }, { "x.y.cdxl", true },
        { "a.xl.txt", false }, { "a.xl.info", false }, { "a.info", false },  { ".xl", false },
        { ".cdxl", false },   { "xl", false },      { "axl", false },       { "a.cdx", false },
        { "a.xll", false },   { "", false },
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(hasCdxlName(c.name), c.cdxl) << '"' << c.name << '"';
}

struct OrderCase {
    const char* first;
    const char* second; // comes after first
};

TEST(FolderListing, NaturalOrderReadsNumbersByValueAndLettersInAnyCase)
{
    // The first difference decides: in "disc 2 part 10" the 2 against 10 settles it, and the later
    // 10 against 2 is never weighed.
    const OrderCase cases[] = {
        { "2.xl", "10.xl" },
        { "file9", "file10" },
        { "disc 2 part 10", "disc 10 part 2" },
        { "x7", "x08" },                     // a leading zero adds nothing to the value
        { "x007", "x7" },                    // of the same value, by their bytes
        { "a.xl", "B.xl" },                  // letters in any case
        { "B.xl", "b.xl" },                  // alike but for case: by their bytes
        { "abc", "abcd" },
        { "a", "a0" },
        { "a1b", "a1c" },
        { "1a", "a" },                       // a digit is a character below the letters
        { "99999999999999999999999", "100000000000000000000000" }, // no number is too long
        { "z", "\xc3\xa9" },                 // bytes past ASCII as they are
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " < " + c.second);
        // std::sort needs a strict order: if one name is less, the reverse must be false, and no
        // name may be less than itself.
        EXPECT_TRUE(naturalLess(c.first, c.second));
        EXPECT_FALSE(naturalLess(c.second, c.first));
        EXPECT_FALSE(naturalLess(c.first, c.first));
    }
    std::vector<std::string> names = { "10.xl", "intro.xl", "2.xl", "Intro.XL", "1.xl", "b.cdxl", "02.xl" };
    std::sort(names.begin(), names.end(), naturalLess);
    // "02.xl" and "2.xl" both have the value 2, so the byte '0' before '2' places them; likewise
    // 'I' comes before 'i' in the two intros.
    EXPECT_EQ(names, (std::vector<std::string> { "1.xl", "02.xl", "2.xl", "10.xl", "b.cdxl", "Intro.XL", "intro.xl" }));
}

void touch(const std::filesystem::path& path)
{
    // The unnamed stream closes at the end of this statement, so the byte is written before the
    // function returns. The parent folder must exist already.
    std::ofstream(path) << "x";
}

// A folder of CDXL names among what else a disc or a download holds.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::filesystem::path& d = dir.path();
        for (const char* name : { "10.xl", "2.xl", "Intro.XL", "b.cdxl", "a.xl.txt", "notes.info", "2.xl.info" })
            touch(d / name);
        // A folder whose own name counts as CDXL: a listing must neither give it as a file nor
        // reach down to inner.xl.
        std::filesystem::create_directory(d / "sub.xl");
        touch(d / "sub.xl" / "inner.xl");
        // A relative target is resolved from the link's own folder, so this leads to the 2.xl
        // beside it.
        std::filesystem::create_symlink("2.xl", d / "link.xl");
        std::filesystem::create_symlink("missing", d / "dangling.xl");
        std::filesystem::create_directory_symlink("sub.xl", d / "folderlink.xl");
        // A pipe has a fitting name but is no regular file. A fatal failure here keeps the test's
        // body from running.
        ASSERT_EQ(mkfifo((d / "pipe.xl").c_str(), 0600), 0);
    }

    [[nodiscard]] std::string path(const char* name) const { return dir.file(name); }

    testing::TempDir dir;
};

TEST_F(FolderTest, ListsTheRegularCdxlFilesOfTheFolderInNaturalOrder)
{
    const FolderListing listing = listCdxlFiles(dir.path().string());
    EXPECT_EQ(listing.errorNumber, 0);
    // link.xl stands under its own name, not its target's, while the dangling link, the pipe, the
    // folder and the link to it are left out.
    EXPECT_EQ(listing.files, (std::vector<std::string> { path("2.xl"), path("10.xl"), path("b.cdxl"),
                                                          path("Intro.XL"), path("link.xl") }));
}

TEST_F(FolderTest, AFolderWithoutCdxlFilesOrThatCannotBeReadListsNone)
{
    // Asked before the folder is made, so the same path gives ENOENT now and an empty list without
    // an error below.
    const FolderListing missing = listCdxlFiles(path("empty"));
    EXPECT_EQ(missing.errorNumber, ENOENT);
    std::filesystem::create_directory(path("empty"));
    touch(path("empty/readme.txt"));
    const FolderListing none = listCdxlFiles(path("empty"));
    EXPECT_EQ(none.errorNumber, 0);
    EXPECT_TRUE(none.files.empty());
    const FolderListing file = listCdxlFiles(path("2.xl"));
    EXPECT_EQ(file.errorNumber, ENOTDIR);
    EXPECT_TRUE(file.files.empty());
}

TEST_F(FolderTest, FoldersAmongFilesStandInTheirPlaceForTheirFiles)
{
    std::filesystem::create_directory(path("empty"));
    std::filesystem::create_directory(path("one"));
    touch(path("one/only.xl"));
    // Paths that are not folders pass through unchanged, even "x" without an extension. A folder
    // link named outright is followed, though a listing skips it.
    const ExpandedPaths expanded
        = expandFolders({ path("b.cdxl"), path("one"), "missing.xl", path("empty"), path("folderlink.xl"), "x" });
    EXPECT_EQ(expanded.files, (std::vector<std::string> { path("b.cdxl"), path("one/only.xl"), "missing.xl",
                                                           path("folderlink.xl/inner.xl"), "x" }));
    ASSERT_EQ(expanded.problems.size(), 1u);
    EXPECT_EQ(expanded.problems[0].folder, path("empty"));
    // Zero tells a folder that was read but held no CDXL file from one that could not be read.
    EXPECT_EQ(expanded.problems[0].errorNumber, 0);
}

TEST_F(FolderTest, AFolderThatCannotBeReadIsAProblemOfItsOwn)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any folder";
    std::filesystem::create_directory(path("locked"));
    touch(path("locked/a.xl"));
    // The mode is taken away last, since a.xl could not be created in the folder afterwards.
    ASSERT_EQ(chmod(path("locked").c_str(), 0), 0);
    const ExpandedPaths expanded = expandFolders({ path("locked"), path("2.xl") });
    // Given back before the checks, as a failed ASSERT returns at once and would leave the folder
    // locked.
    chmod(path("locked").c_str(), 0700);
    EXPECT_EQ(expanded.files, (std::vector<std::string> { path("2.xl") }));
    ASSERT_EQ(expanded.problems.size(), 1u);
    EXPECT_EQ(expanded.problems[0].errorNumber, EACCES);
}

} // namespace
} // namespace zoetra
