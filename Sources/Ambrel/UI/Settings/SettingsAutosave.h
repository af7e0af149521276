#pragma once

#include "AmbCore/Model/PersistedState.h"
#include "Ambrel/App/Published.h"

#include <functional>

namespace amb {

// Saves whenever the settings record changes as a whole; never for the value it starts with, nor for a
// change elsewhere in the state.
class SettingsAutosave {
public:
    SettingsAutosave(Published<PersistedState>& state, std::function<void()> save);

private:
    AmbrelSettings last_;
    std::function<void()> save_;
    Subscription subscription_;
};

} // namespace amb
