#pragma once

#include "AmbCore/Support/UniqueFd.h"

#include <filesystem>
#include <memory>

namespace amb {

// The one writer of a state file: an exclusive lock on ".state.lock" beside it, held while this object lives
// (and dropped by the system when the process ends, however it ends).
class StateWriterLock {
public:
    // The lock, or nothing when another process holds it. A folder or lock file that cannot be made counts as
    // free: the save itself then reports what is wrong.
    static std::shared_ptr<StateWriterLock> claim(const std::filesystem::path& stateFile);

    explicit StateWriterLock(UniqueFd fd) : fd_(std::move(fd)) {}

private:
    UniqueFd fd_;
};

} // namespace amb
