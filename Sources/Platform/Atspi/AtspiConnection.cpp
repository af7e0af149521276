/*
 * Opens this process's own connection to the accessibility bus address reported by the session,
 * authenticating as a message-bus client; `open` returns nullptr when there is no address or the
 * connection fails.
 */
#include "Platform/Atspi/AtspiConnection.h"

#include "Platform/Atspi/AtspiSession.h"

namespace amb {

std::shared_ptr<AtspiConnection> AtspiConnection::open()
{
    const auto address = AtspiSession::busAddress();
    if (!address || address->empty())
        return nullptr;
    GError* error = nullptr;
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address->c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    if (!connection) {
        g_error_free(error);
        return nullptr;
    }
    // The process keeps running when the bus drops the connection; `closed()` reports that state
    // instead.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return std::make_shared<AtspiConnection>(connection);
}

AtspiConnection::~AtspiConnection()
{
    // The connection is closed synchronously before the last reference is released.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

} // namespace amb
