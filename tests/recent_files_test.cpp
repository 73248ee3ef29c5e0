// The files opened last: how one more goes into the list, and the list in a
// settings file, whatever that file holds.
#include "gui/recent_files.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>

#include "tests/support/temp_dir.h"

namespace zoetra {
namespace {

using Paths = std::vector<std::string>;

// "/f0" to "/f<count - 1>".
Paths numbered(int count)
{
    Paths paths;
    for (int i = 0; i < count; ++i)
        paths.push_back("/f" + std::to_string(i));
    return paths;
}

struct RecentCase {
    const char* name;
    Paths before;
    std::string opened;
    Paths after;
};

TEST(RecentFiles, TheFileOpenedGoesInFrontOnceAndTheOldestBeyondTenGo)
{
    // Ten paths again: "/new", then "/f0" to "/f8"; the pop_back takes "/f9", the oldest, off the
    // end.
    Paths fullThenNew = numbered(10);
    fullThenNew.insert(fullThenNew.begin(), "/new");
    fullThenNew.pop_back();
    // "/f9" is put in front and its old copy popped from the end, so the ten paths are "/f9",
    // "/f0" to "/f8" and none stands twice.
    Paths fullThenLast = numbered(10);
    fullThenLast.insert(fullThenLast.begin(), "/f9");
    fullThenLast.pop_back();
    const RecentCase cases[] = {
        { "into an empty list", {}, "/a.xl", { "/a.xl" } },
        { "before the others", { "/a.xl", "/b.xl" }, "/c.xl", { "/c.xl", "/a.xl", "/b.xl" } },
        { "the newest again", { "/a.xl", "/b.xl" }, "/a.xl", { "/a.xl", "/b.xl" } },
        { "an older one moves up", { "/a.xl", "/b.xl", "/c.xl" }, "/c.xl", { "/c.xl", "/a.xl", "/b.xl" } },
        { "a full list drops its oldest", numbered(10), "/new", fullThenNew },
        { "a full list's oldest moves up, nothing drops", numbered(10), "/f9", fullThenLast },
        { "names differ by case", { "/A.xl" }, "/a.xl", { "/a.xl", "/A.xl" } },
    };
    for (const RecentCase& c : cases)
        EXPECT_EQ(withRecentFile(c.before, c.opened), c.after) << c.name;
}

TEST(RecentFiles, TheSettingsKeepAtMostTenAndNoEmptyOrUnwritablePaths)
{
    testing::TempDir dir;
    QSettings settings(QString::fromStdString(dir.file("zoetra.conf")), QSettings::IniFormat);
    EXPECT_TRUE(readRecentFiles(settings).empty());

    // The byte ff never occurs in UTF-8, so that path cannot become a QString and come back
    // unchanged; it has to be left out without losing the path after it.
    writeRecentFiles(settings, { "/b\xc3\xa4r.xl", "/bad\xff.xl", "/a.xl" });
    EXPECT_EQ(readRecentFiles(settings), (Paths { "/b\xc3\xa4r.xl", "/a.xl" }));

    // What a hand or another program wrote there.
    QStringList many;
    // Thirty entries, a path and a null string in turn. "/f9" stands at index 18, so the empty
    // ones have to go before the list is cut to ten; cutting first would leave just "/f0" to
    // "/f4".
    for (const std::string& path : numbered(15))
        many << QString::fromStdString(path) << QString();
    settings.setValue(SETTINGS_RECENT_KEY, many);
    EXPECT_EQ(readRecentFiles(settings), numbered(10));
}

} // namespace
} // namespace zoetra
