/*
 * Whichever settings the default factory returns, a live status report drops the recorded
 * auto-login user and keeps the recorded FileVault value, since both queries answer nothing.
 */
#include "AmbAgent/GuestLiveSettings.h"

namespace amb {
namespace {

class NoLiveSettings : public GuestLiveSettings {
public:
    std::optional<std::string> autoLoginUser() override { return std::nullopt; }
    std::optional<bool> fileVaultOn() override { return std::nullopt; }
};

} // namespace

std::unique_ptr<GuestLiveSettings> GuestLiveSettings::makeDefault()
{
    return std::make_unique<NoLiveSettings>();
}

} // namespace amb
