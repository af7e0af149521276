#pragma once

#include "Platform/Accessibility/AXElement.h"

namespace amb {

// The one table from AT-SPI roles (AtspiRole values) to the roles the agent tells apart. Roles without a
// twin count as `other`; a message box ("alert") and a dialog are windows, and a separator an empty item.
AXRole axRoleFromAtspi(int atspiRole);

} // namespace amb
