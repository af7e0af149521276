#include "Platform/Atspi/AtspiTree.h"

#include "Platform/Atspi/AtspiRoles.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

namespace amb {
namespace {

using Clock = std::chrono::steady_clock;

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Accessible = std::unique_ptr<AtspiAccessible, Unref>;

struct GFreeString {
    void operator()(gchar* text) const { g_free(text); }
};

// One request's time. Each call may take what is left of it, but never more than the per-call bound; a call
// that takes its whole bound means the app is not answering (a stopped app delays every call by the time-out
// and then reports nothing wrong), so the request makes no further calls.
class Budget {
public:
    explicit Budget(std::chrono::milliseconds total) : deadline_(Clock::now() + total) {}

    // The call's result; nothing when the budget is spent, the call failed or it ran out of time.
    template <class Call>
    auto run(Call call) -> std::optional<decltype(call(std::declval<GError**>()))>
    {
        const auto start = Clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - start);
        if (spent_ || left.count() <= 0)
            return std::nullopt;
        const auto bound = std::min(left, AtspiTree::callBound);
        atspi_set_timeout(static_cast<gint>(bound.count()), 0);
        GError* error = nullptr;
        auto result = call(&error);
        if (Clock::now() - start >= bound)
            spent_ = true;
        if (error)
            g_error_free(error);
        if (error || spent_)
            return std::nullopt;
        return result;
    }

private:
    const Clock::time_point deadline_;
    bool spent_ = false;
};

std::optional<std::string> text(Budget& budget, const std::function<gchar*(GError**)>& call)
{
    const auto raw = budget.run(call);
    if (!raw || !*raw)
        return std::nullopt;
    const std::unique_ptr<gchar, GFreeString> owned(*raw);
    return std::string(owned.get());
}

std::vector<Accessible> childrenOf(AtspiAccessible* parent, Budget& budget)
{
    std::vector<Accessible> children;
    const auto count = budget.run([&](GError** e) { return atspi_accessible_get_child_count(parent, e); });
    for (gint i = 0; count && i < *count; ++i)
        if (const auto child = budget.run([&](GError** e) { return atspi_accessible_get_child_at_index(parent, i, e); });
            child && *child)
            children.emplace_back(*child);
    return children;
}

class AtspiElement : public AXElement {
public:
    AtspiElement(Accessible accessible, std::shared_ptr<Budget> budget)
        : accessible_(std::move(accessible)), budget_(std::move(budget))
    {
    }

    AXRole role() override
    {
        const auto role = budget_->run([&](GError** e) { return atspi_accessible_get_role(accessible_.get(), e); });
        return role ? axRoleFromAtspi(*role) : AXRole::other;
    }
    std::optional<std::string> title() override
    {
        return text(*budget_, [&](GError** e) { return atspi_accessible_get_name(accessible_.get(), e); });
    }
    std::optional<std::string> value() override
    {
        // A label's text is its name; a field's is its text content.
        if (role() == AXRole::staticText)
            return title();
        AtspiText* content = atspi_accessible_get_text_iface(accessible_.get());
        if (!content)
            return std::nullopt;
        const std::unique_ptr<AtspiText, Unref> owned(content);
        const auto length = budget_->run([&](GError** e) { return atspi_text_get_character_count(content, e); });
        if (!length)
            return std::nullopt;
        return text(*budget_, [&](GError** e) { return atspi_text_get_text(content, 0, *length, e); });
    }
    std::optional<bool> enabled() override { return hasState(ATSPI_STATE_SENSITIVE); }
    std::optional<bool> checked() override { return hasState(ATSPI_STATE_CHECKED); }
    std::optional<std::string> keyBinding() override
    {
        AtspiAction* action = atspi_accessible_get_action_iface(accessible_.get());
        if (!action)
            return std::nullopt;
        const std::unique_ptr<AtspiAction, Unref> owned(action);
        return text(*budget_, [&](GError** e) { return atspi_action_get_key_binding(action, 0, e); });
    }
    std::vector<std::shared_ptr<AXElement>> children() override
    {
        std::vector<std::shared_ptr<AXElement>> out;
        for (auto& child : childrenOf(accessible_.get(), *budget_))
            out.push_back(std::make_shared<AtspiElement>(std::move(child), budget_));
        return out;
    }
    bool press() override
    {
        AtspiAction* action = atspi_accessible_get_action_iface(accessible_.get());
        if (!action)
            return false;
        const std::unique_ptr<AtspiAction, Unref> owned(action);
        return budget_->run([&](GError** e) { return atspi_action_do_action(action, 0, e); }).value_or(false);
    }
    // AT-SPI has no action that closes a menu, but Qt's menu-bar entries open and close their popup menu with
    // the same action; elsewhere nothing is done.
    bool cancel() override
    {
        if (role() != AXRole::menu || !hasState(ATSPI_STATE_SHOWING).value_or(false))
            return false;
        const auto parent = budget_->run([&](GError** e) { return atspi_accessible_get_parent(accessible_.get(), e); });
        if (!parent || !*parent)
            return false;
        AtspiElement entry(Accessible(*parent), budget_);
        return entry.role() == AXRole::menuItem && entry.press();
    }

private:
    std::optional<bool> hasState(AtspiStateType state)
    {
        const auto states =
            budget_->run([&](GError**) { return atspi_accessible_get_state_set(accessible_.get()); });
        if (!states || !*states)
            return std::nullopt;
        const std::unique_ptr<AtspiStateSet, Unref> owned(*states);
        return atspi_state_set_contains(*states, state) != 0;
    }

    const Accessible accessible_;
    const std::shared_ptr<Budget> budget_;
};

Accessible application(std::int32_t pid, Budget& budget)
{
    const Accessible desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    for (auto& app : childrenOf(desktop.get(), budget)) {
        const auto owner = budget.run([&](GError** e) { return atspi_accessible_get_process_id(app.get(), e); });
        if (owner && static_cast<std::int32_t>(*owner) == pid)
            return std::move(app);
    }
    return nullptr;
}

// libatspi ends the process when it cannot reach the accessibility bus, so the bus is asked for first.
bool accessibilityBusAnswers()
{
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
        g_error_free(error);
        return false;
    }
    const std::unique_ptr<GDBusConnection, Unref> owned(session);
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                  nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                                  &error);
    if (!reply) {
        g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

} // namespace

bool AtspiTree::connected()
{
    if (!connected_)
        connected_ = accessibilityBusAnswers() && atspi_init() <= 1;
    return *connected_;
}

std::shared_ptr<AXElement> AtspiTree::menuBar(std::int32_t pid)
{
    if (!connected())
        return nullptr;
    const auto budget = std::make_shared<Budget>(requestBudget);
    Accessible app = application(pid, *budget);
    if (!app)
        return nullptr;
    // The menu bar lies in one of the app's windows: breadth first, a few levels down.
    std::deque<std::pair<Accessible, int>> queue;
    queue.emplace_back(std::move(app), 0);
    while (!queue.empty()) {
        auto [node, depth] = std::move(queue.front());
        queue.pop_front();
        const auto role = budget->run([&](GError** e) { return atspi_accessible_get_role(node.get(), e); });
        if (!role)
            return nullptr;
        if (*role == ATSPI_ROLE_MENU_BAR)
            return std::make_shared<AtspiElement>(std::move(node), budget);
        if (depth < 3)
            for (auto& child : childrenOf(node.get(), *budget))
                queue.emplace_back(std::move(child), depth + 1);
    }
    return nullptr;
}

std::vector<std::shared_ptr<AXElement>> AtspiTree::windows(std::int32_t pid)
{
    std::vector<std::shared_ptr<AXElement>> out;
    if (!connected())
        return out;
    const auto budget = std::make_shared<Budget>(requestBudget);
    const Accessible app = application(pid, *budget);
    if (!app)
        return out;
    for (auto& window : childrenOf(app.get(), *budget))
        out.push_back(std::make_shared<AtspiElement>(std::move(window), budget));
    return out;
}

} // namespace amb
