#pragma once

#include <QObject>
#include <QStringList>
#include <QThread>

#include <mutex>

namespace amb::test {

// A stand-in for the desktop panel's StatusNotifierWatcher with a host registered: it takes the items that
// announce themselves and remembers their services. It answers on a thread of its own: the program asks it while
// its main thread waits for the answer, and the test may be waiting on that main thread just then.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    FakeWatcher();
    ~FakeWatcher() override;

    // Owns the watcher's name on the session bus; false when that failed.
    bool publish();

    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const;

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);

private:
    mutable std::mutex lock_;
    QStringList items_;
    QThread thread_;
};

} // namespace amb::test
