#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace amb::GuestShare {

// Where the host leaves its transport choice inside the app's own share entry.
inline constexpr std::string_view transportChoiceRelativePath = ".ambrel/transport";

// The host named by a transport choice text: exactly the two words "tcp" and a private IPv4 address,
// separated by any Unicode white space. The address comes back as written (leading zeros kept); any
// other text gives nothing.
std::optional<std::string> tcpHost(std::string_view transportChoice);

// Four dot-separated pieces (empty pieces dropped), each a decimal 0…255 with an optional sign ("-" only
// for 0) and leading zeros allowed, lying in 10/8, 172.16/12 or 192.168/16.
bool isPrivateIPv4(std::string_view text);

} // namespace amb::GuestShare
