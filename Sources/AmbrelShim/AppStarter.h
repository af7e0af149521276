#pragma once

namespace amb {

// Starts the application registered as the handler of "ambrel" URLs, without a URL, the way the desktop
// would. False when no handler is registered or it cannot be started.
bool startInstalledApplication();

} // namespace amb
