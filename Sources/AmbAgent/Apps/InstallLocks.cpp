#include "AmbAgent/Apps/InstallLocks.h"

namespace amb {

InstallLocks::Hold::Hold(InstallLocks& locks, std::string bundleID) : locks_(locks), bundleID_(std::move(bundleID))
{
    std::unique_lock lock(locks_.mutex_);
    if (locks_.busy_.contains(bundleID_)) {
        ++locks_.waiting_[bundleID_];
        locks_.released_.wait(lock, [&] { return !locks_.busy_.contains(bundleID_); });
        if (--locks_.waiting_[bundleID_] == 0)
            locks_.waiting_.erase(bundleID_);
    }
    locks_.busy_.insert(bundleID_);
}

InstallLocks::Hold::~Hold()
{
    {
        const std::lock_guard lock(locks_.mutex_);
        locks_.busy_.erase(bundleID_);
    }
    locks_.released_.notify_all();
}

std::size_t InstallLocks::waiting(const std::string& bundleID) const
{
    const std::lock_guard lock(mutex_);
    const auto found = waiting_.find(bundleID);
    return found == waiting_.end() ? 0 : found->second;
}

} // namespace amb
