/*
 * Remembers sheet answers by window id and process under one mutex. A positive answer is kept
 * until the table is cleared, and a negative one keeps a count and the time of its next allowed
 * retry.
 */
#include "AmbAgent/SheetCache.h"

namespace amb {

SheetCache& SheetCache::shared()
{
    static SheetCache cache;
    return cache;
}

bool SheetCache::isSheet(std::uint32_t windowID, std::int32_t pid, Clock::time_point now,
                         const std::function<bool()>& compute)
{
    const Key key {windowID, pid};
    {
        std::lock_guard guard(lock_);
        if (sheets_.count(key))
            return true;
        if (const auto found = negatives_.find(key); found != negatives_.end())
            if (found->second.count >= negativeLimit || now < found->second.next)
                return false;
    }
    // The check runs unlocked, so two threads may compute the same key at once, and both results
    // are recorded.
    const bool answer = compute();
    std::lock_guard guard(lock_);
    // Past 4096 entries a table is emptied whole, which also forgets negative counts and allows
    // those windows to be asked again.
    if (sheets_.size() > tableLimit)
        sheets_.clear();
    if (negatives_.size() > tableLimit)
        negatives_.clear();
    if (answer) {
        sheets_.insert(key);
        negatives_.erase(key);
    } else {
        Negative& entry = negatives_[key];
        entry.count += 1;
        entry.next = now + retryAfter;
    }
    return answer;
}

} // namespace amb
