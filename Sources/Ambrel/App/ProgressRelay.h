#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace amb {

// Carries a worker's progress to the main thread. Only a change of the whole percent crosses, only the newest
// value crosses, and at most one crossing waits on the event loop at a time, so a worker that reports every
// chunk cannot flood the main loop. After `close` (main thread) nothing more is applied.
class ProgressRelay : public std::enable_shared_from_this<ProgressRelay> {
public:
    // Called on the main thread with a fraction 0…1, or nothing while the total is unknown.
    using Apply = std::function<void(std::optional<double>)>;

    static std::shared_ptr<ProgressRelay> make(Apply apply);

    // Any thread.
    void report(std::optional<double> fraction);
    void close();

private:
    explicit ProgressRelay(Apply apply) : apply_(std::move(apply)) {}
    void deliver();

    std::mutex lock_;
    const Apply apply_;
    std::optional<double> latest_;
    // Whole percent last sent on its way; −2 before the first, −1 for an unknown total.
    int sentPercent_ = -2;
    bool pending_ = false;
    bool closed_ = false;
};

} // namespace amb
