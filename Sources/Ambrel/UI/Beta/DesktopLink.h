#pragma once

#include <functional>
#include <string>

namespace amb::DesktopLink {

// Hands a link to the desktop's handler (`xdg-open`), which outlives this program; a handler that cannot start
// is logged, never shown.
void open(const std::string& url);

using Opener = std::function<void(const std::string& url)>;

} // namespace amb::DesktopLink
