#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amb {

// The desktop's own entry for a launcher: what menus, docks and file managers show and run. Plain value.
struct DesktopEntry {
    std::string name;
    // The launcher's stub program; the desktop runs it with the documents as arguments.
    std::filesystem::path program;
    std::optional<std::filesystem::path> icon;
    // Only well-formed "type/subtype" values are written.
    std::vector<std::string> mimeTypes;

    // The entry's text, every value escaped so that no name or path can add lines or arguments.
    std::string text() const;
    // Replaces the file atomically (0644).
    void write(const std::filesystem::path& file) const;

    // The entry of a built launcher bundle, from its own Info.plist: its name, its stub, its icon and the MIME
    // types of its document types.
    static DesktopEntry forLauncher(const std::filesystem::path& bundle);

    // The applications folder of the user's data folder.
    static std::filesystem::path folder();
    // The entry's file name (its desktop id) for a launcher bundle: a function of the bundle's standardized
    // path alone, "ambrel-<name>-<hash>.desktop", so the entry and the favourites that name it can be found
    // from the path even after the bundle is gone.
    static std::string fileName(const std::filesystem::path& launcher);
};

} // namespace amb
