/*
 * Pure functions that map the Find Apps screen's state to its flags and localized texts: whether a
 * scan exists, the busy text, the selection count, the read-only flag and the all-apps filter. The
 * optional busy text is also the busy flag, so an empty optional means idle.
 */
#include "Ambrel/UI/FindAppsPresenter.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/Presentation/ArchLabel.h"

#include <fmt/format.h>

#include <iterator>

namespace amb::FindAppsPresenter {

Header header(bool hasScan, const std::optional<std::string>& busy)
{
    Header shown;
    shown.scanAgain = hasScan;
    // Scan Again appears only after a scan and is disabled while busy. The empty state's spinner
    // appears only before the first scan.
    shown.scanAgainEnabled = hasScan && !busy;
    shown.empty = !hasScan;
    shown.emptyBusy = !hasScan && busy.has_value();
    // The busy title is chosen even after a scan, but it only shows while the empty state does.
    shown.emptyTitle = busy ? L("Looking through your apps…") : L("Let’s find your old apps");
    shown.bottomPadding = hasScan ? 0 : 24;
    return shown;
}

BottomBar bottomBar(std::size_t selected, const std::optional<std::string>& busy, bool readOnly)
{
    BottomBar bar;
    bar.spinner = busy.has_value();
    if (busy)
        bar.text = *busy;
    else if (selected == 1)
        bar.text = L("**1 app selected** · copied into the virtual Mac with its settings");
    else
        bar.text = L("**{} apps selected** · copied into the virtual Mac with their settings", selected);
    // For example, 0 selected gives "Keep 0 apps", and the button is then disabled.
    bar.keepTitle = selected == 1 ? L("Keep 1 app") : L("Keep {} apps", selected);
    // Keep needs at least one selection, no busy work and a run that is not read-only.
    bar.keepEnabled = selected > 0 && !busy && !readOnly;
    return bar;
}

std::vector<CompatGroup> shownGroups(bool showAllApps)
{
    // Without the all-apps filter, this takes the first three groups of CompatGroups::all, so that
    // list must hold at least three.
    const auto end = showAllApps ? std::end(CompatGroups::all) : std::begin(CompatGroups::all) + 3;
    return {std::begin(CompatGroups::all), end};
}

std::string tableLabel(bool showAllApps)
{
    return showAllApps ? L("All apps") : L("Intel-only apps");
}

std::string emptyMessage(bool showAllApps)
{
    return showAllApps ? L("No apps found in the scanned folders.")
                       : L("No Intel-only apps found — everything here already runs on Apple silicon.");
}

std::string scannedLabel(double seconds)
{
    // Seconds are shown to one decimal; for example, 2.345 becomes "2.3 s".
    return L("apps scanned in {}", fmt::format("{:.1f} s", seconds));
}

std::string filterLabel(bool showAllApps, std::size_t count)
{
    return showAllApps ? L("All apps · {}", count) : L("Intel-only · {}", count);
}

std::string versionLine(const AppBundleInfo& app)
{
    return app.version ? L("Version {}", *app.version) : L("Version unknown");
}

std::string archsHelp(const AppBundleInfo& app)
{
    std::string help;
    // The descriptions are joined with ", ". The result is empty when the app lists no
    // architectures.
    for (const auto& arch : app.archs) {
        if (!help.empty())
            help += ", ";
        help += arch.description();
    }
    return help;
}

std::string rowLabel(const AppBundleInfo& app, const CompatChip& chip)
{
    // For example: the name, then "Version 1.2" or "Version unknown", the architecture label and
    // the chip text, each separated by ", ".
    return app.name + ", " + versionLine(app) + ", " + ArchLabel::text(app.archClass) + ", " + chip.text;
}

} // namespace amb::FindAppsPresenter
