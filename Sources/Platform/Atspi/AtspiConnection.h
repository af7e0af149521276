#pragma once

#include <gio/gio.h>

#include <memory>

namespace amb {

// This process's own connection to the session's accessibility bus.
class AtspiConnection {
public:
    // Nothing when the session has no accessibility bus or it cannot be reached.
    static std::shared_ptr<AtspiConnection> open();

    explicit AtspiConnection(GDBusConnection* connection) : connection_(connection) {}
    ~AtspiConnection();
    AtspiConnection(const AtspiConnection&) = delete;
    AtspiConnection& operator=(const AtspiConnection&) = delete;

    GDBusConnection* get() const { return connection_; }
    bool closed() const { return g_dbus_connection_is_closed(connection_); }

private:
    GDBusConnection* const connection_;
};

} // namespace amb
