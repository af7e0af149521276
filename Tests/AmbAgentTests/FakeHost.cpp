/*
 * Implements FakeHost. It wraps the descriptor in a control channel and records each unsolicited
 * envelope and the close under one mutex. One condition variable wakes waiters. The destructor
 * closes the channel and waits for the close callback, then clears both callbacks so neither can
 * reach the destroyed host.
 */
#include "FakeHost.h"

#include "AmbStream/Transport/WireConnection.h"

namespace amb::test {

FakeHost::FakeHost(UniqueFd fd, const std::string& label)
    : channel_(ControlChannel::make(WireConnection::make(std::move(fd), label)))
{
    channel_->setOnUnsolicited([this](const ControlEnvelope& envelope) {
        // Notified under the lock: the waiter may destroy the host as soon as it sees the change.
        std::lock_guard guard(mutex_);
        received_.push_back(envelope);
        changed_.notify_all();
    });
    channel_->setOnClose([this](std::exception_ptr) {
        std::lock_guard guard(mutex_);
        closed_ = true;
        changed_.notify_all();
    });
    // Started only after both callbacks are set, so no early envelope or close goes unseen.
    channel_->start();
}

FakeHost::~FakeHost()
{
    channel_->close();
    waitForClose();
    channel_->setOnUnsolicited(nullptr);
    channel_->setOnClose(nullptr);
}

std::vector<ControlEnvelope> FakeHost::received() const
{
    std::lock_guard guard(mutex_);
    // Returns a copy so the caller reads it without holding the lock.
    return received_;
}

bool FakeHost::waitForReceived(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, timeout, [&] { return received_.size() >= count; });
}

bool FakeHost::closed() const
{
    std::lock_guard guard(mutex_);
    return closed_;
}

bool FakeHost::waitForClose(std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, timeout, [&] { return closed_; });
}

} // namespace amb::test
