/*
 * Maps each Screen to its raw id, localized title and sidebar symbol, and back from the raw id;
 * `visible` filters the beta screen. `fromRawValue` relies on `rawValue` giving each screen a
 * different string.
 */
#include "Ambrel/App/Navigation.h"

#include "AmbCore/Support/Localization.h"

namespace amb::ScreenInfo {

std::string_view rawValue(Screen screen)
{
    switch (screen) {
    case Screen::myApps:
        return "myApps";
    case Screen::findApps:
        return "findApps";
    case Screen::guest:
        return "guest";
    case Screen::settings:
        return "settings";
    case Screen::beta:
        return "beta";
    }
    // Reached only for a value outside the enum: an empty raw value.
    return {};
}

std::optional<Screen> fromRawValue(std::string_view raw)
{
    // Linear search over every case; "MyApps" matches nothing because the comparison is exact.
    for (const Screen screen : allCases)
        if (rawValue(screen) == raw)
            return screen;
    return std::nullopt;
}

std::string title(Screen screen)
{
    switch (screen) {
    case Screen::myApps:
        return L("My Apps");
    case Screen::findApps:
        return L("Find apps");
    case Screen::guest:
        return L("Virtual Mac");
    case Screen::settings:
        return L("Settings");
    case Screen::beta:
        return L("Beta checklist");
    }
    return {};
}

std::string_view symbol(Screen screen)
{
    switch (screen) {
    case Screen::myApps:
        return "square.grid.2x2";
    case Screen::findApps:
        return "magnifyingglass";
    case Screen::guest:
        return "macwindow";
    case Screen::settings:
        return "gearshape";
    case Screen::beta:
        return "checklist";
    }
    return {};
}

std::vector<Screen> visible(bool beta)
{
    std::vector<Screen> screens;
    for (const Screen screen : allCases)
        if (beta || screen != Screen::beta)
            screens.push_back(screen);
    return screens;
}

} // namespace amb::ScreenInfo
