/*
 * Runs many asynchronous D-Bus calls on a private main context that becomes the thread default
 * while the batch lives, so replies are only dispatched while `run` or `drain` iterate it. `call`
 * sends at once or queues beyond `maxInFlight`, and each reply in `finished` sends the next queued
 * call. `run` waits until nothing is in flight, restarting its quiet timer on each answer, up to
 * the deadline. A time-out cancels everything, and `drain` gives every remaining handler nullptr,
 * so no handler is left uncalled.
 */
#include "Platform/Atspi/AtspiCallBatch.h"

#include <algorithm>

namespace amb {

// Heap record handed to GIO as user data for one sent call; `finished` takes it back and frees it.
struct AtspiCallBatch::Pending {
    AtspiCallBatch* batch;
    Reply done;
};

AtspiCallBatch::AtspiCallBatch(GDBusConnection* connection)
    : connection_(connection), context_(g_main_context_new()), cancellable_(g_cancellable_new())
{
    // Replies are handed to the context that is the thread's default when a call is made.
    g_main_context_push_thread_default(context_);
}

AtspiCallBatch::~AtspiCallBatch()
{
    // Cancelling first makes in-flight calls end promptly with an error instead of waiting out
    // their D-Bus time-out.
    g_cancellable_cancel(cancellable_);
    drain();
    g_main_context_pop_thread_default(context_);
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
}

void AtspiCallBatch::call(const AtspiRef& target, const char* interface, const char* method, GVariant* parameters,
                          const char* replyType, Reply done)
{
    // Sinking turns a floating variant into a reference the batch owns until the call is handed to
    // the connection, or until `drain` drops it.
    if (parameters)
        g_variant_ref_sink(parameters);
    Waiting waiting{target, interface, method, parameters, replyType, std::move(done)};
    // After a time-out nothing more is sent; the call only waits for `drain` to answer it with
    // nullptr.
    if (timedOut_ || inFlight_ >= maxInFlight)
        waiting_.push_back(std::move(waiting));
    else
        send(std::move(waiting));
}

void AtspiCallBatch::send(Waiting call)
{
    ++inFlight_;
    // The handler owns the record from here on.
    auto* pending = std::make_unique<Pending>(Pending{this, std::move(call.done)}).release();
    // A timeout of -1 leaves the per-call D-Bus default in place; the real bound comes from `run`.
    g_dbus_connection_call(connection_, call.target.bus.c_str(), call.target.path.c_str(), call.interface, call.method,
                           call.parameters, call.replyType ? G_VARIANT_TYPE(call.replyType) : nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_, &AtspiCallBatch::finished, pending);
    if (call.parameters)
        g_variant_unref(call.parameters);
}

void AtspiCallBatch::property(const AtspiRef& target, const char* interface, const char* name, Reply done)
{
    // Properties.Get wraps the value in a variant; the handler receives the inner value unwrapped,
    // or nullptr when the call failed.
    call(target, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name), "(v)",
         [done = std::move(done)](GVariant* reply) {
             if (!reply)
                 return done(nullptr);
             GVariant* value = nullptr;
             g_variant_get(reply, "(v)", &value);
             done(value);
             g_variant_unref(value);
         });
}

void AtspiCallBatch::finished(GObject* source, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (error)
        g_error_free(error);
    AtspiCallBatch& batch = *pending->batch;
    --batch.inFlight_;
    // Any answer, failure included, counts as the peer being alive and pushes the quiet limit
    // forward.
    batch.lastAnswer_ = std::chrono::steady_clock::now();
    // Once the batch has timed out, late replies are reported as nullptr like every other
    // unanswered call.
    pending->done(batch.timedOut_ ? nullptr : reply);
    if (reply)
        g_variant_unref(reply);
    // Each answer frees one slot, so up to `maxInFlight` calls stay out while the queue lasts.
    if (!batch.timedOut_ && !batch.waiting_.empty() && batch.inFlight_ < maxInFlight) {
        Waiting next = std::move(batch.waiting_.front());
        batch.waiting_.pop_front();
        batch.send(std::move(next));
    }
}

bool AtspiCallBatch::run(std::chrono::milliseconds quiet, std::chrono::steady_clock::time_point deadline)
{
    using Clock = std::chrono::steady_clock;
    if (timedOut_) {
        drain();
        return false;
    }
    lastAnswer_ = Clock::now();
    // One timer at a time, set again when it fires while answers still come in.
    bool fired = true;
    GSource* timer = nullptr;
    while (inFlight_ > 0) {
        if (fired) {
            const auto now = Clock::now();
            // E.g. with quiet 200 ms, a last answer at t=500 ms and the deadline at t=3000 ms, the
            // wait ends at t=700 ms unless another answer arrives first.
            const auto until = std::min(deadline, lastAnswer_ + quiet);
            if (now >= until)
                break;
            if (timer) {
                g_source_destroy(timer);
                g_source_unref(timer);
            }
            fired = false;
            // Rounding up keeps the timer from firing just before `until`, which would only re-arm
            // it; 1.2 ms becomes 2 ms.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
            timer = g_timeout_source_new(static_cast<guint>(wait.count()));
            g_source_set_callback(
                timer,
                [](gpointer flag) {
                    *static_cast<bool*>(flag) = true;
                    return gboolean(G_SOURCE_REMOVE);
                },
                &fired, nullptr);
            g_source_attach(timer, context_);
        }
        // Blocks until some source on this context dispatches: a reply or the timer.
        g_main_context_iteration(context_, TRUE);
    }
    if (timer) {
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    if (inFlight_ == 0)
        return true;
    // The time-out is sticky. Later `run` calls return false at once, and later `call`s are never
    // sent.
    timedOut_ = true;
    g_cancellable_cancel(cancellable_);
    drain();
    return false;
}

// First waits for every sent call to come back, which is prompt once cancelled, then fails the
// unsent ones in queue order.
void AtspiCallBatch::drain()
{
    while (inFlight_ > 0)
        g_main_context_iteration(context_, TRUE);
    // The calls never sent give nothing.
    while (!waiting_.empty()) {
        Waiting call = std::move(waiting_.front());
        waiting_.pop_front();
        if (call.parameters)
            g_variant_unref(call.parameters);
        call.done(nullptr);
    }
}

} // namespace amb
