#include "FakeWatcher.h"

#include <QDBusConnection>
#include <QMetaObject>

namespace amb::test {

FakeWatcher::FakeWatcher()
{
    thread_.setObjectName("fake watcher");
    moveToThread(&thread_);
    thread_.start();
}

// Registered from its own thread: the bus makes a helper object for its signals there, a child of the watcher.
bool FakeWatcher::publish()
{
    bool published = false;
    QMetaObject::invokeMethod(
        this,
        [this, &published] {
            auto bus = QDBusConnection::sessionBus();
            published = bus.registerObject("/StatusNotifierWatcher", this,
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                               QDBusConnection::ExportAllSignals) &&
                        bus.registerService("org.kde.StatusNotifierWatcher");
        },
        Qt::BlockingQueuedConnection);
    return published;
}

// Comes back to the thread that destroys it before its own thread ends.
FakeWatcher::~FakeWatcher()
{
    QThread* const destroyer = QThread::currentThread();
    QMetaObject::invokeMethod(
        this,
        [this, destroyer] {
            auto bus = QDBusConnection::sessionBus();
            bus.unregisterService("org.kde.StatusNotifierWatcher");
            bus.unregisterObject("/StatusNotifierWatcher");
            moveToThread(destroyer);
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

QStringList FakeWatcher::items() const
{
    std::lock_guard guard(lock_);
    return items_;
}

void FakeWatcher::RegisterStatusNotifierItem(const QString& service)
{
    {
        std::lock_guard guard(lock_);
        items_.append(service);
    }
    emit StatusNotifierItemRegistered(service);
}

} // namespace amb::test
