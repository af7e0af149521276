#pragma once

#include <filesystem>
#include <vector>

namespace amb {

// Shows files in the user's file manager with all of them selected; without a file manager that answers on
// the session bus, opens their folder instead. Main thread; waits at most two seconds for the bus.
void revealFiles(const std::vector<std::filesystem::path>& files);

} // namespace amb
