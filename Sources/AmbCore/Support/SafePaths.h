#pragma once

#include "AmbCore/Support/Error.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace amb::SafePaths {

// Thrown by checkNoSymlinks. Not localised: the text is the error's own.
class Violation : public Error {
public:
    enum class Kind { outside, symlink };

    static Violation outside(std::string path) { return {Kind::outside, std::move(path)}; }
    static Violation symlink(std::string path) { return {Kind::symlink, std::move(path)}; }

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    bool operator==(const Violation& other) const { return kind_ == other.kind_ && path_ == other.path_; }

private:
    Violation(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) { setText(describe()); }
    std::string describe() const;
    Kind kind_;
    std::string path_;
};

// The non-empty components between slashes, as views into `path` (which must outlive them).
std::vector<std::string_view> pathComponents(std::string_view path);

// Whether the text may name a bundle inside paths and URLs.
bool isValidBundleID(std::string_view identifier);

// Whether the text is one harmless, visible path component.
bool isSingleComponent(std::string_view name);

// Absolute against the working folder and normalised without touching the file system
// ("." and empty components dropped, ".." eats its parent, no trailing "/").
std::string standardized(std::string_view path);

// The standardized path with the links of its deepest existing ancestor resolved; the missing rest is
// appended as written. Never fails.
std::string resolvedPath(std::string_view path);

// Returns when `path` is `root` or below it and neither the root nor any existing component between them is
// a symbolic link; throws Violation otherwise. Components above the root are not examined.
void checkNoSymlinks(const std::filesystem::path& path, const std::filesystem::path& under);

} // namespace amb::SafePaths
