#pragma once

#include "AmbCore/Compat/CompatVerdict.h"
#include "AmbCore/Scanner/AppBundleInfo.h"
#include "Ambrel/UI/Presentation/CompatChip.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// What the Find Apps screen shows for the model's state; texts localized.
namespace FindAppsPresenter {

struct Header {
    bool scanAgain = false;
    bool scanAgainEnabled = false;
    // Before the first scan: the empty state and 24 points below it; afterwards the full screen.
    bool empty = true;
    std::string emptyTitle;
    // The empty state shows the spinner and the busy text instead of its button.
    bool emptyBusy = false;
    int bottomPadding = 24;
    bool operator==(const Header&) const = default;
};

Header header(bool hasScan, const std::optional<std::string>& busy);

struct BottomBar {
    // While busy: the spinner and the busy text; otherwise the selection line, inline Markdown.
    bool spinner = false;
    std::string text;
    std::string keepTitle;
    bool keepEnabled = false;
    bool operator==(const BottomBar&) const = default;
};

// `selected` counts every ticked path, hidden by the filter or not. A read-only run keeps nothing.
BottomBar bottomBar(std::size_t selected, const std::optional<std::string>& busy, bool readOnly);

// The groups listed, in order: the three that need a decision, or all.
std::vector<CompatGroup> shownGroups(bool showAllApps);
std::string tableLabel(bool showAllApps);
std::string emptyMessage(bool showAllApps);

std::string scannedLabel(double seconds);
std::string filterLabel(bool showAllApps, std::size_t count);

std::string versionLine(const AppBundleInfo& app);
// The architectures the help tag of the architecture chip names.
std::string archsHelp(const AppBundleInfo& app);
// A row as accessibility reads it: name, version line, architecture and chip, as plain text.
std::string rowLabel(const AppBundleInfo& app, const CompatChip& chip);

} // namespace FindAppsPresenter
} // namespace amb
