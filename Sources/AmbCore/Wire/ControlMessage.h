#pragma once

#include "AmbCore/Json/StrictJson.h"
#include "AmbCore/Wire/AgentStatus.h"
#include "AmbCore/Wire/ClipboardPayload.h"
#include "AmbCore/Wire/ErrorInfo.h"
#include "AmbCore/Wire/GuestApp.h"
#include "AmbCore/Wire/GuestWindow.h"
#include "AmbCore/Wire/Hello.h"
#include "AmbCore/Wire/InstallRequest.h"
#include "AmbCore/Wire/LaunchRequest.h"
#include "AmbCore/Wire/MenuNode.h"
#include "AmbCore/Wire/StreamRequest.h"
#include "AmbCore/Wire/WindowAction.h"
#include "AmbCore/Wire/WindowEvent.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace amb {

// Everything the two ends say to each other besides video, input and ping/pong: one case per request,
// reply and notification. In JSON an object with exactly one key, the case name, whose value is an object
// holding the payload ("_0" for an unlabelled one, the labels otherwise).
struct ControlMessage {
    struct hello { Hello value; bool operator==(const hello&) const = default; };
    struct listApps { bool operator==(const listApps&) const = default; };
    struct appList { std::vector<GuestApp> apps; bool operator==(const appList&) const = default; };
    struct launchApp { LaunchRequest request; bool operator==(const launchApp&) const = default; };
    struct launched { LaunchResult result; bool operator==(const launched&) const = default; };
    struct quitApp { std::int32_t pid = 0; bool operator==(const quitApp&) const = default; };
    struct listWindows { WindowQuery query; bool operator==(const listWindows&) const = default; };
    struct windowList { std::vector<GuestWindow> windows; bool operator==(const windowList&) const = default; };
    struct startStream { StreamRequest request; bool operator==(const startStream&) const = default; };
    struct stopStream { std::uint32_t streamID = 0; bool operator==(const stopStream&) const = default; };
    struct streamStarted { StreamRequest request; bool operator==(const streamStarted&) const = default; };
    struct requestKeyframe { std::uint32_t streamID = 0; bool operator==(const requestKeyframe&) const = default; };
    struct updateStream { StreamRequest request; bool operator==(const updateStream&) const = default; };
    struct windowEvent { WindowEvent event; bool operator==(const windowEvent&) const = default; };
    struct windowAction { WindowAction action; bool operator==(const windowAction&) const = default; };
    struct clipboard { ClipboardPayload payload; bool operator==(const clipboard&) const = default; };
    struct installApp { InstallRequest request; bool operator==(const installApp&) const = default; };
    struct installed {
        std::string bundleID;
        std::string path;
        bool operator==(const installed&) const = default;
    };
    struct getMenu { std::int32_t pid = 0; bool operator==(const getMenu&) const = default; };
    struct menu {
        std::int32_t pid = 0;
        std::vector<MenuNode> items;
        bool operator==(const menu&) const = default;
    };
    struct pressMenu {
        std::int32_t pid = 0;
        std::vector<std::int64_t> path;
        bool operator==(const pressMenu&) const = default;
    };
    struct status { std::optional<AgentStatus> value; bool operator==(const status&) const = default; };
    struct ok { bool operator==(const ok&) const = default; };
    struct error { ErrorInfo info; bool operator==(const error&) const = default; };

    // In the order of caseNames.
    using Case = std::variant<hello, listApps, appList, launchApp, launched, quitApp, listWindows, windowList,
                              startStream, stopStream, streamStarted, requestKeyframe, updateStream, windowEvent,
                              windowAction, clipboard, installApp, installed, getMenu, menu, pressMenu, status, ok,
                              error>;

    static constexpr std::array<std::string_view, 24> caseNames = {
        "hello",        "listApps",      "appList",         "launchApp",    "launched",    "quitApp",
        "listWindows",  "windowList",    "startStream",     "stopStream",   "streamStarted", "requestKeyframe",
        "updateStream", "windowEvent",   "windowAction",    "clipboard",    "installApp",  "installed",
        "getMenu",      "menu",          "pressMenu",       "status",       "ok",          "error"};

    ControlMessage() : value(ok{}) {}
    template <class C>
        requires(!std::is_same_v<std::decay_t<C>, ControlMessage> && std::is_constructible_v<Case, C>)
    ControlMessage(C&& c) : value(std::forward<C>(c))
    {
    }

    // The case's name, which is also its JSON key: "launchApp", "listApps", "ok".
    std::string_view caseName() const { return caseNames[value.index()]; }

    template <class C>
    const C* get() const
    {
        return std::get_if<C>(&value);
    }
    template <class C>
    bool is() const
    {
        return std::holds_alternative<C>(value);
    }

    Case value;

    bool operator==(const ControlMessage&) const = default;
};

// Encoding throws JsonError only for a payload value JSON cannot hold (a non-finite double). Decoding
// throws JsonError; a value whose keys hold no case name or more than one fails with typeMismatch
// "Invalid number of keys found, expected one." at the object's coding path.
nlohmann::json writeJson(const ControlMessage& message);
void readJson(const JsonIn& in, ControlMessage& message);

} // namespace amb
