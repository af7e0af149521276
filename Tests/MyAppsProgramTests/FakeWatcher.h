#pragma once

#include <QObject>
#include <QStringList>

namespace amb::test {

// A stand-in for the desktop panel's StatusNotifierWatcher with a host registered: it takes the items that
// announce themselves and remembers their services.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    ~FakeWatcher() override;

    // Owns the watcher's name on the session bus; false when that failed.
    bool publish();

    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return items_; }

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);

private:
    QStringList items_;
};

} // namespace amb::test
