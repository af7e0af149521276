#pragma once

#include "AmbCore/Wire/WindowEvent.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace amb {

// Turns two successive window lists into the events between them. A window is announced (`created`) at its
// first on-screen sighting and stays announced until it leaves the list (`closed`).
class WindowDiffer {
public:
    std::vector<WindowEvent> update(const std::vector<GuestWindow>& windows);

private:
    std::map<std::uint32_t, GuestWindow> last_;
    std::set<std::uint32_t> announced_;
};

} // namespace amb
