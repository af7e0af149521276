#pragma once

#include <QDBusConnection>
#include <QString>
#include <QThread>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace amb::test {

// Stands in for the desktop's global menu: owns the registrar's name on the session bus, on a connection and a
// thread of its own (the application blocks on its register call), and records every window that registers
// a menu and where that menu is.
class FakeMenuRegistrar {
public:
    struct Registration {
        std::uint32_t windowID = 0;
        // The bus name and object path of the exported menu.
        QString service;
        QString path;
    };

    FakeMenuRegistrar();
    ~FakeMenuRegistrar();
    FakeMenuRegistrar(const FakeMenuRegistrar&) = delete;
    FakeMenuRegistrar& operator=(const FakeMenuRegistrar&) = delete;

    // Whether the name is ours.
    bool owned() const { return owned_; }
    // The newest registration of a window still registered.
    std::optional<Registration> registration(std::uint32_t windowID) const;
    std::vector<Registration> registrations() const;
    // The connection the registrar answers on; other calls from the test may use it too.
    QDBusConnection connection() const { return connection_; }

private:
    class Service;
    friend class Service;

    void record(Registration registration);
    void forget(std::uint32_t windowID);

    mutable std::mutex mutex_;
    std::vector<Registration> registrations_;
    QThread thread_;
    QDBusConnection connection_;
    Service* service_ = nullptr;
    bool owned_ = false;
};

} // namespace amb::test
