#pragma once

#include "Ambrel/App/Navigation.h"

#include <optional>
#include <string>
#include <string_view>

namespace amb {

class AppModel;

// Where the main window starts, and what a review run (`--ui-preview <name>`) asks it to show first. Names are
// compared exactly; an unknown name starts like an ordinary run.
struct PreviewStart {
    enum class Sample { none, dockOffer, report };

    Screen screen = Screen::findApps;
    bool previewWelcome = false;
    bool previewSetupSteps = false;
    std::optional<std::string> previewSheet;
    // Marks the terms accepted in memory, so that no screen is held back by the welcome screen.
    bool acceptTerms = false;
    Sample sample = Sample::none;
    // The menu-bar popover opens shortly after start.
    bool openMenu = false;

    bool operator==(const PreviewStart&) const = default;

    // `name` is the value after "--ui-preview"; none for an ordinary run (or a review run without a name).
    // `preview` is whether this is a review run at all. `anyKept`: the persisted list of kept apps is not empty.
    static PreviewStart make(const std::optional<std::string>& name, bool preview, bool anyKept);

    // Sets the navigation's three review fields.
    void apply(Navigation& nav) const;
    // The in-memory effects on the model: the accepted terms and the sample Dock offer or report.
    void apply(AppModel& model) const;
};

} // namespace amb
