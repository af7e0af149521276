#pragma once

#include "Ambrel/App/Published.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// The main window's screens, in sidebar order.
enum class Screen { myApps, findApps, guest, settings, beta };

namespace ScreenInfo {
inline constexpr std::array<Screen, 5> allCases{Screen::myApps, Screen::findApps, Screen::guest, Screen::settings,
                                                Screen::beta};

// The raw value, also the screen's id: "myApps", "findApps", "guest", "settings", "beta".
std::string_view rawValue(Screen screen);
// The screen whose raw value is exactly `raw` (case-sensitive).
std::optional<Screen> fromRawValue(std::string_view raw);
// Localized.
std::string title(Screen screen);
// The sidebar's symbol name.
std::string_view symbol(Screen screen);
// Every screen in order; the beta checklist only for beta testers.
std::vector<Screen> visible(bool beta);
} // namespace ScreenInfo

// Which screen the main window shows, and what a review run asks it to show first. One per process, shared by
// the root view and the screens; a screen changes the current screen by setting `screen`. Main thread only.
class Navigation {
public:
    explicit Navigation(Screen screen) : screen(screen) {}
    Navigation(const Navigation&) = delete;
    Navigation& operator=(const Navigation&) = delete;

    Published<Screen> screen;
    // Show the welcome screen even though the terms are accepted (review runs).
    Published<bool> previewWelcome{false};
    // The set-up screen shows its steps for review.
    Published<bool> previewSetupSteps{false};
    // A sheet to open at once for review: "betaOnboarding", "licenses" or "uninstall".
    Published<std::optional<std::string>> previewSheet;
};

} // namespace amb
