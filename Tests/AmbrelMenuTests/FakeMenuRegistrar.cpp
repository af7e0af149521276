/*
 * Stands in for the registrar on a named session-bus connection of its own, with the handler
 * object living on thread_. The Service slots run there, take the caller's bus name from the
 * message context, and hand records to record and forget. Those methods guard registrations_ with
 * mutex_, because the test thread reads the same list through registration and registrations. The
 * constructor starts the thread before moving the service onto it; the destructor drops the name
 * and object before deleting the service on its own thread.
 */
#include "FakeMenuRegistrar.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMetaObject>

#include <algorithm>

namespace amb::test {

namespace {
const QString registrarName = QStringLiteral("com.canonical.AppMenu.Registrar");
const QString registrarPath = QStringLiteral("/com/canonical/AppMenu/Registrar");
} // namespace

class FakeMenuRegistrar::Service : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.AppMenu.Registrar")
public:
    explicit Service(FakeMenuRegistrar& owner) : owner_(owner) {}

public slots:
    void RegisterWindow(uint windowId, const QDBusObjectPath& menuObjectPath)
    {
        // The sender's unique bus name is where the menu lives, and ExportedMenu::read calls it
        // there.
        owner_.record({windowId, message().service(), menuObjectPath.path()});
    }
    void UnregisterWindow(uint windowId) { owner_.forget(windowId); }

private:
    FakeMenuRegistrar& owner_;
};

FakeMenuRegistrar::FakeMenuRegistrar()
    : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("menu-registrar")))
{
    thread_.start();
    service_ = new Service(*this);
    // Slots now run on thread_, so the registrar can answer while the application's thread is
    // blocked in its register call.
    service_->moveToThread(&thread_);
    // Short-circuits: a failed connect skips registration, and a failed object registration skips
    // claiming the name.
    owned_ = connection_.isConnected()
        && connection_.registerObject(registrarPath, service_, QDBusConnection::ExportAllSlots)
        && connection_.registerService(registrarName);
}

FakeMenuRegistrar::~FakeMenuRegistrar()
{
    connection_.unregisterService(registrarName);
    connection_.unregisterObject(registrarPath);
    // The service belongs to thread_, so it is deleted there, and the call blocks until that is
    // done and before the thread quits.
    QMetaObject::invokeMethod(service_, [service = service_] { delete service; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("menu-registrar"));
}

std::optional<FakeMenuRegistrar::Registration> FakeMenuRegistrar::registration(std::uint32_t windowID) const
{
    const std::lock_guard lock(mutex_);
    // Searching from the back returns the newest record when a window registered more than once.
    for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it)
        if (it->windowID == windowID)
            return *it;
    return std::nullopt;
}

std::vector<FakeMenuRegistrar::Registration> FakeMenuRegistrar::registrations() const
{
    const std::lock_guard lock(mutex_);
    return registrations_;
}

void FakeMenuRegistrar::record(Registration registration)
{
    const std::lock_guard lock(mutex_);
    registrations_.push_back(std::move(registration));
}

void FakeMenuRegistrar::forget(std::uint32_t windowID)
{
    const std::lock_guard lock(mutex_);
    // Removes every record for the window, so registration then returns nothing for it.
    std::erase_if(registrations_, [&](const Registration& each) { return each.windowID == windowID; });
}

} // namespace amb::test

#include "FakeMenuRegistrar.moc"
