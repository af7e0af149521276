#include "AmbAgent/DialRound.h"

namespace amb {

void DialRound::add(std::shared_ptr<ControlChannel> channel, bool)
{
    std::lock_guard guard(lock_);
    channels_.push_back(std::move(channel));
}

void DialRound::controlClosed()
{
    {
        std::lock_guard guard(lock_);
        controlDown_ = true;
        if (!armed_ || signalled_)
            return;
        signalled_ = true;
    }
    closeAll();
    ended_.notify_all();
}

bool DialRound::arm()
{
    std::lock_guard guard(lock_);
    armed_ = !controlDown_;
    return armed_;
}

void DialRound::closeAll()
{
    std::vector<std::shared_ptr<ControlChannel>> copy;
    {
        std::lock_guard guard(lock_);
        copy = channels_;
    }
    for (const auto& channel : copy)
        channel->close();
}

bool DialRound::waitUntilEnded(std::stop_token stop)
{
    std::unique_lock guard(lock_);
    return ended_.wait(guard, stop, [this] { return signalled_; });
}

} // namespace amb
