#pragma once

#include "Ambrel/Launchers/LauncherDesktop.h"

namespace amb {

// This desktop: `update-desktop-database`, the bundle's program started on its own, the file manager's
// `org.freedesktop.FileManager1.ShowItems` (else `xdg-open` of the folder) and the freedesktop trash.
class SystemLauncherDesktop final : public LauncherDesktop {
public:
    void registerEntries(const std::filesystem::path& folder) override;
    void open(const std::filesystem::path& bundle) override;
    void reveal(const std::filesystem::path& bundle) override;
    std::optional<std::string> moveToTrash(const std::filesystem::path& path) override;
};

} // namespace amb
