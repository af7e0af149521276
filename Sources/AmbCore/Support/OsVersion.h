#pragma once

#include <string>
#include <string_view>

namespace amb {

// The system's version text for hellos: the distribution's PRETTY_NAME and the kernel release
// ("Debian GNU/Linux 12 (bookworm), kernel 6.1.0-28-amd64"); either part alone when the other is missing.
std::string operatingSystemVersion();

// The same from the text of an os-release file and a kernel release (empty when unknown).
std::string operatingSystemVersion(std::string_view osRelease, std::string_view kernelRelease);

} // namespace amb
