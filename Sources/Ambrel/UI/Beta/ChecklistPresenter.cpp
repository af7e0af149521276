/*
 * Turns beta checklist steps, their statuses and the kept apps into the plain values the checklist
 * screen draws: step titles and how-to text, status icons, chips, row controls, the problem-report
 * preset and the progress bar. Every function here is pure. The status of a step and whether it
 * needs an answer come from BetaChecklist, and row combines those with the text and icon helpers.
 * Step ids reach their localized text through one chain of comparisons, and an id that matches
 * none of them falls back to showing itself.
 */
#include "Ambrel/UI/Beta/ChecklistPresenter.h"

#include "AmbCore/Support/Localization.h"
#include "Ambrel/UI/Theme/Ax.h"

#include <algorithm>
#include <type_traits>

namespace amb::ChecklistPresenter {
namespace {

// In the checklist's order. Host words name this computer's own desktop; the virtual Mac keeps its words.
// Written out, so that every text is found for the catalogs.
std::optional<StepText> known(std::string_view id)
{
    // Ids are compared exactly and in order until one matches; a different spelling or case
    // matches nothing and falls through to std::nullopt.
    if (id == "mac")
        return StepText {L("Your computer meets the beta requirements"),
                         L("Apple silicon, macOS 27, 16 GB memory and 100 GB free. Ambrel checks this by itself.")};
    if (id == "download")
        return StepText {L("Download macOS 27 from Apple"),
                         L("Virtual Mac → Download from Apple. About 20 GB; Ambrel notes how long it takes.")};
    if (id == "install")
        return StepText {L("Install the Ambrel virtual Mac"),
                         L("Virtual Mac → Install. It takes 15–30 minutes.")};
    if (id == "firstStart")
        return StepText {L("First start and Guest Tools"),
                         L("Start the virtual Mac for setup, finish setting up macOS, then open Ambrel Guest Tools in it.")};
    if (id == "permissions")
        return StepText {L("Allow Screen Recording and Accessibility"),
                         L("In the virtual Mac, allow both for AmbrelAgent when asked. Ambrel sees when they are on.")};
    if (id == "keepApp")
        return StepText {L("Keep your first Intel-only app"),
                         L("Find apps → choose an app → Keep. Keep at least two apps you really use.")};
    if (id == "open")
        return StepText {L("Open it from its launcher"),
                         L("Click the app in your favourites or in the applications overview. Ambrel notes when its window appears.")};
    if (id == "sharp")
        return StepText {L("The window looks right"),
                         L("Sharp text, the usual size, nothing cut off.")};
    if (id == "typing")
        return StepText {L("Typing and clicking work"),
                         L("Type a few words; click buttons, fields and lists in the app.")};
    if (id == "save")
        return StepText {L("Save a document"),
                         L("Save into Documents (Ctrl+S), then find the file in the file manager on your computer.")};
    if (id == "openPanel")
        return StepText {L("Open a document"),
                         L("Press Ctrl+O: the open window appears and you can choose a file.")};
    if (id == "contextMenu")
        return StepText {L("Right-click menus work"),
                         L("Right-click in the app: the menu appears and its items work.")};
    if (id == "menus")
        return StepText {L("The app’s menus work"),
                         L("Use the app’s menus from its window’s badge or the desktop’s menu bar.")};
    if (id == "minimise")
        return StepText {L("Minimise and bring back"),
                         L("Press Ctrl+M, then click the app in your favourites: the window comes back.")};
    if (id == "resize")
        return StepText {L("Resize the window"),
                         L("Drag a window edge: the content follows without zooming or cropping.")};
    if (id == "clipboard")
        return StepText {L("Copy and paste"),
                         L("Copy text in the app and paste it into an app on your computer — and the other way round.")};
    if (id == "sleepWake")
        return StepText {L("Sleep and wake"),
                         L("Ambrel tray icon → Put the virtual Mac to sleep, then open the app again: it comes back as you left it.")};
    if (id == "activation")
        return StepText {L("Activation"),
                         L("If the app asked to be activated or to sign in again in the virtual Mac: did that work?")};
    if (id == "tenMinutes")
        return StepText {L("10 minutes of normal use"),
                         L("Use the app for at least 10 minutes as you usually do. Ambrel counts the time; tell us how it went.")};
    // Reached for every id not listed above; text() then shows the id itself as the title.
    return std::nullopt;
}

// Looks up the display name of `app` among the kept apps by bundle id. No app, or an app that is
// no longer kept, gives an empty name, which problemPreset treats as no app prefix.
std::string name(const std::vector<MigratedApp>& kept, const std::optional<std::string>& app)
{
    if (!app)
        return {};
    // If two kept apps share a bundle id, the first one's name is used.
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const MigratedApp& a) { return a.bundleID == *app; });
    return found == kept.end() ? std::string() : found->name;
}

} // namespace

StepText text(std::string_view id)
{
    // For example, text("beta") returns the title "beta" with an empty how text, so the row still
    // shows something readable.
    return known(id).value_or(StepText {std::string(id), {}});
}

StatusIcon statusIcon(const BetaChecklist::Status& status)
{
    using S = BetaChecklist::Status;
    // The visitor picks its branch at compile time from the type of the held alternative. The
    // final else catches every alternative that is not answered, waiting or recorded, and all of
    // those draw as Not met.
    return std::visit(
        [](const auto& value) -> StatusIcon {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, S::answered>) {
                switch (value.value) {
                case BetaAnswer::Value::works:
                // An answer of Not needed counts as success and shares the Works icon.
                case BetaAnswer::Value::notNeeded:
                    return {"checkmark.circle.fill", Ax::Status::worksDot(), L("Works")};
                case BetaAnswer::Value::problem:
                    return {"exclamationmark.triangle.fill", Ax::Status::noText(), L("Problem")};
                case BetaAnswer::Value::skipped:
                    return {"minus.circle", Ax::text3(), L("Skipped")};
                }
                // Reached only when the answer holds none of the listed enumerators; it then draws
                // like a waiting step.
                return {"circle", Ax::text3(), L("Waiting")};
            } else if constexpr (std::is_same_v<T, S::waiting>) {
                return {"circle", Ax::text3(), L("Waiting")};
            } else if constexpr (std::is_same_v<T, S::recorded>) {
                // A step recorded automatically gets the outlined checkmark in the works text
                // colour, which sets it apart from the filled checkmark of a Works answer.
                return {"checkmark.circle", Ax::Status::worksText(), L("Recorded by Ambrel")};
            } else {
                return {"xmark.octagon.fill", Ax::Status::noText(), L("Not met")};
            }
        },
        status.value);
}

Chip verdictChip(BetaChecklist::Verdict verdict)
{
    // The dot is set only for a pass.
    switch (verdict) {
    case BetaChecklist::Verdict::pass:
        return {L("Passes"), StatusChipKind::works, true};
    case BetaChecklist::Verdict::fail:
        return {L("Has problems"), StatusChipKind::wontRun, false};
    case BetaChecklist::Verdict::incomplete:
        break;
    }
    // Incomplete, and any value outside the three enumerators, get the neutral In progress chip.
    return {L("In progress"), StatusChipKind::untested, false};
}

Chip diagnosticsChip(bool on)
{
    if (on)
        return {L("Diagnostics on"), StatusChipKind::works, true};
    return {L("Diagnostics off"), StatusChipKind::untested, false};
}

Row row(const BetaChecklist::Step& step, const std::optional<std::string>& app, const BetaChecklist::Facts& facts,
        const BetaChecklistRecord& record)
{
    // The status is computed once and used for the icon, the confirmation prompt and the Change
    // control, so the three always agree.
    const BetaChecklist::Status status = BetaChecklist::status(step, app, facts, record);
    Row made;
    made.id = std::string(step.id);
    made.text = text(step.id);
    made.icon = statusIcon(status);
    // The prompt appears only for an automatic step that asks to be confirmed while its status is
    // still recorded.
    made.askConfirmation = step.automatic && step.confirm && std::holds_alternative<BetaChecklist::Status::recorded>(status.value);
    // needsAnswer is checked first, so the answer buttons win over Change whenever both would
    // apply; every other row keeps Kind::none.
    if (BetaChecklist::needsAnswer(step, app, facts, record))
        made.controls = {RowControls::Kind::answers, step.allowsNotNeeded};
    else if (std::holds_alternative<BetaChecklist::Status::answered>(status.value))
        made.controls = {RowControls::Kind::change, false};
    return made;
}

std::optional<std::string> currentApp(const std::vector<MigratedApp>& kept, const std::optional<std::string>& selected)
{
    // The selection is kept only while it still names a kept app. For example, selecting "x" with
    // kept apps [a, b] gives a, and with no kept apps the result is none whatever is selected.
    if (selected && std::any_of(kept.begin(), kept.end(), [&](const MigratedApp& a) { return a.bundleID == *selected; }))
        return selected;
    if (!kept.empty())
        return kept.front().bundleID;
    return std::nullopt;
}

ReportPreset problemPreset(const BetaChecklist::Step& step, const std::optional<std::string>& app,
                           const std::vector<MigratedApp>& kept)
{
    const std::string appName = name(kept, app);
    const std::string title = text(step.id).title;
    ReportPreset preset;
    // Setup steps are filed under setup, and every other scope is filed as the app not working.
    preset.topic = step.scope == BetaChecklist::Scope::setup ? ReportTopic::setup : ReportTopic::appDoesNotWork;
    // For example, the app name "Notes" and the title "Save a document" give "Notes — Save a
    // document: "; with no name the result is just "Save a document: ".
    preset.text = (appName.empty() ? title : appName + " — " + title) + ": ";
    return preset;
}

ProgressLine progress(BetaChecklist::Progress progress)
{
    // The maximum is clamped to at least 1, so a total of 0 becomes 0 of 1 and draws an empty bar,
    // while the text keeps the real numbers. For example, done 3 and total 18 give the values 3
    // and 18 and the text "3 of 18 steps".
    return {double(progress.done), double(std::max(progress.total, 1)), L("{} of {} steps", progress.done, progress.total)};
}

} // namespace amb::ChecklistPresenter
