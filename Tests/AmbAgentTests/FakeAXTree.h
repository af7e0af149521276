/*
 * Provides a fake accessibility tree for tests. FakeElement returns whatever properties the test
 * set, and counts reads of its value, children and enabled state, along with presses and cancels.
 * FakeAXTree hands out menu bars and window lists by process id from maps the test fills.
 * element() builds a node with role, title and children in one expression.
 */
#pragma once

#include "Platform/Accessibility/AXElement.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace amb::test {

// An accessibility element with the properties the test gave it; it counts what was asked of it.
struct FakeElement : AXElement {
    AXRole kind = AXRole::other;
    std::optional<std::string> name;
    std::optional<std::string> text;
    std::optional<bool> isEnabled;
    // When set, gives `enabled()` by the number of times it was asked before.
    std::function<std::optional<bool>(int reads)> enabledByRead;
    std::optional<bool> isChecked;
    std::optional<std::string> binding;
    std::vector<std::shared_ptr<AXElement>> kids;
    bool pressResult = true;
    int enabledReads = 0;
    int presses = 0;
    int cancels = 0;
    int childReads = 0;
    bool valueRead = false;

    AXRole role() override { return kind; }
    std::optional<std::string> title() override { return name; }
    std::optional<std::string> value() override
    {
        // Set even when text is empty, so a test can prove a field's content was never asked for.
        valueRead = true;
        return text;
    }
    std::optional<bool> enabled() override
    {
        // Post-increment, so the first call passes 0 and the second 1; enabledByRead can thus
        // answer differently on later reads.
        const int reads = enabledReads++;
        return enabledByRead ? enabledByRead(reads) : isEnabled;
    }
    std::optional<bool> checked() override { return isChecked; }
    std::optional<std::string> keyBinding() override { return binding; }
    std::vector<std::shared_ptr<AXElement>> children() override
    {
        ++childReads;
        return kids;
    }
    bool press() override
    {
        ++presses;
        return pressResult;
    }
    bool cancel() override
    {
        ++cancels;
        // Cancelling always reports success; only the count varies.
        return true;
    }
};

inline std::shared_ptr<FakeElement> element(AXRole role, std::optional<std::string> name = std::nullopt,
                                            std::vector<std::shared_ptr<AXElement>> children = {})
{
    auto e = std::make_shared<FakeElement>();
    e->kind = role;
    e->name = std::move(name);
    e->kids = std::move(children);
    return e;
}

struct FakeAXTree : AXTree {
    std::map<std::int32_t, std::shared_ptr<AXElement>> bars;
    std::map<std::int32_t, std::vector<std::shared_ptr<AXElement>>> appWindows;

    std::shared_ptr<AXElement> menuBar(std::int32_t pid) override
    {
        const auto found = bars.find(pid);
        // An unknown pid has no menu bar and yields null.
        return found == bars.end() ? nullptr : found->second;
    }
    std::vector<std::shared_ptr<AXElement>> windows(std::int32_t pid) override
    {
        const auto found = appWindows.find(pid);
        // An unknown pid yields an empty list, which the dialog log test uses as an app that has
        // gone.
        return found == appWindows.end() ? std::vector<std::shared_ptr<AXElement>> {} : found->second;
    }
};

} // namespace amb::test
