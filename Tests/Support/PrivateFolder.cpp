#include "Support/PrivateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace amb::test {
namespace {

namespace fs = std::filesystem;

// True when the folder exists, is the user's own, and neither it nor any folder above it is writable by others.
bool safeBase(const fs::path& folder)
{
    std::error_code error;
    const fs::path resolved = fs::canonical(folder, error);
    if (error || !fs::is_directory(resolved, error))
        return false;
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0 || info.st_uid != ::geteuid())
        return false;
    for (fs::path at = resolved;; at = at.parent_path()) {
        if (::stat(at.c_str(), &info) != 0 || (info.st_mode & S_IWOTH))
            return false;
        if (at == at.root_path())
            return true;
    }
}

std::string passwordHome()
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
}

// The user's runtime folder, else the cache folder in the home from the password database (tests change HOME
// and XDG_RUNTIME_DIR for the programs they start; those copies may lie in /tmp and are passed over).
fs::path parentFolder()
{
    std::vector<fs::path> candidates;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        candidates.emplace_back(runtime);
    if (const std::string home = passwordHome(); !home.empty() && home.front() == '/') {
        std::error_code error;
        fs::create_directories(fs::path(home) / ".cache", error);
        candidates.push_back(fs::path(home) / ".cache");
    }
    for (const auto& base : candidates) {
        if (!safeBase(base))
            continue;
        const fs::path parent = base / "ambrel-test-folders";
        if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
            continue;
        struct stat info {};
        if (::lstat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
            && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
            return parent;
    }
    throw std::runtime_error("no private folder for tests: neither XDG_RUNTIME_DIR nor the home's .cache is the "
                             "user's own and out of world-writable places");
}

} // namespace

PrivateFolder::PrivateFolder()
{
    static const fs::path parent = parentFolder();
    std::string pattern = (parent / "f-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

PrivateFolder::~PrivateFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace amb::test
