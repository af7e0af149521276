/*
 * Describes a folder tree as sorted text lines, one per entry. Each line holds the entry's
 * permission bits, nanosecond modification time, link target or file contents, and selected
 * extended attributes, so two trees can be compared as plain vectors. Helpers list a folder's
 * names and set an attribute on a path without following links.
 */
#include "Support/TreeSnapshot.h"

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>

namespace amb::test {
namespace fs = std::filesystem;
namespace {

std::string attributes(const fs::path& path)
{
    // A 64 KiB buffer of null-terminated names. The result of llistxattr is the total length, and
    // the loop walks it name by name.
    std::vector<char> names(65536);
    const ssize_t length = ::llistxattr(path.c_str(), names.data(), names.size());
    // Reported when the attributes cannot be listed, for instance on a filesystem without extended
    // attributes.
    if (length < 0)
        return "no-attributes";
    std::vector<std::string> found;
    for (ssize_t at = 0; at < length;) {
        const std::string name(names.data() + at);
        at += static_cast<ssize_t>(name.size()) + 1;
        // Only "user." attributes and POSIX access-control lists are kept. Other namespaces are
        // skipped.
        if (name.rfind("user.", 0) != 0 && name.rfind("system.posix_acl_", 0) != 0)
            continue;
        std::vector<char> value(65536);
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        // A value that cannot be read is shown as empty.
        found.push_back(name + "=" + std::string(value.data(), size < 0 ? 0 : static_cast<size_t>(size)));
    }
    // Sorted, so the same set of attributes always gives the same text.
    std::sort(found.begin(), found.end());
    std::string joined;
    for (const auto& item : found)
        joined += "[" + item + "]";
    return joined;
}

std::string describe(const fs::path& path, const std::string& relative)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return relative + " missing";
    // Only the permission, setuid, setgid and sticky bits are kept, in octal. Nanoseconds are
    // padded to nine digits, so 5 ns reads ".000000005".
    const std::string common = fmt::format("{} mode={:o} mtime={}.{:09}", relative, info.st_mode & 07777,
                                           info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    // Links are described by their target and never followed, and their attributes are not listed.
    if (S_ISLNK(info.st_mode))
        return fmt::format("{} link -> {}", common, fs::read_symlink(path).string());
    if (S_ISDIR(info.st_mode))
        return fmt::format("{} folder {}", common, attributes(path));
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The file's raw bytes are written into the line as they are, so binary content stays in the
    // text.
    return fmt::format("{} file bytes={} {}", common, bytes.str(), attributes(path));
}

} // namespace

std::vector<std::string> snapshotTree(const fs::path& root)
{
    // The root is described as "." and stays first. Only the lines after it are sorted.
    std::vector<std::string> lines {describe(root, ".")};
    std::error_code ec;
    // symlink_status keeps a link at the root from being followed. Such a root yields its single
    // line.
    if (!fs::is_directory(fs::symlink_status(root, ec)))
        return lines;
    // The iterator does not follow links to folders. An error ends the walk quietly, leaving only
    // the lines gathered so far.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        lines.push_back(describe(it->path(), it->path().lexically_relative(root).string()));
    std::sort(lines.begin() + 1, lines.end());
    return lines;
}

std::vector<std::string> folderNames(const fs::path& folder)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        found.push_back(it->path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

void setAttribute(const fs::path& path, const std::string& name, const std::string& value)
{
    // Flag 0 creates the attribute or replaces its value.
    if (::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
        throw std::system_error(errno, std::generic_category(), "lsetxattr " + path.string());
}

} // namespace amb::test
