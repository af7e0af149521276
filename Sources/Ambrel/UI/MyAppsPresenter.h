#pragma once

#include "AmbCore/Model/MigratedApp.h"
#include "Ambrel/UI/Presentation/GuestDisplay.h"

#include <optional>
#include <string>
#include <vector>

namespace amb::MyAppsPresenter {

// The one control of the virtual-Mac banner that fits the guest's state.
struct BannerControl {
    enum class Kind { spinner, sleep, start, setUp };
    Kind kind = Kind::spinner;
    // Localized; empty for the spinner.
    std::string title;
    std::string symbol;

    bool operator==(const BannerControl&) const = default;
};
BannerControl bannerControl(const GuestDisplay& display, bool simulation, bool vmInstalled, bool asleep);

// The file whose icon stands for a kept app: the original bundle while it exists, else its launcher.
std::string iconPath(const MigratedApp& app);

// What one card of a kept app shows. Texts are localized.
struct CardValues {
    std::string name;
    // The version, or an en dash when none is known.
    std::string version;
    std::string iconPath;
    bool running = false;
    std::string buttonTitle;
    std::string buttonLabel;
    std::string moreLabel;

    bool operator==(const CardValues&) const = default;
};
CardValues cardValues(const MigratedApp& app, const std::optional<std::string>& version, bool running);

// The items of a card's "more" menu, in order.
struct MoreItem {
    enum class Action { reveal, addToFavourites, remove };
    Action action;
    std::string title;
    bool enabled = true;

    bool operator==(const MoreItem&) const = default;
};
// A review run changes no files and no favourites: it gets neither the add nor the remove item enabled.
std::vector<MoreItem> moreMenu(bool running, bool readOnly);

// The removal confirmation's texts for the app it was opened for (none: "this app").
std::string removalTitle(const std::optional<MigratedApp>& app);
std::string removalMessage();

} // namespace amb::MyAppsPresenter
