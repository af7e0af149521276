#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace amb::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// An XCB reply, freed with the reply's own allocator.
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Collects the reply of a request sent earlier; an error (a window that vanished) gives nothing.
template <typename Reply, typename Cookie, typename Fetch>
XcbReply<Reply> takeReply(xcb_connection_t* connection, Cookie cookie, Fetch fetch)
{
    xcb_generic_error_t* error = nullptr;
    XcbReply<Reply> reply(fetch(connection, cookie, &error));
    std::free(error);
    return reply;
}

inline XcbReply<xcb_get_property_reply_t> takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie)
{
    return takeReply<xcb_get_property_reply_t>(c, cookie, xcb_get_property_reply);
}

// Sends a property read of up to `longs` 32-bit units.
inline xcb_get_property_cookie_t askProperty(xcb_connection_t* c, std::uint32_t window, std::uint32_t property,
                                             std::uint32_t type = XCB_GET_PROPERTY_TYPE_ANY, std::uint32_t longs = 4096)
{
    return xcb_get_property(c, 0, window, property, type, 0, longs);
}

// The property's 32-bit items; nothing when it is missing or of another format.
inline std::optional<std::vector<std::uint32_t>> cardinals(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 32)
        return std::nullopt;
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    return std::vector<std::uint32_t>(data, data + xcb_get_property_value_length(reply) / 4);
}

inline std::optional<std::string> text(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8)
        return std::nullopt;
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
    return std::string(data, data + xcb_get_property_value_length(reply));
}

} // namespace amb::x11
