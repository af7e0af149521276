#pragma once

#include "Platform/Atspi/AtspiCallBatch.h"

#include <gio/gio.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace amb {
class AtspiConnection;
}

namespace amb::test {

// What the program's accessibility tree tells beyond what the agent's reader asks of a tree, read straight off
// the accessibility bus.

// The description of the app's first element named `name`, level by level (a sidebar row's number is there);
// nothing when there is no such element or the app does not answer.
std::optional<std::string> accessibleDescription(pid_t pid, const std::string& name);

// The names the apps' elements take, as the apps announce them, so that a text shown only for a moment (a busy
// text) is seen even when no read of the tree came at that moment. An announcement only names the element, so
// a thread of its own reads the element's name as soon as it is told. The apps are asked for the announcements
// from the start: make it before the app starts.
class NameChanges {
public:
    NameChanges();
    ~NameChanges();
    NameChanges(const NameChanges&) = delete;
    NameChanges& operator=(const NameChanges&) = delete;

    // True when an element of the app with this process id took `name`.
    bool seen(pid_t pid, const std::string& name);

private:
    static void arrived(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar*,
                        const gchar*, GVariant*, gpointer self);
    static void released(gpointer self);

    std::shared_ptr<AtspiConnection> bus_;
    GMainContext* const context_;
    GMainLoop* const loop_;
    guint subscription_ = 0;
    std::atomic<bool> released_ {false};
    std::mutex lock_;
    // Sender's bus name, the name read; guarded by `lock_`.
    std::vector<std::pair<std::string, std::string>> names_;
    std::thread listener_;
};

} // namespace amb::test
