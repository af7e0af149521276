/*
 * Asks logind over the system bus for an "idle:sleep" inhibitor in "block" mode and wraps the file
 * descriptor it sends back; the IdleInhibitor holds that descriptor for as long as it lives. When
 * GIO, the bus, the reply or the descriptor is missing, an object holding nothing is returned.
 */
#include "Ambrel/App/IdleInhibitor.h"

#include "AmbCore/Support/Log.h"
#include "Ambrel/App/GioLibrary.h"

#include <memory>

namespace amb {
std::unique_ptr<IdleInhibitor> IdleInhibitor::take(const std::string& why)
{
    static const Log log("com.ambrel.app", "activity");
    const GioLibrary* gio = GioLibrary::get();
    if (!gio)
        return std::make_unique<IdleInhibitor>(UniqueFd());
    GError* error = nullptr;
    // The connection is released through object_unref when take returns, on every path.
    std::unique_ptr<GDBusConnection, decltype(gio->object_unref)> bus(
        gio->bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error), gio->object_unref);
    GUnixFDList* fds = nullptr;
    GVariant* reply = nullptr;
    if (bus) {
        // The reply type "(h)" carries an index into the returned descriptor list, not a
        // descriptor itself; the call gives up after 2000 ms.
        reply = gio->dbus_connection_call_with_unix_fd_list_sync(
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
            fd = UniqueFd(gio->unix_fd_list_get(fds, index, &error));
    }
    if (fds)
        gio->object_unref(fds);
    if (!fd) {
        // error may come from the bus lookup, the call or the descriptor lookup; with none set,
        // the line says "no answer".
        log.notice("no logind idle inhibitor ({}): the computer may sleep while \"{}\" runs",
                   error ? error->message : "no answer", why);
    }
    if (error)
        g_error_free(error);
    return std::make_unique<IdleInhibitor>(std::move(fd));
}

} // namespace amb
