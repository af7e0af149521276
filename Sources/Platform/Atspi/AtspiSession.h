#pragma once

#include <optional>
#include <string>

namespace amb {

// The session's accessibility service ("org.a11y.Bus" on the session bus), which starts the accessibility bus
// on first use.
namespace AtspiSession {

// The accessibility bus's address: the one the environment names, else the one the service gives; nothing
// without a session bus or service.
std::optional<std::string> busAddress();

// Whether the session's accessibility status is on; nothing when it cannot be read.
std::optional<bool> accessibilityEnabled();

// Switches the session's accessibility status on, so that toolkits that ask it at their start (Qt among them)
// join the accessibility bus; true when the status reads on afterwards.
bool enableAccessibility();

} // namespace AtspiSession
} // namespace amb
