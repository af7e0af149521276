#pragma once

#include <filesystem>
#include <string>

namespace amb {

// The random identity of this installation towards the maker's server: 32 bytes from OpenSSL as 64 hex
// digits, made once and kept in one file (0600, created exclusively, never read through a link). A secret:
// never logged, never put in a body or an error text.
namespace InstallationToken {

// The kept token, made now when there is none yet (or the file does not hold one). Throws std::system_error
// when it can be neither read nor made; its text names no token.
std::string load(const std::filesystem::path& file);

} // namespace InstallationToken
} // namespace amb
