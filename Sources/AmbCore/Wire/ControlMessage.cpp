/*
 * Encodes a ControlMessage as a one-key JSON object and decodes it back. Writing visits the
 * variant, picks the matching payload overload and keys the result by caseName. Reading scans the
 * keys for case names, requires exactly one, and dispatches to a reader table indexed like the
 * variant. Each case's payload and read overloads must use the same labels, or a written message
 * will not read back.
 */
#include "AmbCore/Wire/ControlMessage.h"

#include <utility>

namespace amb {
namespace {

using M = ControlMessage;

// Payload objects, one overload per case.
nlohmann::json payload(const M::hello& c) { return JsonObjectOut().set("_0", c.value).take(); }
// Cases with no data still write an empty object, because readJson requires the case's value to be
// an object.
nlohmann::json payload(const M::listApps&) { return nlohmann::json::object(); }
nlohmann::json payload(const M::appList& c) { return JsonObjectOut().set("_0", c.apps).take(); }
nlohmann::json payload(const M::launchApp& c) { return JsonObjectOut().set("_0", c.request).take(); }
nlohmann::json payload(const M::launched& c) { return JsonObjectOut().set("_0", c.result).take(); }
// Labelled cases use their label as the key instead of "_0", and their reader must require that
// same key.
nlohmann::json payload(const M::quitApp& c) { return JsonObjectOut().set("pid", c.pid).take(); }
nlohmann::json payload(const M::listWindows& c) { return JsonObjectOut().set("_0", c.query).take(); }
nlohmann::json payload(const M::windowList& c) { return JsonObjectOut().set("_0", c.windows).take(); }
nlohmann::json payload(const M::startStream& c) { return JsonObjectOut().set("_0", c.request).take(); }
nlohmann::json payload(const M::stopStream& c) { return JsonObjectOut().set("streamID", c.streamID).take(); }
nlohmann::json payload(const M::streamStarted& c) { return JsonObjectOut().set("_0", c.request).take(); }
nlohmann::json payload(const M::requestKeyframe& c) { return JsonObjectOut().set("streamID", c.streamID).take(); }
nlohmann::json payload(const M::updateStream& c) { return JsonObjectOut().set("_0", c.request).take(); }
nlohmann::json payload(const M::windowEvent& c) { return JsonObjectOut().set("_0", c.event).take(); }
nlohmann::json payload(const M::windowAction& c) { return JsonObjectOut().set("_0", c.action).take(); }
nlohmann::json payload(const M::clipboard& c) { return JsonObjectOut().set("_0", c.payload).take(); }
nlohmann::json payload(const M::installApp& c) { return JsonObjectOut().set("_0", c.request).take(); }
nlohmann::json payload(const M::installed& c)
{
    return JsonObjectOut().set("bundleID", c.bundleID).set("path", c.path).take();
}
nlohmann::json payload(const M::getMenu& c) { return JsonObjectOut().set("pid", c.pid).take(); }
nlohmann::json payload(const M::menu& c) { return JsonObjectOut().set("pid", c.pid).set("items", c.items).take(); }
nlohmann::json payload(const M::pressMenu& c) { return JsonObjectOut().set("pid", c.pid).set("path", c.path).take(); }
nlohmann::json payload(const M::status& c) { return JsonObjectOut().set("_0", c.value).take(); }
nlohmann::json payload(const M::ok&) { return nlohmann::json::object(); }
nlohmann::json payload(const M::error& c) { return JsonObjectOut().set("_0", c.info).take(); }

// Reading, from the case's inner object; labelled values in the order they are written.
void read(const JsonIn& in, M::hello& c) { c.value = in.required<Hello>("_0"); }
// Nothing is read, but readJson has already checked that the value is an object.
void read(const JsonIn&, M::listApps&) {}
void read(const JsonIn& in, M::appList& c) { c.apps = in.required<std::vector<GuestApp>>("_0"); }
void read(const JsonIn& in, M::launchApp& c) { c.request = in.required<LaunchRequest>("_0"); }
void read(const JsonIn& in, M::launched& c) { c.result = in.required<LaunchResult>("_0"); }
void read(const JsonIn& in, M::quitApp& c) { c.pid = in.required<std::int32_t>("pid"); }
void read(const JsonIn& in, M::listWindows& c) { c.query = in.required<WindowQuery>("_0"); }
void read(const JsonIn& in, M::windowList& c) { c.windows = in.required<std::vector<GuestWindow>>("_0"); }
void read(const JsonIn& in, M::startStream& c) { c.request = in.required<StreamRequest>("_0"); }
void read(const JsonIn& in, M::stopStream& c) { c.streamID = in.required<std::uint32_t>("streamID"); }
void read(const JsonIn& in, M::streamStarted& c) { c.request = in.required<StreamRequest>("_0"); }
void read(const JsonIn& in, M::requestKeyframe& c) { c.streamID = in.required<std::uint32_t>("streamID"); }
void read(const JsonIn& in, M::updateStream& c) { c.request = in.required<StreamRequest>("_0"); }
void read(const JsonIn& in, M::windowEvent& c) { c.event = in.required<WindowEvent>("_0"); }
void read(const JsonIn& in, M::windowAction& c) { c.action = in.required<WindowAction>("_0"); }
void read(const JsonIn& in, M::clipboard& c) { c.payload = in.required<ClipboardPayload>("_0"); }
void read(const JsonIn& in, M::installApp& c) { c.request = in.required<InstallRequest>("_0"); }
void read(const JsonIn& in, M::installed& c)
{
    c.bundleID = in.required<std::string>("bundleID");
    c.path = in.required<std::string>("path");
}
void read(const JsonIn& in, M::getMenu& c) { c.pid = in.required<std::int32_t>("pid"); }
void read(const JsonIn& in, M::menu& c)
{
    c.pid = in.required<std::int32_t>("pid");
    c.items = in.required<std::vector<MenuNode>>("items");
}
void read(const JsonIn& in, M::pressMenu& c)
{
    c.pid = in.required<std::int32_t>("pid");
    c.path = in.required<std::vector<std::int64_t>>("path");
}
// status is the only case whose "_0" is read as optional, so a status with no AgentStatus decodes
// to an empty value.
void read(const JsonIn& in, M::status& c) { c.value = in.optional<AgentStatus>("_0"); }
void read(const JsonIn&, M::ok&) {}
void read(const JsonIn& in, M::error& c) { c.info = in.required<ErrorInfo>("_0"); }

using Reader = ControlMessage (*)(const JsonIn&);

// Default-constructs variant alternative I, lets overload resolution pick the read for that type,
// and wraps the filled case. Every alternative must therefore be default-constructible and have a
// read overload.
template <size_t I>
ControlMessage readCase(const JsonIn& in)
{
    std::variant_alternative_t<I, M::Case> c;
    read(in, c);
    return ControlMessage(std::move(c));
}

// Builds one function pointer per variant index at compile time, so a case index turns into its
// reader with a single array lookup.
template <size_t... I>
constexpr std::array<Reader, sizeof...(I)> makeReaders(std::index_sequence<I...>)
{
    return {&readCase<I>...};
}

// readers[i] decodes the case named caseNames[i] only because Case and caseNames list the cases in
// the same order. Reordering one without the other makes a key decode into the wrong case.
constexpr auto readers = makeReaders(std::make_index_sequence<std::variant_size_v<M::Case>>());

// Linear search over the 24 names; an unknown key gives nullopt and is simply not counted by
// readJson.
std::optional<size_t> caseIndex(std::string_view key)
{
    for (size_t i = 0; i < M::caseNames.size(); ++i)
        if (M::caseNames[i] == key)
            return i;
    return std::nullopt;
}

} // namespace

// For example, quitApp with pid 42 becomes {"quitApp":{"pid":42}}, and ok becomes {"ok":{}}.
nlohmann::json writeJson(const ControlMessage& message)
{
    nlohmann::json inner = std::visit([](const auto& c) { return payload(c); }, message.value);
    return JsonObjectOut().set(message.caseName(), std::move(inner)).take();
}

// Keys that are not case names are skipped. {"ok":{},"x":1} reads as ok, while
// {"ok":{},"error":{...}} or {} fails.
void readJson(const JsonIn& in, ControlMessage& message)
{
    const nlohmann::json* found = nullptr;
    std::string_view foundKey;
    size_t foundIndex = 0;
    int count = 0;
    for (const auto& [key, value] : in.object()) {
        if (const auto index = caseIndex(key)) {
            ++count;
            found = &value;
            foundKey = key;
            foundIndex = *index;
        }
    }
    // fail throws, so past this line exactly one case key was found and found is non-null.
    if (count != 1)
        in.fail(JsonError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
    // The child reader carries the parent and the case key, so errors inside the payload report a
    // path through the case name.
    const JsonIn inner(*found, in, foundKey);
    inner.object();
    message = readers[foundIndex](inner);
}

} // namespace amb
