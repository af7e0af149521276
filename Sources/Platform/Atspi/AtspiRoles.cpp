/*
 * Maps AT-SPI role numbers onto the agent's `AXRole` by looking them up in a fixed table.
 */
#include "Platform/Atspi/AtspiRoles.h"

#include <atspi/atspi-constants.h>

#include <array>
#include <utility>

namespace amb {
namespace {

// Several AT-SPI roles fold into one `AXRole`: five kinds of window, two kinds of menu, and
// separators alongside three kinds of menu item.
constexpr std::array<std::pair<AtspiRole, AXRole>, 17> roles {{
    {ATSPI_ROLE_FRAME, AXRole::window},
    {ATSPI_ROLE_WINDOW, AXRole::window},
    {ATSPI_ROLE_DIALOG, AXRole::window},
    {ATSPI_ROLE_ALERT, AXRole::window},
    {ATSPI_ROLE_FILE_CHOOSER, AXRole::window},
    {ATSPI_ROLE_MENU_BAR, AXRole::menuBar},
    {ATSPI_ROLE_MENU, AXRole::menu},
    {ATSPI_ROLE_POPUP_MENU, AXRole::menu},
    {ATSPI_ROLE_MENU_ITEM, AXRole::menuItem},
    {ATSPI_ROLE_CHECK_MENU_ITEM, AXRole::menuItem},
    {ATSPI_ROLE_RADIO_MENU_ITEM, AXRole::menuItem},
    {ATSPI_ROLE_SEPARATOR, AXRole::menuItem},
    {ATSPI_ROLE_LABEL, AXRole::staticText},
    {ATSPI_ROLE_PUSH_BUTTON, AXRole::button},
    {ATSPI_ROLE_ENTRY, AXRole::textField},
    {ATSPI_ROLE_PASSWORD_TEXT, AXRole::secureTextField},
    {ATSPI_ROLE_TEXT, AXRole::textArea},
}};

} // namespace

AXRole axRoleFromAtspi(int atspiRole)
{
    // The search is linear over the 17 pairs; any role not listed gives `AXRole::other`.
    for (const auto& [from, to] : roles)
        if (from == atspiRole)
            return to;
    return AXRole::other;
}

} // namespace amb
