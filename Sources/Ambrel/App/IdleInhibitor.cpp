#include "Ambrel/App/IdleInhibitor.h"

#include "AmbCore/Support/Log.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <memory>

namespace amb {
std::unique_ptr<IdleInhibitor> IdleInhibitor::take(const std::string& why)
{
    static const Log log("com.ambrel.app", "activity");
    GError* error = nullptr;
    std::unique_ptr<GDBusConnection, void (*)(GDBusConnection*)> bus(
        g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error), [](GDBusConnection* c) { g_object_unref(c); });
    GUnixFDList* fds = nullptr;
    GVariant* reply = nullptr;
    if (bus) {
        reply = g_dbus_connection_call_with_unix_fd_list_sync(
            bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
            g_variant_new("(ssss)", "idle:sleep", "Ambrel", why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &fds, nullptr, &error);
    }
    UniqueFd fd;
    if (reply) {
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        g_variant_unref(reply);
        if (fds)
            fd = UniqueFd(g_unix_fd_list_get(fds, index, &error));
    }
    if (fds)
        g_object_unref(fds);
    if (!fd) {
        log.notice("no logind idle inhibitor ({}): the computer may sleep while \"{}\" runs",
                   error ? error->message : "no answer", why);
    }
    if (error)
        g_error_free(error);
    return std::make_unique<IdleInhibitor>(std::move(fd));
}

} // namespace amb
