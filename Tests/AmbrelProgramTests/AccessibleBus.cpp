/*
 * Reads from the AT-SPI bus what the tree reader does not ask for. `accessibleDescription`
 * searches the app's tree one level at a time and reads the Description property of the first
 * element with the given name. `NameChanges` subscribes to name-change signals on a private main
 * context run by its own thread, and asks the registry to have apps send them. For each signal,
 * `arrived` reads the new name back from the sender and stores the sender's bus name and that name
 * under the lock. `seen` maps those senders to process ids.
 */
#include "AccessibleBus.h"

#include "Platform/Atspi/AtspiConnection.h"
#include "Platform/Atspi/AtspiRequest.h"
#include "Platform/Atspi/AtspiTree.h"

#include <set>

namespace amb::test {
namespace {

// Uses the same budget, call bound and read-ahead limit as the tree reader.
AtspiRequest request(std::shared_ptr<AtspiConnection> bus)
{
    return AtspiRequest(std::move(bus), AtspiTree::requestBudget, AtspiTree::callBound, AtspiTree::readAheadLimit);
}

// Gives nothing unless the property arrives as a string.
std::optional<std::string> descriptionOf(AtspiRequest& request, const AtspiRef& element)
{
    std::optional<std::string> description;
    request.run([&](AtspiCallBatch& batch) {
        batch.property(element, AtspiRequest::accessibleInterface, "Description", [&](GVariant* value) {
            if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
                description = g_variant_get_string(value, nullptr);
        });
    });
    return description;
}

} // namespace

// Breadth first: names and children for a whole level are fetched in one batch, so the match at
// the shallowest level wins. Nothing is returned when there is no bus, no such app, no match, or
// the match has no string description.
std::optional<std::string> accessibleDescription(pid_t pid, const std::string& name)
{
    const auto bus = AtspiConnection::open();
    if (!bus)
        return std::nullopt;
    AtspiRequest reads = request(bus);
    const auto app = reads.application(pid);
    if (!app)
        return std::nullopt;
    for (std::vector<AtspiRef> level {*app}; !level.empty();) {
        reads.fetch(level, AtspiRequest::nameField | AtspiRequest::childrenField);
        std::vector<AtspiRef> next;
        for (const AtspiRef& element : level) {
            const AtspiNode& node = reads.node(element);
            if (node.name == name)
                return descriptionOf(reads, element);
            if (node.children)
                next.insert(next.end(), node.children->begin(), node.children->end());
        }
        level = std::move(next);
    }
    return std::nullopt;
}

NameChanges::NameChanges()
    : bus_(AtspiConnection::open()), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE))
{
    // With no bus there is no subscription to wait for, so `released_` is set at once for the
    // destructor.
    if (!bus_) {
        released_ = true;
        return;
    }
    // The announcements reach the context that is the thread's default when subscribing.
    g_main_context_push_thread_default(context_);
    // The "accessible-name" argument filters signals on their first argument; `released` is the
    // subscription's free function for `this`.
    subscription_ = g_dbus_connection_signal_subscribe(bus_->get(), nullptr, "org.a11y.atspi.Event.Object",
                                                       "PropertyChange", nullptr, "accessible-name",
                                                       G_DBUS_SIGNAL_FLAGS_NONE, &NameChanges::arrived, this,
                                                       &NameChanges::released);
    g_main_context_pop_thread_default(context_);
    // `arrived` runs on this thread, because the loop runs the context the subscription was made
    // in.
    listener_ = std::thread([this] { g_main_loop_run(loop_); });
    // An app sends what some listener has asked the registry for, and only that.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_->get(), "org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "RegisterEvent",
        g_variant_new("(s@ass)", "object:property-change:accessible-name", g_variant_new_strv(nullptr, 0), ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    if (reply)
        g_variant_unref(reply);
}

NameChanges::~NameChanges()
{
    // The steps go in order: unsubscribe first, then stop and join the listener, then run the
    // context on this thread until the subscription's release callback has run.
    if (bus_)
        g_dbus_connection_signal_unsubscribe(bus_->get(), subscription_);
    if (listener_.joinable()) {
        g_main_loop_quit(loop_);
        listener_.join();
    }
    // The subscription lets go of this object from the context, once its last announcement has been dealt with.
    while (!released_)
        g_main_context_iteration(context_, TRUE);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

// Blocks the listener thread on a Properties.Get to the sender's object, with the tree reader's
// call bound and no auto-start; any failure drops that announcement.
void NameChanges::arrived(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar*,
                          const gchar*, GVariant*, gpointer self)
{
    GVariant* reply = g_dbus_connection_call_sync(
        connection, sender, path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", AtspiRequest::accessibleInterface, "Name"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, int(AtspiTree::callBound.count()), nullptr, nullptr);
    if (!reply)
        return;
    GVariant* name = nullptr;
    // `g_variant_get` with "(v)" hands over a reference to the inner value, released below.
    g_variant_get(reply, "(v)", &name);
    if (g_variant_is_of_type(name, G_VARIANT_TYPE_STRING)) {
        auto* changes = static_cast<NameChanges*>(self);
        const std::lock_guard guard(changes->lock_);
        changes->names_.emplace_back(sender, g_variant_get_string(name, nullptr));
    }
    g_variant_unref(name);
    g_variant_unref(reply);
}

void NameChanges::released(gpointer self)
{
    static_cast<NameChanges*>(self)->released_ = true;
}

// The matching senders are copied under the lock, and the bus lookup runs without it, so the
// listener is not held up. With no matching names, no bus call is made.
bool NameChanges::seen(pid_t pid, const std::string& name)
{
    std::set<std::string> senders;
    {
        const std::lock_guard guard(lock_);
        for (const auto& [sender, taken] : names_)
            if (taken == name)
                senders.insert(sender);
    }
    if (senders.empty())
        return false;
    AtspiRequest reads = request(bus_);
    for (const auto& [sender, owner] : reads.processes(senders))
        if (owner == pid)
            return true;
    return false;
}

} // namespace amb::test
