/*
 * Records the "showing" announcements that apps send on the accessibility bus, so a test can later
 * look up elements that have just appeared, newest first. Listener subscribes to StateChanged
 * signals on a GLib context of its own, then asks the AT-SPI registry to have apps emit that
 * event; its destructor undoes both steps in reverse order. Signals reach `received` only when
 * `takeArrived` runs that context, so `forget` and `find` drain it first. Each shown element is
 * kept as a bus name and object path pair, and is turned into an element through the caller's tree
 * only during a search.
 */
#include "ShownElements.h"

#include "Platform/Accessibility/AXElement.h"
#include "Platform/Atspi/AtspiCallBatch.h"
#include "Platform/Atspi/AtspiConnection.h"
#include "Platform/Atspi/AtspiTree.h"

#include <vector>

namespace amb::test {
namespace {

// In the form the toolkits compare with.
constexpr const char* showing = "Object:StateChanged:Showing";

} // namespace

struct ShownElements::Listener {
    // When no connection opens, the constructor returns at once: nothing is subscribed or
    // registered, and `listening` reports false.
    std::shared_ptr<AtspiConnection> connection = AtspiConnection::open();
    // The announcements wait in a context of our own until they are asked for.
    GMainContext* const context = g_main_context_new();
    guint subscription = 0;
    std::vector<AtspiRef> shown;

    Listener()
    {
        if (!connection)
            return;
        // GDBus delivers a subscription's callback on the thread-default context that is current
        // when it subscribes, so the private context is pushed around the call. Popping it right
        // after leaves the thread's default as it was.
        g_main_context_push_thread_default(context);
        // The arg0 filter "showing" keeps only StateChanged signals whose first string argument
        // names that state. Null sender and path accept every app and every object.
        subscription = g_dbus_connection_signal_subscribe(connection->get(), nullptr, "org.a11y.atspi.Event.Object",
                                                          "StateChanged", nullptr, "showing", G_DBUS_SIGNAL_FLAGS_NONE,
                                                          &Listener::received, this, nullptr);
        g_main_context_pop_thread_default(context);
        // The null-terminated empty array fills the `^as` slot, so no extra properties are
        // requested with the event.
        const gchar* const noProperties[] = {nullptr};
        // Without this registration the apps may not send showing events at all, and the
        // subscription above would hear nothing.
        callRegistry("RegisterEvent", g_variant_new("(s^ass)", showing, noProperties, ""));
    }

    ~Listener()
    {
        // A nonzero subscription also means the connection exists, so both calls below have a bus
        // to use.
        if (subscription) {
            callRegistry("DeregisterEvent", g_variant_new("(s)", showing));
            g_dbus_connection_signal_unsubscribe(connection->get(), subscription);
        }
        // Runs anything still queued on the context before its last reference is dropped.
        takeArrived();
        g_main_context_unref(context);
    }

    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void callRegistry(const char* method, GVariant* parameters)
    {
        // Blocks for up to 5000 ms. A failed call returns null and is ignored, so registration
        // problems surface only as missing events.
        GVariant* reply = g_dbus_connection_call_sync(connection->get(), "org.a11y.atspi.Registry",
                                                      "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", method,
                                                      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                      nullptr);
        if (reply)
            g_variant_unref(reply);
    }

    // Only the second child is read, and it must be an int32 equal to 1. Any other type, or a
    // value such as 0 for hidden, is dropped.
    static void received(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar*,
                         GVariant* parameters, gpointer self)
    {
        // The event's last field differs between toolkits and versions; the second one says shown or hidden.
        if (g_variant_n_children(parameters) < 2)
            return;
        GVariant* on = g_variant_get_child_value(parameters, 1);
        if (g_variant_is_of_type(on, G_VARIANT_TYPE_INT32) && g_variant_get_int32(on) == 1)
            static_cast<Listener*>(self)->shown.push_back({sender, path});
        g_variant_unref(on);
    }

    void takeArrived()
    {
        // Non-blocking iterations repeat until one dispatches nothing. Each queued signal runs
        // `received` on this thread.
        while (g_main_context_iteration(context, FALSE)) {
        }
    }
};

ShownElements::ShownElements() : listener_(std::make_unique<Listener>()) {}

ShownElements::~ShownElements() = default;

// Stays false when no bus connection could be opened.
bool ShownElements::listening() const { return listener_->subscription != 0; }

void ShownElements::forget()
{
    // Draining before clearing drops announcements that arrived before this call. Otherwise they
    // would be recorded after the clear.
    listener_->takeArrived();
    listener_->shown.clear();
}

std::shared_ptr<AXElement> ShownElements::find(AtspiTree& tree, const std::function<bool(AXElement&)>& wanted)
{
    listener_->takeArrived();
    const auto& shown = listener_->shown;
    // Searched newest first. A reference the tree can no longer resolve yields null and is
    // skipped, and a repeated reference simply matches at its latest position.
    for (auto ref = shown.rbegin(); ref != shown.rend(); ++ref)
        if (auto element = tree.element(ref->bus, ref->path); element && wanted(*element))
            return element;
    return nullptr;
}

} // namespace amb::test
