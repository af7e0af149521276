#pragma once

#include "AmbCore/Support/UniqueFd.h"
#include "Platform/Capture/WindowGrabber.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace amb {

// One thread that serves every window capture of a grabber factory: it waits on the factory's change notice
// (and on each capture's next due time), takes the news in, and ticks the captures whose window changed or whose
// frame is due. 32 streamed windows cost this one thread, not one or two each.
class CaptureThread {
public:
    // What the thread serves; implemented by WindowCapture.
    class Client {
    public:
        using Clock = std::chrono::steady_clock;
        // When it wants its next tick, given whether its window has news; `Clock::time_point::max()` for never.
        virtual Clock::time_point due(bool news) const = 0;
        // Grabs and delivers a frame (or the window's end); called on the thread only.
        virtual void tick() = 0;
        // Whether its window has news.
        virtual bool changed() const = 0;

    protected:
        ~Client() = default;
    };

    explicit CaptureThread(std::shared_ptr<WindowGrabberFactory> grabbers);
    ~CaptureThread();
    CaptureThread(const CaptureThread&) = delete;
    CaptureThread& operator=(const CaptureThread&) = delete;

    WindowGrabberFactory& grabbers() { return *grabbers_; }

    void add(Client* client);
    // Once it returns, `client` is not ticked again; from any other thread it also waits for a tick in progress
    // to end. On the thread itself (a handler stopping its capture) it returns at once.
    void remove(Client* client);
    // A client's due time changed (a forced frame): look again at once.
    void wake();
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run(std::stop_token stop);

    const std::shared_ptr<WindowGrabberFactory> grabbers_;
    UniqueFd wakeFd_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<Client*> clients_;
    Client* serving_ = nullptr;
    std::jthread thread_;
};

} // namespace amb
