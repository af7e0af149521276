/*
 * Every path below the share root is walked one component at a time from an open root descriptor
 * with O_NOFOLLOW, so a link planted by the guest ends the walk instead of redirecting it. Items
 * enter and leave the share only by single renames between open folders. The private 0700 work and
 * trash folders lie in the host folder, which sits in the root's parent and so outside the share.
 */
#include "AmbCore/Migration/ShareIO.h"

#include "AmbCore/Migration/RemoveTree.h"
#include "AmbCore/Support/SafePaths.h"
#include "AmbCore/Support/Uuid.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amb::ShareIO {
namespace fs = std::filesystem;
namespace {

std::string lastComponent(const std::string& standardizedPath)
{
    const auto parts = SafePaths::pathComponents(standardizedPath);
    // An empty component list means the path was the root, shown as "/" in error texts.
    return parts.empty() ? std::string("/") : std::string(parts.back());
}

[[noreturn]] void failFile(const char* what, int error, const fs::path& path)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A new 0700 folder "<prefix><UUID>" in the root's host folder, which is made 0700 when missing.
fs::path makePrivateFolder(const fs::path& root, const char* prefix)
{
    const fs::path host = hostFolder(root);
    fs::create_directories(host.parent_path());
    // An existing host folder is accepted as it is; any other mkdir error throws.
    if (::mkdir(host.c_str(), 0700) != 0 && errno != EEXIST)
        failFile("cannot create folder", errno, host);
    const fs::path folder = host / (prefix + randomUuidString());
    // No EEXIST tolerance here: the fresh UUID name must not exist yet, so a clash throws rather
    // than reusing a folder.
    if (::mkdir(folder.c_str(), 0700) != 0)
        failFile("cannot create folder", errno, folder);
    return folder;
}

} // namespace

Failure::Failure(Kind kind, std::string name, int errorNumber)
    : kind_(kind), name_(std::move(name)), errorNumber_(errorNumber)
{
    setText(kind_ == Kind::open ? fmt::format("cannot open {} in the shared folder (errno {})", name_, errorNumber_)
                                : fmt::format("cannot move {} (errno {})", name_, errorNumber_));
}

fs::path hostFolder(const fs::path& root)
{
    const fs::path standardized = SafePaths::standardized(root.string());
    // Example: root "/home/u/Shared" gives "/home/u/.ambrel-host".
    return standardized.parent_path() / ".ambrel-host";
}

fs::path makeWorkFolder(const fs::path& root)
{
    return makePrivateFolder(root, "work-");
}

UniqueFd openDirectory(const std::vector<std::string>& components, const fs::path& root, bool create)
{
    // The root itself is opened following links; only the components below it are guarded. With no
    // components this descriptor is returned.
    UniqueFd current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current)
        throw Failure::open(lastComponent(SafePaths::standardized(root.string())), errno);
    for (const std::string& component : components) {
        if (!SafePaths::isSingleComponent(component))
            throw Failure::open(component, EINVAL);
        // The mkdirat result is ignored: an existing folder is fine, and any real problem surfaces
        // in the openat that follows.
        if (create)
            ::mkdirat(current.get(), component.c_str(), 0755);
        // O_NOFOLLOW makes a component that is a symbolic link fail here instead of leading out of
        // the share.
        UniqueFd next(::openat(current.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            throw Failure::open(component, errno);
        current = std::move(next);
    }
    return current;
}

void moveIn(const fs::path& item, const std::vector<std::string>& components, const fs::path& root)
{
    fs::create_directories(root);
    const std::string itemPath = SafePaths::standardized(item.string());
    const size_t slash = itemPath.rfind('/');
    // Example: "/tmp/h/work-1/App" splits into parent "/tmp/h/work-1" and name "App"; an item
    // straight under "/" keeps "/" as parent.
    const std::string parent = slash == 0 ? "/" : itemPath.substr(0, slash);
    const std::string name = itemPath.substr(slash + 1);

    const UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd)
        throw Failure::open(lastComponent(parent), errno);
    const UniqueFd destination = openDirectory(components, root, true);
    // The item keeps its name at the destination. RENAME_NOREPLACE makes an existing entry fail
    // with EEXIST instead of being replaced, and a link is moved as itself.
    if (::renameat2(parentFd.get(), name.c_str(), destination.get(), name.c_str(), RENAME_NOREPLACE) != 0)
        throw Failure::rename(name, errno);
}

void remove(const std::string& name, const std::vector<std::string>& components, const fs::path& root)
{
    if (!SafePaths::isSingleComponent(name))
        throw Failure::open(name, EINVAL);
    UniqueFd folder;
    try {
        // Any Failure while opening the folder, such as a missing component, counts as nothing to
        // delete.
        folder = openDirectory(components, root, false);
    } catch (const Failure&) {
        return;
    }
    const fs::path trash = makePrivateFolder(root, "trash-");
    const UniqueFd trashFd(::open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!trashFd)
        throw Failure::open(trash.filename().string(), errno);
    // Renaming out first takes the entry out of the share in one step, so the guest never sees a
    // half-deleted tree and the deletion runs only inside the private trash folder.
    if (::renameat(folder.get(), name.c_str(), trashFd.get(), name.c_str()) != 0) {
        const int error = errno;
        if (error != ENOENT)
            throw Failure::rename(name, error);
        ::rmdir(trash.c_str());
        return;
    }
    removeTree(trash);
}

} // namespace amb::ShareIO
