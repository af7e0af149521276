#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace amb {

// Signs a freshly built launcher bundle. Throws ShimError::signFailed, or std::system_error when the
// signing tool cannot be started. Called on the builder's thread; blocks until signing is done.
class LauncherSigner {
public:
    virtual ~LauncherSigner() = default;
    virtual void sign(const std::filesystem::path& bundle) const = 0;
};

// This platform runs unsigned launchers: signing does nothing.
class NoSigner final : public LauncherSigner {
public:
    void sign(const std::filesystem::path&) const override {}
};

// Runs a signing tool as "<tool> --force --sign - --timestamp=none <bundle>", standard error captured;
// any exit status but 0 fails with that standard error.
class ToolSigner final : public LauncherSigner {
public:
    explicit ToolSigner(std::filesystem::path tool) : tool_(std::move(tool)) {}
    void sign(const std::filesystem::path& bundle) const override;

private:
    std::filesystem::path tool_;
};

} // namespace amb
