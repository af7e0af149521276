#pragma once

#include <string>
#include <string_view>

namespace amb::PercentEncoding {

// RFC 3986: every byte but the unreserved characters (letters, digits, "-", ".", "_", "~") as "%XX", so
// that "+", "&", "=", "#" and line feeds reach the reader as themselves.
std::string encode(std::string_view text);

} // namespace amb::PercentEncoding
