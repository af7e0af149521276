#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace amb {

// One folder's entries with the properties the walks ask about, read without following links.
namespace FolderListing {

struct Entry {
    std::string name;
    // Absent when the entry's type could not be read.
    std::optional<bool> isFolder;
    std::optional<bool> isSymlink;
};

enum class Hidden { include, skip };

// Entries in the order the file system returns them; empty when the folder cannot be listed.
std::vector<Entry> list(const std::filesystem::path& folder, Hidden hidden);

} // namespace FolderListing

// Folders the system presents as one file: a folder whose extension is one of these, compared in lower case.
namespace Packages {

bool isPackageExtension(std::string_view extension);
bool isPackageName(std::string_view name);

} // namespace Packages
} // namespace amb
