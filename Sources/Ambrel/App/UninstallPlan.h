#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace amb {

// What a full removal would take away, in the order it goes (contents before the folder that holds them).
// A snapshot: the disk may change before it is carried out. Plain value.
struct UninstallPlan {
    struct Item {
        enum class Kind { vm, data, documents, shim, preferences, link };

        std::filesystem::path url;
        // Localized; the sheet shows it and the log lines repeat it.
        std::string label;
        // Space taken on disk; 0 for links and for folders whose contents are listed before them.
        std::uint64_t bytes = 0;
        Kind kind = Kind::data;

        bool operator==(const Item&) const = default;
    };

    std::vector<Item> items;

    std::uint64_t vmBytes() const;
    std::uint64_t totalBytes() const;

    bool operator==(const UninstallPlan&) const = default;
};

} // namespace amb
