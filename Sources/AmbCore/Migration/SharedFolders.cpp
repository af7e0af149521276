/*
 * Decides which host folders may be shared, builds the share list and maps paths between host and
 * guest, all on path strings compared after SafePaths::resolvedPath. rejection runs a fixed
 * sequence of checks where the first hit wins. entries feeds each user folder through it, merges
 * nested folders and names the survivors. guestPath, hostURL and folder then search a list in
 * order, so the app's entry, which entries puts first, wins over any user entry that also contains
 * a path.
 */
#include "AmbCore/Migration/SharedFolders.h"

#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Support/Localization.h"

#include <nlohmann/json.hpp>
#include <set>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace amb {

void to_json(nlohmann::json& json, const SharedFolder& folder)
{
    json = nlohmann::json {{"name", folder.name}, {"hostPath", folder.hostPath}};
}

void from_json(const nlohmann::json& json, SharedFolder& folder)
{
    // at throws when a key is missing; get throws when the value is not a string.
    folder.name = json.at("name").get<std::string>();
    folder.hostPath = json.at("hostPath").get<std::string>();
}

namespace SharedFolders {
namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps, so a prefix longer than the text simply fails the comparison.
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// c lies strictly inside p.
bool isInside(std::string_view c, std::string_view p)
{
    // Everything but the root itself lies inside "/".
    if (p == "/")
        return c != "/";
    // A parent ending in '/' needs only the prefix and something after it, e.g. "/a/x" inside
    // "/a/".
    if (endsWith(p, "/"))
        return startsWith(c, p) && c.size() > p.size();
    // The character after the prefix must be '/', so "/ab" is not inside "/a" while "/a/b" is.
    return c.size() > p.size() && startsWith(c, p) && c[p.size()] == '/';
}

bool equalOrInside(std::string_view c, std::string_view p)
{
    return c == p || isInside(c, p);
}

std::string lowercased(const std::string& text)
{
    std::string out;
    // ICU's root locale lowercases beyond ASCII too, so names differing only in case count as the
    // same.
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string trimmed(const std::string& text)
{
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    // Example: "  Notes\n" gives "Notes"; a text of only blanks gives an empty string.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string generatedName(const std::string& resolved)
{
    const auto parts = SafePaths::pathComponents(resolved);
    std::string name = parts.empty() ? std::string() : std::string(parts.back());
    // Example: "a:b" becomes "a-b".
    for (char& c : name)
        if (c == '/' || c == ':')
            c = '-';
    name = trimmed(name);
    // An empty result, as for "/", or a leading dot falls back to "Folder".
    if (name.empty() || name.front() == '.')
        name = "Folder";
    return name;
}

} // namespace

std::string text(Rejection rejection)
{
    switch (rejection) {
    case Rejection::notAFolder:
        return L("That isn’t a folder on this Mac.");
    case Rejection::homeFolder:
        return L("Your whole home folder can’t be shared: it includes your Library (keychains, mail, browser "
                 "data). Choose the folders inside it that you need.");
    case Rejection::library:
        return L("Folders in your Library can’t be shared with the virtual Mac.");
    case Rejection::hidden:
        return L("Hidden folders can’t be shared with the virtual Mac.");
    case Rejection::system:
        return L("System folders can’t be shared with the virtual Mac.");
    case Rejection::ambrelData:
        return L("This folder holds the virtual Mac’s own files, so it can’t be shared with it.");
    }
    // Reached only for a value outside the enumerators; yields empty text.
    return {};
}

bool folderExists(const std::string& path)
{
    std::error_code error;
    // The error_code overload keeps a missing or unreadable path from throwing; it just counts as
    // no folder.
    return std::filesystem::is_directory(path, error);
}

std::vector<std::string> defaultPaths(const std::filesystem::path& home)
{
    return {(home / "Documents").string(), (home / "Desktop").string(), (home / "Downloads").string()};
}

std::optional<Rejection> rejection(const std::string& path, const std::filesystem::path& home,
                                   const std::vector<std::string>& protectedPaths, const FolderTest& isFolder)
{
    // A relative path is refused before the folder test runs.
    if (!startsWith(path, "/") || !isFolder(path))
        return Rejection::notAFolder;
    const std::string r = SafePaths::resolvedPath(path);
    for (const auto& protectedPath : protectedPaths) {
        const std::string q = SafePaths::resolvedPath(protectedPath);
        // Both directions are refused: the app's data or anything in it, and any folder that
        // contains that data.
        if (equalOrInside(r, q) || isInside(q, r))
            return Rejection::ambrelData;
    }
    const std::string h = SafePaths::resolvedPath(home.string());
    if (r == h)
        return Rejection::homeFolder;
    // Inside the home only Library, Applications and hidden parts below the home refuse; the
    // system checks further down are skipped.
    if (isInside(r, h)) {
        if (equalOrInside(r, h + "/Library"))
            return Rejection::library;
        if (equalOrInside(r, h + "/Applications"))
            return Rejection::system;
        // Only the part after the home is scanned, so a dot above the home does not matter.
        // Example: home "/home/u" and "/home/u/.config/x" is hidden.
        for (const auto& part : SafePaths::pathComponents(std::string_view(r).substr(h.size())))
            if (startsWith(part, "."))
                return Rejection::hidden;
        return std::nullopt;
    }
    // "/home" is this platform's "/Users": the folder of every user's home.
    if (r == "/" || r == "/Users" || r == "/Volumes" || r == "/home")
        return Rejection::system;
    for (std::string_view root : systemRoots)
        if (equalOrInside(r, root))
            return Rejection::system;
    const auto parts = SafePaths::pathComponents(r);
    // A whole volume such as "/Volumes/Data" is refused, while folders deeper on it may pass.
    if (parts.size() == 2 && parts[0] == "Volumes")
        return Rejection::system;
    // Any other user's home, or anything in it, is refused; the own home was settled above.
    if (parts.size() >= 2 && (parts[0] == "Users" || parts[0] == "home"))
        return Rejection::system;
    // Checked on every component, so anything inside such a backup store is refused too.
    for (const auto& part : parts)
        if (part == "Backups.backupdb" || endsWith(part, ".backup") || endsWith(part, ".sparsebundle"))
            return Rejection::system;
    // Outside the home a hidden component anywhere refuses, including ones above the chosen
    // folder.
    for (const auto& part : parts)
        if (startsWith(part, "."))
            return Rejection::hidden;
    return std::nullopt;
}

std::vector<SharedFolder> entries(const std::vector<std::string>& userFolders,
                                  const std::filesystem::path& ambrelShare,
                                  const std::map<std::string, std::string>& names,
                                  const std::vector<std::string>& protectedPaths, const std::filesystem::path& home,
                                  const FolderTest& isFolder)
{
    // The app's entry comes first and is neither rejected nor merged away; "ambrel" is reserved so
    // no generated name takes it in any case.
    std::vector<SharedFolder> list {{std::string(ambrelEntryName), SafePaths::resolvedPath(ambrelShare.string())}};
    std::set<std::string> used {"ambrel"};
    // Custom names are reserved up front so generated names avoid them even when their folder
    // comes later.
    for (const auto& [path, name] : names)
        used.insert(lowercased(name));

    for (const auto& path : userFolders) {
        // Rejected folders are dropped silently.
        if (rejection(path, home, protectedPaths, isFolder))
            continue;
        const std::string r = SafePaths::resolvedPath(path);
        bool covered = false;
        // Starting at 1 skips the app's entry.
        for (size_t i = 1; i < list.size(); ++i)
            covered = covered || equalOrInside(r, list[i].hostPath);
        if (covered)
            continue;
        // A folder containing earlier ones replaces them: after "/d/a", adding "/d" removes "/d/a"
        // and appends "/d". Names of removed entries stay reserved.
        std::erase_if(list, [&](const SharedFolder& entry) {
            return entry.name != ambrelEntryName && isInside(entry.hostPath, r);
        });

        std::string name;
        // A custom name is looked up by resolved path first, then by the path as given, and is
        // used even when it clashes.
        if (auto custom = names.find(r); custom != names.end())
            name = custom->second;
        else if (auto listed = names.find(path); listed != names.end())
            name = listed->second;
        else {
            const std::string base = generatedName(r);
            name = base;
            // Example: with "Work" taken, "Work 2" is tried next, then "Work 3"; comparison is
            // lowercased, so a taken "work 2" also blocks "Work 2".
            for (int n = 2; used.count(lowercased(name)); ++n)
                name = base + " " + std::to_string(n);
            used.insert(lowercased(name));
        }
        list.push_back({name, r});
    }
    return list;
}

std::optional<std::string> guestPath(const std::filesystem::path& host, const std::vector<SharedFolder>& in,
                                     std::string_view mountPoint)
{
    const std::string r = SafePaths::resolvedPath(host.string());
    for (const auto& entry : in) {
        if (!equalOrInside(r, entry.hostPath))
            continue;
        // rest is empty for the shared folder itself; for hostPath "/" it lacks its leading slash,
        // which is added back. Example: "Documents" at "/home/u/Documents" maps
        // "/home/u/Documents/a.txt" to "/Volumes/My Shared Files/Documents/a.txt".
        std::string rest = r.substr(entry.hostPath.size());
        if (!rest.empty() && rest.front() != '/')
            rest = "/" + rest;
        return std::string(mountPoint) + "/" + entry.name + rest;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> hostURL(std::string_view guest, const std::vector<SharedFolder>& in,
                                             std::string_view mountPoint)
{
    const std::string prefix = std::string(mountPoint) + "/";
    if (!startsWith(guest, prefix))
        return std::nullopt;
    // Any ".." component refuses the whole path, so a guest path cannot climb out of an entry.
    for (const auto& part : SafePaths::pathComponents(guest))
        if (part == "..")
            return std::nullopt;
    const std::string_view remainder = guest.substr(prefix.size());
    const size_t slash = remainder.find('/');
    // Example: "/Volumes/My Shared Files/Documents/x" gives entry "Documents" and rest "/x", which
    // keeps its leading slash.
    const std::string_view entryName = remainder.substr(0, slash);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : remainder.substr(slash);
    // Entry names are compared exactly, case included.
    for (const auto& entry : in)
        if (entry.name == entryName)
            return std::filesystem::path(entry.hostPath + std::string(rest));
    return std::nullopt;
}

std::optional<SharedFolder> folder(const std::filesystem::path& containing, const std::vector<SharedFolder>& in)
{
    const std::string r = SafePaths::resolvedPath(containing.string());
    // First match in list order, the same rule guestPath follows.
    for (const auto& entry : in)
        if (equalOrInside(r, entry.hostPath))
            return entry;
    return std::nullopt;
}

} // namespace SharedFolders
} // namespace amb
