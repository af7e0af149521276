/*
 * Works out the user's folders from the environment, the password database and XDG variables.
 * While a ScopedRoot has set an override root, every folder comes from that root and XDG variables
 * are ignored. The root is read and swapped under one mutex. Only `temporary` and `ensure` create
 * folders; the other lookups only compute paths.
 */
#include "AmbCore/Support/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace amb {
namespace fs = std::filesystem;
namespace {

std::mutex mutex;
std::optional<fs::path> overrideRoot;

std::optional<fs::path> currentRoot()
{
    std::lock_guard lock(mutex);
    return overrideRoot;
}

// An XDG variable counts only when no root is set and it holds an absolute path;
// XDG_CACHE_HOME=cache, for example, gives home()/.cache.
fs::path fromEnvironment(const char* name, const fs::path& fallback)
{
    if (!currentRoot()) {
        const char* value = std::getenv(name);
        if (value && *value == '/')
            return value;
    }
    return fallback;
}

} // namespace

fs::path Folders::home()
{
    if (auto root = currentRoot())
        return *root / "home";
    // A non-empty HOME wins over the password entry; with neither, the home is "/".
    if (const char* value = std::getenv("HOME"); value && *value)
        return value;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

fs::path Folders::applicationSupport() { return fromEnvironment("XDG_DATA_HOME", home() / ".local" / "share"); }

fs::path Folders::caches() { return fromEnvironment("XDG_CACHE_HOME", home() / ".cache"); }

fs::path Folders::state() { return fromEnvironment("XDG_STATE_HOME", home() / ".local" / "state"); }
fs::path Folders::configuration() { return fromEnvironment("XDG_CONFIG_HOME", home() / ".config"); }

fs::path Folders::dataFolder(bool hostRunsVirtualMac)
{
    return applicationSupport() / (hostRunsVirtualMac ? "Ambrel" : "Ambrel-dev");
}

fs::path Folders::userApplications() { return home() / "Applications"; }

// Recurses up to the first existing ancestor, then makes each level on the way down. EEXIST is
// accepted, so a folder made meanwhile by another process is no error.
void Folders::ensure(const fs::path& folder, unsigned mode)
{
    if (folder.empty())
        return;
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return;
    ensure(folder.parent_path(), mode);
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "mkdir " + folder.string());
}

fs::path Folders::temporary()
{
    if (auto root = currentRoot()) {
        ensure(*root / "tmp");
        return *root / "tmp";
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return runtime;
    const fs::path folder = "/tmp/ambrel-" + std::to_string(getuid());
    // The folder may already exist from an earlier run or belong to someone else, so its creation
    // proves nothing; the checks below decide.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "mkdir " + folder.string());
    struct stat info {};
    // lstat: a link planted by someone else must not redirect us.
    if (::lstat(folder.c_str(), &info) != 0)
        throw std::system_error(errno, std::generic_category(), "lstat " + folder.string());
    // Rejects a non-folder, another owner, or any group or other permission bit: mode 0750 fails,
    // since 0750 & 077 = 050.
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0)
        throw std::system_error(EPERM, std::generic_category(), folder.string() + " is not private to this user");
    return folder;
}

Folders::ScopedRoot::ScopedRoot(fs::path root)
{
    std::lock_guard lock(mutex);
    // The previous root is saved so that nested roots are restored in reverse order.
    previous_ = overrideRoot;
    overrideRoot = std::move(root);
}

Folders::ScopedRoot::~ScopedRoot()
{
    std::lock_guard lock(mutex);
    overrideRoot = previous_;
}

} // namespace amb
