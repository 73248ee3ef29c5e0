#include "texts/catalog.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "platform/file.h"
#include "texts/text_format.h"

namespace zoetra {

namespace {

constexpr std::string_view CATALOG_NAME = "zoetra.catalog";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view skipBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

// Whether the text of an entry, as written after its '=', holds a character
// it may not hold as it stands. Of the C0 controls only the tab is allowed,
// as a blank at the text's end: inside a text it would split a menu label
// from its shortcut. NUL and newline, the controls a text may hold, have
// escapes. DEL and the C1 controls are refused like the C0 ones, and so are
// the bidirectional embeddings, overrides and isolates, which would reorder
// whatever is shown after them.
bool hasRefusedCharacter(std::string_view text)
{
    bool tabBefore = false;
    while (!text.empty()) {
        const std::size_t length = utf8CharacterLength(text);
        if (length == 0)
            return true;
        const char32_t c = codePoint(text, length);
        text.remove_prefix(length);
        if (c == '\t') {
            tabBefore = true;
            continue;
        }
        if (isHiddenControl(c))
            return true;
        if (tabBefore && c != ' ')
            return true;
    }
    return false;
}

// The text of an entry with its escapes resolved and its outer blanks
// dropped; none when it holds an unknown escape.
std::optional<std::string> unescape(std::string_view raw)
{
    std::string text;
    std::size_t keptLength = 0; // up to the last character that is not a plain blank
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\\') {
            if (++i == raw.size())
                return std::nullopt;
            switch (raw[i]) {
            case '0':
                c = '\0';
                break;
            case 'n':
                c = '\n';
                break;
            case '\\':
            case ' ':
                c = raw[i];
                break;
            default:
                return std::nullopt;
            }
            text += c;
            keptLength = text.size();
            continue;
        }
        text += c;
        if (!isBlank(c))
            keptLength = text.size();
    }
    text.resize(keptLength);
    return text;
}

struct Entry {
    int id;
    std::string text;
};

// One line as an entry, or none for a comment, a blank line or a line that
// cannot be used.
std::optional<Entry> parseLine(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    line = skipBlanks(line);
    if (line.empty() || line.front() == '#')
        return std::nullopt;
    if (!isValidUtf8(line))
        return std::nullopt;

    int id = 0;
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), id);
    if (error != std::errc() || line.front() == '-' || line.front() == '+')
        return std::nullopt;
    line = skipBlanks(line.substr(static_cast<std::size_t>(end - line.data())));
    if (line.empty() || line.front() != '=')
        return std::nullopt;
    line = skipBlanks(line.substr(1));
    if (hasRefusedCharacter(line))
        return std::nullopt;

    std::string_view builtIn = builtInString(id);
    if (builtIn.empty())
        return std::nullopt;
    std::optional<std::string> text = unescape(line);
    if (!text || text->empty() || text->size() > CATALOG_MAX_TEXT_BYTES)
        return std::nullopt;
    // The formatter reads its arguments by the format: a translation may
    // reword a format but never change what it reads.
    if (isFormatId(id) && formatSignature(*text) != formatSignature(builtIn))
        return std::nullopt;
    return Entry { id, std::move(*text) };
}

// A language code from one locale name: "de_DE.UTF-8", "de@euro" and "de"
// all give "de". English gives "en"; a name that is no code gives nothing.
std::optional<std::string> languageCode(std::string_view name)
{
    std::string_view code = name.substr(0, name.find_first_of("_.@"));
    if (code == "C" || code == "POSIX")
        return "en";
    if (code.size() < 2 || code.size() > 3)
        return std::nullopt;
    std::string lower;
    for (char c : code) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c < 'a' || c > 'z')
            return std::nullopt;
        lower += c;
    }
    return lower;
}

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::filesystem::path userCatalogDir(const CatalogEnvironment& environment)
{
    std::filesystem::path dataHome = environment.xdgDataHome;
    if (dataHome.is_absolute())
        return dataHome / "zoetra" / "catalogs";
    std::filesystem::path home = environment.home;
    if (home.is_absolute())
        return home / ".local" / "share" / "zoetra" / "catalogs";
    return {};
}

} // namespace

std::unique_ptr<Catalog> Catalog::load(const std::filesystem::path& path)
{
    // file_size fails for anything but a regular file, so a FIFO or a device,
    // which could block or never end, is never opened.
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > CATALOG_MAX_BYTES)
        return nullptr;
    std::unique_ptr<File> file = File::open(path.string());
    if (!file)
        return nullptr;
    // One byte more than expected tells a file that grew since it was measured.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    if (file->read(text.data(), text.size()) != size)
        return nullptr;
    text.resize(static_cast<std::size_t>(size));
    return parse(text);
}

std::unique_ptr<Catalog> Catalog::parse(std::string_view text)
{
    std::unique_ptr<Catalog> catalog(new Catalog());
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (!text.empty()) {
        std::size_t end = std::min(text.find('\n'), text.size());
        if (std::optional<Entry> entry = parseLine(text.substr(0, end)))
            catalog->texts_[static_cast<std::size_t>(entry->id)] = std::move(entry->text);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return catalog;
}

std::optional<std::string_view> Catalog::find(int id) const
{
    if (id < 0 || static_cast<std::size_t>(id) >= texts_.size() || !texts_[static_cast<std::size_t>(id)])
        return std::nullopt;
    return *texts_[static_cast<std::size_t>(id)];
}

std::string_view getString(const Catalog* catalog, int id)
{
    if (catalog) {
        if (std::optional<std::string_view> text = catalog->find(id))
            return *text;
    }
    return builtInString(id);
}

MenuText splitMenuText(std::string_view text)
{
    std::size_t keyLength = text.empty() || text[0] == '\0' ? 0 : utf8CharacterLength(text);
    if (keyLength == 0 || text.size() <= keyLength || text[keyLength] != '\0')
        return { {}, text };
    return { text.substr(0, keyLength), text.substr(keyLength + 1) };
}

CatalogEnvironment CatalogEnvironment::fromProcess()
{
    CatalogEnvironment environment;
    environment.language = environmentValue("LANGUAGE");
    environment.lcAll = environmentValue("LC_ALL");
    environment.lcMessages = environmentValue("LC_MESSAGES");
    environment.lang = environmentValue("LANG");
    environment.xdgDataHome = environmentValue("XDG_DATA_HOME");
    environment.home = environmentValue("HOME");
    environment.installDir = ZOETRA_INSTALL_DATADIR;
    environment.installedFromProgram = ZOETRA_CATALOGS_FROM_PROGRAM;
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        environment.programDir = program.parent_path();
    return environment;
}

std::vector<std::string> catalogLanguages(const CatalogEnvironment& environment)
{
    std::vector<std::string_view> names;
    std::string_view list = environment.language;
    while (!list.empty()) {
        std::size_t end = std::min(list.find(':'), list.size());
        names.push_back(list.substr(0, end));
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    for (const std::string* locale : { &environment.lcAll, &environment.lcMessages, &environment.lang }) {
        if (!locale->empty()) {
            names.push_back(*locale);
            break;
        }
    }

    std::vector<std::string> languages;
    for (std::string_view name : names) {
        std::optional<std::string> code = languageCode(name);
        if (!code)
            continue;
        if (*code == "en")
            break;
        if (std::find(languages.begin(), languages.end(), *code) == languages.end())
            languages.push_back(std::move(*code));
    }
    return languages;
}

std::vector<std::filesystem::path> catalogCandidates(const CatalogEnvironment& environment)
{
    std::vector<std::filesystem::path> folders;
    if (std::filesystem::path user = userCatalogDir(environment); !user.empty())
        folders.push_back(std::move(user));
    if (!environment.programDir.empty()) {
        if (!environment.installedFromProgram.empty())
            folders.push_back((environment.programDir / environment.installedFromProgram).lexically_normal());
        folders.push_back(environment.programDir / "catalogs");
    }
    if (!environment.installDir.empty())
        folders.push_back(environment.installDir);

    std::vector<std::filesystem::path> candidates;
    for (const std::string& language : catalogLanguages(environment)) {
        for (const std::filesystem::path& folder : folders)
            candidates.push_back(folder / language / CATALOG_NAME);
    }
    return candidates;
}

std::unique_ptr<Catalog> openCatalog(const CatalogEnvironment& environment)
{
    for (const std::filesystem::path& candidate : catalogCandidates(environment)) {
        if (std::unique_ptr<Catalog> catalog = Catalog::load(candidate))
            return catalog;
    }
    return nullptr;
}

std::unique_ptr<Catalog> openCatalog()
{
    return openCatalog(CatalogEnvironment::fromProcess());
}

} // namespace zoetra
