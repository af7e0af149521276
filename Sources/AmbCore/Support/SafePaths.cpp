/*
 * Checks paths mostly as text. standardized makes a path absolute and folds "." and ".."
 * lexically; resolvedPath lets realpath resolve the deepest part that exists; checkNoSymlinks
 * walks from a root down to a path with lstat and throws at any link. pathComponents does the
 * splitting on slashes for all of these.
 */
#include "AmbCore/Support/SafePaths.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace amb::SafePaths {
namespace {

std::string workingFolder()
{
    // getcwd with a null buffer and size 0 allocates the buffer, which is freed here. When it
    // fails, the working folder falls back to "/".
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string("/");
}

bool isSymlink(const std::string& path, bool& exists)
{
    struct stat info {};
    exists = ::lstat(path.c_str(), &info) == 0;
    return exists && S_ISLNK(info.st_mode);
}

bool isAsciiIdentifierCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
        || c == '_';
}

} // namespace

std::string Violation::describe() const
{
    switch (kind_) {
    case Kind::outside:
        return "path escapes its root: " + path_;
    case Kind::symlink:
        return "refusing to follow a symlink inside a shared folder: " + path_;
    }
    return path_;
}

bool isValidBundleID(std::string_view identifier)
{
    if (identifier.empty() || identifier.size() >= 256)
        return false;
    // Refusing leading, trailing and doubled dots keeps every dot-separated part non-empty, so
    // "com..x" and ".x" are rejected.
    if (identifier.front() == '.' || identifier.back() == '.')
        return false;
    if (identifier.find("..") != std::string_view::npos)
        return false;
    for (char c : identifier)
        if (!isAsciiIdentifierCharacter(c))
            return false;
    return true;
}

bool isSingleComponent(std::string_view name)
{
    if (name.empty() || name.size() >= 256)
        return false;
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return false;
    // A leading dot refuses ".", ".." and hidden names alike.
    return name.front() != '.';
}

std::string standardized(std::string_view path)
{
    std::string absolute = (!path.empty() && path.front() == '/') ? std::string(path)
                                                                   : workingFolder() + "/" + std::string(path);
    std::vector<std::string_view> kept;
    for (std::string_view part : pathComponents(absolute)) {
        if (part == ".")
            continue;
        // A ".." at the root is dropped, so "/../a" becomes "/a".
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    if (kept.empty())
        return "/";
    std::string result;
    for (std::string_view part : kept) {
        result += '/';
        result += part;
    }
    return result;
}

std::string resolvedPath(std::string_view path)
{
    const std::string s = standardized(path);
    std::string current = s;
    std::vector<std::string> tail;
    while (current != "/") {
        char buffer[PATH_MAX];
        // The last component is trimmed off until realpath succeeds. For example, when /a/b exists
        // but /a/b/c/d does not, tail holds d and then c, and they are appended back as the
        // resolved /a/b followed by /c/d.
        if (::realpath(current.c_str(), buffer) != nullptr) {
            std::string r(buffer);
            if (tail.empty())
                return r;
            // Clearing "/" avoids a double slash when tail parts are appended to the root.
            if (r == "/")
                r.clear();
            for (auto it = tail.rbegin(); it != tail.rend(); ++it)
                r += "/" + *it;
            return r;
        }
        const size_t slash = current.rfind('/');
        tail.push_back(current.substr(slash + 1));
        current = slash == 0 ? "/" : current.substr(0, slash);
    }
    return s;
}

void checkNoSymlinks(const std::filesystem::path& path, const std::filesystem::path& under)
{
    const std::string r = standardized(under.string());
    const std::string p = standardized(path.string());
    const std::string prefix = r + "/";
    // The prefix carries a trailing slash so that /data2 does not count as being under /data.
    if (p != r && p.compare(0, prefix.size(), prefix) != 0)
        throw Violation::outside(p);
    bool exists = false;
    if (isSymlink(r, exists))
        throw Violation::symlink(r);
    std::string current = r;
    // Only components below the root are checked. The first missing one ends the walk, since
    // nothing below it can exist.
    for (std::string_view piece : pathComponents(std::string_view(p).substr(r.size()))) {
        current += "/";
        current += piece;
        const bool link = isSymlink(current, exists);
        if (!exists)
            return;
        if (link)
            throw Violation::symlink(current);
    }
}

std::vector<std::string_view> pathComponents(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t begin = 0;
    // Leading, doubled and trailing slashes yield no empty parts: "//a/" gives just "a".
    while (begin <= path.size()) {
        size_t end = path.find('/', begin);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > begin)
            parts.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

} // namespace amb::SafePaths
