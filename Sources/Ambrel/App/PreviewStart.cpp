#include "Ambrel/App/PreviewStart.h"

#include "Ambrel/App/AppModel.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace amb {

PreviewStart PreviewStart::make(const std::optional<std::string>& name, bool preview, bool anyKept)
{
    PreviewStart start;
    start.screen = anyKept ? Screen::myApps : Screen::findApps;
    start.acceptTerms = preview && name != "welcome";
    if (!name)
        return start;
    const std::string& value = *name;
    if (value == "guestSteps") {
        start.screen = Screen::guest;
        start.previewSetupSteps = true;
    } else if (value == "betaOnboarding") {
        start.screen = Screen::myApps;
        start.previewSheet = value;
    } else if (value == "uninstall" || value == "licenses") {
        start.screen = Screen::settings;
        start.previewSheet = value;
    } else if (value == "dockOffer" || value == "report") {
        start.screen = Screen::myApps;
        start.sample = value == "dockOffer" ? Sample::dockOffer : Sample::report;
    } else if (const auto screen = ScreenInfo::fromRawValue(value)) {
        start.screen = *screen;
    } else if (value == "welcome") {
        start.previewWelcome = true;
    } else if (value == "menu") {
        start.openMenu = true;
    }
    return start;
}

void PreviewStart::apply(Navigation& nav) const
{
    nav.screen.set(screen);
    nav.previewWelcome.set(previewWelcome);
    nav.previewSetupSteps.set(previewSetupSteps);
    nav.previewSheet.set(previewSheet);
}

namespace {

std::vector<MigratedApp> sampleOffer(const std::vector<MigratedApp>& kept)
{
    if (!kept.empty())
        return {kept.begin(), kept.begin() + std::ptrdiff_t(std::min<std::size_t>(kept.size(), 4))};
    std::vector<MigratedApp> samples;
    for (const char* path : {"/System/Applications/TextEdit.app", "/System/Applications/Chess.app",
                             "/System/Applications/Stickies.app"}) {
        const std::filesystem::path bundle(path);
        samples.push_back(MigratedApp {"preview." + bundle.filename().string(), bundle.stem().string(), path, path,
                                       path, std::chrono::system_clock::now()});
    }
    return samples;
}

} // namespace

void PreviewStart::apply(AppModel& model) const
{
    if (acceptTerms)
        model.state.modify([](PersistedState& state) { state.acceptedPersonalUseTerms = true; });
    if (sample == Sample::dockOffer)
        model.dockOffer.set(sampleOffer(model.state->migrated));
    else if (sample == Sample::report)
        model.reportPreset.set(ReportPreset {});
}

} // namespace amb
