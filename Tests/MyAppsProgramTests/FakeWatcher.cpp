#include "FakeWatcher.h"

#include <QDBusConnection>

namespace amb::test {

bool FakeWatcher::publish()
{
    auto bus = QDBusConnection::sessionBus();
    return bus.registerObject("/StatusNotifierWatcher", this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                  QDBusConnection::ExportAllSignals) &&
           bus.registerService("org.kde.StatusNotifierWatcher");
}

FakeWatcher::~FakeWatcher()
{
    auto bus = QDBusConnection::sessionBus();
    bus.unregisterService("org.kde.StatusNotifierWatcher");
    bus.unregisterObject("/StatusNotifierWatcher");
}

void FakeWatcher::RegisterStatusNotifierItem(const QString& service)
{
    items_.append(service);
    emit StatusNotifierItemRegistered(service);
}

} // namespace amb::test
