#include "Platform/Atspi/AtspiTree.h"

#include "Platform/Atspi/AtspiCallBatch.h"
#include "Platform/Atspi/AtspiConnection.h"
#include "Platform/Atspi/AtspiRoles.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <map>
#include <set>

namespace amb {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* actionInterface = "org.a11y.atspi.Action";
constexpr const char* textInterface = "org.a11y.atspi.Text";

// What one request has read of one object; a field is empty until asked for, and stays empty when the answer
// did not come.
struct Node {
    std::optional<int> role;
    std::optional<std::string> name;
    std::optional<std::uint64_t> states;
    std::optional<std::string> keyBinding;
    std::optional<std::vector<AtspiRef>> children;
    unsigned asked = 0;
};

constexpr unsigned readRole = 1, readName = 2, readStates = 4, readKeyBinding = 8, readChildren = 16, readAll = 31;

std::vector<AtspiRef> refsIn(GVariant* list)
{
    std::vector<AtspiRef> refs;
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    while (g_variant_iter_next(&iter, "(&s&o)", &bus, &path))
        refs.push_back({bus, path});
    return refs;
}

// One request's time and everything it has read. A round trip may take what is left of the time as long as
// the app keeps answering; one in which no answer came for the per-call bound means the app is not answering
// (a stopped app delays every call by the time-out), so the request asks nothing more.
class Request {
public:
    Request(std::shared_ptr<AtspiConnection> connection, std::chrono::milliseconds budget)
        : connection_(std::move(connection)), deadline_(Clock::now() + budget)
    {
    }

    // Sends what `queue` asks for, all at once, and waits for the answers; false when nothing could be asked
    // or the time ran out.
    bool run(const std::function<void(AtspiCallBatch&)>& queue)
    {
        if (spent_ || Clock::now() >= deadline_)
            return false;
        AtspiCallBatch batch(connection_->get());
        queue(batch);
        if (!batch.run(AtspiTree::callBound, deadline_))
            spent_ = true;
        return !spent_;
    }

    Node& node(const AtspiRef& ref) { return nodes_[ref]; }

    // How many of `wanted` objects may still be read ahead in this request.
    std::size_t takeReadAhead(std::size_t wanted)
    {
        const std::size_t granted = std::min(wanted, readAheadLeft_);
        readAheadLeft_ -= granted;
        return granted;
    }

    // Reads the fields of every object that this request has not asked for yet, in one round trip.
    void fetch(const std::vector<AtspiRef>& refs, unsigned fields)
    {
        const bool asked = std::all_of(refs.begin(), refs.end(), [&](const AtspiRef& ref) {
            const auto known = nodes_.find(ref);
            return known != nodes_.end() && (known->second.asked & fields) == fields;
        });
        if (asked)
            return;
        run([&](AtspiCallBatch& batch) {
            for (const AtspiRef& ref : refs)
                queueFields(batch, ref, fields);
        });
    }

    // The process ids of the apps' connections, asked of the bus.
    std::map<std::string, std::int32_t> processes(const std::set<std::string>& buses)
    {
        std::map<std::string, std::int32_t> found;
        run([&](AtspiCallBatch& batch) {
            for (const std::string& bus : buses)
                batch.call({"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", g_variant_new("(s)", bus.c_str()), "(u)",
                           [&found, bus](GVariant* reply) {
                               if (!reply)
                                   return;
                               guint32 pid = 0;
                               g_variant_get(reply, "(u)", &pid);
                               found[bus] = static_cast<std::int32_t>(pid);
                           });
        });
        return found;
    }

private:
    static bool firstAsk(Node& node, unsigned field)
    {
        if (node.asked & field)
            return false;
        node.asked |= field;
        return true;
    }

    void queueFields(AtspiCallBatch& batch, const AtspiRef& ref, unsigned fields)
    {
        Node& node = nodes_[ref];
        // The map never moves its nodes, so the handlers may hold on to one.
        if ((fields & readRole) && firstAsk(node, readRole))
            batch.call(ref, accessibleInterface, "GetRole", nullptr, "(u)", [&node](GVariant* reply) {
                if (!reply)
                    return;
                guint32 value = 0;
                g_variant_get(reply, "(u)", &value);
                node.role = static_cast<int>(value);
            });
        if ((fields & readName) && firstAsk(node, readName))
            batch.property(ref, accessibleInterface, "Name", [&node](GVariant* value) {
                if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
                    node.name = g_variant_get_string(value, nullptr);
            });
        if ((fields & readStates) && firstAsk(node, readStates))
            batch.call(ref, accessibleInterface, "GetState", nullptr, "(au)", [&node](GVariant* reply) {
                if (!reply)
                    return;
                GVariant* words = g_variant_get_child_value(reply, 0);
                gsize count = 0;
                const auto* bits = static_cast<const guint32*>(g_variant_get_fixed_array(words, &count, sizeof(guint32)));
                std::uint64_t set = 0;
                for (gsize i = 0; i < count && i < 2; ++i)
                    set |= std::uint64_t(bits[i]) << (32 * i);
                node.states = set;
                g_variant_unref(words);
            });
        if ((fields & readKeyBinding) && firstAsk(node, readKeyBinding))
            batch.call(ref, actionInterface, "GetKeyBinding", g_variant_new("(i)", 0), "(s)", [&node](GVariant* reply) {
                if (!reply)
                    return;
                const gchar* text = nullptr;
                g_variant_get(reply, "(&s)", &text);
                node.keyBinding = text;
            });
        if ((fields & readChildren) && firstAsk(node, readChildren))
            batch.call(ref, accessibleInterface, "GetChildren", nullptr, "(a(so))", [&node](GVariant* reply) {
                if (!reply)
                    return;
                GVariant* list = g_variant_get_child_value(reply, 0);
                node.children = refsIn(list);
                g_variant_unref(list);
            });
    }

    const std::shared_ptr<AtspiConnection> connection_;
    const Clock::time_point deadline_;
    bool spent_ = false;
    std::size_t readAheadLeft_ = AtspiTree::readAheadLimit;
    std::map<AtspiRef, Node> nodes_;
};

class AtspiElement : public AXElement {
public:
    AtspiElement(AtspiRef ref, std::shared_ptr<Request> request) : ref_(std::move(ref)), request_(std::move(request)) {}

    AXRole role() override
    {
        const auto role = read(readRole).role;
        return role ? axRoleFromAtspi(*role) : AXRole::other;
    }
    std::optional<std::string> title() override { return read(readName).name; }
    std::optional<std::string> value() override
    {
        // A label's text is its name; a field's is its text content. A password field is never read.
        const AXRole kind = role();
        if (kind == AXRole::staticText)
            return title();
        if (kind == AXRole::secureTextField)
            return std::nullopt;
        std::optional<std::string> text;
        request_->run([&](AtspiCallBatch& batch) {
            batch.property(ref_, textInterface, "CharacterCount", [&, ref = ref_, calls = &batch](GVariant* count) {
                if (!count || !g_variant_is_of_type(count, G_VARIANT_TYPE_INT32))
                    return;
                calls->call(ref, textInterface, "GetText", g_variant_new("(ii)", 0, g_variant_get_int32(count)), "(s)",
                            [&text](GVariant* reply) {
                                if (!reply)
                                    return;
                                const gchar* content = nullptr;
                                g_variant_get(reply, "(&s)", &content);
                                text = content;
                            });
            });
        });
        return text;
    }
    std::optional<bool> enabled() override { return hasState(ATSPI_STATE_SENSITIVE); }
    std::optional<bool> checked() override { return hasState(ATSPI_STATE_CHECKED); }
    std::optional<std::string> keyBinding() override { return read(readKeyBinding).keyBinding; }
    // The children come with everything a reader asks of them, all read in one round trip.
    std::vector<std::shared_ptr<AXElement>> children() override
    {
        std::vector<std::shared_ptr<AXElement>> out;
        const auto refs = read(readChildren).children;
        if (!refs)
            return out;
        // Beyond the read-ahead allowance, each field is asked for when it is read.
        std::vector<AtspiRef> unread;
        for (const AtspiRef& child : *refs)
            if ((request_->node(child).asked & readAll) != readAll)
                unread.push_back(child);
        unread.resize(request_->takeReadAhead(unread.size()));
        request_->fetch(unread, readAll);
        for (const AtspiRef& child : *refs)
            out.push_back(std::make_shared<AtspiElement>(child, request_));
        return out;
    }
    bool press() override
    {
        bool done = false;
        request_->run([&](AtspiCallBatch& batch) {
            batch.call(ref_, actionInterface, "DoAction", g_variant_new("(i)", 0), "(b)", [&done](GVariant* reply) {
                if (reply)
                    g_variant_get(reply, "(b)", &done);
            });
        });
        return done;
    }
    // AT-SPI has no action that closes a menu, but Qt's menu-bar entries open and close their popup menu with
    // the same action; elsewhere nothing is done.
    bool cancel() override
    {
        if (role() != AXRole::menu || !hasState(ATSPI_STATE_SHOWING).value_or(false))
            return false;
        std::optional<AtspiRef> parent;
        request_->run([&](AtspiCallBatch& batch) {
            batch.property(ref_, accessibleInterface, "Parent", [&parent](GVariant* value) {
                if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE("(so)")))
                    return;
                const gchar* bus = nullptr;
                const gchar* path = nullptr;
                g_variant_get(value, "(&s&o)", &bus, &path);
                parent = AtspiRef {bus, path};
            });
        });
        if (!parent)
            return false;
        AtspiElement entry(*parent, request_);
        return entry.role() == AXRole::menuItem && entry.press();
    }

private:
    const Node& read(unsigned field)
    {
        request_->fetch({ref_}, field);
        return request_->node(ref_);
    }

    std::optional<bool> hasState(AtspiStateType state)
    {
        const auto set = read(readStates).states;
        if (!set)
            return std::nullopt;
        return ((*set >> state) & 1) != 0;
    }

    const AtspiRef ref_;
    const std::shared_ptr<Request> request_;
};

// The app's root object: the registry lists every app's root, and the bus tells whose connection each is.
std::optional<AtspiRef> application(std::int32_t pid, Request& request)
{
    const AtspiRef desktop {"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    request.fetch({desktop}, readChildren);
    const auto apps = request.node(desktop).children;
    if (!apps)
        return std::nullopt;
    std::set<std::string> buses;
    for (const AtspiRef& app : *apps)
        buses.insert(app.bus);
    const auto owners = request.processes(buses);
    for (const AtspiRef& app : *apps)
        if (const auto owner = owners.find(app.bus); owner != owners.end() && owner->second == pid)
            return app;
    return std::nullopt;
}

} // namespace

std::shared_ptr<AtspiConnection> AtspiTree::connection()
{
    if (!asked_ || (connection_ && connection_->closed())) {
        asked_ = true;
        connection_ = AtspiConnection::open();
    }
    return connection_;
}

std::shared_ptr<AXElement> AtspiTree::menuBar(std::int32_t pid)
{
    const auto bus = connection();
    if (!bus)
        return nullptr;
    const auto request = std::make_shared<Request>(bus, requestBudget);
    const auto app = application(pid, *request);
    if (!app)
        return nullptr;
    // The menu bar lies in one of the app's windows: breadth first, a few levels down, a level at a time.
    std::vector<AtspiRef> level {*app};
    for (int depth = 0; depth <= 3 && !level.empty(); ++depth) {
        request->fetch(level, depth < 3 ? readRole | readChildren : readRole);
        std::vector<AtspiRef> next;
        for (const AtspiRef& ref : level) {
            const Node& node = request->node(ref);
            if (!node.role)
                return nullptr;
            if (*node.role == ATSPI_ROLE_MENU_BAR)
                return std::make_shared<AtspiElement>(ref, request);
            if (node.children)
                next.insert(next.end(), node.children->begin(), node.children->end());
        }
        level = std::move(next);
    }
    return nullptr;
}

std::vector<std::shared_ptr<AXElement>> AtspiTree::windows(std::int32_t pid)
{
    const auto bus = connection();
    if (!bus)
        return {};
    const auto request = std::make_shared<Request>(bus, requestBudget);
    const auto app = application(pid, *request);
    if (!app)
        return {};
    return AtspiElement(*app, request).children();
}

} // namespace amb
