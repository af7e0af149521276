/*
 * Runs one background thread that serves the registered capture clients. Each round it takes the
 * grabber factory's news and ticks every client whose due time has passed. It then sleeps in ppoll
 * until the earliest due time, a window change on the factory's fd, or an eventfd wake-up. add and
 * remove change the client list under mutex_. serving_ marks the client being served, so remove
 * can wait until the thread is done with it.
 */
#include "AmbStream/Capture/CaptureThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <stdexcept>

namespace amb {

CaptureThread::CaptureThread(std::shared_ptr<WindowGrabberFactory> grabbers)
    : grabbers_(std::move(grabbers)), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!grabbers_)
        throw std::invalid_argument("a capture thread needs a grabber factory");
    if (!wakeFd_)
        throw std::runtime_error("eventfd failed");
    // The thread starts last, once every member it reads has been set up.
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

CaptureThread::~CaptureThread()
{
    // The stop request alone cannot end a ppoll with no timeout, so the eventfd is written before
    // the join.
    thread_.request_stop();
    wake();
    thread_.join();
}

void CaptureThread::wake()
{
    const std::uint64_t one = 1;
    // Adds one to the eventfd counter; any nonzero count ends the poll. The descriptor is
    // nonblocking, so a full counter fails the write instead of blocking.
    [[maybe_unused]] auto written = ::write(wakeFd_.get(), &one, sizeof one);
}

void CaptureThread::add(Client* client)
{
    {
        std::lock_guard lock(mutex_);
        clients_.push_back(client);
    }
    wake();
}

void CaptureThread::remove(Client* client)
{
    std::unique_lock lock(mutex_);
    std::erase(clients_, client);
    // Unless isCurrent() holds, waits until the thread is not serving this client, so on return
    // the capture thread no longer uses it.
    if (!isCurrent())
        idle_.wait(lock, [&] { return serving_ != client; });
}

void CaptureThread::run(std::stop_token stop)
{
    using Clock = Client::Clock;
    while (!stop.stop_requested()) {
        grabbers_->takeNews();
        auto next = Clock::time_point::max();
        // Serve every due client; a client added or removed meanwhile is seen on the next round.
        std::vector<Client*> clients;
        {
            std::lock_guard lock(mutex_);
            clients = clients_;
        }
        for (Client* client : clients) {
            {
                std::lock_guard lock(mutex_);
                // Each client is checked again under the lock, so one removed after the copy is
                // skipped.
                if (std::find(clients_.begin(), clients_.end(), client) == clients_.end())
                    continue;
                serving_ = client;
            }
            if (client->due(client->changed()) <= Clock::now())
                client->tick();
            // Due time is asked again after the tick, because the tick may have moved it; the
            // earliest sets the sleep.
            next = std::min(next, client->due(client->changed()));
            {
                std::lock_guard lock(mutex_);
                serving_ = nullptr;
            }
            idle_.notify_all();
        }
        if (stop.stop_requested())
            break;
        // Until the next due time, or news of a window, or a wake-up. To the microsecond: a timeout rounded up to
        // whole milliseconds would stretch every frame interval and lower the frame rate.
        const auto now = Clock::now();
        timespec timeout{};
        const timespec* until = nullptr;
        if (next != Clock::time_point::max()) {
            // Example: the next due time 16.4 ms away gives 16,400 µs, that is {0 s, 16,400,000
            // ns}. Waits are capped at 60 s, and a zero wait means a client is already due, so the
            // loop runs again at once.
            const auto wait = std::clamp<std::int64_t>(
                std::chrono::ceil<std::chrono::microseconds>(next - now).count(), 0, 60'000'000);
            if (wait == 0)
                continue;
            timeout = {time_t(wait / 1'000'000), long(wait % 1'000'000) * 1000};
            until = &timeout;
        }
        pollfd fds[2] = {{wakeFd_.get(), POLLIN, 0}, {grabbers_->changeFd(), POLLIN, 0}};
        // A negative change fd leaves it out, and only the wake-up descriptor is polled.
        ppoll(fds, fds[1].fd >= 0 ? 2 : 1, until, nullptr);
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            // Reading resets the eventfd counter to zero, so the next ppoll blocks again.
            [[maybe_unused]] auto n = ::read(wakeFd_.get(), &count, sizeof count);
        }
    }
}

} // namespace amb
