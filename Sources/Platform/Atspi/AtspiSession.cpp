/*
 * Talks to the session's accessibility service through one helper, callService, which takes the
 * session bus for each call and returns the reply or nullptr. busAddress prefers the environment's
 * address and otherwise asks the service. accessibilityEnabled reads the status property.
 * enableAccessibility sets that property only when it does not already read on, then reads it
 * back. The caller owns each reply variant and unreferences it once its fields are copied out.
 */
#include "Platform/Atspi/AtspiSession.h"

#include <gio/gio.h>

#include <cstdlib>

namespace amb::AtspiSession {
namespace {

// The service starts on first use, within this.
constexpr int callTimeoutMs = 2000;

// One call to the service on the session bus; nullptr when there is no bus or the call fails.
GVariant* callService(const char* interface, const char* method, GVariant* parameters, const char* replyType)
{
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
        g_error_free(error);
        // The call that would have consumed a floating `parameters` is never made, so it is sunk
        // and dropped here to free it.
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    GVariant* reply =
        g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", interface, method, parameters,
                                    G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
    g_object_unref(session);
    // The error is freed and only the absence of a reply reaches the caller, not the reason.
    if (!reply)
        g_error_free(error);
    return reply;
}

} // namespace

std::optional<bool> accessibilityEnabled()
{
    GVariant* reply = callService("org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), "(v)");
    if (!reply)
        return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::optional<bool> enabled;
    // A value that is not a boolean leaves the result empty, just as an unreadable property does.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        enabled = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return enabled;
}

std::optional<std::string> busAddress()
{
    // An empty variable counts as unset, so the service is asked instead.
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address)
        return address;
    GVariant* reply = callService("org.a11y.Bus", "GetAddress", nullptr, "(s)");
    if (!reply)
        return std::nullopt;
    const gchar* address = nullptr;
    // &s borrows the string from the reply, so it is copied into `found` before the reply is
    // unreferenced.
    g_variant_get(reply, "(&s)", &address);
    std::optional<std::string> found(address);
    g_variant_unref(reply);
    return found;
}

bool enableAccessibility()
{
    // An unreadable status (nullopt) is not true, so the Set is still tried.
    if (accessibilityEnabled() == true)
        return true;
    GVariant* reply = callService("org.freedesktop.DBus.Properties", "Set",
                                  g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                                  "()");
    if (!reply)
        return false;
    g_variant_unref(reply);
    // The empty reply of Set proves nothing, so the status is read again to confirm it.
    return accessibilityEnabled() == true;
}

} // namespace amb::AtspiSession
