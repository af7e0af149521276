#pragma once

#include <functional>
#include <memory>

namespace amb {

// Runs work on the application's main thread and waits for it. The application passes one bound to its
// event loop; a library that must do its work on the main thread takes one instead of hopping by itself.
class MainThreadExecutor {
public:
    virtual ~MainThreadExecutor() = default;
    // Runs `work` on the main thread (at once when called there) and returns when it is done; an exception
    // thrown by `work` reaches the caller.
    virtual void runAndWait(const std::function<void()>& work) = 0;

    // For callers that are on the main thread already: runs the work in place.
    static std::shared_ptr<MainThreadExecutor> callingThread();
};

} // namespace amb
