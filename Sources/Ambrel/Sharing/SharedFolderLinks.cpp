#include "Ambrel/Sharing/SharedFolderLinks.h"

#include "AmbCore/Migration/SharedFolders.h"
#include "AmbCore/Support/SafePaths.h"

#include <algorithm>
#include <sys/stat.h>

namespace amb::SharedFolderLinks {
namespace fs = std::filesystem;

bool passesThroughLink(const fs::path& folder, const fs::path& home)
{
    // As written: resolving would take the very links looked for.
    const fs::path path(SafePaths::standardized(folder.string()));
    const fs::path homePath(SafePaths::standardized(home.string()));
    fs::path walked;
    for (const auto& component : path) {
        walked /= component;
        // The home folder's own route, and the home folder itself.
        const auto [end, ignored] = std::mismatch(walked.begin(), walked.end(), homePath.begin(), homePath.end());
        if (end == walked.end())
            continue;
        struct stat status {};
        if (::lstat(walked.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            return true;
    }
    return false;
}

bool isPlainFolder(const std::string& path, const fs::path& home)
{
    return SharedFolders::folderExists(path) && !passesThroughLink(path, home);
}

} // namespace amb::SharedFolderLinks
