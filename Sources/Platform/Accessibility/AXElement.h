#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// What an accessibility element is, as far as the agent tells elements apart. The platform adapter maps its
// own roles onto these once, in one table.
enum class AXRole {
    other,
    window,
    sheet,
    menuBar,
    menuBarItem,
    menu,
    menuItem,
    staticText,
    button,
    textField,
    secureTextField,
    textArea,
};

// One element of an app's accessibility tree. Every read gives nothing (or an empty list) when the app does
// not answer in time or the element has no such property.
class AXElement {
public:
    virtual ~AXElement() = default;

    virtual AXRole role() = 0;
    virtual std::optional<std::string> title() = 0;
    // The text a static text shows, or the content of a field.
    virtual std::optional<std::string> value() = 0;
    virtual std::optional<bool> enabled() = 0;
    // Whether a menu item carries its check mark.
    virtual std::optional<bool> checked() = 0;
    // A menu item's key binding as the app's toolkit writes it.
    virtual std::optional<std::string> keyBinding() = 0;
    virtual std::vector<std::shared_ptr<AXElement>> children() = 0;
    // Opens a menu or presses an item; true when the app took the action.
    virtual bool press() = 0;
    // Closes an open menu; true when the app took the action.
    virtual bool cancel() = 0;
};

// The accessibility trees of the guest's apps, each call bounded by the per-app time-out. Main thread only,
// trees and their elements alike: every call blocks it until the app answers, so one slow app can hold the
// agent's main thread for a whole request budget (3 s) — keep these calls out of paths that must stay prompt.
class AXTree {
public:
    virtual ~AXTree() = default;

    // The app's menu bar, or nothing when it has none or does not answer.
    virtual std::shared_ptr<AXElement> menuBar(std::int32_t pid) = 0;
    // The app's windows and dialogs, in the app's order.
    virtual std::vector<std::shared_ptr<AXElement>> windows(std::int32_t pid) = 0;
};

} // namespace amb
