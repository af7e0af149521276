#pragma once

#include <gio/gio.h>

#include <chrono>
#include <deque>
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

    // More calls than this wait for earlier ones to answer: a peer flooded with calls answers far slower.
    static constexpr int maxInFlight = 64;

    // Sends the call, at once unless too many are out; `parameters` (a floating variant or nullptr) is taken
    // over.
    void call(const AtspiRef& target, const char* interface, const char* method, GVariant* parameters,
              const char* replyType, Reply done);
    // Reads a property of the object.
    void property(const AtspiRef& target, const char* interface, const char* name, Reply done);
    // Waits until every call sent has answered; false when no answer came for `quiet` or `deadline` passed, and
    // the calls still out then give nothing. A peer that answers slowly but steadily is waited for.
    bool run(std::chrono::milliseconds quiet, std::chrono::steady_clock::time_point deadline);

private:
    struct Pending;
    struct Waiting {
        AtspiRef target;
        const char* interface;
        const char* method;
        GVariant* parameters;
        const char* replyType;
        Reply done;
    };
    static void finished(GObject* source, GAsyncResult* result, gpointer data);
    void send(Waiting call);
    void drain();

    GDBusConnection* const connection_;
    GMainContext* const context_;
    GCancellable* const cancellable_;
    int inFlight_ = 0;
    std::deque<Waiting> waiting_;
    std::chrono::steady_clock::time_point lastAnswer_;
    bool timedOut_ = false;
};

} // namespace amb
