#pragma once

#include <memory>
#include <optional>
#include <string>

namespace amb {

// Guest settings read live for the status report, in place of what the provision report recorded.
class GuestLiveSettings {
public:
    virtual ~GuestLiveSettings() = default;

    virtual std::optional<std::string> autoLoginUser() = 0;
    // True or false, or nothing when the state cannot be told.
    virtual std::optional<bool> fileVaultOn() = 0;

    // This platform keeps neither setting: both answer nothing.
    static std::unique_ptr<GuestLiveSettings> makeDefault();
};

} // namespace amb
