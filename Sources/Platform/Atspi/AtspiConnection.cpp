#include "Platform/Atspi/AtspiConnection.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace amb {
namespace {

constexpr int addressTimeoutMs = 2000;

// The bus address: the one the environment names, else the one the session's accessibility service gives.
std::optional<std::string> busAddress()
{
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address)
        return address;
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
        g_error_free(error);
        return std::nullopt;
    }
    GVariant* reply =
        g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, addressTimeoutMs, nullptr, &error);
    g_object_unref(session);
    if (!reply) {
        g_error_free(error);
        return std::nullopt;
    }
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    std::optional<std::string> found(address);
    g_variant_unref(reply);
    return found;
}

} // namespace

std::shared_ptr<AtspiConnection> AtspiConnection::open()
{
    const auto address = busAddress();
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
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return std::make_shared<AtspiConnection>(connection);
}

AtspiConnection::~AtspiConnection()
{
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

} // namespace amb
