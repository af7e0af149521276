/*
 * Backs one accessibility request: a deadline fixed at construction, a per-round-trip quiet bound
 * and a cache of what has been read of each object. `fetch` and `processes` go through `run`,
 * which builds one `AtspiCallBatch` per round trip. `queueFields` asks only for fields not asked
 * before, and handlers write straight into cached nodes. After one failed round trip the request
 * is spent and asks nothing more.
 */
#include "Platform/Atspi/AtspiRequest.h"

#include "Platform/Atspi/AtspiConnection.h"

#include <algorithm>

namespace amb {
namespace {

using Clock = std::chrono::steady_clock;

// Each entry is a (bus name, object path) pair; the borrowed strings are copied into each
// `AtspiRef`.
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

// A field is marked when first asked, whatever the answer, so a failed field is not asked again in
// this request.
bool firstAsk(AtspiNode& node, unsigned field)
{
    if (node.asked & field)
        return false;
    node.asked |= field;
    return true;
}

} // namespace

AtspiRequest::AtspiRequest(std::shared_ptr<AtspiConnection> connection, std::chrono::milliseconds budget,
                           std::chrono::milliseconds callBound, std::size_t readAhead)
    : connection_(std::move(connection)), deadline_(Clock::now() + budget), callBound_(callBound),
      readAheadLeft_(readAhead)
{}

bool AtspiRequest::run(const std::function<void(AtspiCallBatch&)>& queue)
{
    // A spent or overdue request makes no calls, and `queue` is not even invoked.
    if (spent_ || Clock::now() >= deadline_)
        return false;
    AtspiCallBatch batch(connection_->get());
    queue(batch);
    // Silence for `callBound_` or a passed deadline ends the request for good.
    if (!batch.run(callBound_, deadline_))
        spent_ = true;
    return !spent_;
}

std::size_t AtspiRequest::takeReadAhead(std::size_t wanted)
{
    const std::size_t granted = std::min(wanted, readAheadLeft_);
    readAheadLeft_ -= granted;
    return granted;
}

void AtspiRequest::fetch(const std::vector<AtspiRef>& refs, unsigned fields)
{
    // An empty list, or one whose objects were all asked for these fields, costs no round trip.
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

// Buses whose process id did not come back are left out of the result.
std::map<std::string, std::int32_t> AtspiRequest::processes(const std::set<std::string>& buses)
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

std::optional<AtspiRef> AtspiRequest::application(std::int32_t pid)
{
    // The registry's root lists one root object per app connected to the bus.
    const AtspiRef desktop {"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    fetch({desktop}, childrenField);
    const auto& apps = node(desktop).children;
    if (!apps)
        return std::nullopt;
    std::set<std::string> buses;
    for (const AtspiRef& app : *apps)
        buses.insert(app.bus);
    const auto owners = processes(buses);
    // The first app in the registry's order whose connection belongs to the process wins.
    for (const AtspiRef& app : *apps)
        if (const auto owner = owners.find(app.bus); owner != owners.end() && owner->second == pid)
            return app;
    return std::nullopt;
}

void AtspiRequest::queueFields(AtspiCallBatch& batch, const AtspiRef& ref, unsigned fields)
{
    // Handlers below keep a reference to this node; `std::map` never moves its nodes, and the
    // batch is finished inside `run`, so the reference is good whenever they run.
    AtspiNode& node = nodes_[ref];
    if ((fields & roleField) && firstAsk(node, roleField))
        batch.call(ref, accessibleInterface, "GetRole", nullptr, "(u)", [&node](GVariant* reply) {
            if (!reply)
                return;
            guint32 value = 0;
            g_variant_get(reply, "(u)", &value);
            node.role = static_cast<int>(value);
        });
    if ((fields & nameField) && firstAsk(node, nameField))
        batch.property(ref, accessibleInterface, "Name", [&node](GVariant* value) {
            if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
                node.name = g_variant_get_string(value, nullptr);
        });
    if ((fields & statesField) && firstAsk(node, statesField))
        batch.call(ref, accessibleInterface, "GetState", nullptr, "(au)", [&node](GVariant* reply) {
            if (!reply)
                return;
            GVariant* words = g_variant_get_child_value(reply, 0);
            gsize count = 0;
            const auto* bits = static_cast<const guint32*>(g_variant_get_fixed_array(words, &count, sizeof(guint32)));
            std::uint64_t set = 0;
            // The state set is sent as 32-bit words and only the first two are used: state 33, for
            // example, is bit 1 of word 1, which lands at bit 33 of `set`.
            for (gsize i = 0; i < count && i < 2; ++i)
                set |= std::uint64_t(bits[i]) << (32 * i);
            node.states = set;
            g_variant_unref(words);
        });
    if ((fields & keyBindingField) && firstAsk(node, keyBindingField))
        batch.call(ref, actionInterface, "GetKeyBinding", g_variant_new("(i)", 0), "(s)", [&node](GVariant* reply) {
            if (!reply)
                return;
            const gchar* text = nullptr;
            g_variant_get(reply, "(&s)", &text);
            node.keyBinding = text;
        });
    if ((fields & childrenField) && firstAsk(node, childrenField))
        batch.call(ref, accessibleInterface, "GetChildren", nullptr, "(a(so))", [&node](GVariant* reply) {
            if (!reply)
                return;
            GVariant* list = g_variant_get_child_value(reply, 0);
            node.children = refsIn(list);
            g_variant_unref(list);
        });
}

} // namespace amb
