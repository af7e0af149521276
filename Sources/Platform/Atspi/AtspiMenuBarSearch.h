#pragma once

#include "Platform/Atspi/AtspiRequest.h"

#include <cstddef>
#include <optional>

namespace amb {

// The menu bar of an app's front window. The app's windows are taken the active one first, then those showing,
// then the rest, each kind in the app's order; each is searched breadth first, a level per round trip, however
// deep its menu bar lies, and the first menu bar found ends the search. At most `limit` objects below the app
// are read; an object that gives no role is passed over.
std::optional<AtspiRef> frontMenuBar(AtspiNodes& nodes, const AtspiRef& app, std::size_t limit);

} // namespace amb
