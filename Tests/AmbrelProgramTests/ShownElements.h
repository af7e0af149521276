#pragma once

#include <functional>
#include <memory>

namespace amb {
class AXElement;
class AtspiTree;
} // namespace amb

namespace amb::test {

// What the apps on the accessibility bus show from now on, as they announce it, the way a screen reader follows
// them: popups and menus, which no window lists among its children, are found only so. Listening makes the
// apps send their showing events. Main thread.
class ShownElements {
public:
    ShownElements();
    ~ShownElements();
    ShownElements(const ShownElements&) = delete;
    ShownElements& operator=(const ShownElements&) = delete;

    bool listening() const;
    // What was shown until now is no longer looked through.
    void forget();
    // The latest element shown since the last `forget` that `wanted` picks; nothing when none.
    std::shared_ptr<AXElement> find(AtspiTree& tree, const std::function<bool(AXElement&)>& wanted);

private:
    // The bus connection and its announcements, kept out of this header (GLib's names clash with Qt's).
    struct Listener;
    const std::unique_ptr<Listener> listener_;
};

} // namespace amb::test
