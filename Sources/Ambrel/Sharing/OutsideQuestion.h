#pragma once

#include <string>
#include <vector>

namespace amb {

// The one question about documents outside the shared folders, in the words the dialog shows.
struct OutsideQuestion {
    std::string message;
    std::string informativeText;
    // "Use This Folder" is offered: every folder involved may be shared.
    bool canShare = false;
    bool operator==(const OutsideQuestion&) const = default;
};

enum class OutsideAnswer { useThisFolder, openACopy, cancel };

} // namespace amb
