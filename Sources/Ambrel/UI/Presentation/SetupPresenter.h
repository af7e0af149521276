#pragma once

#include "AmbCore/Model/GuestSetupStep.h"
#include "AmbVM/Catalog/RestoreImageEntry.h"
#include "AmbVM/HostCapabilities.h"
#include "AmbVM/LocalImages/LocalRestoreImageInfo.h"
#include "Ambrel/Session/GuestSession.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace amb {

// Where each of the three set-up steps stands, computed afresh from the model for every drawing.
struct SetupProgress {
    enum class StepState { done, current, upcoming };

    StepState download = StepState::current;
    StepState install = StepState::upcoming;
    StepState firstStart = StepState::upcoming;
    std::optional<double> downloadFraction;
    std::optional<double> installFraction;

    // `preview`: the fixed review values (download done, install current at 0.62, first start upcoming).
    static SetupProgress make(bool preview, bool vmInstalled, bool hasRestoreImage, GuestSetupStep step,
                              std::optional<double> downloadFraction, std::optional<double> installFraction);
    bool operator==(const SetupProgress&) const = default;
};

// What the set-up screen shows, as pure functions of the model's values; every text is localized.
namespace SetupPresenter {

// A fraction as a whole percent, halves away from zero: 0.625 → "63%".
std::string percentText(double fraction);
std::string stateWord(SetupProgress::StepState state);
// "Step 2: Install macOS in the virtual Mac, in progress".
std::string stepLabel(int number, const std::string& title, SetupProgress::StepState state);

std::string downloadDetail(const SetupProgress& progress, const std::optional<LocalRestoreImageInfo>& localImage,
                           const std::optional<std::filesystem::path>& restoreImage,
                           const std::optional<RestoreImageEntry>& entry);
std::string installDetail(const SetupProgress& progress);

// A download or install under way, or the review of the steps.
bool settingUp(bool previewSteps, bool isSimulation, bool vmInstalled, std::optional<double> downloadFraction,
               std::optional<double> installFraction);
std::string subtitle(bool isSimulation, bool previewSteps, bool appleSilicon);
std::string simulationText(bool appleSilicon);

// The control row under the steps.
struct Controls {
    enum class First { continueInBackground, nothing, startButton };
    First first = First::startButton;
    bool startEnabled = false;
    std::string startLabel;
    // Sleep and Stop.
    bool guestControlsEnabled = false;
    bool operator==(const Controls&) const = default;
};
Controls controls(bool settingUp, GuestSession::Phase phase, bool isAsleep, bool isSimulation, bool vmInstalled);

// The block of the first-start step.
enum class FirstStartBlock { nothing, startButton, guide, checklist };
FirstStartBlock firstStartBlock(SetupProgress::StepState firstStart, bool preview, GuestSetupStep step,
                                GuestSession::Phase phase);

// The disk notice's text for the host's free-space verdict; empty when there is enough space.
std::string diskNotice(const HostCapabilities::DiskSpace& space);

} // namespace SetupPresenter
} // namespace amb
