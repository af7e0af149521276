#include "Platform/Atspi/AtspiCallBatch.h"

namespace amb {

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
    g_cancellable_cancel(cancellable_);
    drain();
    g_main_context_pop_thread_default(context_);
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
}

void AtspiCallBatch::call(const AtspiRef& target, const char* interface, const char* method, GVariant* parameters,
                          const char* replyType, Reply done)
{
    if (timedOut_) {
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        done(nullptr);
        return;
    }
    ++inFlight_;
    // The handler owns the record from here on.
    auto* pending = std::make_unique<Pending>(Pending {this, std::move(done)}).release();
    g_dbus_connection_call(connection_, target.bus.c_str(), target.path.c_str(), interface, method, parameters,
                           replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                           cancellable_, &AtspiCallBatch::finished, pending);
}

void AtspiCallBatch::property(const AtspiRef& target, const char* interface, const char* name, Reply done)
{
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
    pending->done(batch.timedOut_ ? nullptr : reply);
    if (reply)
        g_variant_unref(reply);
}

bool AtspiCallBatch::run(std::chrono::milliseconds bound)
{
    bool expired = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(bound.count(), 0)));
    g_source_set_callback(
        timer,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return gboolean(G_SOURCE_REMOVE);
        },
        &expired, nullptr);
    g_source_attach(timer, context_);
    while (inFlight_ > 0 && !expired)
        g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    if (inFlight_ == 0)
        return true;
    timedOut_ = true;
    g_cancellable_cancel(cancellable_);
    drain();
    return false;
}

void AtspiCallBatch::drain()
{
    while (inFlight_ > 0)
        g_main_context_iteration(context_, TRUE);
}

} // namespace amb
