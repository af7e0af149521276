/*
 * Keeps a copy of the last settings record and calls `save` only when an observed state carries a
 * different one.
 */
#include "Ambrel/UI/Settings/SettingsAutosave.h"

namespace amb {

SettingsAutosave::SettingsAutosave(Published<PersistedState>& state, std::function<void()> save)
    : last_(state->settings), save_(std::move(save))
{
    subscription_ = state.observe([this](const PersistedState& now) {
        // Compares the whole settings record, so any other change in the state is ignored here.
        if (now.settings == last_)
            return;
        last_ = now.settings;
        save_();
    });
}

} // namespace amb
