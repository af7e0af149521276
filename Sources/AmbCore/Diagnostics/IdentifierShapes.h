#pragma once

#include <string_view>

// Texts shaped like the identifiers of a machine or a network, which say who sent them as well as a name
// does: hardware (MAC) addresses, IPv4 and IPv6 addresses, UUIDs and serial numbers.
namespace amb::IdentifierShapes {

// Whether any part of the UTF-8 text has one of those shapes.
bool found(std::string_view text);

} // namespace amb::IdentifierShapes
