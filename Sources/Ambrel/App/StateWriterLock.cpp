/*
 * Takes a non-blocking exclusive flock on ".state.lock" beside a state file. Only a lock held by
 * another process yields nothing.
 */
#include "Ambrel/App/StateWriterLock.h"

#include "AmbCore/Support/Folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace amb {

std::shared_ptr<StateWriterLock> StateWriterLock::claim(const std::filesystem::path& stateFile)
{
    try {
        Folders::ensure(stateFile.parent_path());
    } catch (const std::exception&) {
        // A folder that can't be made gives an empty lock, which counts as free.
        return std::make_shared<StateWriterLock>(UniqueFd());
    }
    const auto path = stateFile.parent_path() / ".state.lock";
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return std::make_shared<StateWriterLock>(UniqueFd());
    int result;
    while ((result = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    // Any other flock failure still gives a lock object, so saving goes ahead.
    if (result != 0 && errno == EWOULDBLOCK)
        return nullptr;
    return std::make_shared<StateWriterLock>(std::move(fd));
}

} // namespace amb
