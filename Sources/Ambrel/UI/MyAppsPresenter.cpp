/*
 * Pure helpers that turn a kept app and the guest's state into the texts and flags the My Apps
 * screen shows: the banner's one control, a card's values, the card's "more" menu and the removal
 * question.
 */
#include "Ambrel/UI/MyAppsPresenter.h"

#include "AmbCore/Support/Localization.h"

#include <filesystem>
#include <system_error>

namespace amb::MyAppsPresenter {

BannerControl bannerControl(const GuestDisplay& display, bool simulation, bool vmInstalled, bool asleep)
{
    // The checks run in order, so a busy guest shows the spinner even when it also counts as
    // running.
    if (display.isBusy)
        return {BannerControl::Kind::spinner, {}, {}};
    if (display.isRunning)
        return {BannerControl::Kind::sleep, L("Sleep now"), "moon"};
    if (simulation || vmInstalled)
        return {BannerControl::Kind::start, asleep ? L("Wake up") : L("Start"), "play"};
    // Neither a simulation nor an installed virtual Mac: setting up is the only step left.
    return {BannerControl::Kind::setUp, L("Set up the virtual Mac"), "arrow.right"};
}

std::string iconPath(const MigratedApp& app)
{
    std::error_code error;
    // The error_code overload does not throw; an error counts as missing, and the launcher's path
    // is used.
    return std::filesystem::exists(app.originalPath, error) ? app.originalPath : app.shimPath;
}

CardValues cardValues(const MigratedApp& app, const std::optional<std::string>& version, bool running)
{
    return {
        .name = app.name,
        .version = version.value_or("\u2013"),
        .iconPath = iconPath(app),
        .running = running,
        .buttonTitle = running ? L("Show") : L("Open"),
        .buttonLabel = running ? L("Show {}", app.name) : L("Open {}", app.name),
        .moreLabel = L("More for {}", app.name),
    };
}

std::vector<MoreItem> moreMenu(bool running, bool readOnly)
{
    return {
        {MoreItem::Action::reveal, L("Show Launcher in File Manager"), true},
        {MoreItem::Action::addToFavourites, L("Add to Favourites"), !readOnly},
        {MoreItem::Action::remove, running ? L("Remove from Ambrel (quit it first)") : L("Remove from Ambrel…"),
         !running && !readOnly},
    };
}

std::string removalTitle(const std::optional<MigratedApp>& app)
{
    return L("Remove {} from Ambrel?", app ? app->name : L("this app"));
}

std::string removalMessage()
{
    return L("Its launcher in ~/Applications/Ambrel moves to the Trash and leaves your favourites. The original app "
             "on this computer is not touched.");
}

} // namespace amb::MyAppsPresenter
