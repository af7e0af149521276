#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace amb {

// One accessible object on the accessibility bus: the connection that owns it and its object path.
struct AtspiRef {
    std::string bus;
    std::string path;

    auto operator<=>(const AtspiRef&) const = default;
};

// Calls on the accessibility bus that are all in flight at once, answered together: one round trip for a whole
// level of a tree instead of one per call. The replies reach their handlers on the calling thread while `run`
// waits. One batch belongs to one thread.
class AtspiCallBatch {
public:
    // The reply, or nullptr when the call failed, was refused or ran out of time.
    using Reply = std::function<void(GVariant* reply)>;

    explicit AtspiCallBatch(GDBusConnection* connection);
    ~AtspiCallBatch();
    AtspiCallBatch(const AtspiCallBatch&) = delete;
    AtspiCallBatch& operator=(const AtspiCallBatch&) = delete;

    // Sends the call at once; `parameters` (a floating variant or nullptr) is taken over.
    void call(const AtspiRef& target, const char* interface, const char* method, GVariant* parameters,
              const char* replyType, Reply done);
    // Reads a property of the object.
    void property(const AtspiRef& target, const char* interface, const char* name, Reply done);
    // Waits until every call sent has answered, or at most `bound`; false when time ran out, and the calls still
    // out then give nothing.
    bool run(std::chrono::milliseconds bound);

private:
    struct Pending;
    static void finished(GObject* source, GAsyncResult* result, gpointer data);
    void drain();

    GDBusConnection* const connection_;
    GMainContext* const context_;
    GCancellable* const cancellable_;
    int inFlight_ = 0;
    bool timedOut_ = false;
};

} // namespace amb
