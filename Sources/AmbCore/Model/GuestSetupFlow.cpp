/*
 * Works out the guest set-up step from the install state, the stored milestones and the agent's
 * latest status, and builds the checklist and first-start guide texts. step checks its conditions
 * in a fixed order and reaches the checklist only once the agent has greeted and a status is
 * given. checklist combines the agent's live readings with the guest tools' provision report,
 * which may be absent.
 */
#include "AmbCore/Model/GuestSetupFlow.h"

#include "AmbCore/Support/Localization.h"

#include <algorithm>

namespace amb::GuestSetupFlow {
namespace {

using ID = GuestSetupChecklistItem::ID;

// An item carries its instruction only while it is not done, keeping the rule
// GuestSetupChecklistItem states for `instruction`.
GuestSetupChecklistItem item(ID id, std::string title, bool done, const std::string& instruction)
{
    return {id, std::move(title), done ? std::nullopt : std::optional<std::string>(instruction), done};
}

} // namespace

GuestSetupStep step(const Input& input)
{
    // Without an installed VM the step is download or install, whatever the record holds,
    // depending only on whether a restore image is at hand.
    if (!input.vmInstalled)
        return input.haveRestoreImage ? GuestSetupStep::install : GuestSetupStep::download;
    // A stored completion wins over any status, so a finished set-up stays done even if later
    // checks would fail.
    if (input.record.completedAt)
        return GuestSetupStep::done;
    // Before the agent's first hello the user is still at first start, even if a status is passed
    // in.
    if (!input.record.agentFirstHelloAt)
        return GuestSetupStep::firstStart;
    // Hello received but no status yet: the step stays at permissions instead of judging the
    // checklist.
    if (!input.status)
        return GuestSetupStep::permissions;
    const auto items = checklist(*input.status);
    // Done as soon as every item is done, even if completedAt is not stored yet; for example, five
    // of six done gives permissions.
    const bool allDone = std::all_of(items.begin(), items.end(), [](const auto& i) { return i.done; });
    return allDone ? GuestSetupStep::done : GuestSetupStep::permissions;
}

std::vector<GuestSetupChecklistItem> checklist(const AgentStatus& status)
{
    const std::optional<ProvisionReport>& report = status.provision;

    // What the agent finds now beats what the guest tools wrote earlier.
    const bool rosetta = status.rosettaInstalled ? *status.rosettaInstalled : report && report->rosetta;
    // With no report FileVault counts as off, unlike the other report-based items, which count as
    // not done without one.
    const bool fileVaultOff = !report || !report->fileVault;
    const bool autoLogin = report && report->autoLoginOn();
    const bool autoUpdatesOff = report && report->autoUpdatesOff;

    // The console user's name in curly quotes when the report has one, else the localized "your
    // user"; it fills the {} in the auto-login instruction.
    const std::string userName = report && report->consoleUser ? "\u201C" + *report->consoleUser + "\u201D"
                                                               : L("your user");

    // Listed with fileVaultOff before autoLogin, which is not the enum's declaration order.
    return {
        item(ID::rosetta, L("Rosetta installed in the virtual Mac"), rosetta,
             L("Open “Ambrel Guest Tools” again from the shared folder (it installs Rosetta; the virtual Mac needs "
               "internet for it).")),
        item(ID::screenRecording, L("Screen Recording for AmbrelAgent"), status.screenRecordingGranted,
             L("In the virtual Mac: System Settings → Privacy & Security → Screen & System Audio Recording → turn "
               "on AmbrelAgent.")),
        item(ID::accessibility, L("Accessibility for AmbrelAgent"), status.accessibilityGranted,
             L("In the virtual Mac: System Settings → Privacy & Security → Accessibility → turn on AmbrelAgent.")),
        item(ID::fileVaultOff, L("FileVault off in the virtual Mac"), fileVaultOff,
             L("In the virtual Mac: System Settings → Privacy & Security → FileVault → Turn Off. (Your Mac’s own "
               "disk stays encrypted.)")),
        item(ID::autoLogin, L("Automatic login in the virtual Mac"), autoLogin,
             L("In the virtual Mac: System Settings → Users & Groups → Automatically log in as → {}.", userName)),
        item(ID::autoUpdatesOff, L("Automatic macOS updates off"), autoUpdatesOff,
             L("Open “Ambrel Guest Tools” again (an update to macOS 28 would remove Rosetta from the virtual "
               "Mac).")),
    };
}

std::vector<std::string> setupAssistantGuide()
{
    return {
        L("In the virtual Mac’s window, set up macOS once: pick your country and keyboard, then create a local "
          "account. Skip Apple Account — Ambrel doesn’t need it."),
        L("Say no to FileVault and to Location Services in the virtual Mac (your Mac’s own disk stays "
          "encrypted)."),
        L("When the desktop appears, open “My Shared Files” → “Ambrel” in the virtual Mac’s Finder and "
          "double-click “Ambrel Guest Tools”. They install Rosetta and Ambrel’s background agent, and turn off "
          "sleep and automatic updates in the virtual Mac."),
        L("When macOS asks, allow Screen & System Audio Recording and Accessibility for AmbrelAgent. Ambrel "
          "continues by itself as soon as the agent is running."),
    };
}

} // namespace amb::GuestSetupFlow
