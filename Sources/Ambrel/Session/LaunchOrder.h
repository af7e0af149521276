#pragma once

#include <string>
#include <vector>

namespace amb {

// What a launcher asked the guest session for: open the app (with documents), or bring its windows forward.
struct LaunchOrder {
    bool activate = false;
    std::string bundleID;
    std::vector<std::string> files;
};

} // namespace amb
