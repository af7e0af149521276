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
    locks_.release(bundleID_);
}

bool InstallLocks::acquire(const std::string& bundleID, std::function<void()> granted)
{
    const std::lock_guard lock(mutex_);
    if (busy_.contains(bundleID)) {
        ++waiting_[bundleID];
        queued_[bundleID].push_back(std::move(granted));
        return false;
    }
    busy_.insert(bundleID);
    return true;
}

void InstallLocks::release(const std::string& bundleID)
{
    std::function<void()> next;
    {
        const std::lock_guard lock(mutex_);
        if (auto found = queued_.find(bundleID); found != queued_.end()) {
            // The turn passes on without the identifier ever being free.
            next = std::move(found->second.front());
            found->second.pop_front();
            if (found->second.empty())
                queued_.erase(found);
            if (--waiting_[bundleID] == 0)
                waiting_.erase(bundleID);
        } else {
            busy_.erase(bundleID);
        }
    }
    if (next)
        next();
    else
        released_.notify_all();
}

std::size_t InstallLocks::waiting(const std::string& bundleID) const
{
    const std::lock_guard lock(mutex_);
    const auto found = waiting_.find(bundleID);
    return found == waiting_.end() ? 0 : found->second;
}

} // namespace amb
