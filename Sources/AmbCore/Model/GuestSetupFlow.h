#pragma once

#include "AmbCore/Model/GuestSetupChecklistItem.h"
#include "AmbCore/Model/GuestSetupRecord.h"
#include "AmbCore/Model/GuestSetupStep.h"
#include "AmbCore/Wire/AgentStatus.h"

#include <optional>
#include <string>
#include <vector>

namespace amb {

// The rules of the virtual Mac's one-time set-up: which step it is in, the checklist the user finishes in
// the guest, and the guide for the guest's first-start assistant. Pure; texts are looked up at each call.
namespace GuestSetupFlow {

struct Input {
    bool vmInstalled = false;
    bool haveRestoreImage = false;
    GuestSetupRecord record;
    std::optional<AgentStatus> status;
};

GuestSetupStep step(const Input& input);

// Six items: rosetta, screenRecording, accessibility, fileVaultOff, autoLogin, autoUpdatesOff.
std::vector<GuestSetupChecklistItem> checklist(const AgentStatus& status);

// Four instructions for the guest's first start, in the order the user meets them.
std::vector<std::string> setupAssistantGuide();

} // namespace GuestSetupFlow
} // namespace amb
